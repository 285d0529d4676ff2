#pragma once

#include <QAbstractListModel>
#include <QCache>
#include <QDateTime>
#include <QFileSystemWatcher>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QStringList>
#include <QTimer>
#include <vector>

namespace tavimo {

class ThumbnailLoader;

// The pictures and videos taken with the app, newest first, as one list over their folders.
// The folders are watched, so a file added or removed by anyone shows at once; thumbnails
// come from the loader as the view asks for them, so opening a long list costs only its
// listing. Each item is named by its file name, for the view and for screen readers.
class GalleryModel : public QAbstractListModel {
  Q_OBJECT

 public:
  struct Item {
    QString path;
    QString name;
    qint64 modified = 0;  // milliseconds since the epoch
    bool video = false;
  };
  enum Role { PathRole = Qt::UserRole + 1, VideoRole };

  GalleryModel(QStringList folders, ThumbnailLoader* loader, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDragActions() const override;

  const Item& item(int row) const { return items_[static_cast<size_t>(row)]; }
  int rowOf(const QString& path) const;
  // Reads the folders again now, rather than at the watcher's next word.
  void rescan();

  static bool isPicture(const QString& fileName);
  static bool isVideo(const QString& fileName);
  // The listing of `folders`, newest first: what the model shows.
  static std::vector<Item> list(const QStringList& folders);

  static constexpr int kThumbnailEdge = 160;

 signals:
  // The newest item changed (taken, deleted, or its thumbnail arrived): for the toolbar's
  // "last picture" button.
  void newestChanged();

 private:
  void apply(std::vector<Item> fresh);
  void watch();
  void thumbnailReady(const QString& path, const QImage& thumbnail);
  QPixmap placeholder(bool video, bool broken) const;

  QStringList folders_;
  ThumbnailLoader* loader_;
  std::vector<Item> items_;
  QFileSystemWatcher watcher_;
  QTimer rescanSoon_;
  // Thumbnails by path, capped in memory: a long gallery keeps only what was seen lately.
  mutable QCache<QString, QPixmap> thumbnails_;
  QHash<QString, bool> broken_;
};

}  // namespace tavimo
