#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tavimo {

// The platform log: one printf-style message per plain line on standard error.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Receives every line as it is logged; while a hook is installed the line still goes to
// standard error unless the hook's owner asked otherwise.
using LogHook = std::function<void(const std::string& line)>;
void setLogHook(LogHook hook, bool echoToStandardError);

// Collects the lines logged during its lifetime, for tests. Only one at a time.
class LogCapture {
 public:
  explicit LogCapture(bool echoToStandardError = false);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const;
  // How many lines equal `line` exactly.
  size_t count(std::string_view line) const;
  // How many lines start with `prefix`.
  size_t countPrefix(std::string_view prefix) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace tavimo
