/*
 * Presents a popover from a bar button, sends it clicks and Escape, and checks where it stands and
 * what its delegate was asked. The panel goes into a window of its own beside the main one when
 * the screen has room there, and otherwise onto a layer covering the main window. PopoverScene
 * builds the window, button and content, and its helpers give positions in the window's
 * coordinates. The choice of side is also tested alone, with plain rectangles and no widgets.
 */
#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <optional>

#include "platform/qt/BarButtonItem.h"
#include "platform/qt/NavigationBar.h"
#include "platform/qt/NavigationController.h"
#include "platform/qt/PopoverController.h"
#include "platform/qt/ViewController.h"
#include "tests/platform/qt/QtTestSupport.h"

namespace tavimo {
namespace {

// Gives the answer a test has set and counts the calls. The counts are not reset between
// presentations, so the tests compare running totals.
struct Delegate : PopoverControllerDelegate {
  bool answer = true;
  int asked = 0;
  int dismissed = 0;
  bool popoverControllerShouldDismissPopover(PopoverController* /*popover*/) override {
    ++asked;
    return answer;
  }
  void popoverControllerDidDismissPopover(PopoverController* /*popover*/) override { ++dismissed; }
};

// A window with a bar along its top and a button at its right end, and a popover holding a
// navigation stack whose screen asks for 300 x 400.
struct PopoverScene {
  bool app = (testing::qtApp(), true);  // before any widget
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  NavigationBar* bar = nullptr;
  BarButtonItem* item = nullptr;
  ViewController* screen = new ViewController;
  std::unique_ptr<PopoverController> popover;
  Delegate delegate;

  PopoverScene() {
    testing::qtApp();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    bar = new NavigationBar(window.get());
    layout->addWidget(bar);
    layout->addStretch(1);
    item = new BarButtonItem(QStringLiteral("Open"), BarButtonItem::Style::Plain, nullptr, window.get());
    bar->setRightItem(item);
    window->resize(700, 900);
    window->show();
    screen->setContentSizeForViewInPopover(QSize(300, 400));
    popover = std::make_unique<PopoverController>(new NavigationController(screen));
    popover->setDelegate(&delegate);
  }
  QRect buttonRect() const { return QRect(item->button()->mapTo(window.get(), QPoint(0, 0)), item->button()->size()); }
  // mapTo needs the window to be an ancestor of the content, so this works only while the panel is
  // inside the window, not when it stands beside it.
  QRect contentRect() const {
    QWidget* content = popover->contentViewController();
    return QRect(content->mapTo(window.get(), QPoint(0, 0)), content->size());
  }
  // Not the opposite of isPopoverVisible, which turns false as soon as a dismissal starts: the
  // layer stays visible until its fade has ended.
  bool gone() const { return !popover->popoverView()->isVisible(); }
};

TEST(PopoverControllerTest, HangsBelowItsButtonAtTheSizeItsScreenAsks) {
  PopoverScene s;
  // The window is 700 wide on a screen of 800, which leaves too little beside it for content 300
  // wide, so the panel opens inside.
  s.popover->presentPopoverFromBarButtonItem(s.item, PopoverController::ArrowDirectionAny, false);
  ASSERT_TRUE(s.popover->isPopoverVisible());
  EXPECT_EQ(s.popover->arrowDirection(), PopoverController::ArrowDirectionUp);
  const QRect content = s.contentRect();
  // The screen asks for 300 x 400 for itself, and the navigation bar's height is added on top of
  // that.
  EXPECT_EQ(content.size(), QSize(300, 400 + NavigationBar::kHeight));
  EXPECT_GT(content.top(), s.buttonRect().bottom());
  EXPECT_GE(content.left(), PopoverController::kWindowMargin);
  EXPECT_LE(content.right(), s.window->width() - PopoverController::kWindowMargin);
  EXPECT_EQ(s.popover->popoverView()->geometry(), s.window->rect());
  // The content's screen was loaded and has the keyboard.
  EXPECT_TRUE(s.screen->isViewLoaded());
  EXPECT_TRUE(s.screen->isVisible());

  // With only sideways arrows allowed it stands beside the button instead.
  s.popover->presentPopoverFromBarButtonItem(s.item, PopoverController::ArrowDirectionRight, false);
  // The popover was still open when presented again, and it moves without a dismissal. The
  // direction is where the arrow points: right, towards the button, so the content is on the
  // button's left.
  EXPECT_EQ(s.popover->arrowDirection(), PopoverController::ArrowDirectionRight);
  EXPECT_LT(s.contentRect().right(), s.buttonRect().left());

  // A window too low for the content shortens it to fit.
  s.window->resize(700, 300);
  QCoreApplication::processEvents();
  EXPECT_EQ(s.popover->popoverView()->geometry(), s.window->rect());
  EXPECT_LE(s.contentRect().bottom(), 300 - PopoverController::kWindowMargin);
}

TEST(PopoverControllerTest, AClickOutsideClosesItWhenTheDelegateAgrees) {
  PopoverScene s;
  s.popover->presentPopoverFromBarButtonItem(s.item, PopoverController::ArrowDirectionAny, true);
  // The clicks below are sent to the layer itself, even the one over the content, so the layer has
  // to tell inside from outside by position.
  QWidget* layer = s.popover->popoverView();
  // A click on the content is the content's.
  QTest::mouseClick(layer, Qt::LeftButton, {}, s.contentRect().center());
  EXPECT_EQ(s.delegate.asked, 0);

  s.delegate.answer = false;
  // The content is 300 wide and hangs near the right end of the 700-wide window, so x = 20 is well
  // outside it.
  QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(20, 600));
  EXPECT_EQ(s.delegate.asked, 1);
  EXPECT_TRUE(s.popover->isPopoverVisible());

