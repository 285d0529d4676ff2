#pragma once

#include <memory>
#include <string>

namespace tavimo {

// Hands a web address to the system, which opens it outside the application (the phone's
// openURL:). The desktop installs its opener at launch; until then, and in programs
// without a desktop, the default opener opens nothing and says so in one log line.
class URLOpener {
 public:
  virtual ~URLOpener() = default;

  // The opener in use; never null.
  static std::shared_ptr<URLOpener> shared();
  // Makes `opener` the one in use; null restores the default.
  static void setShared(std::shared_ptr<URLOpener> opener);

  // True when the address was handed on.
  virtual bool openURL(const std::string& url) = 0;
};

}  // namespace tavimo
