// The desktop app: reads the command line, launches the window with the main screen, runs
// the event loop, and ends in order (capture stopped, threads joined, preferences on disk)
// before main returns, however the run ends: Ctrl+Q, the window closed, SIGTERM or SIGINT.
#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "app/browser/TavimoViewController.h"
#include "app/shell/ApplicationSetup.h"
#include "app/shell/DesktopAppDelegate.h"
#include "app/shell/LaunchOptions.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/StatsReporter.h"
#include "platform/camera/CameraProvider.h"
#include "platform/core/Device.h"
#include "platform/core/UserDefaults.h"
#include "platform/qt/CameraProviders.h"
#include "platform/qt/QtMainThread.h"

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
  configureApplication();
  quitOnSignals(app);

  SingleInstance instance(options.preferencesFile.value_or(UserDefaults::defaultPath()));
  if (!instance.claim()) {
    std::fprintf(stderr, "tavimo: already running with these preferences; brought its window to the front\n");
    return 0;
  }
  if (options.preferencesFile) UserDefaults::setStandardUserDefaults(UserDefaults::withFile(*options.preferencesFile));
  Device::currentDevice().setUserInterfaceIdiom(options.idiom);
  if (!registerCameraProviders({options.sourceFile, options.demo})) return 2;

  int status = 0;
  {
    DesktopAppDelegate delegate(options);
    delegate.loadMainInterface();
    delegate.didFinishLaunchingWithOptions();
    QObject::connect(&instance, &SingleInstance::activationRequested, &app, [&delegate] {
      if (Window* window = delegate.window()) {
        window->showNormal();
        window->makeKeyAndVisible();
      }
    });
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