  s.delegate.answer = true;
  QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(20, 600));
  EXPECT_EQ(s.delegate.asked, 2);
  EXPECT_EQ(s.delegate.dismissed, 1);
  EXPECT_FALSE(s.popover->isPopoverVisible());
  EXPECT_TRUE(QTest::qWaitFor([&] { return s.gone(); }, 2000)) << "it fades out";

  // Escape asks the same question.
  s.popover->presentPopoverFromBarButtonItem(s.item, PopoverController::ArrowDirectionAny, false);
  // The key goes to the screen inside the content, not to the layer, so Escape must work from
  // where the keyboard focus is.
  QTest::keyClick(s.screen, Qt::Key_Escape);
  EXPECT_EQ(s.delegate.asked, 3);
  EXPECT_TRUE(QTest::qWaitFor([&] { return s.gone(); }, 2000));
}

TEST(PopoverControllerTest, WithoutAButtonOnScreenItStandsInTheMiddle) {
  PopoverScene s;
  s.window->activateWindow();
  // The null item below names no window, so this one is made the active window before the popover
  // is presented.
  ASSERT_TRUE(QTest::qWaitForWindowActive(s.window.get()));
  s.popover->presentPopoverFromBarButtonItem(nullptr, PopoverController::ArrowDirectionAny, false);
  ASSERT_TRUE(s.popover->isPopoverVisible());
  EXPECT_EQ(s.popover->arrowDirection(), PopoverController::ArrowDirectionUnknown);
  // Whole-number rounding needs the tolerance: content 300 wide starting at 200 has its centre at
  // (200 + 499) / 2 = 349, while 700 / 2 is 350.
  EXPECT_NEAR(s.contentRect().center().x(), s.window->width() / 2, 2);
}

TEST(PopoverControllerTest, ContentNeverShownIsDeletedWithThePopover) {
  testing::qtApp();
  QPointer<QWidget> content = new QWidget;
  { PopoverController popover(content); }
  // The content never got a parent from the test, so it is the popover's end that must delete it.
  EXPECT_TRUE(content.isNull());
}

