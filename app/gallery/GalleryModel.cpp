/*
 * Lists the picture and video files of a set of folders and keeps the list in step with the disk.
 * A change in a watched folder starts a short timer, whose end runs rescan(): it lists the folders
 * afresh, apply() turns the difference into row removals and insertions, and watch() then updates
 * the watched folders. Thumbnails take a second path: data() answers with a placeholder and asks
 * the loader, and thumbnailReady() stores the result and tells the view to ask again. Both paths
 * share the thumbnail cache and the record of broken files.
 */
#include "GalleryModel.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "platform/media/RecordingFile.h"
#include "platform/qt/DesktopFiles.h"
#include "platform/qt/ThumbnailLoader.h"

namespace tavimo {

namespace {

// About 400 thumbnails of the grid's size: several screenfuls, a few tens of megabytes.
constexpr int kThumbnailCacheBytes = 40 * 1024 * 1024;
// Files appear in bursts (a picture is written under a temporary name, then renamed): one
// look a moment after the first word catches the whole burst.
constexpr int kRescanDelayMilliseconds = 60;

// The name decides between files of the same millisecond. The folder listing comes unsorted, and
// apply() needs two listings to agree on the order of the files they share.
bool newerFirst(const GalleryModel::Item& a, const GalleryModel::Item& b) {
  if (a.modified != b.modified) return a.modified > b.modified;
  return a.name > b.name;
}

// A file rewritten under the same path has a new time and so counts as a different item.
bool sameItem(const GalleryModel::Item& a, const GalleryModel::Item& b) {
  return a.path == b.path && a.modified == b.modified;
}

}  // namespace

GalleryModel::GalleryModel(QStringList folders, ThumbnailLoader* loader, QObject* parent)
    : QAbstractListModel(parent), folders_(std::move(folders)), loader_(loader), thumbnails_(kThumbnailCacheBytes) {
  rescanSoon_.setSingleShot(true);
  rescanSoon_.setInterval(kRescanDelayMilliseconds);
  connect(&rescanSoon_, &QTimer::timeout, this, &GalleryModel::rescan);
  // Starting a running timer begins its 60 milliseconds again, so a burst ends in one rescan after
  // its last change.
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { rescanSoon_.start(); });
  if (loader_) connect(loader_, &ThumbnailLoader::ready, this, &GalleryModel::thumbnailReady);
  // The first listing goes in without row signals, as no view can be attached during construction.
  items_ = list(folders_);
  watch();
}

bool GalleryModel::isPicture(const QString& fileName) {
  // The suffix is what follows the last dot, so "a.b.PNG" counts as "png".
  const QString suffix = QFileInfo(fileName).suffix().toLower();
  return suffix == QLatin1String("png") || suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg");
}

bool GalleryModel::isVideo(const QString& fileName) {
  const QString suffix = QFileInfo(fileName).suffix().toLower();
  return suffix == QLatin1String("webm") || suffix == QLatin1String("mkv") || suffix == QLatin1String("mp4");
}

// Subfolders are not entered, and a folder that does not exist adds nothing.
std::vector<GalleryModel::Item> GalleryModel::list(const QStringList& folders) {
  std::vector<Item> items;
  for (const QString& folder : folders) {
    // Hidden files are left out: they are pictures still being written.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Readable, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
      const QString name = entry.fileName();
      const bool video = isVideo(name);
      if (!video && !isPicture(name)) continue;
      // A recording still being written is no video yet; it shows once it is finished.
      if (video && media::RecordingFile::isInProgressName(name.toStdString())) continue;
      items.push_back({entry.absoluteFilePath(), name,
                       entry.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch(), video});
    }
  }
  std::sort(items.begin(), items.end(), newerFirst);
  return items;
}

int GalleryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

// Compares whole paths from the first row on, and gives -1 when the path is not listed.
int GalleryModel::rowOf(const QString& path) const {
  for (size_t row = 0; row < items_.size(); ++row)
    if (items_[row].path == path) return static_cast<int>(row);
  return -1;
}

QVariant GalleryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Item& entry = items_[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
      return entry.name;
    case Qt::AccessibleDescriptionRole:
      return entry.video ? QStringLiteral("Video") : QStringLiteral("Picture");
    case Qt::DecorationRole: {
      // The cache owns the pixmap and may drop it at a later insert, so a copy is handed out. A
      // dropped thumbnail is asked for again the next time the view needs it.
      if (const QPixmap* cached = thumbnails_.object(entry.path)) return *cached;
      const bool broken = broken_.value(entry.path, false);
      // A file known to be broken is not requested again; otherwise each repaint would start
      // another failing load.
      if (!broken && loader_) loader_->request(entry.path, entry.video);
      return placeholder(entry.video, broken);
    }
    case PathRole:
      return entry.path;
    case VideoRole:
      return entry.video;
    default:
      return {};
  }
}

Qt::ItemFlags GalleryModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

QStringList GalleryModel::mimeTypes() const {
  return {QStringLiteral("text/uri-list"), QStringLiteral("x-special/gnome-copied-files"),
          QStringLiteral("text/plain")};
}

// Gives null when no valid index is passed; otherwise the caller owns the result.
QMimeData* GalleryModel::mimeData(const QModelIndexList& indexes) const {
  QStringList paths;
  for (const QModelIndex& index : indexes)
    if (index.isValid()) paths << items_[static_cast<size_t>(index.row())].path;
  return paths.isEmpty() ? nullptr : DesktopFiles::mimeDataFor(paths);
}

