#include "UserDefaults.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "Log.h"

namespace tavimo {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Coalescing: a change is written once no further change came for kQuiet, and never later
// than kLatest after the first unwritten change.
constexpr auto kQuiet = std::chrono::milliseconds(150);
constexpr auto kLatest = std::chrono::milliseconds(900);
constexpr auto kRetryAfterFailure = std::chrono::seconds(2);

constexpr const char* kFormatName = "tavimo-preferences";
constexpr int kFormatVersion = 1;

int32_t saturatingInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);  // truncation toward zero
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) s.remove_prefix(1);
  return s;
}

int32_t integerFromText(std::string_view text) {
  text = trimmed(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int64_t v = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), v);
  if (result.ec == std::errc::result_out_of_range) return text.front() == '-' ? INT32_MIN : INT32_MAX;
  if (result.ec != std::errc()) return 0;
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

float floatFromText(std::string_view text) {
  const std::string s(trimmed(text));
  char* end = nullptr;
  const float v = std::strtof(s.c_str(), &end);
  return end == s.c_str() ? 0.0f : v;
}

bool boolFromText(std::string_view text) {
  text = trimmed(text);
  if (text.empty()) return false;
  const char c = text.front();
  if (c == 'Y' || c == 'y' || c == 'T' || c == 't') return true;
  return integerFromText(text) != 0;
}

std::string floatText(float v) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, result.ptr);
}

json floatJson(float v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  return static_cast<double>(v);  // a float widened to double prints and reads back exactly
}

float floatFromJson(const json& j) {
  if (j.is_number()) return static_cast<float>(j.get<double>());
  if (j.is_string()) {
    const auto& s = j.get_ref<const std::string&>();
    if (s == "NaN") return std::numeric_limits<float>::quiet_NaN();
    if (s == "Infinity") return std::numeric_limits<float>::infinity();
    if (s == "-Infinity") return -std::numeric_limits<float>::infinity();
  }
  throw std::runtime_error("a float value is not a number");
}

int32_t int32FromJson(const json& j) {
  if (!j.is_number_integer()) throw std::runtime_error("an integer value is not an integer");
  const auto v = j.get<int64_t>();
  if (v < INT32_MIN || v > INT32_MAX) throw std::runtime_error("an integer value is out of range");
  return static_cast<int32_t>(v);
}

// Unique name beside `path` for a file that is set aside, so an older one is never replaced.
fs::path asideName(const fs::path& path) {
  fs::path candidate = path;
  candidate += ".corrupt";
  for (int n = 2; fs::exists(candidate) && n < 1000; ++n) {
    candidate = path;
    candidate += ".corrupt-" + std::to_string(n);
  }
  return candidate;
}

struct Registry {
  std::mutex mutex;
  std::vector<std::shared_ptr<UserDefaults>> keepAlive;
  std::atomic<UserDefaults*> current{nullptr};
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

ValueKind kindOf(const Value& value) { return static_cast<ValueKind>(value.index()); }

const char* kindName(ValueKind kind) {
  switch (kind) {
    case ValueKind::Integer:
      return "integer";
    case ValueKind::Boolean:
      return "boolean";
    case ValueKind::Float:
      return "float";
    case ValueKind::String:
      return "string";
    case ValueKind::Date:
      return "date";
    case ValueKind::Number:
      return "number";
  }
  return "?";
}

std::string serializePreferences(const std::map<std::string, Value, std::less<>>& values) {
  json entries = json::object();
  for (const auto& [key, value] : values) {
    json v;
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, bool> || std::is_same_v<T, std::string>)
            v = x;
          else if constexpr (std::is_same_v<T, float>)
            v = floatJson(x);
          else if constexpr (std::is_same_v<T, Date>)
            v = x.timeIntervalSince1970();
          else
            v = x.value;
        },
        value);
    entries[key] = json{{"kind", kindName(kindOf(value))}, {"value", std::move(v)}};
  }
  const json document{{"format", kFormatName}, {"version", kFormatVersion}, {"values", std::move(entries)}};
  return document.dump(2) + "\n";
}

