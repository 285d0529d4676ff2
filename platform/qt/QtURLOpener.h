#pragma once

#include "platform/core/URLOpener.h"

namespace tavimo {

// Opens web addresses through the desktop (its default browser). Only http and https
// addresses are handed on: anything else (a file, a program's own scheme) is refused with
// one log line, since an address from a setting or a file must never start a program.
class QtURLOpener final : public URLOpener {
 public:
  bool openURL(const std::string& url) override;
};

}  // namespace tavimo
