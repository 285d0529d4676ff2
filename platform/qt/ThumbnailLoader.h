#pragma once

#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include "platform/qt/ThumbnailCache.h"

namespace tavimo {

// Makes thumbnails of pictures and videos on worker threads, through the desktop's thumbnail
// cache: one that is cached and still fits its file is read, any other is made and stored for
// the next reader (file managers included); a file that cannot be read is remembered as
// failed until it changes. Lives on the main thread; `ready` arrives there.
class ThumbnailLoader : public QObject {
  Q_OBJECT

 public:
  explicit ThumbnailLoader(ThumbnailCache cache = ThumbnailCache(), QObject* parent = nullptr);
  ~ThumbnailLoader() override;

  // Asks for the thumbnail of `path`; a request already under way is not repeated.
  void request(const QString& path, bool video);
  // Waits for every request under way; for an orderly end and for tests.
  void waitForDone();

  // Made on a worker thread: the cached thumbnail, or a new one made and stored; null for a
  // file that cannot be read.
  static QImage make(const ThumbnailCache& cache, const QString& path, bool video);

  static constexpr ThumbnailCache::Size kSize = ThumbnailCache::Size::Large;

 signals:
  // `thumbnail` is null when the file could not be read.
  void ready(const QString& path, const QImage& thumbnail);

 private:
  ThumbnailCache cache_;
  QThreadPool pool_;
  QSet<QString> underWay_;
};

}  // namespace tavimo