std::map<std::string, Value, std::less<>> parsePreferences(std::string_view text) {
  json document;
  try {
    document = json::parse(text.begin(), text.end());
  } catch (const json::parse_error& e) {
    throw std::runtime_error(std::string("not valid JSON (") + e.what() + ")");
  }
  if (!document.is_object() || document.value("format", "") != kFormatName) {
    throw std::runtime_error("not a preferences document");
  }
  if (!document["version"].is_number_integer() || document["version"].get<int>() > kFormatVersion) {
    throw std::runtime_error("unknown preferences version");
  }
  const json& entries = document["values"];
  if (!entries.is_object()) throw std::runtime_error("no values");
  std::map<std::string, Value, std::less<>> values;
  for (const auto& [key, entry] : entries.items()) {
    if (!entry.is_object() || !entry.contains("kind") || !entry.contains("value") || !entry["kind"].is_string()) {
      throw std::runtime_error("entry \"" + key + "\" is malformed");
    }
    const std::string kind = entry["kind"];
    const json& v = entry["value"];
    if (kind == "integer")
      values[key] = int32FromJson(v);
    else if (kind == "number")
      values[key] = Number{int32FromJson(v)};
    else if (kind == "boolean" && v.is_boolean())
      values[key] = v.get<bool>();
    else if (kind == "float")
      values[key] = floatFromJson(v);
    else if (kind == "string" && v.is_string())
      values[key] = v.get<std::string>();
    else if (kind == "date" && v.is_number())
      values[key] = Date(v.get<double>());
    else
      throw std::runtime_error("entry \"" + key + "\" has a bad kind or value");
  }
  return values;
}

UserDefaults& UserDefaults::standardUserDefaults() {
  Registry& r = registry();
  if (UserDefaults* store = r.current.load(std::memory_order_acquire)) return *store;
  std::lock_guard lock(r.mutex);
  if (UserDefaults* store = r.current.load(std::memory_order_acquire)) return *store;
  auto store = withFile(defaultPath());
  r.keepAlive.push_back(store);
  r.current.store(store.get(), std::memory_order_release);
  return *store;
}

void UserDefaults::setStandardUserDefaults(std::shared_ptr<UserDefaults> store) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.current.store(store.get(), std::memory_order_release);
  if (store) r.keepAlive.push_back(std::move(store));
}

std::shared_ptr<UserDefaults> UserDefaults::inMemory() {
  return std::shared_ptr<UserDefaults>(new UserDefaults(std::nullopt));
}

std::shared_ptr<UserDefaults> UserDefaults::withFile(fs::path path) {
  return std::shared_ptr<UserDefaults>(new UserDefaults(std::move(path)));
}

fs::path UserDefaults::defaultPath() {
  fs::path base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    base = fs::path(home) / ".config";
  } else {
    base = fs::current_path() / ".config";
  }
  return base / "tavimo" / "preferences.json";
}

UserDefaults::UserDefaults(std::optional<fs::path> path) : path_(std::move(path)) {
  if (path_) {
    load();
    writer_ = std::thread([this] { writerLoop(); });
  }
}

UserDefaults::~UserDefaults() {
  if (!writer_.joinable()) return;
  try {
    {
      std::lock_guard lock(stateMutex_);
      stopping_ = true;
    }
    stateChanged_.notify_all();
    writer_.join();
    synchronize();
  } catch (const std::exception& e) {
    Log("Preferences could not be saved at exit: %s", e.what());
  }
}

void UserDefaults::load() {
  std::error_code ec;
  if (!fs::exists(*path_, ec)) return;
  std::ifstream in(*path_, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in && !in.eof()) {
    Log("Preferences file %s could not be read; starting with empty preferences", path_->c_str());
    return;
  }
  try {
    values_ = parsePreferences(text.str());
  } catch (const std::exception& e) {
    const fs::path aside = asideName(*path_);
    fs::rename(*path_, aside, ec);
    Log("Preferences file %s is unreadable (%s); kept as %s, starting with empty preferences", path_->c_str(), e.what(),
        ec ? "(could not rename)" : aside.c_str());
  }
}

std::optional<Value> UserDefaults::objectForKey(std::string_view key) const {
  std::shared_lock lock(valuesMutex_);
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

int32_t UserDefaults::integerForKey(std::string_view key) const {
  std::shared_lock lock(valuesMutex_);
  const auto it = values_.find(key);
  if (it == values_.end()) return 0;
  return std::visit(
      [](const auto& x) -> int32_t {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, int32_t>)
          return x;
        else if constexpr (std::is_same_v<T, bool>)
          return x ? 1 : 0;
        else if constexpr (std::is_same_v<T, float>)
          return saturatingInt(x);
        else if constexpr (std::is_same_v<T, std::string>)
          return integerFromText(x);
        else if constexpr (std::is_same_v<T, Number>)
          return x.value;
        else
          return 0;
      },
      it->second);
}

bool UserDefaults::boolForKey(std::string_view key) const {
  std::shared_lock lock(valuesMutex_);
  const auto it = values_.find(key);
  if (it == values_.end()) return false;
  return std::visit(
      [](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, int32_t>)
          return x != 0;
        else if constexpr (std::is_same_v<T, bool>)
          return x;
        else if constexpr (std::is_same_v<T, float>)
          return x != 0.0f;
        else if constexpr (std::is_same_v<T, std::string>)
          return boolFromText(x);
        else if constexpr (std::is_same_v<T, Number>)
          return x.value != 0;
        else
          return false;
      },
      it->second);
}

