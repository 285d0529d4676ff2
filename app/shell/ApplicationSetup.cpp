/*
 * Sets up the application's global state and turns SIGTERM and SIGINT into a normal end of the
 * event loop. The signal handler only writes a byte to a pipe, since little else may be called
 * there; a notifier in the event loop reads it and calls exit.
 */
#include "ApplicationSetup.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>
#include <clocale>
#include <csignal>

#include "platform/qt/QtMainThread.h"

namespace tavimo {
namespace {

int gSignalPipe[2] = {-1, -1};

void onQuitSignal(int /*signal*/) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(gSignalPipe[1], &byte, 1);
}

}  // namespace

void configureApplication() {
  // Keeps the point as decimal separator in C number functions. Qt's application constructor
  // applies the system locale on Unix, so this has to run after it.
  std::setlocale(LC_NUMERIC, "C");
  QCoreApplication::setApplicationName(QStringLiteral("Tavimo"));
  QCoreApplication::setApplicationVersion(QStringLiteral(TAVIMO_VERSION));
  QGuiApplication::setDesktopFileName(QStringLiteral(TAVIMO_DESKTOP_ID));
  QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/tavimo.svg")));
  installQtMainThread();
}

void quitOnSignals(QCoreApplication& app) {
  if (gSignalPipe[0] < 0 && pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
    char buffer[16];
    // Empties the pipe; as it is non-blocking, the last read fails instead of waiting.
    while (read(gSignalPipe[0], buffer, sizeof buffer) > 0) {
    }
    // As Ctrl+Q does: windows are not asked to close, so an open alert is left unanswered.
    QCoreApplication::exit(0);
  });
  // Installed last, so the handler finds an open pipe.
  struct sigaction action {};
  action.sa_handler = onQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace tavimo
