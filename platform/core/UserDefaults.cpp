#include "UserDefaults.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "Files.h"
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
constexpr auto kLockPatience = std::chrono::seconds(5);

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

// Bounds on what loading may cost. The real file is a few kilobytes and three levels deep
// (document, values, entry); these leave room for growth and hand edits, and refuse a file
// of nested brackets that would take gigabytes to parse.
constexpr size_t kMaxFileBytes = 4 << 20;
constexpr int kMaxNesting = 8;

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing past U+10FFFF.
bool isValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (s.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if (t < (k == 1 ? low : 0x80) || t > (k == 1 ? high : 0xBF)) return false;
    }
    i += length;
  }
  return true;
}

// JSON holds only Unicode text, but a camera's identifier (or any key or string) may be any
// bytes. Those are written as NUL, "hex:" and their bytes in hexadecimal; so is a string
// that itself starts with NUL, so that reading back is never ambiguous.
constexpr std::string_view kBytesPrefix{"\0hex:", 5};

std::string encodeString(const std::string& s) {
  if (isValidUtf8(s) && (s.empty() || s.front() != '\0')) return s;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(kBytesPrefix);
  out.reserve(kBytesPrefix.size() + 2 * s.size());
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decodeString(const std::string& s) {
  if (s.empty() || s.front() != '\0') return s;
  if (s.compare(0, kBytesPrefix.size(), kBytesPrefix) != 0 || (s.size() - kBytesPrefix.size()) % 2 != 0) {
    throw std::runtime_error("a string starts with NUL but is not written as bytes");
  }
  std::string out;
  out.reserve((s.size() - kBytesPrefix.size()) / 2);
  for (size_t i = kBytesPrefix.size(); i < s.size(); i += 2) {
    const int hi = hexDigit(s[i]);
    const int lo = hexDigit(s[i + 1]);
    if (hi < 0 || lo < 0)
      throw std::runtime_error("a string written as bytes holds a character that is not hexadecimal");
    out.push_back(static_cast<char>(hi << 4 | lo));
  }
  return out;
}

// Non-finite values have no JSON number; they are written as these strings.
json nonFiniteJson(double v) {
  if (std::isnan(v)) return "NaN";
  return v > 0 ? "Infinity" : "-Infinity";
}

std::optional<double> nonFiniteFromJson(const json& j) {
  if (!j.is_string()) return std::nullopt;
  const auto& s = j.get_ref<const std::string&>();
  if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (s == "Infinity") return std::numeric_limits<double>::infinity();
  if (s == "-Infinity") return -std::numeric_limits<double>::infinity();
  return std::nullopt;
}

json floatJson(float v) {
  if (!std::isfinite(v)) return nonFiniteJson(v);
  return static_cast<double>(v);  // a float widened to double prints and reads back exactly
}

float floatFromJson(const json& j) {
  if (j.is_number()) {
    const double v = j.get<double>();
    // A float that large would read as infinity, which the file would have spelt out.
    if (!(std::fabs(v) <= static_cast<double>(std::numeric_limits<float>::max()))) {
      throw std::runtime_error("a float value is out of range");
    }
    return static_cast<float>(v);
  }
  if (const auto v = nonFiniteFromJson(j)) return static_cast<float>(*v);
  throw std::runtime_error("a float value is not a number");
}

double dateFromJson(const json& j) {
  if (j.is_number()) return j.get<double>();
  if (const auto v = nonFiniteFromJson(j)) return *v;
  throw std::runtime_error("a date value is not a number");
}

// Integers, including unsigned ones that a plain conversion would wrap to negative values.
int64_t boundedInteger(const json& j, int64_t low, int64_t high, const char* what) {
  if (!j.is_number_integer()) throw std::runtime_error(std::string(what) + " is not an integer");
  if (j.is_number_unsigned()) {
    const auto u = j.get<uint64_t>();
    if (u > static_cast<uint64_t>(high)) throw std::runtime_error(std::string(what) + " is out of range");
    return static_cast<int64_t>(u);
  }
  const auto v = j.get<int64_t>();
  if (v < low || v > high) throw std::runtime_error(std::string(what) + " is out of range");
  return v;
}

int32_t int32FromJson(const json& j) {
  return static_cast<int32_t>(boundedInteger(j, INT32_MIN, INT32_MAX, "an integer value"));
}

// The parser builds a tree as deep as the brackets go; a depth past anything the format
// uses is refused before it starts.
void checkNesting(std::string_view text) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxNesting) throw std::runtime_error("nested deeper than preferences ever are");
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
}

