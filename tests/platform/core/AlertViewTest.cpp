/*
 * Checks an alert's button order, its hand-over to a presenter and its single answer to a
 * delegate, without a real user interface. A recording delegate collects the taps, and a lambda
 * presenter collects the alerts that show() passes on. The presenter is set through a static call,
 * so the test that installs one takes it out again, and the last test counts on finding none.
 */
#include <gtest/gtest.h>

#include "platform/core/AlertView.h"
#include "platform/core/Log.h"
#include "platform/core/URLOpener.h"

namespace tavimo {
namespace {

struct RecordingDelegate : AlertViewDelegate {
  void clickedButtonAtIndex(AlertView& alertView, int buttonIndex) override {
    taps.emplace_back(&alertView, buttonIndex);
    held.reset();  // lets go of the alert during the call, as the prompt does
  }
  // The addresses are only compared, never dereferenced: an alert may be destroyed before the test
  // reads them.
  std::vector<std::pair<AlertView*, int>> taps;
  std::shared_ptr<AlertView> held;
};

TEST(AlertViewTest, TheCancelButtonComesFirstThenTheOthersInOrder) {
  const auto with = AlertView::create("T", "M", nullptr, "Cancel", {"A", "B"});
  EXPECT_EQ(with->buttonTitles(), (std::vector<std::string>{"Cancel", "A", "B"}));
  EXPECT_EQ(with->cancelButtonIndex(), 0);
  EXPECT_EQ(with->numberOfButtons(), 3);

  const auto without = AlertView::create("T", "M", nullptr, std::nullopt, {"A", "B"});
  EXPECT_EQ(without->buttonTitles(), (std::vector<std::string>{"A", "B"}));
  // Index 0 is "A" here, so only -1 can say that there is no cancel button.
  EXPECT_EQ(without->cancelButtonIndex(), -1);
}

TEST(AlertViewTest, ShowGoesToThePresenterAndTheTapToTheDelegateOnce) {
  RecordingDelegate delegate;
  std::vector<std::shared_ptr<AlertView>> presented;
  AlertView::setPresenter([&](std::shared_ptr<AlertView> alert) { presented.push_back(std::move(alert)); });

  auto alert = AlertView::create("T", "M", &delegate, "Cancel", {"A"});
  AlertView* const raw = alert.get();
  alert->show();
  ASSERT_EQ(presented.size(), 1u);
  EXPECT_EQ(presented[0].get(), raw);

  // The delegate is the last owner and lets go while it answers: the alert must outlive
  // the call (AddressSanitizer sees it otherwise).
  delegate.held = std::move(alert);
  // Drops the presenter's share, which leaves delegate.held as the only owner.
  presented.clear();
  raw->clickButtonAtIndex(1);
  ASSERT_EQ(delegate.taps.size(), 1u);
  EXPECT_EQ(delegate.taps[0], std::make_pair(raw, 1));

  auto again = AlertView::create("T", "M", &delegate, "Cancel", {"A"});
  again->clickButtonAtIndex(0);
  again->clickButtonAtIndex(1);  // an alert is answered once
  // One tap from each alert, 1 + 1 = 2; the second click above adds none.
  EXPECT_EQ(delegate.taps.size(), 2u);
  EXPECT_TRUE(again->isAnswered());
  // The presenter refers to the local vector, which ends with this test.
  AlertView::setPresenter(nullptr);
}

TEST(AlertViewTest, WithoutAPresenterOrAnOpenerNothingIsShownOrOpenedAndALineSaysSo) {
  LogCapture log;
  RecordingDelegate delegate;
  AlertView::create("Title", "M", &delegate, "Cancel", {})->show();
  EXPECT_TRUE(delegate.taps.empty());
  EXPECT_FALSE(URLOpener::shared()->openURL("https://tavimo.example/"));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"Alert \"Title\" not shown: no alert presenter is installed",
                                                   "Not opening https://tavimo.example/: no URL opener is installed"}));
}

}  // namespace
}  // namespace tavimo
