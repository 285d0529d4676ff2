/*
 * Encodes a picture wholly in memory, then hands the bytes to the file layer, either under a fresh
 * name in a folder or over a given path. Since encoding comes first, a picture that cannot be
 * encoded leaves the disk as it was. Only the fresh-name way makes missing folders. Failures
 * travel back as a Result holding an errno, or a private code for encoding, which reasonFor puts
 * into words.
 */
#include "PictureFile.h"

#include <sys/stat.h>

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/core/Files.h"

namespace tavimo {
namespace {

// Not an errno: the picture could not be encoded, so nothing was even tried on the disk.
constexpr int kEncodingFailed = -1;
constexpr int kJpegQuality = 92;
// Names tried before giving up: far more saves in one second than anyone makes.
constexpr int kMaxNumberedNames = 10000;

bool encode(const QImage& picture, PictureFile::Format format, QByteArray& bytes) {
  if (picture.isNull()) return false;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format == PictureFile::Format::Jpeg ? "jpeg" : "png");
  // Only JPEG gets a quality; Qt would take one for PNG as a compression setting.
  if (format == PictureFile::Format::Jpeg) writer.setQuality(kJpegQuality);
  return writer.write(picture);
}

// What stands at `part`, where a folder must be, in the words of the failure.
QString obstacleAt(const std::string& part, bool isTheFolder) {
  const QString subject =
      isTheFolder ? QStringLiteral("it") : QStringLiteral("\u201c%1\u201d").arg(QFile::decodeName(part.c_str()));
  struct stat link {};
  struct stat target {};
  // lstat looks at a link itself, not at its target. When nothing stands here the empty answer
  // makes makeFolder report the errno of mkdir instead.
  if (::lstat(part.c_str(), &link) != 0) return {};
  if (S_ISLNK(link.st_mode)) {
    // stat follows the link, so a missing target shows up as a failure here.
    if (::stat(part.c_str(), &target) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
      return subject + QStringLiteral(" is a dangling symbolic link");
    }
    return subject + QStringLiteral(" is a symbolic link to something that is not a folder");
  }
  if (S_ISREG(link.st_mode)) return subject + QStringLiteral(" is a regular file, not a folder");
  return subject + QStringLiteral(" is not a folder");
}

// `error` must not be 0, which Result::ok reads as success.
PictureFile::Result failure(int error, QString obstacle = {}) {
  PictureFile::Result result;
  result.error = error;
  result.obstacle = std::move(obstacle);
  return result;
}

// Makes every missing folder of `folder`, as mkdir -p does; a failure says what stands in
// the way when something does.
PictureFile::Result makeFolder(const std::string& folder) {
  // Starting at 1 skips the empty part before a leading slash: "/a/b" tries "/a" at 2, then "/a/b"
  // at 4, the end of the string.
  for (size_t end = 1; end <= folder.size(); ++end) {
    if (end != folder.size() && folder[end] != '/') continue;
    const std::string part = folder.substr(0, end);
    // Trying first and looking afterwards leaves no gap: a folder that another program makes
    // meanwhile is found by the stat below and accepted.
    if (::mkdir(part.c_str(), 0777) == 0) continue;
    // Kept at once, as the stat calls that follow may overwrite errno.
    const int error = errno;
    struct stat st {};
    // stat follows links, so a link to a folder serves as a folder.
    if (::stat(part.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    QString obstacle = obstacleAt(part, end == folder.size());
    if (obstacle.isEmpty()) return failure(error);
    // Whatever mkdir said, something other than a folder is in the way; Result::reason then shows
    // the obstacle's words rather than those of the errno.
    return failure(ENOTDIR, std::move(obstacle));
  }
  return {};
}

PictureFile::Result written(const files::WriteResult& result) {
  if (!result.ok) return failure(result.errorNumber);
  PictureFile::Result done;
  done.file = result.written;
  done.path = QFile::decodeName(result.written.c_str());
  return done;
}

}  // namespace

QString PictureFile::suffix(Format format) {
  return format == Format::Jpeg ? QStringLiteral("jpg") : QStringLiteral("png");
}

PictureFile::Result PictureFile::writeNew(const std::filesystem::path& folder, const QString& baseName, Format format,
                                          const QImage& picture) {
  QByteArray bytes;
  if (!encode(picture, format, bytes)) return failure(kEncodingFailed);
  // A trailing slash is cut so that the last part makeFolder tries is the folder itself, which
  // obstacleAt calls "it"; the root "/" stays whole.
  std::string absolute = std::filesystem::absolute(folder).lexically_normal().string();
  while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
  if (Result made = makeFolder(absolute); !made.ok()) return made;
  // Number 1 is the plain name: "shot" gives "shot.png" for 1 and "shot-2.png" for 2.
  const auto nameFor = [&](int n) {
    const QString name =
        (n == 1 ? baseName : QStringLiteral("%1-%2").arg(baseName).arg(n)) + QLatin1Char('.') + suffix(format);
    return QFile::encodeName(name).toStdString();
  };
  // The view only points into `bytes`, which lives until the call returns.
  return written(files::writeNewFile(absolute, nameFor, kMaxNumberedNames,
                                     std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))));
}

PictureFile::Result PictureFile::writeNew(const QString& folder, const QString& baseName, Format format,
                                          const QImage& picture) {
  return writeNew(std::filesystem::path(QFile::encodeName(folder).toStdString()), baseName, format, picture);
}

// A relative path is taken from the current directory. No folder is made here, so a missing one
// comes back as a failure.
PictureFile::Result PictureFile::writeReplacing(const QString& path, Format format, const QImage& picture) {
  QByteArray bytes;
  if (!encode(picture, format, bytes)) return failure(kEncodingFailed);
  const std::filesystem::path file(QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString());
  return written(
      files::replaceFileContents(file, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))));
}

QString PictureFile::reasonFor(int error) {
  switch (error) {
    case 0:
      return {};
    case ENOSPC:
    case EDQUOT:
      return QStringLiteral("the disk is full");
    case EFBIG:
      return QStringLiteral("the file is too large for the disk");
    case EACCES:
    case EPERM:
      return QStringLiteral("the folder is not writable");
    case EROFS:
      return QStringLiteral("the disk is read-only");
    case ENOENT:
    case ENOTDIR:
      return QStringLiteral("the folder does not exist and cannot be made");
    case EIO:
      return QStringLiteral("the disk reported an error");
    case kEncodingFailed:
      return QStringLiteral("the picture could not be encoded");
    default: {
      QString words = QString::fromLocal8Bit(std::strerror(error));
      // The system's words start with a capital; lowered, they read on in a sentence like the
      // fixed ones above.
      if (!words.isEmpty()) words[0] = words[0].toLower();
      return words;
    }
  }
}

}  // namespace tavimo
