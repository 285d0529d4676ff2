/*
 * Drives the process-wide review prompt with a clock the test moves, an in-memory store, a
 * presenter that captures alerts and an opener that records links, then checks what was shown,
 * stored and opened. Most tests store a start date relative to kT0, call showReviewsAlert(), tap
 * an index on the captured alert and read the store back. The prompt is one shared object, so an
 * alert left open by one test would silence the checks of the next. The last part covers the
 * single instance itself, first at compile time and then with threads racing for it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <type_traits>
#include <vector>

#include "Libraries/ReviewsAlert/ReviewLink.h"
#include "Libraries/ReviewsAlert/ReviewsAlert.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/URLOpener.h"
#include "platform/core/UserDefaults.h"
#include "tests/platform/core/RecordingURLOpener.h"

namespace tavimo {
namespace {

// A quarter is exact in a double, so dates built from kT0 can be compared for equality, and a
// stored date that lost its fraction would fail.
constexpr double kT0 = 1'700'000'000.25;  // an arbitrary now, with a fraction
constexpr double kDay = 86400.0;
// The keys are spelled out here instead of taken from the class: renaming one there would lose
// sight of what is already stored, and these tests would fail.
constexpr const char* kStart = "reviewsAlertStartDate";
constexpr const char* kBanned = "reviewsAlertBanned";
constexpr const char* kRated = "userDidRate";
constexpr const char* kLink = "http://store.example/review?id=1";

using RecordingOpener = testing::RecordingURLOpener;

// A fresh store, a clock the test sets, a presenter that keeps every alert shown (and can
// answer it before show() returns, as a blocking presenter would) and an opener that records.
// The prompt itself outlives every test: TearDown answers any alert left on screen.
class ReviewsAlertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    freshStore();
    // The clock reads the fixture's field at each call, so a test moves time just by assigning to
    // now.
    Clock::setNowForTesting([this] { return Date(now); });
    // The alert is recorded before it is answered, so shown holds it even when the click happens
    // inside show().
    AlertView::setPresenter([this](const std::shared_ptr<AlertView>& alert) {
      shown.push_back(alert);
      if (answerAtOnce) alert->clickButtonAtIndex(*answerAtOnce);
    });
    URLOpener::setShared(opener);
    prompt()->setAlertURL(kLink);
  }

  // Leftover alerts are answered first, while the test's store and clock are still in place. The
  // presenter and the clock capture this fixture, so they must be gone before it is destroyed.
  void TearDown() override {
    dismissAll();
    prompt()->setAlertURL(std::nullopt);
    AlertView::setPresenter(nullptr);
    URLOpener::setShared(nullptr);
    Clock::setNowForTesting(nullptr);
  }

  static ReviewsAlert* prompt() { return ReviewsAlert::instance(); }
  UserDefaults& store() { return UserDefaults::standardUserDefaults(); }
  void freshStore() { UserDefaults::setStandardUserDefaults(UserDefaults::inMemory()); }

  // Answers with an index that stores nothing, so the prompt is idle again.
  void dismissAll() {
    // The buttons are 0 to 2, so 99 matches none of them. The list may still hold an alert that
    // was already answered, as after answerAtOnce.
    for (const auto& alert : shown) alert->clickButtonAtIndex(99);
    shown.clear();
  }

  void storeStart(double seconds) { store().setObject(Date(seconds), kStart); }
  std::optional<Value> start() { return store().objectForKey(kStart); }

  double now = kT0;
  std::optional<int> answerAtOnce;
  std::vector<std::shared_ptr<AlertView>> shown;
  std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
};

TEST_F(ReviewsAlertTest, EachStateOfTheCheck) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::optional<Value> start;  // stored before the check
    bool banned;
    bool rated;
    bool shows;
    bool startStoredNow;  // the check replaces the start date with the current time
  };
  // The wait is 432000 seconds, five days of 86400. Elapsed time loses its fraction first, so
  // 431999.99 counts as 431999 and still waits. The 1e12 rows guard against wrapping: cut to 32
  // bits, 1e12 would become -727379968, and a prompt long overdue would wait while one far ahead
  // would show.
  const std::vector<Case> cases = {
      {"new: stores the start date, shows nothing", {}, false, false, false, true},
      {"new and refused: the start date is stored all the same", {}, true, false, false, true},
      {"new and rated: the start date is stored all the same", {}, false, true, false, true},
      {"waiting: one day", Date(kT0 - kDay), false, false, false, false},
      {"waiting: 431999 seconds", Date(kT0 - 431999), false, false, false, false},
      {"waiting: 431999.99 seconds truncate, not round", Date(kT0 - 431999.99), false, false, false, false},
      {"due: 432000 seconds", Date(kT0 - 432000), false, false, true, false},
      {"due: six days", Date(kT0 - 6 * kDay), false, false, true, false},
      {"rated", Date(kT0 - 6 * kDay), false, true, false, false},
      {"refused", Date(kT0 - 6 * kDay), true, false, false, false},
      {"clock set back before the start date", Date(kT0 + 3600), false, false, false, false},
      {"start so far back the seconds leave 32 bits: overdue", Date(kT0 - 1e12), false, false, true, false},
      {"start so far ahead the seconds leave 32 bits: waiting", Date(kT0 + 1e12), false, false, false, false},
      {"a NaN date counts as no start date", Date(nan), false, false, false, true},
      {"an infinite date counts as no start date", Date(-inf), false, false, false, true},
      {"a string counts as no start date", Value(std::string("2020-01-01")), false, false, false, true},
      {"an integer counts as no start date", Value(int32_t{0}), false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshStore();
    if (c.start) store().setObject(*c.start, kStart);
    if (c.banned) store().setBool(true, kBanned);
    if (c.rated) store().setBool(true, kRated);
    // Created after the row's store is set up, so it counts only the lines this one check writes.
    LogCapture log;

    prompt()->showReviewsAlert();

    EXPECT_EQ(shown.size(), c.shows ? 1u : 0u);
    EXPECT_EQ(prompt()->isAlertActive(), c.shows);
    if (c.startStoredNow) {
      EXPECT_EQ(start(), Value(Date(kT0)));
    } else {
      // Compared as the whole stored value: a check that shows the alert, or is still waiting,
      // must not touch the start date.
      EXPECT_EQ(start(), c.start);
    }
    // Only a start date that is there but no point in time is worth a line.
    EXPECT_EQ(log.countPrefix("\"reviewsAlertStartDate\" holds a"), c.start && c.startStoredNow ? 1u : 0u);
    EXPECT_EQ(store().boolForKey(kBanned), c.banned);
    EXPECT_EQ(store().boolForKey(kRated), c.rated);
    EXPECT_TRUE(opener->opened.empty());
    // Without this the prompt would stay active after a row that shows, and the next due row would
    // show nothing.
    dismissAll();
  }
}

TEST_F(ReviewsAlertTest, TheAlertAsksWithThreeButtonsInOrder) {
  storeStart(kT0 - 6 * kDay);
  prompt()->showReviewsAlert();
  ASSERT_EQ(shown.size(), 1u);
  const AlertView& alert = *shown[0];
  EXPECT_EQ(alert.title(), "Would you recommend this app to your friends?");
  EXPECT_EQ(alert.message(),
            "If you find this App useful, please leave a positive review on the App Store to encourage other users to "
            "download it.");
  // A title's position is the index its tap reports, so reordering the titles would change which
  // key each button writes.
  EXPECT_EQ(alert.buttonTitles(), (std::vector<std::string>{"Not now", "Go to the App Store", "Don't ask again"}));
  EXPECT_EQ(alert.cancelButtonIndex(), 0);
  EXPECT_EQ(alert.delegate(), prompt());
}

// The count is in seconds, the same unit as daysToWait(): 432000 seconds elapsed gives 432000, not
// 5.
TEST_F(ReviewsAlertTest, DaysPassedCountsWholeSecondsAndStaysWithin32Bits) {
  EXPECT_EQ(ReviewsAlert::daysToWait(), 432000);
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  // Pairs of seconds elapsed and the count expected. 2147483646.9 still truncates into range,
  // 2147483647 and -2147483648 are the limits themselves, and 3e9 either way is held at the nearer
  // limit.
  const std::vector<std::pair<double, int32_t>> cases = {
      {0.0, 0},
      {1.9, 1},
      {-1.9, -1},  // toward zero, not down
      {432000.0, 432000},
      {2147483646.9, 2147483646},
      {2147483647.0, kMax},
      {3e9, kMax},
      {-2147483648.0, kMin},
      {-3e9, kMin},
  };
  for (const auto& [elapsed, expected] : cases) {
    SCOPED_TRACE(elapsed);
    // A negative elapsed time puts the start in the future: -1.9 stores kT0 + 1.9.
    storeStart(kT0 - elapsed);
    EXPECT_EQ(prompt()->daysPassed(), expected);
  }
  freshStore();
  EXPECT_EQ(prompt()->daysPassed(), 0);  // no start date yet
  store().setValue("yesterday", kStart);
  EXPECT_EQ(prompt()->daysPassed(), 0);
}

TEST_F(ReviewsAlertTest, EachButtonWritesItsKeyAndLetsGoOfTheAlert) {
  // The tap comes a minute after the alert is shown, so a start date taken from the time of
  // showing would not match.
  constexpr double kTap = kT0 + 60;
  struct Case {
    int index;
    std::optional<Value> start;  // after the tap
    bool banned;
    bool rated;
    std::vector<std::string> opened;
  };
  const Value firstStart = Date(kT0 - 6 * kDay);
  // Index 0 moves the start date to the tap, 1 marks the app as rated and opens the link, 2 marks
  // it as refused. The indexes 3 and -1 belong to no button and must change nothing but still end
  // the alert.
  const std::vector<Case> cases = {
      {0, Date(kTap), false, false, {}}, {1, firstStart, false, true, {kLink}}, {2, firstStart, true, false, {}},
      {3, firstStart, false, false, {}}, {-1, firstStart, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    freshStore();
    opener->opened.clear();
    now = kT0;
    store().setObject(firstStart, kStart);
    prompt()->showReviewsAlert();
    ASSERT_EQ(shown.size(), 1u);
    std::weak_ptr<AlertView> alert = shown[0];
    shown.clear();  // the prompt is now the alert's only owner

    now = kTap;
    // lock() makes a temporary owner that lasts to the end of this statement, so the alert
    // outlives its own click even if the prompt drops it midway, and is free to expire right
    // after.
    alert.lock()->clickButtonAtIndex(c.index);

    EXPECT_EQ(start(), c.start);
    // The flags are written only by their buttons: absent otherwise, not false.
    EXPECT_EQ(store().objectForKey(kBanned), c.banned ? std::optional<Value>(true) : std::nullopt);
    EXPECT_EQ(store().objectForKey(kRated), c.rated ? std::optional<Value>(true) : std::nullopt);
    EXPECT_EQ(opener->opened, c.opened);
    EXPECT_FALSE(prompt()->isAlertActive());
    EXPECT_TRUE(alert.expired());
  }
}

TEST_F(ReviewsAlertTest, NotNowStartsTheWaitAgainFromTheTap) {
  storeStart(kT0);
  now = kT0 + 6 * kDay;
  prompt()->showReviewsAlert();
  ASSERT_EQ(shown.size(), 1u);
  // The hour between showing and tapping tells the two apart: counted from the showing, tap +
  // 431999 would be 435599 seconds and already due.
  const double tap = now + 3600;
  now = tap;
  shown[0]->clickButtonAtIndex(0);
  shown.clear();

  for (const auto& [at, shows] : {std::pair{tap, false}, {tap + 431999, false}, {tap + 432000, true}}) {
    SCOPED_TRACE(at - tap);
    now = at;
    prompt()->showReviewsAlert();
    EXPECT_EQ(shown.size(), shows ? 1u : 0u);
    dismissAll();
  }
}

TEST_F(ReviewsAlertTest, RatedOrRefusedNeverAsksAgain) {
  for (const int index : {1, 2}) {
    SCOPED_TRACE(index);
    freshStore();
    now = kT0;
    storeStart(kT0 - 6 * kDay);
    prompt()->showReviewsAlert();
    ASSERT_EQ(shown.size(), 1u);
    shown[0]->clickButtonAtIndex(index);
    shown.clear();
    // The start date is still at least six days old at each of these times, so only the stored
    // flag keeps the alert away. The last, 1e8 seconds, is more than three years on.
    for (const double later : {0.0, 6 * kDay, 1e8}) {
      now = kT0 + later;
      prompt()->showReviewsAlert();
    }
    EXPECT_TRUE(shown.empty());
  }
}

TEST_F(ReviewsAlertTest, NoSecondAlertWhileOneIsShown) {
  storeStart(kT0 - 6 * kDay);
  prompt()->showReviewsAlert();
  prompt()->showReviewsAlert();
  ASSERT_EQ(shown.size(), 1u);
  shown[0]->clickButtonAtIndex(3);  // stores nothing: still due
  prompt()->showReviewsAlert();
  // The same date shows an alert again once the first is answered, so it was the open alert, and
  // not the date, that held back the second call.
  EXPECT_EQ(shown.size(), 2u);
}

TEST_F(ReviewsAlertTest, AnAnswerGivenBeforeShowReturnsEndsTheAlert) {
  storeStart(kT0 - 6 * kDay);
  // The click arrives inside show(). A prompt that marked itself active only after show() returned
  // would stay active and block later checks.
  answerAtOnce = 0;
  prompt()->showReviewsAlert();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_FALSE(prompt()->isAlertActive());  // not left active with nothing on screen
  EXPECT_EQ(start(), Value(Date(kT0)));
}

TEST_F(ReviewsAlertTest, TheLinkSetAtLaunchIsTheOneTheStoreButtonOpens) {
  storeStart(kT0 - 6 * kDay);
  answerAtOnce = 1;
  prompt()->setAlertURL(reviewLinkFromBuildSettings());
  prompt()->showReviewsAlert();
  EXPECT_EQ(opener->opened, std::vector<std::string>{reviewLinkFromBuildSettings()});

  // A check before any link: the tap is recorded, nothing is opened, and the log says why.
  freshStore();
  // The first tap left the rated flag behind, so on the old store this check would show no alert
  // to tap.
  storeStart(kT0 - 6 * kDay);
  opener->opened.clear();
  prompt()->setAlertURL(std::nullopt);
  LogCapture log;
  prompt()->showReviewsAlert();
  EXPECT_TRUE(opener->opened.empty());
  EXPECT_EQ(log.count("No review link was set; nothing to open"), 1u);
  EXPECT_TRUE(store().boolForKey(kRated));
}

TEST_F(ReviewsAlertTest, TestURLOpensTheLinkAndLeavesThePreferencesAlone) {
  prompt()->testURL();
  EXPECT_EQ(opener->opened, std::vector<std::string>{kLink});
  // An empty store shows that not even a false flag or a start date was written.
  EXPECT_TRUE(store().dictionaryRepresentation().empty());
  EXPECT_FALSE(prompt()->isAlertActive());
}

// Nothing but the class can make, copy, move or destroy a prompt.
static_assert(!std::is_default_constructible_v<ReviewsAlert>);
static_assert(!std::is_copy_constructible_v<ReviewsAlert> && !std::is_copy_assignable_v<ReviewsAlert>);
// A usable copy would satisfy the move traits as well, so these hold only while copying is barred
// too.
static_assert(!std::is_move_constructible_v<ReviewsAlert> && !std::is_move_assignable_v<ReviewsAlert>);
static_assert(!std::is_destructible_v<ReviewsAlert>);

TEST(ReviewsAlertInstanceTest, OneInstanceEvenWhenFirstUseRaces) {
  // Half the threads ask for the instance, half allocate; all start together.
  constexpr int kThreads = 16;
  std::atomic<bool> go{false};
  std::vector<ReviewsAlert*> got(kThreads, nullptr);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      // Each thread writes only its own slot of a vector sized beforehand, so no lock is needed;
      // the joins below make the results visible here.
      got[static_cast<size_t>(i)] = i % 2 == 0 ? ReviewsAlert::instance() : ReviewsAlert::allocWithZone();
    });
  }
  go = true;
  for (auto& t : threads) t.join();

  ReviewsAlert* const one = ReviewsAlert::instance();
  ASSERT_NE(one, nullptr);
  int allocated = 0;
  for (int i = 0; i < kThreads; ++i) {
    ReviewsAlert* p = got[static_cast<size_t>(i)];
    if (i % 2 == 1 && p == nullptr) continue;  // an allocation that came second
    // An allocation that did succeed must be the very object instance() hands out, not a second
    // prompt beside it.
    EXPECT_EQ(p, one);
    if (i % 2 == 1) ++allocated;
  }
  // Zero is a valid count: an instance() call may win the race, or an earlier test in the same
  // process may have created the prompt already.
  EXPECT_LE(allocated, 1);
  // Once the instance exists, allocation yields none and a copy is the instance.
  EXPECT_EQ(ReviewsAlert::allocWithZone(), nullptr);
  EXPECT_EQ(one->copyWithZone(), one);
  EXPECT_EQ(ReviewsAlert::instance(), one);
}

}  // namespace
}  // namespace tavimo