TEST(PopoverControllerTest, BesideTheWindowWhereTheScreenHasRoom) {
  // A 1280 x 1024 screen, a 360-wide panel, the anchor near the window's top right corner.
  const QRect screen(0, 0, 1280, 1024);
  const QSize panel(360, 700);
  const int m = PopoverController::kWindowMargin;
  const int a = PopoverController::kArrowSize;
  struct Case {
    const char* what;
    QRect window;
    std::optional<PopoverController::ArrowDirection> arrow;  // none: no room on either side
  };
  // A side has room when it holds the panel, the arrow and the margin: 360 + a + m. In "just
  // enough" the window ends exactly that far from the screen's right edge, and one pixel further
  // right is too far. The centred window leaves 308 on the left and 309 on the right, both less
  // than the panel alone.
  const Case cases[] = {
      {"room on the right", QRect(100, 20, 663, 976), PopoverController::ArrowDirectionLeft},
      {"just enough on the right", QRect(1280 - m - a - 360 - 663, 20, 663, 976),
       PopoverController::ArrowDirectionLeft},
      {"one short on the right and no room on the left", QRect(1280 - m - a - 360 - 662, 20, 663, 976), std::nullopt},
      {"room on the left only", QRect(600, 20, 663, 976), PopoverController::ArrowDirectionRight},
      {"a centred window without room on either side", QRect(308, 20, 663, 976), std::nullopt},
      {"a screen too low for the panel", QRect(0, 0, 300, 400), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QRect anchor(c.window.right() - 50, c.window.top() + 4, 40, 36);
    // Only the last case has a window under 500 high. It gets a screen 600 high, too low for the
    // 700-high panel although there is width to spare.
    const QRect on = c.window.height() < 500 ? QRect(0, 0, 1280, 600) : screen;
    const auto placed = PopoverController::placeBesideWindow(on, c.window, anchor, panel);
    ASSERT_EQ(placed.has_value(), c.arrow.has_value());
    if (!placed) continue;
    EXPECT_EQ(placed->arrow, *c.arrow);
    EXPECT_EQ(placed->panel.size(), panel);
    EXPECT_FALSE(placed->panel.intersects(c.window)) << "it covers nothing of the window";
    // The margin is kept on all four sides of the screen, not only on the side the panel stands
    // on.
    EXPECT_TRUE(on.adjusted(m, m, -m, -m).contains(placed->panel));
    // The arrow's point touches the window's edge, level with the anchor.
    EXPECT_EQ(placed->tip.x(),
              *c.arrow == PopoverController::ArrowDirectionLeft ? c.window.right() + 1 : c.window.left() - 1);
    EXPECT_EQ(placed->tip.y(), anchor.center().y());
  }
}

TEST(PopoverControllerTest, AWindowWithRoomBesideItGetsThePanelOutsideIt) {
  // The offscreen screen is 800 x 600: a narrow window at its left edge has room on the right.
  PopoverScene s;
  // Leaves 800 - 300 = 500 pixels on the right for content 300 wide. The size and place are set
  // before presenting, because they decide which side is taken.
  s.window->resize(300, 560);
  s.window->move(0, 0);
  QCoreApplication::processEvents();
  s.popover->presentPopoverFromBarButtonItem(s.item, PopoverController::ArrowDirectionAny, false);
  QWidget* beside = s.popover->besideWindow();
  ASSERT_NE(beside, nullptr);
  EXPECT_TRUE(beside->isWindow());
  EXPECT_EQ(s.popover->arrowDirection(), PopoverController::ArrowDirectionLeft);
  // Both rectangles are in screen coordinates, as these are two top-level windows. The window's
  // frame counts too, so the panel clears its border.
  EXPECT_GT(beside->geometry().left(), s.window->frameGeometry().right());
  EXPECT_TRUE(beside->isAncestorOf(s.popover->contentViewController()));
  EXPECT_EQ(s.popover->contentViewController()->size(), QSize(300, 400 + NavigationBar::kHeight));
  EXPECT_TRUE(s.screen->isVisible());

  // Escape there closes it, and a click anywhere in the window does too.
  QTest::keyClick(s.screen, Qt::Key_Escape);
  EXPECT_EQ(s.delegate.asked, 1);
  // besideWindow is null as soon as the popover closes, so it also tells whether the panel is
  // outside at the moment.
  EXPECT_EQ(s.popover->besideWindow(), nullptr);
  s.popover->presentPopoverFromBarButtonItem(s.item, PopoverController::ArrowDirectionAny, false);
  ASSERT_NE(s.popover->besideWindow(), nullptr);
  // The layer still takes the window's clicks while the panel is outside, and with no content on
  // it even the middle of the window counts as outside.
  QTest::mouseClick(s.popover->popoverView(), Qt::LeftButton, {}, QPoint(150, 300));
  EXPECT_EQ(s.delegate.asked, 2);
  EXPECT_FALSE(s.popover->isPopoverVisible());

  // A window grown to fill the screen takes the panel back inside, over itself.
  s.window->resize(780, 560);
  s.popover->presentPopoverFromBarButtonItem(s.item, PopoverController::ArrowDirectionAny, false);
  // At 780 wide the window leaves 20 pixels of the screen, so the same call now chooses the layer.
  EXPECT_EQ(s.popover->besideWindow(), nullptr);
  EXPECT_EQ(s.popover->arrowDirection(), PopoverController::ArrowDirectionUp);
  EXPECT_TRUE(s.popover->popoverView()->isAncestorOf(s.popover->contentViewController()));
}

}  // namespace
}  // namespace tavimo
