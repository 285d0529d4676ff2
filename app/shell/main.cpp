// The desktop app: reads the command line, launches the window with the main screen, runs
// the event loop, and ends in order (capture stopped, threads joined, preferences on disk)
// before main returns, however the run ends: Ctrl+Q, the window closed, SIGTERM or SIGINT.
#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/browser/TavimoViewController.h"
#include "app/shell/DesktopAppDelegate.h"
#include "app/shell/LaunchOptions.h"
#include "app/shell/StatsReporter.h"
#include "platform/camera/CameraProvider.h"
#include "platform/core/Device.h"
#include "platform/core/UserDefaults.h"
#include "platform/qt/CameraProviders.h"
#include "platform/qt/QtMainThread.h"

namespace {

int gSignalPipe[2] = {-1, -1};

void onQuitSignal(int /*signal*/) {
  const char byte = 1;
  // Only async-signal-safe work here: the event loop reads the pipe and quits.
  [[maybe_unused]] const ssize_t written = write(gSignalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop like Ctrl+Q, so the same orderly end follows.
void quitOnSignals(QApplication& app) {
  if (pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
    char buffer[16];
    while (read(gSignalPipe[0], buffer, sizeof buffer) > 0) {
    }
    QCoreApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = onQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavimo;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const ParsedLaunchOptions parsed = parseLaunchOptions(arguments);
  if (!parsed.ok()) {
    std::fprintf(stderr, "tavimo: %s\n", parsed.error.c_str());
    return 2;
  }
  const LaunchOptions& options = parsed.options;
  if (options.help) {
    std::fputs(launchUsage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("tavimo %s\n", TAVIMO_VERSION);
    return 0;
  }

  // Qt gets none of our options.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  // The application object set the process locale from the environment; numbers in logs,
  // files and parsing stay in the C form whatever the user's language.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName(QStringLiteral("Tavimo"));
  QApplication::setApplicationVersion(QStringLiteral(TAVIMO_VERSION));
  QApplication::setDesktopFileName(QStringLiteral(TAVIMO_DESKTOP_ID));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/tavimo.svg")));
  installQtMainThread();
  quitOnSignals(app);

  if (options.preferencesFile) UserDefaults::setStandardUserDefaults(UserDefaults::withFile(*options.preferencesFile));
  Device::currentDevice().setUserInterfaceIdiom(options.idiom);
  if (!registerCameraProviders({options.sourceFile, options.demo})) return 2;

  int status = 0;
  {
    DesktopAppDelegate delegate(options);
    delegate.loadMainInterface();
    delegate.didFinishLaunchingWithOptions();
    StatsReporter stats([&delegate] {
      const TavimoViewController* screen = delegate.mainScreen();
      return screen ? screen->title().toStdString() : std::string();
    });
    if (options.stats) stats.start();
    status = QApplication::exec();
    delegate.applicationWillTerminate();
  }
  unregisterCameraProviders();
  uninstallQtMainThread();
  return status;
}
