#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace tavimo {

// The desktop's shared thumbnail cache, as file managers and image viewers keep it: one PNG
// per original under $XDG_CACHE_HOME/thumbnails/<size>/, named by the MD5 of the original's
// file URI and carrying that URI and the original's modification time, so that whoever made a
// thumbnail, every other program can tell whether it still fits the file. Thread-safe: it
// holds no state besides the root folder, and a thumbnail lands under its name only whole.
class ThumbnailCache {
 public:
  // The cache's standard sizes: the longer edge of the thumbnail, in pixels.
  enum class Size { Normal = 128, Large = 256, XLarge = 512 };

  // `root` is the folder that holds normal/, large/, ... and fail/.
  explicit ThumbnailCache(QString root = defaultRoot());

  // $XDG_CACHE_HOME/thumbnails, or ~/.cache/thumbnails.
  static QString defaultRoot();
  // The original's file URI, percent-encoded, exactly as the cache's names are made from.
  static QByteArray uriFor(const QString& absolutePath);
  // Where the thumbnail of `absolutePath` at `size` lives.
  QString pathFor(const QString& absolutePath, Size size) const;
  static QString folderName(Size size);
  static Size sizeFor(int longerEdge);

  // A thumbnail of `absolutePath` that still fits the file as it is now (same URI, same
  // modification time, same size where the thumbnail says one), at least as large as `size`
  // where one is cached, else the largest smaller one; null when there is none.
  QImage lookUp(const QString& absolutePath, Size size) const;
  // Scales `picture` to `size` and stores it with the keys the cache's readers check.
  // False when the file could not be written; the cache is a comfort, so callers go on.
  bool store(const QString& absolutePath, const QImage& picture, Size size, const QString& mimeType) const;

  // Whether an earlier attempt to make a thumbnail of the file as it is now failed (a broken
  // picture), so that it is not tried again until the file changes.
  bool hasFailed(const QString& absolutePath) const;
  void markFailed(const QString& absolutePath) const;

  // Scales `picture` so that its longer edge is `edge` pixels (never enlarging).
  static QImage scaledTo(const QImage& picture, int edge);

 private:
  static QString nameFor(const QString& absolutePath);
  QString failPathFor(const QString& absolutePath) const;
  bool writeThumbnail(const QString& target, QImage image, const QString& absolutePath, const QString& mimeType) const;

  QString root_;
};

}  // namespace tavimo