float UserDefaults::floatForKey(std::string_view key) const {
  std::shared_lock lock(valuesMutex_);
  const auto it = values_.find(key);
  if (it == values_.end()) return 0.0f;
  return std::visit(
      [](const auto& x) -> float {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, int32_t>)
          return static_cast<float>(x);
        else if constexpr (std::is_same_v<T, bool>)
          return x ? 1.0f : 0.0f;
        else if constexpr (std::is_same_v<T, float>)
          return x;
        else if constexpr (std::is_same_v<T, std::string>)
          return floatFromText(x);
        else if constexpr (std::is_same_v<T, Number>)
          return static_cast<float>(x.value);
        else
          return 0.0f;
      },
      it->second);
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
  std::shared_lock lock(valuesMutex_);
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return std::visit(
      [](const auto& x) -> std::optional<std::string> {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, int32_t>)
          return std::to_string(x);
        else if constexpr (std::is_same_v<T, bool>)
          return std::string(x ? "1" : "0");
        else if constexpr (std::is_same_v<T, float>)
          return floatText(x);
        else if constexpr (std::is_same_v<T, std::string>)
          return x;
        else if constexpr (std::is_same_v<T, Number>)
          return std::to_string(x.value);
        else
          return std::nullopt;
      },
      it->second);
}

void UserDefaults::setInteger(int32_t value, std::string_view key) { store(key, value); }
void UserDefaults::setBool(bool value, std::string_view key) { store(key, value); }
void UserDefaults::setFloat(float value, std::string_view key) { store(key, value); }
void UserDefaults::setObject(Value value, std::string_view key) { store(key, std::move(value)); }
void UserDefaults::setValue(std::string value, std::string_view key) { store(key, std::move(value)); }

void UserDefaults::store(std::string_view key, Value value) {
  {
    std::unique_lock lock(valuesMutex_);
    const auto it = values_.find(key);
    if (it != values_.end()) {
      it->second = std::move(value);
    } else {
      values_.emplace(std::string(key), std::move(value));
    }
  }
  if (!path_) return;
  {
    std::lock_guard lock(stateMutex_);
    dirty_ = true;
    ++generation_;
  }
  stateChanged_.notify_all();
}

std::map<std::string, Value, std::less<>> UserDefaults::dictionaryRepresentation() const {
  std::shared_lock lock(valuesMutex_);
  return values_;
}

bool UserDefaults::synchronize() {
  if (!path_) return true;
  std::lock_guard writeLock(writeMutex_);
  uint64_t generation = 0;
  {
    std::lock_guard lock(stateMutex_);
    if (!dirty_) return true;
    generation = generation_;
  }
  const Map snapshot = dictionaryRepresentation();
  const bool ok = writeFile(snapshot);
  const int error = errno;
  std::lock_guard lock(stateMutex_);
  if (ok && generation == generation_) dirty_ = false;
  if (!ok && !lastWriteFailed_) {
    Log("Preferences could not be saved to %s: %s; will try again", path_->c_str(), std::strerror(error));
  } else if (ok && lastWriteFailed_) {
    Log("Preferences saved to %s again", path_->c_str());
  }
  lastWriteFailed_ = !ok;
  return ok;
}

void UserDefaults::writerLoop() {
  std::unique_lock lock(stateMutex_);
  for (;;) {
    stateChanged_.wait(lock, [this] { return dirty_ || stopping_; });
    if (stopping_) return;
    // Let a burst of changes (a slider being dragged) gather into one write.
    const auto latest = std::chrono::steady_clock::now() + kLatest;
    uint64_t seen = generation_;
    while (!stopping_) {
      const auto wake = std::min(std::chrono::steady_clock::now() + kQuiet, latest);
      stateChanged_.wait_until(lock, wake, [&] { return stopping_ || generation_ != seen; });
      if (generation_ == seen || std::chrono::steady_clock::now() >= latest) break;
      seen = generation_;
    }
    if (stopping_) return;  // the destructor writes what is left
    lock.unlock();
    const bool ok = synchronize();
    lock.lock();
    if (!ok) stateChanged_.wait_for(lock, kRetryAfterFailure, [this] { return stopping_; });
  }
}

bool UserDefaults::writeFile(const Map& snapshot) {
  const std::string text = serializePreferences(snapshot);
  const fs::path& target = *path_;
  std::error_code ec;
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);

  fs::path temp = target;
  temp += ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const char* data = text.data();
  size_t left = text.size();
  int error = 0;
  while (left > 0 && error == 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno != EINTR) error = errno;
      continue;
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  // The rename below may only replace the old file once the new bytes are on the disk.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    errno = error;
    return false;
  }
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

}  // namespace tavimo
