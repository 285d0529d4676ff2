#pragma once

class QCoreApplication;

namespace tavimo {

// What the desktop app does right after its application object exists: numbers back in
// the C form (the object set the process locale from the environment, and logs, the
// preferences file and number parsing must not follow a comma locale), the application's
// names and icon, and Qt's thread as the main thread.
void configureApplication();

// SIGTERM and SIGINT end the event loop as Ctrl+Q does, so the same orderly end follows.
// The handler only writes to a pipe that the event loop reads.
void quitOnSignals(QCoreApplication& app);

}  // namespace tavimo
