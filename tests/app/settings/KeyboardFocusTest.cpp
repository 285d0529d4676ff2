/*
 * Presses keys on the main screen and the screens opened from it, and checks where the focus goes,
 * whether it can be seen and what the keys do. A key goes to whichever widget has the focus at
 * that moment, so active() must run after a MainScreen is made and before the first key. Where the
 * focus went is then compared by name. The device idiom is shared by the whole process, so a test
 * that depends on it sets it before building the screen.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <functional>

#include "app/browser/EffectOverview.h"
#include "app/browser/TavimoViewController.h"
#include "app/capture/CameraPicker.h"
#include "app/settings/ColorPickerViewController.h"
#include "platform/qt/BarButton.h"
#include "platform/qt/BarButtonItem.h"
#include "platform/qt/ModalPresentation.h"
#include "platform/qt/NavigationBar.h"
#include "platform/qt/PopoverController.h"
#include "tests/app/settings/SettingsTestSupport.h"

namespace tavimo {
namespace {

using testing::MainScreen;
using testing::waitFor;

QWidget* focused() { return QApplication::focusWidget(); }

// What a user would call the focused control: a row by its label, a control by its name.
QString focusName() {
  QWidget* w = focused();
  if (w == nullptr) return QStringLiteral("(none)");
  if (auto* cell = qobject_cast<TableViewCell*>(w)) return cell->textLabel()->text();
  return w->accessibleName();
}

void key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  // A failed assertion leaves only this helper; the calling test goes on with its next line.
  ASSERT_NE(focused(), nullptr);
  QTest::keyClick(focused(), static_cast<Qt::Key>(k), modifiers);
  // Lets queued work run, so that the caller sees what the key did and not the state before it.
  QCoreApplication::processEvents();
}

// Whether the control looks different with the keyboard's focus than without it.
bool marked(QWidget* control) {
  const QImage with = control->grab().toImage();
  control->clearFocus();
  const QImage without = control->grab().toImage();
  // Gives the focus back, since the next Tab has to start from this control, and with the Tab
  // reason, as if the keyboard had brought it.
  control->setFocus(Qt::TabFocusReason);
  return with != without;
}

// Puts the focus on the screen itself, a fixed starting point for the keys that follow. It uses
// EXPECT because gtest's ASSERT macros need a function that returns void.
MainScreen& active(MainScreen& m) {
  m.window->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(m.window.get()));
  m.screen->setFocus(Qt::OtherFocusReason);
  return m;
}

TEST(KeyboardFocusTest, TabGoesThroughTheBarsAndEveryButtonShowsItsRing) {
  MainScreen m(
      {FakeCamera::make("back", CaptureDevicePosition::Back), FakeCamera::make("front", CaptureDevicePosition::Front)});
  active(m);
  QStringList visited;
  // Seven buttons and the picture make eight stops. The ninth Tab goes past the full round: its
  // name is not counted, but a button there still has its ring checked.
  for (int i = 0; i < 9; ++i) {
    key(Qt::Key_Tab);
    visited << focusName();
    if (auto* button = qobject_cast<BarButton*>(focused())) {
      EXPECT_TRUE(marked(button)) << focusName().toStdString();
    }
  }
  // Every bar button once, and the picture, whose arrows and keys are the screen's.
  EXPECT_EQ(visited.mid(0, 8).count(QStringLiteral("Main Screen")), 1) << visited.join(", ").toStdString();
  for (const char* name : {"Main Menu", "Settings", "All Effects", "Record", "Shutter", "Switch Camera", "Gallery"}) {
    EXPECT_EQ(visited.mid(0, 8).count(QString::fromLatin1(name)), 1)
        << name << ": " << visited.join(", ").toStdString();
  }
}

TEST(KeyboardFocusTest, SpaceAndReturnPressTheFocusedButtonNotTheShutter) {
  struct Case {
    const char* button;
    Qt::Key key;
  };
  for (const Case c : {Case{"Settings", Qt::Key_Return}, Case{"Settings", Qt::Key_Space},
                       Case{"All Effects", Qt::Key_Enter}, Case{"All Effects", Qt::Key_Space}}) {
    SCOPED_TRACE(::testing::Message() << c.button << " " << QKeySequence(c.key).toString().toStdString());
    // On a tablet the settings open in a popover, which would not show as a new top screen in the
    // check below.
    Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Phone);
    MainScreen m;
    active(m);
    // Six Tabs at most, so a button that cannot be reached ends in the assertion and not in an
    // endless loop.
    for (int i = 0; i < 6 && focusName() != QString::fromLatin1(c.button); ++i) key(Qt::Key_Tab);
    ASSERT_EQ(focusName(), QString::fromLatin1(c.button));
    key(c.key);
    EXPECT_NE(m.navigation->topViewController(), m.screen) << "the button's screen opened";
    EXPECT_EQ(m.shareMenu(), nullptr) << "no shutter";
  }
}

// Each screen opens with the keyboard on a sensible control, marked as focused.
TEST(KeyboardFocusTest, EveryScreenOpensWithItsFocusMarked) {
  struct Case {
    const char* screen;
    UserInterfaceIdiom idiom;
    std::function<void(MainScreen&)> open;
    const char* focus;
  };
  const Case cases[] = {
      {"settings on a phone", UserInterfaceIdiom::Phone, [](MainScreen&) { key(Qt::Key_Comma, Qt::ControlModifier); },
       "Pixel Size"},
      {"settings in a tablet's popover", UserInterfaceIdiom::Pad,
       [](MainScreen&) { key(Qt::Key_Comma, Qt::ControlModifier); }, "Pixel Size"},
      {"full-screen settings", UserInterfaceIdiom::Phone, [](MainScreen& m) { m.screen->touchesEnded(2); },
       "Pixel Size"},
      {"the colour list, on the stored colour", UserInterfaceIdiom::Phone,
       [](MainScreen&) {
         // From Pixel Size, two Downs pass Grid and reach Foreground Color; Return opens its list,
         // where a fresh store has Black.
         key(Qt::Key_Comma, Qt::ControlModifier);
         for (int i = 0; i < 2; ++i) key(Qt::Key_Down);
         key(Qt::Key_Return);
       },
       "Black"},
      {"the camera list, on the camera in use", UserInterfaceIdiom::Phone, [](MainScreen&) { key(Qt::Key_K); },
       "Test Camera front"},
      {"all effects", UserInterfaceIdiom::Phone, [](MainScreen&) { key(Qt::Key_G); }, "All Effects"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    Device::currentDevice().setUserInterfaceIdiom(c.idiom);
    MainScreen m({FakeCamera::make("back", CaptureDevicePosition::Back),
                  FakeCamera::make("front", CaptureDevicePosition::Front)},
                 c.idiom == UserInterfaceIdiom::Pad ? 480 : 360, testing::freshStore());
    active(m);
    c.open(m);
    ASSERT_NE(focused(), nullptr);
    EXPECT_EQ(focusName(), QString::fromLatin1(c.focus));
    // The all-effects case checks only where the focus is, not that it shows.
    if (focused() != nullptr && focusName() != "All Effects") {
      EXPECT_TRUE(marked(focused()));
    }
  }
  // The idiom outlives the test, so the phone is put back for whatever runs next in this process.
  Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Phone);
}

TEST(KeyboardFocusTest, ArrowsMoveThroughTheSettingsAndReturnOrSpaceActs) {
  Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Phone);
  auto store = testing::freshStore();
  MainScreen m({FakeCamera::make("back", CaptureDevicePosition::Back)}, 360, store);
  active(m);
  key(Qt::Key_Comma, Qt::ControlModifier);
  // Read from the store, so Right and Left are judged by a change of one, whatever size the
  // settings start with.
  const int size = store->integerForKey("Pixel_PixelSize");
  struct Step {
    Qt::Key key;
    const char* focus;  // afterwards
    // Polled until it holds, for changes that arrive later than the key. A step that only moves
    // the focus returns true at once.
    std::function<bool()> done;
  };
  // One continuous walk: each step starts where the last one ended, so adding or removing a step
  // shifts those after it. Grid is off on arrival, Return turns it on and Space turns it off
  // again. Escape leads back to the row that opened the colour list.
  const Step steps[] = {
      {Qt::Key_Right, "Pixel Size", [&] { return store->integerForKey("Pixel_PixelSize") == size + 1; }},
      {Qt::Key_Left, "Pixel Size", [&] { return store->integerForKey("Pixel_PixelSize") == size; }},
      {Qt::Key_Down, "Grid", [&] { return !store->boolForKey("Pixel_EnableGrid"); }},
      {Qt::Key_Return, "Grid", [&] { return store->boolForKey("Pixel_EnableGrid"); }},
      {Qt::Key_Space, "Grid", [&] { return !store->boolForKey("Pixel_EnableGrid"); }},
      {Qt::Key_Down, "Foreground Color", [] { return true; }},
      {Qt::Key_Up, "Grid", [] { return true; }},
      {Qt::Key_Down, "Foreground Color", [] { return true; }},
      {Qt::Key_Down, "Background Color", [] { return true; }},
      {Qt::Key_Return, "White", [&] { return m.navigation->topViewController()->title() == "Background Color"; }},
      {Qt::Key_Down, "Black", [] { return true; }},
      {Qt::Key_Down, "Red", [] { return true; }},
      {Qt::Key_Return, "Red", [&] { return store->stringForKey("Sobel_BackgroundColor") == "Red"; }},
      {Qt::Key_Down, "Green", [] { return true; }},
      {Qt::Key_Space, "Green", [&] { return store->integerForKey("Sobel_BackgroundColorValue") == 0x00FF00; }},
      {Qt::Key_Escape, "Background Color", [&] { return m.navigation->topViewController()->title() == "Settings"; }},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(::testing::Message() << QKeySequence(s.key).toString().toStdString() << " to " << s.focus);
    key(s.key);
    EXPECT_TRUE(waitFor(s.done));
    EXPECT_EQ(focusName(), QString::fromLatin1(s.focus));
  }
}

TEST(KeyboardFocusTest, TheGridAndTheCameraListChooseWithReturnOrSpace) {
  for (Qt::Key choose : {Qt::Key_Return, Qt::Key_Space}) {
    SCOPED_TRACE(QKeySequence(choose).toString().toStdString());
    auto back = FakeCamera::make("back", CaptureDevicePosition::Back);
    // A fresh store for each round, so the camera stored with Return cannot make the Space round
    // pass.
    MainScreen m({back, FakeCamera::make("front", CaptureDevicePosition::Front)}, 360, testing::freshStore());
    active(m);
    key(Qt::Key_G);
    key(Qt::Key_Right);
    key(choose);
    // Choosing a cell also closes the grid, so the K below reaches the main screen.
    EXPECT_EQ(m.navigation->topViewController(), m.screen);
    EXPECT_EQ(m.page(), 2) << "the cell right of X-Ray: Pixels";

    key(Qt::Key_K);
    // With nothing stored the front camera is in use and its row has the focus; moving Up to the
    // back camera makes the choice a real change.
    ASSERT_EQ(focusName(), "Test Camera front");
    key(Qt::Key_Up);
    ASSERT_EQ(focusName(), "Test Camera back");
    key(choose);
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey("cameraID"), back->uniqueID());
  }
}

}  // namespace
}  // namespace tavimo
