#pragma once

#include <string>
#include <vector>

#include "platform/core/URLOpener.h"

namespace tavimo::testing {

// An opener that opens nothing and remembers every address it was asked to open.
class RecordingURLOpener final : public URLOpener {
 public:
  bool openURL(const std::string& url) override {
    opened.push_back(url);
    return true;
  }
  std::vector<std::string> opened;
};

}  // namespace tavimo::testing
