#include "PictureFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/core/FileDescriptor.h"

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
  if (format == PictureFile::Format::Jpeg) writer.setQuality(kJpegQuality);
  return writer.write(picture);
}

int writeAll(int fd, const QByteArray& bytes) {
  const char* data = bytes.constData();
  auto left = static_cast<size_t>(bytes.size());
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  return 0;
}

// Every missing folder of `path`, as mkdir -p makes them; 0 or the errno of the failure.
int makeFolder(const QString& path) {
  const std::string p = QFile::encodeName(QDir::cleanPath(QFileInfo(path).absoluteFilePath())).toStdString();
  for (size_t end = 1; end <= p.size(); ++end) {
    if (end != p.size() && p[end] != '/') continue;
    const std::string part = p.substr(0, end);
    if (::mkdir(part.c_str(), 0777) == 0) continue;
    const int error = errno;
    struct stat st {};
    if (::stat(part.c_str(), &st) != 0) return error;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  }
  return 0;
}

// Writes the bytes into a new hidden file in the folder `dirfd`, synced to the disk.
// Returns 0 and its name, or the errno; on failure nothing is left behind.
int writeTemporary(int dirfd, const QByteArray& bytes, std::string& name) {
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    char random[16];
    std::snprintf(random, sizeof random, "%08x", QRandomGenerator::global()->generate());
    name = std::string(".tavimo-") + random + ".part";
    fd = ::openat(dirfd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (fd < 0) return EEXIST;
  FileDescriptor file(fd);
  int error = writeAll(file.get(), bytes);
  if (error == 0 && ::fsync(file.get()) != 0) error = errno;
  const int closeError = file.close();
  if (error == 0) error = closeError;
  if (error != 0) ::unlinkat(dirfd, name.c_str(), 0);
  return error;
}

// Gives the temporary file `from` the name `to` unless a file has that name: 0, EEXIST, or
// the errno of another failure (the temporary file is then still there).
int renameNoReplace(int dirfd, const std::string& from, const std::string& to) {
  if (::renameat2(dirfd, from.c_str(), dirfd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int error = errno;
  if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) return error;
  // A file system without the no-replace rename (NFS, some FUSE ones): a hard link fails
  // just as atomically when the name is taken.
  if (::linkat(dirfd, from.c_str(), dirfd, to.c_str(), 0) != 0) return errno;
  ::unlinkat(dirfd, from.c_str(), 0);
  return 0;
}

PictureFile::Result failure(int error) { return PictureFile::Result{QString(), error}; }

}  // namespace

QString PictureFile::suffix(Format format) {
  return format == Format::Jpeg ? QStringLiteral("jpg") : QStringLiteral("png");
}

PictureFile::Result PictureFile::writeNew(const QString& folder, const QString& baseName, Format format,
                                          const QImage& picture) {
  QByteArray bytes;
  if (!encode(picture, format, bytes)) return failure(kEncodingFailed);
  if (const int error = makeFolder(folder); error != 0) return failure(error);
  const QByteArray folderName = QFile::encodeName(folder);
  FileDescriptor dir(::open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return failure(errno);

  std::string temporary;
  if (const int error = writeTemporary(dir.get(), bytes, temporary); error != 0) return failure(error);
  for (int n = 1; n <= kMaxNumberedNames; ++n) {
    const QString name =
        (n == 1 ? baseName : QStringLiteral("%1-%2").arg(baseName).arg(n)) + QLatin1Char('.') + suffix(format);
    const int error = renameNoReplace(dir.get(), temporary, QFile::encodeName(name).toStdString());
    if (error == EEXIST) continue;
    if (error != 0) {
      ::unlinkat(dir.get(), temporary.c_str(), 0);
      return failure(error);
    }
    // The new name itself must survive a power cut too; failing that is no reason to say
    // the picture was not saved.
    ::fsync(dir.get());
    return Result{QFileInfo(folder + QLatin1Char('/') + name).absoluteFilePath(), 0};
  }
  ::unlinkat(dir.get(), temporary.c_str(), 0);
  return failure(EEXIST);
}

PictureFile::Result PictureFile::writeReplacing(const QString& path, Format format, const QImage& picture) {
  QByteArray bytes;
  if (!encode(picture, format, bytes)) return failure(kEncodingFailed);
  const QFileInfo info(path);
  const QByteArray folderName = QFile::encodeName(info.absolutePath());
  FileDescriptor dir(::open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return failure(errno);
  std::string temporary;
  if (const int error = writeTemporary(dir.get(), bytes, temporary); error != 0) return failure(error);
  const std::string name = QFile::encodeName(info.fileName()).toStdString();
  if (::renameat(dir.get(), temporary.c_str(), dir.get(), name.c_str()) != 0) {
    const int error = errno;
    ::unlinkat(dir.get(), temporary.c_str(), 0);
    return failure(error);
  }
  ::fsync(dir.get());
  return Result{info.absoluteFilePath(), 0};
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
      if (!words.isEmpty()) words[0] = words[0].toLower();
      return words;
    }
  }
}

}  // namespace tavimo