// Only copying is offered, so a drop elsewhere is not negotiated as a move of the file.
Qt::DropActions GalleryModel::supportedDragActions() const { return Qt::CopyAction; }

void GalleryModel::rescan() {
  apply(list(folders_));
  watch();
}

// Turns the shown rows into `fresh`, which must be sorted by newerFirst. From C, B, A to D, C, A,
// the first loop removes B, and the second inserts D at row 0 and finds C and A already in place
// at rows 1 and 2.
void GalleryModel::apply(std::vector<Item> fresh) {
  const QString newestBefore = items_.empty() ? QString() : items_.front().path;
  // Rows gone (or rewritten, which moves them) leave first, from the end so the rows still to
  // look at keep their numbers; what stays is then in the fresh list's order, and the new
  // rows are merged in where they belong. A view keeps its selection and scroll position.
  QHash<QString, qint64> freshTimes;
  freshTimes.reserve(static_cast<qsizetype>(fresh.size()));
  for (const Item& f : fresh) freshTimes.insert(f.path, f.modified);
  for (int row = static_cast<int>(items_.size()) - 1; row >= 0; --row) {
    const Item& old = items_[static_cast<size_t>(row)];
    const auto found = freshTimes.constFind(old.path);
    if (found != freshTimes.constEnd() && *found == old.modified) continue;
    beginRemoveRows({}, row, row);
    // Both records go with the row, so a rewritten file is loaded anew under its old path. `old`
    // refers into items_, so its path must be used before the erase.
    thumbnails_.remove(old.path);
    broken_.remove(old.path);
    items_.erase(items_.begin() + row);
    endRemoveRows();
  }
  // Each step leaves at least row + 1 items in place, so the next insert position is never past
  // the end.
  for (size_t row = 0; row < fresh.size(); ++row) {
    if (row < items_.size() && sameItem(items_[row], fresh[row])) continue;
    beginInsertRows({}, static_cast<int>(row), static_cast<int>(row));
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(row), fresh[row]);
    endInsertRows();
  }
  const QString newestAfter = items_.empty() ? QString() : items_.front().path;
  if (newestAfter != newestBefore) emit newestChanged();
}

// Runs again after each rescan, because the nearest existing folder can change. With only /a
// present, /a/b/c is watched through /a; once b is made, the watch moves to /a/b.
void GalleryModel::watch() {
  QStringList wanted;
  for (const QString& folder : folders_) {
    // A folder not made yet is watched through the nearest folder above it, so its making
    // (the first picture ever taken) is seen too.
    QString existing = folder;
    // The second test ends the climb where a path is its own parent, as "/" is.
    while (!QFileInfo(existing).isDir() && QFileInfo(existing).path() != existing)
      existing = QFileInfo(existing).path();
    if (QFileInfo(existing).isDir()) wanted << existing;
  }
  // Two missing folders can lead to the same folder above them.
  wanted.removeDuplicates();
  const QStringList watched = watcher_.directories();
  for (const QString& path : watched)
    if (!wanted.contains(path)) watcher_.removePath(path);
  for (const QString& path : wanted)
    if (!watched.contains(path)) watcher_.addPath(path);
}

void GalleryModel::thumbnailReady(const QString& path, const QImage& thumbnail) {
  const int row = rowOf(path);
  // The file may have left the list while its thumbnail was loading.
  if (row < 0) return;
  if (thumbnail.isNull()) {
    // A null image means the load failed; data() then shows the crossed placeholder until apply()
    // removes the row.
    broken_.insert(path, true);
  } else {
    auto* pixmap = new QPixmap(QPixmap::fromImage(ThumbnailCache::scaledTo(thumbnail, kThumbnailEdge)));
    // The cost is the pixmap's size at 4 bytes a pixel: 160 by 90 counts as 57600. The cache takes
    // ownership of the pixmap.
    thumbnails_.insert(path, pixmap, static_cast<int>(pixmap->width() * pixmap->height() * 4));
  }
  const QModelIndex changed = index(row);
  emit dataChanged(changed, changed, {Qt::DecorationRole});
  if (row == 0) emit newestChanged();
}

// Drawn on a 160 by 120 ground; the insets leave a mark of 40 by 50 in its middle.
QPixmap GalleryModel::placeholder(bool video, bool broken) const {
  QPixmap pixmap(kThumbnailEdge, kThumbnailEdge * 3 / 4);
  pixmap.fill(QColor(0x2a, 0x2a, 0x2e));
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF mark = QRectF(pixmap.rect()).adjusted(60, 35, -60, -35);
  painter.setPen(QPen(QColor(0x8a, 0x8a, 0x90), 3));
  if (broken) {
    // A crossed frame: the file is there but cannot be shown.
    painter.drawRect(mark);
    painter.drawLine(mark.topLeft(), mark.bottomRight());
    painter.drawLine(mark.topRight(), mark.bottomLeft());
  } else if (video) {
    QPainterPath play;
    play.moveTo(mark.left() + 8, mark.top());
    play.lineTo(mark.right() - 4, mark.center().y());
    play.lineTo(mark.left() + 8, mark.bottom());
    play.closeSubpath();
    painter.fillPath(play, QColor(0x8a, 0x8a, 0x90));
  } else {
    painter.drawRect(mark);
  }
  return pixmap;
}

}  // namespace tavimo
