/*
 * Shows the gallery's grid and runs the actions on its current item. viewDidLoad() builds the
 * loader, the model and the widgets; until then their pointers are null. Buttons, keys and the
 * context menu end in the same methods, which take their file from currentPath() and do nothing
 * when it is empty. Deleting and undoing rescan the model at once, so the selection can be placed
 * on up-to-date rows. refreshActions() follows changes of rows and of the current item to keep the
 * buttons and the empty notice right.
 */
#include "GalleryViewController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/gallery/GalleryItemDelegate.h"
#include "app/gallery/GalleryModel.h"
#include "platform/media/RecordingFile.h"
#include "platform/qt/DesktopFiles.h"
#include "platform/qt/FailureBox.h"
#include "platform/qt/NoteBar.h"
#include "platform/qt/SaveToPicturesService.h"
#include "platform/qt/ThumbnailLoader.h"

namespace tavimo {

GalleryViewController::GalleryViewController(QStringList folders, QWidget* parent)
    : ViewController(parent), folders_(std::move(folders)) {
  setTitle(QStringLiteral("Gallery"));
}

GalleryViewController::~GalleryViewController() = default;

// Where the recorder puts its videos, found the one way it finds it.
QString GalleryViewController::videosFolder() {
  // The recorder's folder is a byte string, decoded here with the encoding Qt uses for file names.
  return QFile::decodeName(media::RecordingFile::defaultFolder().c_str());
}

QStringList GalleryViewController::defaultFolders() { return {SaveToPicturesService::folder(), videosFolder()}; }

void GalleryViewController::viewDidLoad() {
  loader_ = new ThumbnailLoader(ThumbnailCache(), this);
  // The loader comes first because the model connects to it in its constructor.
  model_ = new GalleryModel(folders_, loader_, this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  grid_ = new QListView(this);
  grid_->setObjectName(QStringLiteral("galleryGrid"));
  grid_->setAccessibleName(QStringLiteral("Pictures and Videos"));
  grid_->setViewMode(QListView::IconMode);
  grid_->setResizeMode(QListView::Adjust);
  grid_->setMovement(QListView::Static);
  // The delegate's size hint does not depend on the item, so the view may measure one cell and use
  // that for all.
  grid_->setUniformItemSizes(true);
  grid_->setSpacing(6);
  grid_->setItemDelegate(new GalleryItemDelegate(grid_));
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setDragEnabled(true);
  grid_->setDragDropMode(QAbstractItemView::DragOnly);
  grid_->setDefaultDropAction(Qt::CopyAction);
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  // The model must be set before selectionModel() is connected below, as setting a model gives the
  // view a new selection model.
  grid_->setModel(model_);
  // Key presses go to the grid, which has the focus, so they are caught there before the list
  // view's own handling.
  grid_->installEventFilter(this);
  layout->addWidget(grid_, 1);

  empty_ = new QLabel(QStringLiteral("No pictures or videos yet. Pictures you save to Pictures/Tavimo and videos "
                                     "you record show here."),
                      this);
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setWordWrap(true);
  empty_->setMargin(24);
  // The notice and the grid have the same stretch; refreshActions() shows one of them at a time,
  // and that one fills the space.
  layout->addWidget(empty_, 1);

  auto* actions = new QHBoxLayout;
  actions->setContentsMargins(10, 8, 10, 8);
  open_ = new QPushButton(QStringLiteral("Open"), this);
  copy_ = new QPushButton(QStringLiteral("Copy"), this);
  delete_ = new QPushButton(QStringLiteral("Delete"), this);
  for (QPushButton* button : {open_, copy_, delete_}) {
    button->setAccessibleName(button->text());
    actions->addWidget(button);
  }
  open_->setToolTip(QStringLiteral("Open in its default application (Return)"));
  copy_->setToolTip(QStringLiteral("Copy the file to the clipboard (Ctrl+C)"));
  delete_->setToolTip(QStringLiteral("Move to the trash (Delete)"));
  actions->addStretch(1);
  layout->addLayout(actions);

  note_ = new NoteBar(grid_);

  connect(open_, &QPushButton::clicked, this, &GalleryViewController::openCurrent);
  connect(copy_, &QPushButton::clicked, this, &GalleryViewController::copyCurrent);
  connect(delete_, &QPushButton::clicked, this, &GalleryViewController::deleteCurrent);
  connect(grid_, &QListView::activated, this, &GalleryViewController::openCurrent);
  connect(grid_, &QListView::customContextMenuRequested, this, &GalleryViewController::showContextMenu);
  connect(grid_->selectionModel(), &QItemSelectionModel::currentChanged, this, &GalleryViewController::refreshActions);
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(model_, signal, this, &GalleryViewController::refreshActions);
  // The model was filled in its constructor, before these connections existed, so the first state
  // has to be set by hand.
  refreshActions();
  setFocusProxy(grid_);
}

// Rescans first, so that the item chosen when none is current comes from the present contents of
// the folders.
void GalleryViewController::viewWillAppear() {
  if (!model_) return;
  model_->rescan();
  if (!grid_->currentIndex().isValid() && model_->rowCount() > 0) grid_->setCurrentIndex(model_->index(0));
  grid_->setFocus(Qt::OtherFocusReason);
}

// An empty string stands for no current item, and also for a grid not built yet.
QString GalleryViewController::currentPath() const {
  const QModelIndex current = grid_ ? grid_->currentIndex() : QModelIndex();
  return current.isValid() ? current.data(GalleryModel::PathRole).toString() : QString();
}

void GalleryViewController::refreshActions() {
  const bool any = model_->rowCount() > 0;
  grid_->setVisible(any);
  empty_->setVisible(!any);
  // Setting the current item emits currentChanged and so enters this method again; the inner run
  // finds a valid index and goes no deeper.
  if (any && !grid_->currentIndex().isValid()) grid_->setCurrentIndex(model_->index(0));
  const bool chosen = !currentPath().isEmpty();
  for (QPushButton* button : {open_, copy_, delete_}) button->setEnabled(chosen);
}

void GalleryViewController::openCurrent() {
  const QString path = currentPath();
  if (path.isEmpty()) return;
  // The callback keeps its own copy of the name, so its message names the right file even if the
  // current item has changed by then. An empty error means success.
  DesktopFiles::open(path, [this, name = QFileInfo(path).fileName()](const QString& error) {
    if (!error.isEmpty())
      FailureBox::show(this, QStringLiteral("Could Not Open the File"),
                       QStringLiteral("\u201c%1\u201d could not be opened. %2").arg(name, error));
  });
}

void GalleryViewController::copyCurrent() {
  const QString path = currentPath();
  if (path.isEmpty()) return;
  DesktopFiles::copyToClipboard({path});
  note_->showNote(QStringLiteral("Copied \u201c%1\u201d").arg(QFileInfo(path).fileName()), {});
}

void GalleryViewController::deleteCurrent() {
  const QString path = currentPath();
  if (path.isEmpty()) return;
  // The row is noted now because the rescan below removes it.
  const int row = grid_->currentIndex().row();
  QString error;
  std::optional<FileTrash::Trashed> trashed = FileTrash::moveToTrash(path, &error);
  if (!trashed) {
    FailureBox::show(
        this, QStringLiteral("Could Not Move to the Trash"),
        QStringLiteral("\u201c%1\u201d could not be moved to the trash: %2.").arg(QFileInfo(path).fileName(), error));
    return;
  }
  // One deletion is remembered: the next successful one replaces it, while a failed one has
  // returned above and leaves it as it was.
  lastTrashed_ = trashed;
  model_->rescan();
  // The focus stays where the deleted item was, so Delete can be pressed again.
  if (model_->rowCount() > 0) grid_->setCurrentIndex(model_->index(std::min(row, model_->rowCount() - 1)));
  note_->showNote(QStringLiteral("Moved \u201c%1\u201d to the Trash").arg(QFileInfo(path).fileName()),
                  {{QStringLiteral("Undo"), [this] { undoDelete(); }}});
}

void GalleryViewController::undoDelete() {
  if (!lastTrashed_) return;
  const FileTrash::Trashed item = *lastTrashed_;
  // Cleared before the attempt, so a second Undo does nothing, even after a failed restore.
  lastTrashed_.reset();
  QString error;
  if (!FileTrash::restore(item, &error)) {
    FailureBox::show(
        this, QStringLiteral("Could Not Restore the File"),
        QStringLiteral("\u201c%1\u201d could not be put back: %2.").arg(QFileInfo(item.original).fileName(), error));
    return;
  }
  model_->rescan();
  const int row = model_->rowOf(item.original);
  // The restored item becomes current if it is listed again; rowOf() gives -1 if not.
  if (row >= 0) grid_->setCurrentIndex(model_->index(row));
}

void GalleryViewController::showContextMenu(const QPoint& at) {
  const QModelIndex index = grid_->indexAt(at);
  if (!index.isValid()) return;
  // The menu's actions work on the current item, so the item under the pointer has to become
  // current first.
  grid_->setCurrentIndex(index);
  QMenu menu(this);
  menu.addAction(QStringLiteral("Open"), this, &GalleryViewController::openCurrent);
  menu.addAction(QStringLiteral("Copy"), this, &GalleryViewController::copyCurrent);
  menu.addAction(QStringLiteral("Move to Trash"), this, &GalleryViewController::deleteCurrent);
  // The position is in the viewport's coordinates, for indexAt() as for this mapping. exec()
  // returns once the menu has closed, so the menu can live on the stack.
  menu.exec(grid_->viewport()->mapToGlobal(at));
}

bool GalleryViewController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == grid_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Left to itself, the list view would answer the copy key by copying the item's text instead
    // of the file.
    if (key->matches(QKeySequence::Copy)) {
      copyCurrent();
      return true;
    }
    // Delete with a modifier, such as Shift+Delete, goes on to the grid.
    if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
      deleteCurrent();
      return true;
    }
  }
  return ViewController::eventFilter(watched, event);
}

}  // namespace tavimo
