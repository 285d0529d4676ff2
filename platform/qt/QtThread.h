#pragma once

#include <functional>

namespace tavimo {

// Runs `block` on the Qt application's thread and waits for it: at once when called there
// or when there is no application. Qt's multimedia objects live on that thread.
void runOnQtThread(const std::function<void()>& block);

}  // namespace tavimo
