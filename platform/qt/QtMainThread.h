#pragma once

namespace tavimo {

// Makes the Qt application's thread the main thread and routes runOnMainThread through its
// event loop (a queued call that holds the block until it runs). Call once, right after the
// application object exists.
void installQtMainThread();
// Restores the plain main loop; for the end of the application object's life.
void uninstallQtMainThread();

}  // namespace tavimo
