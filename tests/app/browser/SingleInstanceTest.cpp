#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tavimo {
namespace {

// The real app, as a user starts it twice.
struct App {
  QProcess process;
  explicit App(const std::filesystem::path& preferences) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.start(TAVIMO_APP_PATH, {"--demo", "--preferences", QString::fromStdString(preferences.string())});
  }
  // Up once the main screen has laid out its pages.
  bool waitUntilUp() {
    QByteArray seen;
    for (int i = 0; i < 100; ++i) {
      if (!process.waitForReadyRead(100) && process.state() != QProcess::Running) return false;
      seen += process.readAllStandardError();
      if (seen.count(".000000,0.000000,") >= 11) return true;  // the log line of every page's image view
    }
    return false;
  }
  ~App() {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished(5000);
    }
  }
};

TEST(SingleInstanceTest, ASecondStartOnTheSamePreferencesHandsOverAndEnds) {
  const auto dir = std::filesystem::temp_directory_path() / ("tavimo-single-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);

  App first(dir / "p.json");
  ASSERT_TRUE(first.waitUntilUp());
  {
    App second(dir / "p.json");
    ASSERT_TRUE(second.process.waitForFinished(10000));
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_TRUE(second.process.readAllStandardError().contains("already running"));
  }
  {
    // Other preferences are another app.
    App other(dir / "other.json");
    EXPECT_TRUE(other.waitUntilUp());
  }
  EXPECT_EQ(first.process.state(), QProcess::Running);

  // A copy killed outright leaves its lock behind; the next start takes it over.
  first.process.kill();
  ASSERT_TRUE(first.process.waitForFinished(5000));
  App next(dir / "p.json");
  EXPECT_TRUE(next.waitUntilUp());
  // And a SIGTERM ends it in order.
  next.process.terminate();
  ASSERT_TRUE(next.process.waitForFinished(10000));
  EXPECT_EQ(next.process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(next.process.exitCode(), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavimo
