#include "ThumbnailLoader.h"

#include <QFile>
#include <QMetaObject>
#include <QMimeDatabase>

#include "platform/qt/PictureReader.h"
#include "platform/qt/VideoThumbnailer.h"

namespace tavimo {

namespace {

// Pictures are read as everywhere in the app: PNG or JPEG by content, upright, bounded.
QImage readPicture(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return PictureReader::read(file).image;
}

}  // namespace

ThumbnailLoader::ThumbnailLoader(ThumbnailCache cache, QObject* parent) : QObject(parent), cache_(std::move(cache)) {
  // Two workers keep a screenful coming quickly without taking the cores the camera needs.
  pool_.setMaxThreadCount(2);
}

ThumbnailLoader::~ThumbnailLoader() {
  pool_.clear();
  pool_.waitForDone();
}

void ThumbnailLoader::waitForDone() { pool_.waitForDone(); }

QImage ThumbnailLoader::make(const ThumbnailCache& cache, const QString& path, bool video) {
  const int edge = static_cast<int>(kSize);
  QImage cached = cache.lookUp(path, kSize);
  if (!cached.isNull()) return ThumbnailCache::scaledTo(cached, edge);
  if (cache.hasFailed(path)) return {};
  const QImage picture = video ? VideoThumbnailer::firstFrame(path) : readPicture(path);
  if (picture.isNull()) {
    cache.markFailed(path);
    return {};
  }
  QImage thumbnail = ThumbnailCache::scaledTo(picture, edge);
  cache.store(path, thumbnail, kSize, QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name());
  return thumbnail;
}

void ThumbnailLoader::request(const QString& path, bool video) {
  if (underWay_.contains(path)) return;
  underWay_.insert(path);
  pool_.start([this, path, video, cache = cache_] {
    QImage thumbnail = make(cache, path, video);
    // The destructor waits for the pool, so `this` outlives every call queued here.
    QMetaObject::invokeMethod(
        this,
        [this, path, thumbnail = std::move(thumbnail)] {
          underWay_.remove(path);
          emit ready(path, thumbnail);
        },
        Qt::QueuedConnection);
  });
}

}  // namespace tavimo
