/*
 * Drives the shutter by click, hold, key and direct call, and follows a share from the press to
 * its end. A press takes the picture of the page the strip would rest on, stops the camera and
 * opens the share menu; the end of the share posts a notification that starts the camera again. A
 * countdown leaves the camera running and then acts as a press. Tests that expect a menu show a
 * frame first, because a page without a picture shares nothing.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

#include "BuildSettings.h"
#include "app/browser/ShutterCountdown.h"
#include "app/browser/TavimoViewController.h"
#include "app/settings/DesktopPreferences.h"
#include "platform/core/Log.h"
#include "platform/qt/BarButton.h"
#include "platform/qt/BarButtonItem.h"
#include "platform/qt/ImageView.h"
#include "platform/qt/ShareMenu.h"
#include "tests/app/browser/BrowserTestSupport.h"
#include "tests/platform/qt/SharingTestSupport.h"

namespace tavimo {
namespace {

using testing::MainScreen;
using testing::ScopedEnvironment;
using testing::SharingNotifications;
using testing::waitFor;

// Finds the button by its accessible name, so renaming it for screen readers breaks these tests.
// Gives nullptr when no button matches.
BarButton* shutterButton(const MainScreen& m) {
  for (auto* b : m.window->findChildren<BarButton*>()) {
    if (b->accessibleName() == "Shutter") return b;
  }
  return nullptr;
}

// The text must match exactly. A missing entry gives nullptr, so a caller that triggers the result
// relies on the entry being there.
QAction* entry(QMenu* menu, const QString& text) {
  for (QAction* action : menu->actions()) {
    if (action->text() == text) return action;
  }
  return nullptr;
}

// Whether a frame pushed now reaches the screen: the live picture moves.
bool pictureMoves(MainScreen& m, FakeCamera& camera, uint8_t seed) {
  // Each call should pass a seed not used just before, so that the new frame can be told from the
  // picture already shown.
  return m.showFrame(camera, camera.makeFrame(seed));
}

// The cases share one screen, so each also proves that the one before left the camera running and
// the page unchanged.
TEST(ShutterTest, SharesTheRestingPagesPictureAndFreezesTheCameraUntilTheShareIsOver) {
  // Each way a share can end, one after the other on the same screen.
  struct Case {
    const char* name;
    // Ends the share through the open menu, as a user would.
    std::function<void(ShareMenu*)> end;
    std::string_view notification;
    // When false, the pictures folder is placed beneath a regular file, where no directory can be
    // created.
    bool folderCanBeMade = true;
  };
  const std::vector<Case> cases = {
      {"Cancel", [](ShareMenu* menu) { entry(menu, QStringLiteral("Cancel"))->trigger(); },
       kSharingDidCancelNotification},
      {"Escape", [](ShareMenu* menu) { QTest::keyClick(menu, Qt::Key_Escape); }, kSharingDidCancelNotification},
      {"Save to Pictures", [](ShareMenu* menu) { QTest::keyClick(menu, Qt::Key_Return); },
       kSharingDidFinishNotification},
      {"Save to Pictures where no folder can be made", [](ShareMenu* menu) { QTest::keyClick(menu, Qt::Key_Return); },
       kSharingDidFailNotification, false},
  };
  QTemporaryDir dir;
  // An empty file whose name the failing case uses as a parent folder. The temporary QFile closes
  // at the end of this statement, and the file stays until dir goes.
  QFile(dir.filePath(QStringLiteral("a-file"))).open(QIODevice::WriteOnly);
  const QString saved = dir.filePath(QStringLiteral("Pictures/Tavimo"));
  auto camera = FakeCamera::make("back", CaptureDevicePosition::Back);
  auto store = UserDefaults::inMemory();
  store->setInteger(3, "ScrollPage");  // Black & White
  MainScreen m({camera}, 360, store);
  // Goes up by three in each round: the frame before the press, the one refused while frozen and
  // the one after the share. Four cases use 1 to 12.
  uint8_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the press, since saving has to find the folder chosen for this case.
    ScopedEnvironment env(
        "XDG_PICTURES_DIR",
        dir.filePath(c.folderCanBeMade ? QStringLiteral("Pictures") : QStringLiteral("a-file/Pictures")).toLocal8Bit());
    ASSERT_TRUE(pictureMoves(m, *camera, seed++));
    // Kept before the press, to show later that the menu holds this very picture and that the page
    // still does too.
    const ImageRef shown = m.imageViewAt(3)->image();
    // Files from earlier rounds stay in the folder, so the check below compares the growth and not
    // the total.
    const auto savedBefore = testing::entriesOf(saved).size();
    // New in each round and made before the press, so the names gathered belong to this share
    // alone.
    SharingNotifications notifications;

    QTest::mouseClick(shutterButton(m), Qt::LeftButton);
    // A QPointer turns null when the menu is destroyed, which lets the wait below see the deletion
    // and not merely the hiding.
    QPointer<ShareMenu> menu = m.shareMenu();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->item().image(), shown) << "the picture of image view 3, no new one";
    EXPECT_EQ(menu->item().title(), "Funny Image");
    EXPECT_EQ(menu->item().text(), QStringLiteral("Image taken with Tavimo. Get it at ") + build::kStoreLink);

    // Frozen while the menu is open.
    EXPECT_FALSE(m.cameraRunning());
    // The stopped camera must refuse the frame.
    EXPECT_FALSE(camera->pushFrameAndWait(camera->makeFrame(seed++)));
    // Runs the event loop for a moment, so that a frame already queued would arrive and fail the
    // next check.
    QTest::qWait(30);
    EXPECT_EQ(m.imageViewAt(3)->image(), shown);

    c.end(menu);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isNull(); }));
    // Comparing the whole list also catches a second notification or one of another kind.
    EXPECT_EQ(notifications.names, std::vector<std::string>{std::string(c.notification)});
    EXPECT_TRUE(m.cameraRunning()) << "the notification restarted the capture";
    EXPECT_TRUE(pictureMoves(m, *camera, seed++)) << "live frames on the current page again";
    EXPECT_EQ(m.page(), 3);
    // One new file after a finished save; none after a cancel or a failure, even though the
    // failing case also chose to save.
    EXPECT_EQ(testing::entriesOf(saved).size() - savedBefore,
              c.notification == kSharingDidFinishNotification ? 1u : 0u);
    // A message box left open would otherwise stay over the window into the next round.
    for (QMessageBox* box : m.window->findChildren<QMessageBox*>()) box->close();
  }
}

// Offsets are set by hand to stop the strip between pages. At 2.3 page 2 covers 70 percent of the
// view and is taken; at 2.75 page 3 covers 75 percent.
TEST(ShutterTest, TakesThePageTheStripWouldRestOnAtThePress) {
  auto camera = FakeCamera::make("back", CaptureDevicePosition::Back);
  auto store = UserDefaults::inMemory();
  store->setInteger(2, "ScrollPage");
  MainScreen m({camera}, 360, store);
  ASSERT_TRUE(m.showFrame(*camera, camera->makeFrame(5)));
  struct Case {
    float pages;  // the offset, in pages
    int page;
  };
  // The page that covers more of the view; at exactly half each, the right-hand one.
  const Case cases[] = {{2.0f, 2}, {2.3f, 2}, {2.5f, 3}, {2.75f, 3}, {3.0f, 3}, {1.5f, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pages);
    // As in the middle of a swipe: the pages in view given stills.
    m.strip()->setContentOffset(QPointF(c.pages * m.W(), 0), false);
    // Lets pending stills finish first, so the picture read next is not replaced before the press.
    testing::drainRenders();
    const ImageRef expected = m.imageViewAt(c.page)->image();
    ASSERT_TRUE(expected);
    // Called directly, with no button as the sender.
    m.screen->pictureButtonClicked(nullptr);
    QPointer<ShareMenu> menu = m.shareMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->item().image(), expected);
    QTest::keyClick(menu, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isNull(); }));
    EXPECT_TRUE(m.cameraRunning());
  }
}

// No frame is pushed before the click, so page 1, where the screen opens here, has an empty image
// view. The press must leave the camera running, as no share would follow to restart it.
TEST(ShutterTest, WithNoPictureYetNothingIsSharedAndTheCameraRuns) {
  auto camera = FakeCamera::make("back", CaptureDevicePosition::Back);
  MainScreen m({camera});
  SharingNotifications notifications;
  // Made before the click so that the message is caught.
  LogCapture log;
  QTest::mouseClick(shutterButton(m), Qt::LeftButton);
  EXPECT_EQ(m.shareMenu(), nullptr);
  EXPECT_EQ(log.countPrefix("The shutter found no picture on page 1 yet"), 1u);
  EXPECT_TRUE(m.cameraRunning());
  EXPECT_TRUE(pictureMoves(m, *camera, 1));
  EXPECT_TRUE(notifications.names.empty());
}

TEST(ShutterTest, CountdownCountsThreeTwoOneThenShares) {
  auto camera = FakeCamera::make("back", CaptureDevicePosition::Back);
  MainScreen m({camera});
  ASSERT_TRUE(m.showFrame(*camera, camera->makeFrame(1)));
  ShutterCountdown* countdown = m.countdown();
  // Shortens the count to three steps of 40 ms. It is set before the count starts.
  countdown->setStepMilliseconds(40);
  std::vector<int> figures;
  // Connected before the key press, because the first figure, 3, is already set when the press
  // returns.
  QObject::connect(countdown, &ShutterCountdown::figureChanged, [&](int figure) { figures.push_back(figure); });

  m.screen->setFocus();
  QTest::keyClick(m.screen, Qt::Key_Space, Qt::ShiftModifier);
  EXPECT_EQ(countdown->figure(), 3);
  EXPECT_TRUE(countdown->isVisible());
  // The strip's corner is mapped into the screen's coordinates, the ones the countdown's geometry
  // is compared in.
  EXPECT_EQ(countdown->geometry(), QRect(m.strip()->mapTo(m.screen, QPoint()), m.strip()->size()))
      << "over the live picture";
  EXPECT_EQ(countdown->accessibleName(), "3");
  EXPECT_TRUE(m.cameraRunning()) << "the picture stays live while counting";
  EXPECT_EQ(m.shareMenu(), nullptr);

  ASSERT_TRUE(waitFor([&] { return m.shareMenu() != nullptr; }));
  // The closing 0 is reported too, so a count from 3 gives four figures.
  EXPECT_EQ(figures, (std::vector<int>{3, 2, 1, 0}));
  EXPECT_FALSE(countdown->isVisible());
  EXPECT_FALSE(m.cameraRunning()) << "then it acts as the shutter";
  QPointer<ShareMenu> menu = m.shareMenu();
  QTest::keyClick(menu, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isNull(); }));
  EXPECT_TRUE(m.cameraRunning());
}

// The preferences choose the count's length; anything stored that is not one of the
// lengths counts from 3.
TEST(ShutterTest, CountdownRunsForTheLengthThePreferencesChoose) {
  // Pairs of the stored value and the first figure expected. 7 lies between valid lengths but is
  // not one, so it falls back to 3 and is not rounded.
  const std::pair<int, int> cases[] = {{5, 5}, {10, 10}, {3, 3}, {7, 3}, {-1, 3}, {0, 3}};
  for (const auto& [stored, first] : cases) {
    auto camera = FakeCamera::make("back", CaptureDevicePosition::Back);
    MainScreen m({camera});
    // Stored once the screen exists, so the count must pick up the length later than the screen's
    // construction.
    UserDefaults::standardUserDefaults().setInteger(stored, DesktopPreferences::kCountdownSeconds);
    ASSERT_TRUE(m.showFrame(*camera, camera->makeFrame(1)));
    ShutterCountdown* countdown = m.countdown();
    countdown->setStepMilliseconds(5);
    std::vector<int> figures;
    QObject::connect(countdown, &ShutterCountdown::figureChanged, [&](int figure) { figures.push_back(figure); });
    m.screen->setFocus();
    QTest::keyClick(m.screen, Qt::Key_Space, Qt::ShiftModifier);
    ASSERT_TRUE(waitFor([&] { return m.shareMenu() != nullptr; })) << stored;
    std::vector<int> expected;
    // A stored 5 expects 5, 4, 3, 2, 1, 0.
    for (int f = first; f >= 0; --f) expected.push_back(f);
    EXPECT_EQ(figures, expected) << stored;
    QPointer<ShareMenu> menu = m.shareMenu();
    QTest::keyClick(menu, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isNull(); }));
  }
}

// Covers the ways into and out of a count: a hold starts it, Escape drops it, and a second press
// cuts it short. The step keeps its normal length during the hold, so the count cannot run out
// before the checks.
TEST(ShutterTest, CountdownStartsFromAHeldShutterAndEscapeCancelsIt) {
  auto camera = FakeCamera::make("back", CaptureDevicePosition::Back);
  MainScreen m({camera});
  ASSERT_TRUE(m.showFrame(*camera, camera->makeFrame(1)));
  ShutterCountdown* countdown = m.countdown();
  BarButton* shutter = shutterButton(m);

  // Held for more than half a second: a countdown, and the release is no second press.
  QTest::mousePress(shutter, Qt::LeftButton);
  // The wait keeps events running while the button is down, which lets the hold be noticed.
  ASSERT_TRUE(waitFor([&] { return countdown->isCounting(); }));
  QTest::mouseRelease(shutter, Qt::LeftButton);
  EXPECT_EQ(m.shareMenu(), nullptr);
  EXPECT_TRUE(m.cameraRunning());

  m.screen->setFocus();
  QTest::keyClick(m.screen, Qt::Key_Escape);
  EXPECT_FALSE(countdown->isCounting());
  EXPECT_FALSE(countdown->isVisible());
  // Well past the count's end: nothing fires.
  countdown->setStepMilliseconds(10);
  // 100 ms is ten of the shortened steps, while a count from 3 needs three.
  QTest::qWait(100);
  EXPECT_EQ(m.shareMenu(), nullptr);
  EXPECT_TRUE(m.cameraRunning());

  // A press of the shutter during the count shoots at once.
  QTest::keyClick(m.screen, Qt::Key_Space, Qt::ShiftModifier);
  // Nothing waits between this count's start and the next key, so its 10 ms steps cannot finish it
  // first.
  ASSERT_TRUE(countdown->isCounting());
  QTest::keyClick(m.screen, Qt::Key_Space);
  // The count has to stop as the shutter fires, or its end would ask for a second share.
  EXPECT_FALSE(countdown->isCounting());
  QPointer<ShareMenu> menu = m.shareMenu();
  ASSERT_TRUE(menu);
  QTest::keyClick(menu, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isNull(); }));
  EXPECT_TRUE(m.cameraRunning());
}

}  // namespace
}  // namespace tavimo
