/*
 * Formats each message into one line and hands it, under a single global mutex, to the installed
 * hook, to standard error or to both. LogCapture installs itself as such a hook and keeps the
 * lines behind a mutex of its own, taken after the global one during a log call. A hook must
 * therefore neither log nor set a hook: both would lock the global mutex a second time.
 */
#include "Log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace tavimo {
namespace {

struct LogState {
  std::mutex mutex;
  LogHook hook;
  bool echo = true;
};

LogState& state() {
  static LogState s;
  return s;
}

}  // namespace

void Log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Measuring uses up an argument list, so the first vsnprintf gets a copy and the second the
  // original.
  va_list copy;
  va_copy(copy, args);
  const int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string line;
  if (needed > 0) {
    line.resize(static_cast<size_t>(needed));
    std::vsnprintf(line.data(), line.size() + 1, format, args);
  }
  va_end(args);
  // One line per message: a trailing newline in the format would otherwise print blank lines.
  while (!line.empty() && line.back() == '\n') line.pop_back();

  LogState& s = state();
  std::lock_guard lock(s.mutex);
  if (s.hook) s.hook(line);
  if (s.echo || !s.hook) {
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
}

void setLogHook(LogHook hook, bool echoToStandardError) {
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  s.hook = std::move(hook);
  // Asks the stored hook, since the parameter has been moved from.
  s.echo = echoToStandardError || !s.hook;
}

LogCapture::LogCapture(bool echoToStandardError) {
  setLogHook(
      [this](const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
      },
      echoToStandardError);
}

// Taking the global mutex waits for a hook call in progress, so none can touch lines_ once the
// members are destroyed.
LogCapture::~LogCapture() { setLogHook(nullptr, true); }

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

size_t LogCapture::count(std::string_view line) const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::count(lines_.begin(), lines_.end(), line));
}

size_t LogCapture::countPrefix(std::string_view prefix) const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::count_if(lines_.begin(), lines_.end(), [&](const std::string& l) {
    return std::string_view(l).substr(0, prefix.size()) == prefix;
  }));
}

void LogCapture::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

}  // namespace tavimo