// A name beside `path` that no file has yet, for a file that is set aside, so an older one
// is never replaced. The rename itself refuses to replace one that appeared meanwhile.
bool setAside(const fs::path& path, fs::path* aside, int* error) {
  for (uint64_t n = 1; n <= 100000; ++n) {
    fs::path candidate = path;
    candidate += n == 1 ? std::string(".corrupt") : ".corrupt-" + std::to_string(n);
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) {
      *aside = candidate;
      return true;
    }
    if (errno == EEXIST) continue;
    if (errno != EINVAL) {
      *error = errno;
      return false;
    }
    // A file system without the no-replace rename: a hard link is just as exclusive.
    if (::link(path.c_str(), candidate.c_str()) == 0) {
      ::unlink(path.c_str());
      *aside = candidate;
      return true;
    }
    if (errno != EEXIST) {
      *error = errno;
      return false;
    }
  }
  *error = EEXIST;
  return false;
}

// The advisory lock that every process saving the file holds, on a file of its own beside
// it (the preferences file itself is replaced by every save, so it cannot carry the lock).
// Held from construction to destruction; not held when the lock file cannot be opened.
class FileLock {
 public:
  explicit FileLock(const fs::path& target) {
    fs::path name = target;
    name += ".lock";
    fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    // A save holds the lock for milliseconds; a process that holds it far longer is stuck
    // (stopped in a debugger, say), and must not stall this one for good.
    const auto giveUp = std::chrono::steady_clock::now() + kLockPatience;
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      if (errno == EINTR) continue;
      error_ = errno == EWOULDBLOCK ? EBUSY : errno;
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool held() const { return fd_ >= 0; }
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

// Temporary files are only ever created under the lock, so with the lock held any that are
// left were left by a process that died while saving.
void removeStaleTemporaries(const fs::path& target) {
  std::error_code ec;
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string oldFixedName = target.filename().string() + ".tmp";
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name == oldFixedName || files::isTemporaryNameOf(target, name)) fs::remove(it->path(), ec);
  }
}

fs::path resolved(const fs::path& path) {
  int error = 0;
  return files::followLinks(path, &error).value_or(path);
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
          if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, bool>)
            v = x;
          else if constexpr (std::is_same_v<T, std::string>)
            v = encodeString(x);
          else if constexpr (std::is_same_v<T, float>)
            v = floatJson(x);
          else if constexpr (std::is_same_v<T, Date>)
            v = std::isfinite(x.timeIntervalSince1970()) ? json(x.timeIntervalSince1970())
                                                         : nonFiniteJson(x.timeIntervalSince1970());
          else
            v = x.value;
        },
        value);
    entries[encodeString(key)] = json{{"kind", kindName(kindOf(value))}, {"value", std::move(v)}};
  }
  const json document{{"format", kFormatName}, {"version", kFormatVersion}, {"values", std::move(entries)}};
  return document.dump(2) + "\n";
}

