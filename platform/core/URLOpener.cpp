/*
 * Keeps one process-wide opener behind a mutex, filling an empty slot on first use with one that
 * only logs and returns false.
 */
#include "URLOpener.h"

#include <mutex>

#include "Log.h"

namespace tavimo {
namespace {

class NoURLOpener final : public URLOpener {
 public:
  bool openURL(const std::string& url) override {
    Log("Not opening %s: no URL opener is installed", url.c_str());
    return false;
  }
};

struct OpenerSlot {
  std::mutex mutex;
  std::shared_ptr<URLOpener> opener;
};

OpenerSlot& slot() {
  static OpenerSlot s;
  return s;
}

}  // namespace

std::shared_ptr<URLOpener> URLOpener::shared() {
  OpenerSlot& s = slot();
  std::lock_guard lock(s.mutex);
  if (!s.opener) s.opener = std::make_shared<NoURLOpener>();
  // Returned as a shared owner, so the caller's opener stays alive even if setShared replaces it
  // meanwhile.
  return s.opener;
}

void URLOpener::setShared(std::shared_ptr<URLOpener> opener) {
  OpenerSlot& s = slot();
  std::lock_guard lock(s.mutex);
  s.opener = std::move(opener);
}

}  // namespace tavimo
