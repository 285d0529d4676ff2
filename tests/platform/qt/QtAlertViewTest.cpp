/*
 * Puts up real message boxes through QtAlertView, answers them with synthetic clicks and key
 * presses, and checks which button index reaches the delegate. Boxes are found either from the
 * pointer show() returns or as children of the test's window, and a QPointer tells when a box has
 * deleted itself. The last test runs the same boxes from ReviewsAlert and compares the preferences
 * and opened addresses left by each answer. Presenter, URL opener and clock are process-wide
 * settings, so a test that replaces one sets it back to null once it is done with it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "Libraries/ReviewsAlert/ReviewsAlert.h"
#include "platform/core/Clock.h"
#include "platform/core/URLOpener.h"
#include "platform/core/UserDefaults.h"
#include "platform/qt/QtAlertView.h"
#include "tests/platform/core/RecordingURLOpener.h"
#include "tests/platform/qt/QtTestSupport.h"

namespace tavimo {
namespace {

// Keeps the indices in order of arrival, so comparing taps with a one-element vector checks both
// which button answered and that it answered once.
struct RecordingDelegate : AlertViewDelegate {
  void clickedButtonAtIndex(AlertView&, int buttonIndex) override { taps.push_back(buttonIndex); }
  std::vector<int> taps;
};

// The cancel button takes index 0, so these two are reported as 1 and 2.
const std::vector<std::string> kButtons = {"Go to the App Store", "Don't ask again"};

// The order of buttons() need not be the order on screen, because QMessageBox arranges buttons by
// role and platform style. Sorting by x position makes the vector index the place seen by the
// user; it needs a box that is already laid out.
std::vector<QPushButton*> buttonsLeftToRight(QMessageBox* box) {
  std::vector<QPushButton*> buttons;
  for (QAbstractButton* b : box->buttons()) buttons.push_back(qobject_cast<QPushButton*>(b));
  // The positions are mapped into the box first, since a button's own x() is relative to its
  // direct parent.
  std::sort(buttons.begin(), buttons.end(),
            [box](QWidget* a, QWidget* b) { return a->mapTo(box, QPoint()).x() < b->mapTo(box, QPoint()).x(); });
  return buttons;
}

// Waits for a box to close and delete itself, as it does once answered.
bool closesAndGoes(QPointer<QMessageBox>& box) {
  // The wait runs the event loop, which a deferred deletion needs. It ends as soon as the pointer
  // is null and gives false after 5 seconds.
  return QTest::qWaitFor([&] { return box.isNull(); }, 5000);
}

TEST(QtAlertViewTest, AModalBoxOverTheWindowWithTheButtonsInIndexOrder) {
  testing::qtApp();
  QWidget window;
  window.resize(480, 640);
  window.show();
  RecordingDelegate delegate;
  auto alert =
      AlertView::create("Would you recommend this app to your friends?", "A message.", &delegate, "Not now", kButtons);
  // A weak pointer watches the alert's lifetime without extending it: it must be alive while the
  // box is open and gone once the box is.
  std::weak_ptr<AlertView> watch = alert;

  QPointer<QMessageBox> box = QtAlertView::show(alert, &window);
  alert.reset();  // the box keeps the alert while it is open
  ASSERT_TRUE(box);
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(box->parentWidget(), &window);
  EXPECT_TRUE(box->isModal());
  EXPECT_EQ(box->windowTitle(), "Would you recommend this app to your friends?");
  EXPECT_EQ(box->text(), "Would you recommend this app to your friends?");
  EXPECT_EQ(box->informativeText(), "A message.");

  const std::vector<QPushButton*> buttons = buttonsLeftToRight(box);
  ASSERT_EQ(buttons.size(), 3u);
  const QStringList expected = {"Not now", "Go to the App Store", "Don't ask again"};
  for (size_t i = 0; i < buttons.size(); ++i) {
    EXPECT_EQ(buttons[i]->text(), expected[static_cast<qsizetype>(i)]);
    EXPECT_EQ(buttons[i]->accessibleName(), expected[static_cast<qsizetype>(i)]);
  }
  EXPECT_EQ(box->escapeButton(), buttons[0]);
  EXPECT_FALSE(watch.expired());

  QTest::mouseClick(buttons[2], Qt::LeftButton);
  // Checked before any waiting, so the delegate has to be told during the click itself.
  EXPECT_EQ(delegate.taps, std::vector<int>{2});
  EXPECT_TRUE(closesAndGoes(box));
  EXPECT_TRUE(watch.expired());
}

TEST(QtAlertViewTest, EscapeAndClosingTheBoxAnswerWithTheCancelButton) {
  testing::qtApp();
  QWidget window;
  window.show();
  for (const bool escape : {true, false}) {
    SCOPED_TRACE(escape ? "Escape" : "closed");
    RecordingDelegate delegate;
    QPointer<QMessageBox> box = QtAlertView::show(AlertView::create("T", "M", &delegate, "Not now", kButtons), &window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    if (escape) {
      QTest::keyClick(box, Qt::Key_Escape);
    } else {
      box->close();
    }
    EXPECT_TRUE(closesAndGoes(box));
    EXPECT_EQ(delegate.taps, std::vector<int>{0});
  }
}

TEST(QtAlertViewTest, WithoutAParentTheBoxGoesOverTheActiveWindow) {
  testing::qtApp();
  QWidget window;
  window.show();
  QApplication::setActiveWindow(&window);
  RecordingDelegate delegate;
  AlertView::setPresenter(QtAlertView::presenter(nullptr));
  AlertView::create("T", "M", &delegate, "Not now", kButtons)->show();
  AlertView::setPresenter(nullptr);

  // findChild looks only below the window, so a result here proves that the box was given the
  // active window as its parent.
  auto* box = window.findChild<QMessageBox*>();
  ASSERT_NE(box, nullptr);
  QTest::keyClick(box, Qt::Key_Escape);
  EXPECT_EQ(delegate.taps, std::vector<int>{0});
}

using RecordingOpener = testing::RecordingURLOpener;

// The prompt with the desktop's alert: a due prompt shows its box over the window, and each
// button leaves the preferences as it should.
TEST(QtAlertViewTest, TheReviewPromptOnTheDesktop) {
  testing::qtApp();
  QWidget window;
  window.show();
  AlertView::setPresenter(QtAlertView::presenter(&window));
  auto opener = std::make_shared<RecordingOpener>();
  URLOpener::setShared(opener);
  constexpr double kNow = 1'700'000'000.0;
  // A fixed clock lets the dates the prompt stores be compared exactly.
  Clock::setNowForTesting([] { return Date(kNow); });
  ReviewsAlert* prompt = ReviewsAlert::instance();
  prompt->setAlertURL("https://store.example/review");

  for (const int index : {0, 1, 2}) {
    SCOPED_TRACE(index);
    // Fresh preferences for each button, so a flag stored by one answer is not there for the next.
    // The reference below has to be taken after the swap.
    UserDefaults::setStandardUserDefaults(UserDefaults::inMemory());
    UserDefaults& store = UserDefaults::standardUserDefaults();
    // Six days are 518400 seconds, so the stored start is 1699481600, and the prompt counts as
    // due.
    store.setObject(Date(kNow - 6 * 86400), "reviewsAlertStartDate");
    opener->opened.clear();

    prompt->showReviewsAlert();
    QPointer<QMessageBox> box = window.findChild<QMessageBox*>();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle(), "Would you recommend this app to your friends?");
    QTest::mouseClick(buttonsLeftToRight(box)[static_cast<size_t>(index)], Qt::LeftButton);
    // The box must be gone before the next round, or findChild could return the old one.
    EXPECT_TRUE(closesAndGoes(box));

    EXPECT_FALSE(prompt->isAlertActive());
    // "Not now" (0) moves the start date to the present; the other two leave it alone and set
    // their own flag instead, and just index 1 opens the address.
    EXPECT_EQ(store.objectForKey("reviewsAlertStartDate"), Value(Date(index == 0 ? kNow : kNow - 6 * 86400)));
    EXPECT_EQ(store.boolForKey("userDidRate"), index == 1);
    EXPECT_EQ(store.boolForKey("reviewsAlertBanned"), index == 2);
    EXPECT_EQ(opener->opened,
              index == 1 ? std::vector<std::string>{"https://store.example/review"} : std::vector<std::string>{});
  }
  AlertView::setPresenter(nullptr);
  URLOpener::setShared(nullptr);
  Clock::setNowForTesting(nullptr);
}

}  // namespace
}  // namespace tavimo
