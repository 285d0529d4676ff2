#pragma once

#include <QStringList>
#include <optional>

#include "platform/qt/FileTrash.h"
#include "platform/qt/ViewController.h"

class QLabel;
class QListView;
class QPushButton;

namespace tavimo {

class GalleryModel;
class NoteBar;
class ThumbnailLoader;

// The pictures and videos taken with the app, newest first, as a grid of thumbnails: open
// one in its default application, copy it to the clipboard as a file, move it to the trash
// (with an undo in the note that follows), or drag it out to another application. Keyboard
// and screen reader reach all of it: arrows move through the grid, Return opens, Delete
// trashes, Ctrl+C copies, and every item is named by its file name.
class GalleryViewController : public ViewController {
  Q_OBJECT

 public:
  explicit GalleryViewController(QStringList folders, QWidget* parent = nullptr);
  ~GalleryViewController() override;

  // Pictures/Tavimo and Videos/Tavimo, where the app saves what it takes.
  static QStringList defaultFolders();
  static QString videosFolder();

  GalleryModel* model() const { return model_; }
  QListView* grid() const { return grid_; }
  NoteBar* note() const { return note_; }

  // The actions on the current item, as the buttons, the keys and the menu run them.
  void openCurrent();
  void copyCurrent();
  void deleteCurrent();
  void undoDelete();

  void viewWillAppear() override;

 protected:
  void viewDidLoad() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QString currentPath() const;
  void refreshActions();
  void showContextMenu(const QPoint& at);

  QStringList folders_;
  ThumbnailLoader* loader_ = nullptr;
  GalleryModel* model_ = nullptr;
  QListView* grid_ = nullptr;
  QLabel* empty_ = nullptr;
  QPushButton* open_ = nullptr;
  QPushButton* copy_ = nullptr;
  QPushButton* delete_ = nullptr;
  NoteBar* note_ = nullptr;
  std::optional<FileTrash::Trashed> lastTrashed_;
};

}  // namespace tavimo
