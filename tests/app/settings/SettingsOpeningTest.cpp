/*
 * Checks how the settings screen and the camera list open from the main screen, and what each way
 * of opening does to the running camera. Each test builds a MainScreen over fake cameras and a
 * fresh store, opens a screen by click, key or tap, and then looks at the navigation stack, the
 * popover or the modal presentation. Pushed and popover settings have no delegate and leave the
 * camera running; the full-screen ones have the main screen as delegate and stop it until they
 * close. The store has to exist before the MainScreen, because the screen is built from what is
 * stored.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QPointer>
#include <QTest>

#include "app/browser/TavimoViewController.h"
#include "app/capture/CameraPicker.h"
#include "platform/qt/BarButton.h"
#include "platform/qt/BarButtonItem.h"
#include "platform/qt/ModalPresentation.h"
#include "platform/qt/PopoverController.h"
#include "tests/app/settings/SettingsTestSupport.h"

namespace tavimo {
namespace {

using testing::MainScreen;
using testing::waitFor;

BarButtonItem* gear(const MainScreen& m) { return m.screen->navigationItem().rightBarButtonItem; }

// Popovers and full-screen presentations hold a navigation stack with the settings at its root. An
// unexpected widget, an empty stack or another root screen gives nullptr, since value(0) on an
// empty list returns a null pointer, so the caller's assertion reports it.
SettingsViewController* rootSettings(QWidget* stack) {
  auto* navigation = qobject_cast<NavigationController*>(stack);
  return navigation != nullptr ? dynamic_cast<SettingsViewController*>(navigation->viewControllers().value(0))
                               : nullptr;
}

// The blue, green and red bytes of every pixel of `frame` after the effect at `index` ran over
// it with the settings stored now.
std::vector<uint8_t> throughEffect(size_t index, const PixelBuffer& frame) {
  // Widening to size_t before multiplying keeps the byte count out of 32-bit arithmetic.
  std::vector<uint8_t> bytes(size_t{frame.width()} * frame.height() * 4);
  for (uint32_t y = 0; y < frame.height(); ++y) {
    // Copied row by row because the frame has its own bytesPerRow, which need not equal width * 4,
    // while `bytes` is packed without gaps.
    std::memcpy(&bytes[size_t{y} * frame.width() * 4], frame.baseAddress() + size_t{y} * frame.bytesPerRow(),
                size_t{frame.width()} * 4);
  }
  // The effect works in place on the copy, so the frame itself stays unchanged. The last argument
  // is the row length of the packed copy, not that of the frame.
  makeEffect(index, Size{360, 480})->processPixels(bytes.data(), frame.width(), frame.height(), frame.width() * 4);
  return bytes;
}

// Compares packed images of four bytes per pixel and ignores the fourth byte of each. A null image
// or a different total size counts as unequal, which also keeps the loop inside both buffers.
bool sameColours(const ImageRef& image, const std::vector<uint8_t>& expected) {
  if (!image || size_t{image->width()} * image->height() * 4 != expected.size()) return false;
  for (size_t i = 0; i < expected.size(); i += 4) {
    // For the second pixel i is 4, so bytes 4, 5 and 6 are compared and byte 7 is skipped.
    if (!std::equal(image->bytes() + i, image->bytes() + i + 3, expected.begin() + static_cast<std::ptrdiff_t>(i))) {
      return false;
    }
  }
  return true;
}

TEST(SettingsOpeningTest, OnAPhoneTheSettingsArePushedOverTheRunningCamera) {
  for (bool byKey : {false, true}) {
    SCOPED_TRACE(byKey ? "Ctrl+," : "the gear");
    auto camera = FakeCamera::make("back", CaptureDevicePosition::Back);
    auto store = testing::freshStore();
    store->setInteger(2, "ScrollPage");  // Pixels
    MainScreen m({camera}, 360, store);
    // Read once the main screen is up, so the comparison at the end shows whether opening or
    // closing the settings started the camera again.
    const int started = camera->timesStarted();
    if (byKey) {
      m.screen->setFocus();
      QTest::keyClick(m.screen, Qt::Key_Comma, Qt::ControlModifier);
    } else {
      QTest::mouseClick(gear(m)->button(), Qt::LeftButton);
    }
    auto* settings = dynamic_cast<SettingsViewController*>(m.navigation->topViewController());
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->settingsDelegate(), nullptr);
    EXPECT_TRUE(m.cameraRunning());

    // The live picture goes on under the settings, and follows them from the next frame.
    const TableView* table = settings->tableView();
    // Setting the value through the accessibility interface counts as a user's change, so it
    // reaches the store. The next assertion confirms that before any picture is compared.
    auto* size = static_cast<UITableViewSliderCell*>(testing::rowLabelled(table, "Pixel Size"))->slider();
    QAccessible::queryAccessibleInterface(size)->valueInterface()->setCurrentValue(4.0);
    ASSERT_EQ(store->integerForKey("Pixel_PixelSize"), 4);
    auto frame = camera->makeFrame(7);
    ASSERT_TRUE(m.showFrame(*camera, frame));
    // Page 2 of the strip shows the effect at index 1. The expected bytes are computed after the
    // store has changed, so both sides use pixel size 4.
    EXPECT_TRUE(sameColours(m.imageViewAt(2)->image(), throughEffect(1, *frame)));
    // The grid is off in a fresh store, so one click turns it on. The second comparison then
    // covers pixel size 4 and the grid together.
    QTest::mouseClick(testing::rowLabelled(table, "Grid")->findChild<Switch*>(), Qt::LeftButton);
    ASSERT_TRUE(store->boolForKey("Pixel_EnableGrid"));
    frame = camera->makeFrame(7);
    ASSERT_TRUE(m.showFrame(*camera, frame));
    EXPECT_TRUE(sameColours(m.imageViewAt(2)->image(), throughEffect(1, *frame)));

    // With no delegate to tell, Done pops the settings off the stack, which brings back the same
    // main screen.
    QTest::mouseClick(settings->navigationItem().leftBarButtonItem->button(), Qt::LeftButton);
    EXPECT_EQ(m.navigation->topViewController(), m.screen);
    EXPECT_EQ(camera->timesStarted(), started) << "the camera was never stopped";
    EXPECT_TRUE(m.cameraRunning());
  }
}

TEST(SettingsOpeningTest, OnATabletOnePopoverHangsFromTheGear) {
  // The idiom belongs to the shared current device, so it is set before the main screen is built
  // and the gear pressed.
  Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
  auto camera = FakeCamera::make("back", CaptureDevicePosition::Back);
  MainScreen m({camera}, 768, testing::freshStore());
  QTest::mouseClick(gear(m)->button(), Qt::LeftButton);
  PopoverController* first = m.settingsPopover();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isPopoverVisible());
  EXPECT_EQ(first->delegate(), m.screen);
  EXPECT_EQ(first->arrowDirection(), PopoverController::ArrowDirectionUp);
  SettingsViewController* settings = rootSettings(first->contentViewController());
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->settingsDelegate(), nullptr);
  EXPECT_EQ(settings->navigationItem().leftBarButtonItem, nullptr) << "no Done on a tablet";
  // The settings ask for 320 by 600 in a popover; the navigation bar of the stack around them adds
  // its height.
  EXPECT_EQ(first->contentViewController()->size(), QSize(320, 600 + NavigationBar::kHeight));
  EXPECT_TRUE(m.cameraRunning());

  // A second press (a screen reader reaches the gear past the popover) closes the first.
  QPointer<QWidget> firstLayer = first->popoverView();
  gear(m)->trigger();
  PopoverController* second = m.settingsPopover();
  ASSERT_TRUE(second->isPopoverVisible());
  // Counts the visible popover layers anew at each call. Searching the whole window finds a
  // leftover layer even when no controller points to it any more.
  const auto shownLayers = [&] {
    int shown = 0;
    for (QWidget* layer : m.window->findChildren<QWidget*>(QStringLiteral("popover")))
      shown += layer->isVisible() ? 1 : 0;
    return shown;
  };
  // The QPointer turns null when the old layer is destroyed. That may come after the press has
  // returned, so it is waited for.
  EXPECT_TRUE(waitFor([&] { return firstLayer.isNull(); }));
  EXPECT_EQ(shownLayers(), 1);

  // A click outside closes it and reaches nothing under it: a double click there is no
  // double tap on the picture.
  const QPoint outside(30, m.window->height() - 100);
  // Sent to the native window, not to a widget, so that Qt picks the receiver by position. A click
  // sent straight to the strip would go past the popover.
  QTest::mouseClick(m.window->windowHandle(), Qt::LeftButton, {}, outside);
  QTest::mouseClick(m.window->windowHandle(), Qt::LeftButton, {}, outside);
  EXPECT_FALSE(second->isPopoverVisible());
  EXPECT_TRUE(waitFor([&] { return shownLayers() == 0; }));
  EXPECT_EQ(m.settingsPresentation(), nullptr);
  EXPECT_TRUE(m.cameraRunning());
  // A closed popover is still returned here, so a non-null settingsPopover() does not mean that
  // one is open; isPopoverVisible() tells that.
  EXPECT_EQ(m.settingsPopover(), second) << "kept until the next press";
  EXPECT_TRUE(m.screen->popoverControllerShouldDismissPopover(second));
}

TEST(SettingsOpeningTest, OnlyADoubleTapFlipsToTheSettingsFullScreen) {
  auto camera = FakeCamera::make("back", CaptureDevicePosition::Back);
  MainScreen m({camera}, 360, testing::freshStore());
  // Tap counts on both sides of two go straight to the handler, which shows that it wants exactly
  // two and not "two or more".
  for (int taps : {1, 3, 4}) {
    m.screen->touchesEnded(taps);
    EXPECT_EQ(m.settingsPresentation(), nullptr) << taps;
    EXPECT_TRUE(m.cameraRunning()) << taps;
  }
  // A single click on the picture is one tap, and does nothing either.
  const QPoint centre = m.strip()->rect().center();
  QTest::mouseClick(m.strip(), Qt::LeftButton, {}, centre);
  EXPECT_EQ(m.settingsPresentation(), nullptr);
  // The second click at the same point completes the double tap, which is why the check for no
  // presentation has to stand between the two clicks.
  QTest::mouseClick(m.strip(), Qt::LeftButton, {}, centre);
  ModalPresentation* presentation = m.settingsPresentation();
  ASSERT_NE(presentation, nullptr);
  EXPECT_EQ(presentation->modalTransitionStyle(), ModalTransitionStyle::FlipHorizontal);
  EXPECT_TRUE(presentation->isPresented());
  EXPECT_FALSE(m.cameraRunning());
  SettingsViewController* settings = rootSettings(presentation->content());
  ASSERT_NE(settings, nullptr);
  // The delegate is how the main screen learns that the full-screen settings are done, so that it
  // can close them and start its camera again.
  EXPECT_EQ(settings->settingsDelegate(), m.screen);
  EXPECT_EQ(presentation->content()->geometry(), m.window->rect());
  // The main screen is hidden only once the flip has ended, so its visibility is checked after the
  // animation.
  ASSERT_TRUE(waitFor([&] { return !presentation->isAnimating(); }));
  EXPECT_FALSE(m.navigation->isVisible()) << "the main screen is out of reach";
  // A second double tap cannot stack another one.
  m.screen->touchesEnded(2);
  EXPECT_EQ(m.settingsPresentation(), presentation);
}

TEST(SettingsOpeningTest, DoneOrEscapeClosesTheFullScreenSettingsAndRestartsTheCamera) {
  struct Case {
    UserInterfaceIdiom idiom;
    bool escape;
  };
  for (const Case& c : {Case{UserInterfaceIdiom::Phone, false}, Case{UserInterfaceIdiom::Phone, true},
                        Case{UserInterfaceIdiom::Pad, false}, Case{UserInterfaceIdiom::Pad, true}}) {
    SCOPED_TRACE(::testing::Message() << (c.idiom == UserInterfaceIdiom::Pad ? "tablet" : "phone")
                                      << (c.escape ? ", Escape" : ", Done"));
    Device::currentDevice().setUserInterfaceIdiom(c.idiom);
    auto camera = FakeCamera::make("back", CaptureDevicePosition::Back);
    MainScreen m({camera}, 360, testing::freshStore());
    m.screen->touchesEnded(2);
    // Held in a QPointer because closing destroys the presentation; a plain pointer could not be
    // tested for that at the end.
    QPointer<ModalPresentation> presentation = m.settingsPresentation();
    ASSERT_TRUE(presentation);
    SettingsViewController* settings = rootSettings(presentation->content());
    // Read while the settings cover the main screen and the camera is stopped, so exactly one more
    // start belongs to the closing.
    const int started = camera->timesStarted();
    if (c.escape) {
      QTest::keyClick(settings, Qt::Key_Escape);
    } else {
      // Unlike in the popover, Done is there on a tablet too, because these settings have a
      // delegate.
      ASSERT_NE(settings->navigationItem().leftBarButtonItem, nullptr);
      QTest::mouseClick(settings->navigationItem().leftBarButtonItem->button(), Qt::LeftButton);
    }
    EXPECT_TRUE(m.cameraRunning());
    EXPECT_EQ(camera->timesStarted(), started + 1);
    EXPECT_TRUE(m.navigation->isVisible());
    EXPECT_EQ(m.window->focusWidget(), m.screen) << "the keys are the main screen's again";
    // The camera, the main screen and the focus are back at once, but the presentation may go a
    // little later, so only its end is waited for.
    EXPECT_TRUE(waitFor([&] { return presentation.isNull(); }));
    EXPECT_EQ(m.settingsPresentation(), nullptr);
  }
}

TEST(SettingsOpeningTest, TheCameraListOpensFromTheSwitchOrKAndItsChoiceShowsOnReturn) {
  enum class How { RightClick, LongPress, KeyK };
  struct Case {
    const char* name;
    How how;
    int cameras;
  };
  const Case cases[] = {{"right-click on the switch", How::RightClick, 2},
                        {"long press on the switch", How::LongPress, 2},
                        {"K", How::KeyK, 2},
                        {"K with one camera and no switch", How::KeyK, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::shared_ptr<FakeCamera>> cameras;
    cameras.push_back(FakeCamera::make("back", CaptureDevicePosition::Back));
    if (c.cameras == 2) cameras.push_back(FakeCamera::make("front", CaptureDevicePosition::Front));
    auto store = testing::freshStore();
    MainScreen m(cameras, 360, store);
    // With nothing stored the front camera is the one in use.
    FakeCamera& running = *cameras.back();
    // The last entry of `cameras` is the front camera when there are two, and the back camera when
    // it is the only one.
    ASSERT_TRUE(running.isStreaming());
    BarButtonItem* switchItem = nullptr;
    for (BarButtonItem* item : m.toolbar()->items()) {
      if (item->accessibleName() == "Switch Camera") switchItem = item;
    }
    // With a single camera the item stays null. The cases that press the switch have two cameras,
    // and the one-camera case uses the key.
    EXPECT_EQ(switchItem != nullptr, c.cameras == 2);
    switch (c.how) {
      case How::RightClick:
        QTest::mouseClick(switchItem->button(), Qt::RightButton);
        break;
      case How::LongPress:
        QTest::mousePress(switchItem->button(), Qt::LeftButton);
        // Waiting 200 ms past the limit makes the press a long one before the release. qWait keeps
        // the event loop running meanwhile, so timers can fire.
        QTest::qWait(BarButton::kLongPressMilliseconds + 200);
        QTest::mouseRelease(switchItem->button(), Qt::LeftButton);
        break;
      case How::KeyK:
        m.screen->setFocus();
        QTest::keyClick(m.screen, Qt::Key_K);
        break;
    }
    auto* picker = dynamic_cast<CameraPicker*>(m.navigation->topViewController());
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(m.navigation->navigationBar()->title(), "Camera Selection");
    EXPECT_EQ(store->objectForKey("cameraID"), std::nullopt) << "a long press is not also a switch";
    const int started = running.timesStarted();

    // Row 0 is the back camera, the first one put into the list. Tapping it stores the choice but
    // leaves the running capture alone.
    testing::tapRow(picker->tableView()->cellForRowAtIndexPath({0, 0}));
    EXPECT_EQ(store->stringForKey("cameraID"), "back");
    EXPECT_TRUE(running.isStreaming()) << "the running capture keeps its camera";
    EXPECT_EQ(running.timesStarted(), started);

    QTest::keyClick(picker, Qt::Key_Escape);
    EXPECT_EQ(m.navigation->topViewController(), m.screen);
    EXPECT_TRUE(cameras.front()->isStreaming());
    // Leaving the list puts the choice into effect. With two cameras the stream moves from front
    // to back; with one, the same camera is started once more, so only its start count shows the
    // restart.
    if (c.cameras == 2) {
      EXPECT_FALSE(cameras.back()->isStreaming());
    } else {
      EXPECT_EQ(running.timesStarted(), started + 1);
    }
  }
}

}  // namespace
}  // namespace tavimo
