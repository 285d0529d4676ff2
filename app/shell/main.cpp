// The desktop app: reads the command line, launches the window with the main screen, runs
// the event loop, and ends in order (capture stopped, threads joined, preferences on disk)
// before main returns, however the run ends: Ctrl+Q, the window closed, SIGTERM or SIGINT.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/browser/TavimoViewController.h"
#include "app/capture/PictureFormat.h"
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
#include "platform/qt/SourceStatusLabel.h"

namespace {

// What Qt says while it opens the display, held back until it is known whether it opened.
std::vector<std::string> gStartMessages;

// Qt ends a run whose display cannot be opened (named, but not there) with abort() after a
// fatal message; the user gets the one line that says how to start the app instead, and
// Qt's own words about its platform plugins only when the start went on.
void startMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg) {
    std::fprintf(stderr, "%s\n", tavimo::noDisplayLine().c_str());
    std::_Exit(2);
  }
  gStartMessages.push_back(qFormatLogMessage(type, context, message).toStdString());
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

  if (const auto line = noDisplayMessage([](const char* name) { return std::getenv(name); })) {
    std::fprintf(stderr, "%s\n", line->c_str());
    return 2;
  }

  // Qt gets none of our options.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  const QtMessageHandler qtMessages = qInstallMessageHandler(&startMessage);
  QApplication app(qtArgc, qtArgv);
  qInstallMessageHandler(qtMessages);
  for (const std::string& line : gStartMessages) std::fprintf(stderr, "%s\n", line.c_str());
  gStartMessages.clear();
  configureApplication();
  quitOnSignals(app);

  SingleInstance instance(options.preferencesFile.value_or(UserDefaults::defaultPath()));
  switch (instance.claim()) {
    case SingleInstance::Claim::Run:
      break;
    case SingleInstance::Claim::HandedOver:
      std::fprintf(stderr, "tavimo: already running with these preferences; brought its window to the front\n");
      return 0;
    case SingleInstance::Claim::NoAnswer:
      std::fprintf(stderr,
                   "tavimo: another copy holds these preferences but does not answer; not starting a second one\n");
      return 1;
  }
  if (options.preferencesFile) UserDefaults::setStandardUserDefaults(UserDefaults::withFile(*options.preferencesFile));
  Device::currentDevice().setUserInterfaceIdiom(options.idiom);
  setPictureFormatOverride({options.pictureSize, options.shape});
  if (!registerCameraProviders({options.sourceFile, options.demo})) return 2;

  int status = 0;
  {
    DesktopAppDelegate delegate(options);
    delegate.loadMainInterface();
    // A picture source decodes in the background; this says "Loading..." (or why it cannot
    // be shown) over the main screen meanwhile.
    SourceStatusLabel::addForFileCamera(delegate.mainScreen());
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
