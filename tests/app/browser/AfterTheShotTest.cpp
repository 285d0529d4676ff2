/*
 * Walks the main screen through what follows a shot: the flash and sound, the note after a save,
 * and the way into the gallery. Each test builds a MainScreen on a fake camera, clicks and presses
 * keys as a user would, and lets the event loop run until the slower results arrive. Tests that
 * take a shot first feed the camera a frame. The save and gallery tests point the desktop's
 * folders at a temporary home before the screen is built.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/browser/ShotFeedback.h"
#include "app/browser/ShutterCountdown.h"
#include "app/browser/TavimoViewController.h"
#include "app/gallery/GalleryModel.h"
#include "app/gallery/GalleryViewController.h"
#include "app/settings/DesktopPreferences.h"
#include "platform/qt/BarButton.h"
#include "platform/qt/NavigationController.h"
#include "platform/qt/NoteBar.h"
#include "platform/qt/ShareMenu.h"
#include "tests/app/browser/BrowserTestSupport.h"
#include "tests/platform/qt/SharingTestSupport.h"

namespace tavimo {
namespace {

using testing::FakePrograms;
using testing::MainScreen;
using testing::ScopedEnvironment;

// The screen takes ownership of the feedback object, so the counts live in the test's own
// variables, where they can still be read after the hand-over.
struct CountingFeedback : ShotFeedback {
  int* flashes;
  int* sounds;
  CountingFeedback(int* f, int* s) : flashes(f), sounds(s) {}
  void flash() override { ++*flashes; }
  void playShutterSound() override { ++*sounds; }
};

// Finds a button by the name a screen reader gets, so changing that name means changing the tests
// too. Returns null when no button matches.
BarButton* barButton(const MainScreen& m, const QString& name) {
  for (auto* b : m.window->findChildren<BarButton*>())
    if (b->accessibleName() == name) return b;
  return nullptr;
}

// A private desktop: its pictures and videos folders, its trash and thumbnail cache, and no
// session bus, so "Show in Folder" takes the folder road through the stand-in xdg-open.
struct PrivateDesktop {
  // Must stay the first member: the overrides below build their paths from it, and since members
  // are destroyed in reverse, the directory is deleted only after they have ended.
  QTemporaryDir home;
  ScopedEnvironment pictures{"XDG_PICTURES_DIR", QFile::encodeName(home.filePath(QStringLiteral("Pictures")))};
  ScopedEnvironment videos{"XDG_VIDEOS_DIR", QFile::encodeName(home.filePath(QStringLiteral("Videos")))};
  ScopedEnvironment cache{"XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache")))};
  ScopedEnvironment bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"};
  QString saved() const { return home.filePath(QStringLiteral("Pictures/Tavimo")); }
};

// The flash and the sound come once for every shot, by the shutter and by the end of the
// countdown alike, and not at all when their preference is off.
TEST(AfterTheShotTest, FlashAndSoundOncePerShotAsThePreferencesSay) {
  struct Case {
    const char* name;
    bool flash;
    bool sound;
  };
  const Case cases[] = {
      {"both on", true, true}, {"flash off", false, true}, {"sound off", true, false}, {"both off", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto camera = FakeCamera::make("back", CaptureDevicePosition::Back);
    auto store = UserDefaults::inMemory();
    // Only "off" is written. The rows that want the flash or the sound store nothing, so they also
    // pin both preferences to on by default.
    if (!c.flash) store->setBool(false, DesktopPreferences::kFlash);
    if (!c.sound) store->setBool(false, DesktopPreferences::kShutterSound);
    MainScreen m({camera}, 360, store);
    int flashes = 0;
    int sounds = 0;
    m.screen->setShotFeedback(std::make_unique<CountingFeedback>(&flashes, &sounds));
    ASSERT_TRUE(m.showFrame(*camera, camera->makeFrame(1)));

    QTest::mouseClick(barButton(m, QStringLiteral("Shutter")), Qt::LeftButton);
    ASSERT_TRUE(m.shareMenu());
    EXPECT_EQ(flashes, c.flash ? 1 : 0);
    EXPECT_EQ(sounds, c.sound ? 1 : 0);
    // The QPointer turns null when the menu is deleted, so the wait below lasts until the menu is
    // really gone and the later shareMenu() check can only find a new one.
    QPointer<ShareMenu> menu = m.shareMenu();
    QTest::keyClick(menu, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isNull(); }));
    ASSERT_TRUE(m.showFrame(*camera, camera->makeFrame(2)));

    // Short steps keep the countdown quick; the ten seconds allowed further down are only a
    // ceiling for slow machines.
    m.countdown()->setStepMilliseconds(40);
    m.window->activateWindow();  // the menu, a window of its own, had taken the keys
    ASSERT_TRUE(QTest::qWaitForWindowActive(m.window.get()));
    m.screen->setFocus();
    QTest::keyClick(m.screen, Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_TRUE(m.countdown()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.shareMenu() != nullptr; }, 10000)) << "the countdown ends in a shot";
    // The counts run on from the first shot, so one more makes 2. A countdown that flashed on its
    // own as well as through the shot would give 3.
    EXPECT_EQ(flashes, c.flash ? 2 : 0);
    EXPECT_EQ(sounds, c.sound ? 2 : 0);
    menu = m.shareMenu();
    QTest::keyClick(menu, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isNull(); }));
  }
}

// After Save to Pictures a note says where the picture went; its buttons open the picture
// and its folder, and a screen reader hears it.
TEST(AfterTheShotTest, TheNoteAfterASaveOpensThePictureAndItsFolder) {
  // Declared before the screen so that the folders are already redirected when it is built, and
  // stay so until it is destroyed.
  PrivateDesktop desktop;
  FakePrograms programs;
  programs.add(QStringLiteral("xdg-open"));
  auto camera = FakeCamera::make("back", CaptureDevicePosition::Back);
  MainScreen m({camera}, 360);
  NoteBar* note = m.screen->findChild<NoteBar*>();
  ASSERT_NE(note, nullptr);
  EXPECT_FALSE(note->isVisible());

  for (const char* button : {"Open", "Show in Folder"}) {
    SCOPED_TRACE(button);
    ASSERT_TRUE(m.showFrame(*camera, camera->makeFrame(std::string_view(button) == "Open" ? 3 : 4)));
    QTest::mouseClick(barButton(m, QStringLiteral("Shutter")), Qt::LeftButton);
    ASSERT_TRUE(m.shareMenu());
    QTest::keyClick(m.shareMenu(), Qt::Key_Return);  // "Save to Pictures", the first entry
    ASSERT_TRUE(QTest::qWaitFor([&] { return note->isVisible(); }, 15000));
    EXPECT_EQ(note->text(), QStringLiteral("Saved to Pictures/Tavimo"));
    EXPECT_EQ(note->accessibleName(), note->text());
    // QDir::Time puts the newest file first, so front() is the picture just saved.
    const QStringList pictures = QDir(desktop.saved()).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Time);
    ASSERT_FALSE(pictures.isEmpty());

    QPushButton* action = nullptr;
    // A hidden button is passed over: the action must be on offer in this note, not merely exist
    // as a child of it.
    for (auto* b : note->findChildren<QPushButton*>())
      if (b->accessibleName() == QString::fromLatin1(button) && !b->isHidden()) action = b;
    ASSERT_NE(action, nullptr);
    action->click();
    // Using either action closes the note, so in the second round the wait for a visible note can
    // only be met by a new one.
    EXPECT_FALSE(note->isVisible());
    const QString expected =
        std::string_view(button) == "Open" ? QDir(desktop.saved()).filePath(pictures.front()) : desktop.saved();
    // The opener runs in its own time, so its arguments are polled for. Open expects the file and
    // Show in Folder the directory, so what the first round left cannot pass for the second.
    QTRY_COMPARE_WITH_TIMEOUT(programs.arguments(QStringLiteral("xdg-open")), QStringList{expected}, 15000);
  }
}

// The gallery button shows the newest picture taken; it and P open the gallery over the
// running camera, and Escape comes back.
TEST(AfterTheShotTest, TheGalleryButtonShowsTheNewestPictureAndOpensTheGallery) {
  PrivateDesktop desktop;
  QDir().mkpath(desktop.saved());
  // One solid colour in a lossless format: whether the icon crops the 4:3 picture or fits it
  // whole, the centre pixel at (16, 16) of 32 by 32 is exactly red.
  QImage red(64, 48, QImage::Format_RGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(QDir(desktop.saved()).filePath(QStringLiteral("Tavimo_1.png"))));
  auto camera = FakeCamera::make("back", CaptureDevicePosition::Back);
  MainScreen m({camera}, 360);
  BarButton* gallery = barButton(m, QStringLiteral("Gallery"));
  ASSERT_NE(gallery, nullptr);
  QTRY_VERIFY_WITH_TIMEOUT(gallery->icon().pixmap(QSize(32, 32)).toImage().pixelColor(16, 16) == QColor(Qt::red), 5000);

  for (const bool byKey : {true, false}) {
    SCOPED_TRACE(byKey ? "P" : "the button");
    if (byKey) {
      m.screen->setFocus();
      QTest::keyClick(m.screen, Qt::Key_P);
    } else {
      QTest::mouseClick(gallery, Qt::LeftButton);
    }
    // Opening is checked at once, without waiting, while the way back below is given up to five
    // seconds.
    auto* shown = qobject_cast<GalleryViewController*>(m.navigation->topViewController());
    ASSERT_NE(shown, nullptr);
    // The one row is the red picture saved above, the only file in the private folder.
    EXPECT_EQ(shown->model()->rowCount(), 1);
    EXPECT_TRUE(m.cameraRunning()) << "the camera runs on behind the gallery";
    QTest::keyClick(m.navigation, Qt::Key_Escape);
    QTRY_COMPARE_WITH_TIMEOUT(m.navigation->topViewController(), static_cast<ViewController*>(m.screen), 5000);
  }
}

}  // namespace
}  // namespace tavimo
