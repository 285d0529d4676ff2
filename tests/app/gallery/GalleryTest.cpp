#include <gtest/gtest.h>

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/gallery/GalleryModel.h"
#include "app/gallery/GalleryViewController.h"
#include "platform/qt/NoteBar.h"
#include "platform/qt/ThumbnailLoader.h"
#include "tests/app/gallery/GalleryTestSupport.h"
#include "tests/platform/qt/QtTestSupport.h"
#include "tests/platform/qt/SharingTestSupport.h"

namespace tavimo {
namespace {

using testing::FakePrograms;
using testing::ScopedEnvironment;
using testing::setModified;
using testing::writePicture;

QStringList namesOf(const GalleryModel& model) {
  QStringList names;
  for (int row = 0; row < model.rowCount(); ++row) names << model.index(row).data().toString();
  return names;
}

struct GalleryFixture : ::testing::Test {
  void SetUp() override {
    testing::qtApp();
    ASSERT_TRUE(home.isValid());
    QDir(home.path()).mkpath(QStringLiteral("Pictures/Tavimo"));
    QDir(home.path()).mkpath(QStringLiteral("Videos/Tavimo"));
  }
  QString pictures(const QString& name = {}) const { return home.filePath(QStringLiteral("Pictures/Tavimo/") + name); }
  QString videos(const QString& name = {}) const { return home.filePath(QStringLiteral("Videos/Tavimo/") + name); }
  QStringList folders() const { return {pictures(), videos()}; }

  QTemporaryDir home;
  // The home, trash and thumbnail cache of a private desktop (the trash in use depends on the
  // disk a file is on: with the home on the pictures' disk, it is the home's).
  ScopedEnvironment homeDir{"HOME", QFile::encodeName(home.path())};
  ScopedEnvironment data{"XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data")))};
  ScopedEnvironment cache{"XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache")))};
};

