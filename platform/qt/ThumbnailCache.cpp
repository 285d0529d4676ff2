#include "ThumbnailCache.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include "platform/qt/PictureReader.h"

namespace tavimo {

namespace {

constexpr const char* kUriKey = "Thumb::URI";
constexpr const char* kMTimeKey = "Thumb::MTime";
constexpr const char* kSizeKey = "Thumb::Size";
constexpr const char* kMimeKey = "Thumb::Mimetype";

// Thumbnails are small; anything larger than this in the cache is not a thumbnail.
constexpr int kLargestThumbnailBytes = 16 * 1024 * 1024;

struct FileStamp {
  bool exists = false;
  qint64 mtime = 0;
  qint64 size = 0;
};

FileStamp stampOf(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return {};
  return {true, info.fileTime(QFileDevice::FileModificationTime).toSecsSinceEpoch(), info.size()};
}

// Reads a cached PNG and keeps it only when it describes the file as it is now.
QImage readValid(const QString& cached, const QByteArray& uri, const FileStamp& stamp) {
  const QFileInfo info(cached);
  if (!info.isFile() || info.size() > kLargestThumbnailBytes) return {};
  // Read whole (the reader's own text look-up splits keys at the first colon, and the cache's
  // keys have two), and only as a PNG: the cache is written by other programs too.
  QFile file(cached);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const PictureReader::Result read = PictureReader::read(file);
  if (read.format != "png") return {};
  const QImage& image = read.image;
  if (image.isNull() || image.text(kUriKey).toUtf8() != uri) return {};
  bool ok = false;
  const qint64 mtime = image.text(kMTimeKey).toLongLong(&ok);
  if (!ok || mtime != stamp.mtime) return {};
  const QString size = image.text(kSizeKey);
  if (!size.isEmpty() && size.toLongLong() != stamp.size) return {};
  return image;
}

// The cache's folders are private to the user, as the desktop's readers expect.
bool makePrivateFolder(const QString& folder) {
  if (QFileInfo(folder).isDir()) return true;
  if (!QDir().mkpath(folder)) return false;
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return true;
}

}  // namespace

ThumbnailCache::ThumbnailCache(QString root) : root_(std::move(root)) {}

QString ThumbnailCache::defaultRoot() {
  QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
  if (!QDir::isAbsolutePath(cache)) cache = QDir::home().filePath(QStringLiteral(".cache"));
  return QDir(cache).filePath(QStringLiteral("thumbnails"));
}

QByteArray ThumbnailCache::uriFor(const QString& absolutePath) {
  return QUrl::fromLocalFile(QDir::cleanPath(absolutePath)).toEncoded();
}

QString ThumbnailCache::folderName(Size size) {
  switch (size) {
    case Size::Normal:
      return QStringLiteral("normal");
    case Size::Large:
      return QStringLiteral("large");
    case Size::XLarge:
      return QStringLiteral("x-large");
  }
  return QStringLiteral("normal");
}

ThumbnailCache::Size ThumbnailCache::sizeFor(int longerEdge) {
  if (longerEdge <= static_cast<int>(Size::Normal)) return Size::Normal;
  if (longerEdge <= static_cast<int>(Size::Large)) return Size::Large;
  return Size::XLarge;
}

// The cache's file name of an original: the MD5 of its URI, in hex.
QString ThumbnailCache::nameFor(const QString& absolutePath) {
  return QString::fromLatin1(QCryptographicHash::hash(uriFor(absolutePath), QCryptographicHash::Md5).toHex()) +
         QStringLiteral(".png");
}

QString ThumbnailCache::pathFor(const QString& absolutePath, Size size) const {
  return QDir(root_).filePath(folderName(size) + QLatin1Char('/') + nameFor(absolutePath));
}

QString ThumbnailCache::failPathFor(const QString& absolutePath) const {
  return QDir(root_).filePath(QStringLiteral("fail/tavimo/") + nameFor(absolutePath));
}

QImage ThumbnailCache::lookUp(const QString& absolutePath, Size size) const {
  const FileStamp stamp = stampOf(absolutePath);
  if (!stamp.exists) return {};
  const QByteArray uri = uriFor(absolutePath);
  // The wanted size first, then larger ones (scaled down by the caller), then smaller ones.
  const Size order[] = {Size::Normal, Size::Large, Size::XLarge};
  std::vector<Size> tries{size};
  for (Size s : order)
    if (static_cast<int>(s) > static_cast<int>(size)) tries.push_back(s);
  for (auto it = std::rbegin(order); it != std::rend(order); ++it)
    if (static_cast<int>(*it) < static_cast<int>(size)) tries.push_back(*it);
  for (Size s : tries) {
    QImage found = readValid(pathFor(absolutePath, s), uri, stamp);
    if (!found.isNull()) return found;
  }
  return {};
}

QImage ThumbnailCache::scaledTo(const QImage& picture, int edge) {
  if (picture.isNull() || (picture.width() <= edge && picture.height() <= edge)) return picture;
  return picture.scaled(edge, edge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

bool ThumbnailCache::writeThumbnail(const QString& target, QImage image, const QString& absolutePath,
                                    const QString& mimeType) const {
  const FileStamp stamp = stampOf(absolutePath);
  if (!stamp.exists || !makePrivateFolder(QFileInfo(target).path())) return false;
  image.setText(kUriKey, QString::fromUtf8(uriFor(absolutePath)));
  image.setText(kMTimeKey, QString::number(stamp.mtime));
  image.setText(kSizeKey, QString::number(stamp.size));
  if (!mimeType.isEmpty()) image.setText(kMimeKey, mimeType);
  image.setText(QStringLiteral("Software"), QStringLiteral("Tavimo"));
  // Written under a temporary name and renamed, so a reader never sees half a thumbnail.
  QSaveFile file(target);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  if (!image.save(&file, "png")) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

bool ThumbnailCache::store(const QString& absolutePath, const QImage& picture, Size size,
                           const QString& mimeType) const {
  if (picture.isNull()) return false;
  return writeThumbnail(pathFor(absolutePath, size), scaledTo(picture, static_cast<int>(size)), absolutePath, mimeType);
}

bool ThumbnailCache::hasFailed(const QString& absolutePath) const {
  const FileStamp stamp = stampOf(absolutePath);
  return stamp.exists && !readValid(failPathFor(absolutePath), uriFor(absolutePath), stamp).isNull();
}

void ThumbnailCache::markFailed(const QString& absolutePath) const {
  QImage marker(1, 1, QImage::Format_ARGB32);
  marker.fill(Qt::transparent);
  writeThumbnail(failPathFor(absolutePath), marker, absolutePath, QString());
}

}  // namespace tavimo