std::map<std::string, Value, std::less<>> parsePreferences(std::string_view text) {
  if (text.size() > kMaxFileBytes) throw std::runtime_error("larger than preferences ever are");
  checkNesting(text);
  json document;
  try {
    document = json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {
    throw std::runtime_error(std::string("not valid JSON (") + e.what() + ")");
  }
  try {
    const auto format = document.is_object() ? document.find("format") : document.end();
    if (format == document.end() || !format->is_string() || format->get_ref<const std::string&>() != kFormatName) {
      throw std::runtime_error("not a preferences document");
    }
    const auto version = document.find("version");
    if (version == document.end() || !version->is_number_integer() ||
        boundedInteger(*version, 1, kFormatVersion, "the version") < 1) {
      throw std::runtime_error("unknown preferences version");
    }
    const auto entries = document.find("values");
    if (entries == document.end() || !entries->is_object()) throw std::runtime_error("no values");
    std::map<std::string, Value, std::less<>> values;
    for (const auto& item : entries->items()) {
      const std::string& name = item.key();
      const json& entry = item.value();
      std::string key = decodeString(name);
      // Shown in reasons as written in the file, which is always printable.
      const auto bad = [&](const char* what) { return std::runtime_error("entry \"" + name + "\" " + what); };
      if (!entry.is_object()) throw bad("is malformed");
      const auto kind = entry.find("kind");
      const auto v = entry.find("value");
      if (kind == entry.end() || v == entry.end() || !kind->is_string()) throw bad("is malformed");
      const std::string& k = kind->get_ref<const std::string&>();
      Value value;
      if (k == "integer")
        value = int32FromJson(*v);
      else if (k == "number")
        value = Number{int32FromJson(*v)};
      else if (k == "boolean" && v->is_boolean())
        value = v->get<bool>();
      else if (k == "float")
        value = floatFromJson(*v);
      else if (k == "string" && v->is_string())
        value = decodeString(v->get_ref<const std::string&>());
      else if (k == "date")
        value = Date(dateFromJson(*v));
      else
        throw bad("has a bad kind or value");
      // Two names that stand for the same key (plain and written as bytes) are a file that
      // was edited by hand, and which one to believe cannot be told.
      if (!values.emplace(std::move(key), std::move(value)).second) throw bad("names a key twice");
    }
    return values;
  } catch (const json::exception& e) {
    throw std::runtime_error(std::string("malformed (") + e.what() + ")");
  }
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
    persistent_ = true;
    load();
    if (persistent_) writer_ = std::thread([this] { writerLoop(); });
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
  const fs::path target = resolved(*path_);
  // Under the lock no other process is half-way through a save, so every temporary file
  // left beside the target is stale, and a corrupt file is not set aside twice.
  const FileLock lock(target);
  if (lock.held()) removeStaleTemporaries(target);

  files::ReadResult file = files::readWholeFile(*path_, kMaxFileBytes, true);
  if (!file.exists) return;
  // A FIFO or a device in the file's place is the user's doing, and not ours to replace.
  if (file.error == 0 && !file.regular) file.error = EINVAL;
  if (file.error != 0 && file.error != EFBIG) {
    // Starting empty would replace every setting with the first save: keep the file, and
    // keep this run's changes in memory.
    persistent_ = false;
    Log("Preferences file %s could not be read (%s); it is left as it is, and this run's settings are kept in "
        "memory only",
        path_->c_str(), file.error == EINVAL ? "not a regular file" : files::errorText(file.error).c_str());
    return;
  }
  try {
    if (file.error == EFBIG) throw std::runtime_error("larger than preferences ever are");
    values_ = parsePreferences(file.bytes);
  } catch (const std::exception& e) {
    fs::path aside;
    int error = 0;
    if (setAside(*path_, &aside, &error)) {
      Log("Preferences file %s is unreadable (%s); kept as %s, starting with empty preferences", path_->c_str(),
          e.what(), aside.c_str());
    } else {
      persistent_ = false;
      Log("Preferences file %s is unreadable (%s) and could not be set aside (%s); it is left as it is, and this "
          "run's settings are kept in memory only",
          path_->c_str(), e.what(), files::errorText(error).c_str());
    }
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
    if (persistent_ && changed_.find(key) == changed_.end()) changed_.emplace(key);
  }
  if (!persistent_) return;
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
  if (!persistent_) return false;
  try {
    std::lock_guard writeLock(writeMutex_);
    uint64_t generation = 0;
    {
      std::lock_guard lock(stateMutex_);
      if (!dirty_) return true;
      generation = generation_;
    }
    Map snapshot;
    KeySet saving;
    {
      // One lock for both, so that every key in `saving` has its value in `snapshot`.
      std::unique_lock lock(valuesMutex_);
      snapshot = values_;
      saving.swap(changed_);
    }
    std::string error;
    std::optional<Map> merged;
    try {
      merged = writeFile(snapshot, saving, &error);
    } catch (const std::exception& e) {
      error = e.what();
    }
    {
      std::unique_lock lock(valuesMutex_);
      if (!merged) {
        // Still to be saved; a key set again meanwhile is saved with its newer value.
        changed_.merge(saving);
      } else {
        // Other processes' saves become visible here too, except for keys set since the
        // snapshot, whose newer value is this process's own.
        for (auto& [key, value] : *merged) {
          if (changed_.find(key) == changed_.end()) values_.insert_or_assign(key, std::move(value));
        }
      }
    }
    std::lock_guard lock(stateMutex_);
    if (merged && generation == generation_) dirty_ = false;
    if (!merged && !lastWriteFailed_) {
      Log("Preferences could not be saved to %s: %s; will try again", path_->c_str(), error.c_str());
    } else if (merged && lastWriteFailed_) {
      Log("Preferences saved to %s again", path_->c_str());
    }
    lastWriteFailed_ = !merged;
    return merged.has_value();
  } catch (const std::exception& e) {
    // Only memory can run out here; the changes stay pending.
    std::lock_guard lock(stateMutex_);
    if (!lastWriteFailed_) Log("Preferences could not be saved to %s: %s; will try again", path_->c_str(), e.what());
    lastWriteFailed_ = true;
    return false;
  }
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

std::optional<UserDefaults::Map> UserDefaults::writeFile(const Map& snapshot, const KeySet& changed,
                                                         std::string* error) {
  const fs::path target = resolved(*path_);
  std::error_code ec;
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);

  const FileLock lock(target);
  if (!lock.held()) {
    *error = lock.error() == EBUSY ? "another process has held its lock for too long"
                                   : "its lock cannot be taken (" + files::errorText(lock.error()) + ")";
    return std::nullopt;
  }
  // What other processes saved since this one last looked is the base; only this process's
  // own changes go on top of it.
  Map merged;
  files::ReadResult current = files::readWholeFile(target, kMaxFileBytes, true);
  if (current.exists && current.error == 0 && !current.regular) {
    *error = "it is not a regular file, so it is not replaced";
    return std::nullopt;
  }
  if (current.error != 0 && current.error != EFBIG) {
    *error = "the file could not be read (" + files::errorText(current.error) + "), so it is not replaced";
    return std::nullopt;
  }
  if (!current.exists) {
    merged = snapshot;
  } else {
    try {
      if (current.error == EFBIG) throw std::runtime_error("larger than preferences ever are");
      merged = parsePreferences(current.bytes);
      for (const std::string& key : changed) {
        const auto it = snapshot.find(key);
        if (it != snapshot.end()) merged.insert_or_assign(key, it->second);
      }
    } catch (const std::runtime_error& e) {
      // Spoilt since it was loaded (by hand, say): kept aside, and this process's values,
      // which include everything it read at the start, are written in its place.
      fs::path aside;
      int asideError = 0;
      if (!setAside(target, &aside, &asideError)) {
        *error = std::string("the file is unreadable (") + e.what() + ") and could not be set aside (" +
                 files::errorText(asideError) + ")";
        return std::nullopt;
      }
      Log("Preferences file %s is unreadable (%s); kept as %s, saving this run's preferences", target.c_str(), e.what(),
          aside.c_str());
      merged = snapshot;
    }
  }

  const std::string text = serializePreferences(merged);
  fs::path temporary;
  const int fd = files::createUniqueTemporary(target, &temporary, 0600);
  if (fd < 0) {
    *error = files::errorText(errno);
    return std::nullopt;
  }
  int failure = files::writeAll(fd, text.data(), text.size());
  // The rename below may only replace the old file once the new bytes are on the disk.
  if (failure == 0 && ::fsync(fd) != 0) failure = errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(temporary.c_str());
    *error = files::errorText(failure);
    return std::nullopt;
  }
  files::syncFolder(target.has_parent_path() ? target.parent_path() : fs::path("."));
  return merged;
}

}  // namespace tavimo
