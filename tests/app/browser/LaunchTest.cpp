/*
 * Starts the app's delegate in the test process on demo cameras and a preferences file in a
 * temporary folder, then checks the window, the review prompt, quitting by signal and number
 * formatting. Launched does the whole start in its constructor and the teardown in its destructor,
 * so a test acts between the two. What must survive a quit is read back through a second store
 * opened on the same file.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "Libraries/ReviewsAlert/ReviewLink.h"
#include "Libraries/ReviewsAlert/ReviewsAlert.h"
#include "app/shell/ApplicationSetup.h"
#include "app/shell/DesktopAppDelegate.h"
#include "platform/camera/DemoCamera.h"
#include "tests/app/browser/BrowserTestSupport.h"

namespace tavimo {
namespace {

// The process id keeps test processes that run at the same time apart; removing the folder first
// clears what an earlier process with the same id may have left.
std::filesystem::path freshFolder(const char* name) {
  auto dir =
      std::filesystem::temp_directory_path() / (std::string("tavimo-launch-") + name + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

struct Launched {
  std::filesystem::path folder;
  std::unique_ptr<DesktopAppDelegate> delegate;

  explicit Launched(const char* name, UserInterfaceIdiom idiom = UserInterfaceIdiom::Phone,
                    std::optional<double> reviewStartAge = std::nullopt)
      : folder(freshFolder(name)) {
    QApplication& app = testing::widgetsApp();
    quitOnSignals(app);
    UserDefaults::setStandardUserDefaults(UserDefaults::withFile(folder / "preferences.json"));
    if (reviewStartAge) {
      // The age is in seconds before now and has to be stored before the launch, because the
      // prompt is decided during it: 6 * 86400 is six days ago.
      UserDefaults::standardUserDefaults().setObject(Date(Date::date().timeIntervalSince1970() - *reviewStartAge),
                                                     "reviewsAlertStartDate");
    }
    registerCameraProvider(std::make_shared<DemoCameraProvider>());
    LaunchOptions options;
    options.demo = true;
    options.idiom = idiom;
    delegate = std::make_unique<DesktopAppDelegate>(options);
    delegate->loadMainInterface();
    EXPECT_TRUE(delegate->didFinishLaunchingWithOptions());
    QCoreApplication::processEvents();
  }
  ~Launched() {
    // The delegate goes while its cameras are still registered, and the folder last, since the
    // preferences file lies in it.
    delegate.reset();
    unregisterCameraProviders();
    std::filesystem::remove_all(folder);
  }
};

TEST(LaunchTest, TheWindowShowsTheNavigationStackWithThreeByFourPages) {
  for (auto idiom : {UserInterfaceIdiom::Phone, UserInterfaceIdiom::Pad}) {
    Launched l("window", idiom);
    Window* window = l.delegate->window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->rootViewController(), l.delegate->navigationController());
    EXPECT_EQ(l.delegate->navigationController()->topViewController(), l.delegate->mainScreen());
    EXPECT_EQ(TavimoAppDelegate::instance(), l.delegate.get());
    const QSize page = l.delegate->mainScreen()->findChild<PagedScrollView*>()->size();
    // Allows for rounding to whole pixels: a width that is off by one changes the left side by 4,
    // a height that is off by one changes the right side by 3.
    EXPECT_NEAR(page.width() * 4.0, page.height() * 3.0, 4.0);
    if (idiom == UserInterfaceIdiom::Phone) {
      EXPECT_LE(page.width(), 480);
    }
  }
}

QMessageBox* shownAlert() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) return box;
  }
  return nullptr;
}

// Notes the prompt's review link at the moment its alert is shown, which is within the check.
class LinkWhenShown : public QObject {
 public:
  // The outer optional says whether an alert was shown, the inner one whether there was a link at
  // that moment.
  std::optional<std::optional<std::string>> link;  // unset until an alert shows

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Only the first alert is noted; later ones leave the value as it is.
    if (event->type() == QEvent::Show && qobject_cast<QMessageBox*>(watched) != nullptr && !link) {
      link = ReviewsAlert::instance()->alertURL();
    }
    // False lets the event go on to its receiver, so watching does not change the launch.
    return false;
  }
};

TEST(LaunchTest, TheReviewPromptGetsItsLinkBeforeItDecides) {
  {
    // Six days after the first start: the prompt shows over the main window, knowing the link
    // already when it decides, not only afterwards.
    LinkWhenShown watcher;
    // A filter on the application object sees the events of all widgets, and it must be in place
    // before Launched is built because the alert is shown inside that constructor.
    testing::widgetsApp().installEventFilter(&watcher);
    Launched l("review-due", UserInterfaceIdiom::Phone, 6 * 86400.0);
    testing::widgetsApp().removeEventFilter(&watcher);
    ASSERT_TRUE(watcher.link.has_value()) << "the alert was shown within the launch";
    EXPECT_EQ(*watcher.link, reviewLinkFromBuildSettings());
    EXPECT_EQ(ReviewsAlert::instance()->alertURL(), reviewLinkFromBuildSettings());
    ASSERT_TRUE(testing::waitFor([] { return shownAlert() != nullptr; }));
    QMessageBox* box = shownAlert();
    EXPECT_EQ(box->windowTitle(), "Would you recommend this app to your friends?");
    EXPECT_EQ(box->parentWidget(), l.delegate->window());
    // The texts are looked up by content, as the order of a message box's buttons depends on the
    // platform's style.
    QStringList buttons;
    for (QAbstractButton* b : box->buttons()) buttons << b->text();
    EXPECT_EQ(buttons.size(), 3);
    EXPECT_TRUE(buttons.contains("Not now") && buttons.contains("Go to the App Store") &&
                buttons.contains("Don't ask again"));
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_TRUE(testing::waitFor([] { return shownAlert() == nullptr; }));
  }
}

TEST(LaunchTest, QuittingWhileThePromptIsOpenLeavesItUnanswered) {
  Launched l("review-quit", UserInterfaceIdiom::Phone, 6 * 86400.0);
  const auto before = UserDefaults::standardUserDefaults().objectForKey("reviewsAlertStartDate");
  ASSERT_TRUE(testing::waitFor([] { return shownAlert() != nullptr; }));
  // The timer fires only once exec() serves events, so the signal arrives while there is a loop to
  // end.
  QTimer::singleShot(0, [] { std::raise(SIGTERM); });
  EXPECT_EQ(QApplication::exec(), 0);
  l.delegate->applicationWillTerminate();
  // A fresh store reads the file itself, so the checks cover what was written to disk and not just
  // what the running app holds in memory.
  const auto reread = UserDefaults::withFile(l.folder / "preferences.json");
  EXPECT_EQ(reread->objectForKey("reviewsAlertStartDate"), before) << "a quit is not \"Not now\"";
  EXPECT_FALSE(reread->boolForKey("userDidRate"));
  EXPECT_FALSE(reread->boolForKey("reviewsAlertBanned"));
}

TEST(LaunchTest, NoPromptOneDayAfterTheFirstStart) {
  Launched l("review-waiting", UserInterfaceIdiom::Phone, 86400.0);
  EXPECT_EQ(ReviewsAlert::instance()->alertURL(), reviewLinkFromBuildSettings());
  // Serves events for a while, so a prompt that was merely late would still be caught.
  QTest::qWait(50);
  EXPECT_EQ(shownAlert(), nullptr);
}

TEST(LaunchTest, SigtermRightAfterAPageChangeKeepsThePage) {
  Launched l("sigterm");
  TavimoViewController* screen = l.delegate->mainScreen();
  // With nothing stored the strip starts on page 1, so one step leads to page 2, the number
  // expected in the file at the end.
  screen->step(+1);
  ASSERT_TRUE(testing::waitFor([&] { return screen->title() == "Pixels"; }));
  // The signal ends the event loop; the run then ends as a quit does.
  QTimer::singleShot(0, [] { std::raise(SIGTERM); });
  const int status = QApplication::exec();
  EXPECT_EQ(status, 0);
  l.delegate->applicationWillTerminate();
  EXPECT_EQ(runningBackgroundThreads(), 0);
  const auto reread = UserDefaults::withFile(l.folder / "preferences.json");
  EXPECT_EQ(reread->integerForKey("ScrollPage"), 2);
}

TEST(LaunchTest, NumbersStayInTheCFormUnderACommaLocale) {
  // The application object takes the locale from the environment, as it would for a user.
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
  // Back to the C locale, so a comma could come only from creating the application object below.
  // That must be its first creation in this process, or the environment set above would have no
  // effect.
  std::setlocale(LC_ALL, "C");
  testing::widgetsApp();
  char text[32];
  std::snprintf(text, sizeof text, "%f", 1.5);
  EXPECT_STREQ(text, "1.500000");
  // Under a comma locale the parse would stop at the point and give 1, and the text above would
  // read "1,500000".
  EXPECT_EQ(std::strtof("1.5", nullptr), 1.5f);
  // A float setting survives a round trip through the file.
  const auto folder = freshFolder("locale");
  {
    // The inner scope ends this store before the file is opened again. The value 2.75 is exact in
    // binary, so the comparison can ask for equality.
    auto store = UserDefaults::withFile(folder / "p.json");
    store->setFloat(2.75f, "Moire_Degree");
    ASSERT_TRUE(store->synchronize());
  }
  EXPECT_EQ(UserDefaults::withFile(folder / "p.json")->floatForKey("Moire_Degree"), 2.75f);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tavimo