// Pictures and videos of both folders, newest first; what is not ours (other types, files
// still being written, a recording still running) stays out, while a recording that was
// cut short and kept is listed.
TEST_F(GalleryFixture, ListsPicturesAndVideosNewestFirst) {
  const struct {
    QString path;
    int age;
  } files[] = {
      {pictures(QStringLiteral("Tavimo_1.png")), 10},
      {videos(QStringLiteral("Tavimo_2.webm")), 30},
      {pictures(QStringLiteral("Tavimo_3.jpg")), 20},
      {pictures(QStringLiteral(".Tavimo_4.png.part")), 40},
      {pictures(QStringLiteral("notes.txt")), 50},
      {videos(QStringLiteral("Tavimo_5 (recording).webm")), 60},
      {videos(QStringLiteral("Tavimo_6 (interrupted).webm")), 1},
  };
  for (const auto& f : files) {
    testing::writeJunk(f.path);
    setModified(f.path, f.age);
  }
  GalleryModel model(folders(), nullptr);
  EXPECT_EQ(namesOf(model),
            (QStringList{"Tavimo_2.webm", "Tavimo_3.jpg", "Tavimo_1.png", "Tavimo_6 (interrupted).webm"}));
  EXPECT_TRUE(model.index(0).data(GalleryModel::VideoRole).toBool());
  EXPECT_EQ(model.index(1).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Tavimo_3.jpg"));
}

// The folders are watched: a picture taken elsewhere, or deleted, shows at once; so does the
// first one ever, when the folder did not exist yet.
TEST_F(GalleryFixture, PicksUpFilesAddedAndRemovedElsewhere) {
  QDir(pictures()).removeRecursively();
  GalleryModel model(folders(), nullptr);
  int newest = 0;
  QObject::connect(&model, &GalleryModel::newestChanged, [&] { ++newest; });
  EXPECT_EQ(model.rowCount(), 0);

  QDir().mkpath(pictures());
  writePicture(pictures(QStringLiteral("first.png")), Qt::red);
  QTRY_COMPARE_WITH_TIMEOUT(namesOf(model), QStringList{"first.png"}, 5000);
  writePicture(pictures(QStringLiteral("second.png")), Qt::green);
  setModified(pictures(QStringLiteral("first.png")), 1);
  QTRY_COMPARE_WITH_TIMEOUT(namesOf(model), (QStringList{"second.png", "first.png"}), 5000);
  QFile::remove(pictures(QStringLiteral("second.png")));
  QTRY_COMPARE_WITH_TIMEOUT(namesOf(model), QStringList{"first.png"}, 5000);
  EXPECT_GE(newest, 3);
}

// Thumbnails arrive from the worker threads; a file that cannot be read keeps a placeholder.
TEST_F(GalleryFixture, ThumbnailsArriveAndABrokenFileKeepsItsPlaceholder) {
  writePicture(pictures(QStringLiteral("good.png")), Qt::red, 640, 480);
  setModified(pictures(QStringLiteral("good.png")), 2);
  QFile broken(pictures(QStringLiteral("broken.png")));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("\x89PNG\r\n\x1a\n no more");
  broken.close();
  setModified(pictures(QStringLiteral("broken.png")), 1);

  ThumbnailLoader loader;
  GalleryModel model(folders(), &loader);
  const QPixmap placeholder = model.index(1).data(Qt::DecorationRole).value<QPixmap>();
  model.index(0).data(Qt::DecorationRole);  // asks for the thumbnails
  QTRY_VERIFY_WITH_TIMEOUT(
      model.index(0).data(Qt::DecorationRole).value<QPixmap>().toImage().pixelColor(20, 20) == QColor(Qt::red), 5000);
  loader.waitForDone();
  QCoreApplication::processEvents();
  const QImage shown = model.index(1).data(Qt::DecorationRole).value<QPixmap>().toImage();
  EXPECT_EQ(shown.size(), placeholder.size());
  EXPECT_NE(shown, placeholder.toImage());  // the crossed frame of a broken file
}

// Delete moves the file to the desktop's trash with its record, Undo from the note puts it
// back; Return opens it in its default application; Ctrl+C puts it on the clipboard as a
// file.
TEST_F(GalleryFixture, TheGridsActionsWorkFromTheKeyboard) {
  FakePrograms programs;
  programs.add(QStringLiteral("xdg-open"));
  const QString first = writePicture(pictures(QStringLiteral("Tavimo_a.png")), Qt::red);
  const QString second = writePicture(pictures(QStringLiteral("Tavimo_b.png")), Qt::blue);
  setModified(first, 1);
  setModified(second, 2);
  GalleryViewController gallery(folders());
  gallery.resize(480, 640);
  gallery.loadViewIfNeeded();
  gallery.show();
  gallery.viewWillAppear();
  QListView* grid = gallery.grid();
  ASSERT_TRUE(grid->hasFocus() || QApplication::focusWidget() == grid || !QApplication::focusWidget());
  EXPECT_EQ(grid->currentIndex().row(), 0);

  QTest::keyClick(grid, Qt::Key_Right);
  EXPECT_EQ(grid->currentIndex().data().toString(), QStringLiteral("Tavimo_a.png"));
  QTest::keyClick(grid, Qt::Key_Return);
  QTRY_COMPARE_WITH_TIMEOUT(programs.arguments(QStringLiteral("xdg-open")), QStringList{first}, 5000);

  QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
  const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->urls(), QList<QUrl>{QUrl::fromLocalFile(first)});
  EXPECT_EQ(copied->data(QStringLiteral("x-special/gnome-copied-files")),
            "copy\n" + QUrl::fromLocalFile(first).toEncoded());

  QTest::keyClick(grid, Qt::Key_Delete);
  const QString trashed = home.filePath(QStringLiteral("data/Trash/files/Tavimo_a.png"));
  EXPECT_FALSE(QFileInfo::exists(first));
  EXPECT_TRUE(QFileInfo::exists(trashed));
  EXPECT_TRUE(QFileInfo::exists(home.filePath(QStringLiteral("data/Trash/info/Tavimo_a.png.trashinfo"))));
  EXPECT_EQ(namesOf(*gallery.model()), QStringList{"Tavimo_b.png"});
  ASSERT_TRUE(gallery.note()->isVisible());
  EXPECT_TRUE(gallery.note()->text().contains(QStringLiteral("Tavimo_a.png")));
  auto* undo = gallery.note()->findChild<QPushButton*>();
  ASSERT_NE(undo, nullptr);
  EXPECT_EQ(undo->accessibleName(), QStringLiteral("Undo"));
  undo->click();
  EXPECT_TRUE(QFileInfo::exists(first));
  EXPECT_FALSE(QFileInfo::exists(trashed));
  EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("data/Trash/info/Tavimo_a.png.trashinfo"))));
  EXPECT_EQ(namesOf(*gallery.model()), (QStringList{"Tavimo_b.png", "Tavimo_a.png"}));
  EXPECT_EQ(grid->currentIndex().data().toString(), QStringLiteral("Tavimo_a.png"));
}

// An opener that is missing or fails says so, naming what is missing.
TEST_F(GalleryFixture, AFailingOpenerSaysWhatIsMissing) {
  writePicture(pictures(QStringLiteral("Tavimo_a.png")), Qt::red);
  const struct {
    const char* what;
    bool installed;
    const char* says;
  } cases[] = {
      {"no xdg-open", false, "xdg-open (from xdg-utils) is not installed"},
      {"xdg-open finds nothing", true, "xdg-open says"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakePrograms programs;
    if (c.installed) programs.add(QStringLiteral("xdg-open"), QStringLiteral("exit 3"));
    GalleryViewController gallery(folders());
    gallery.loadViewIfNeeded();
    gallery.show();
    gallery.viewWillAppear();
    gallery.openCurrent();
    QMessageBox* box = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((box = gallery.window()->findChild<QMessageBox*>()) != nullptr ||
                                 (box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) != nullptr,
                             5000);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Could Not Open the File"));
    EXPECT_TRUE(box->informativeText().contains(QString::fromUtf8(c.says))) << box->informativeText().toStdString();
    box->close();
  }
}

}  // namespace
}  // namespace tavimo
