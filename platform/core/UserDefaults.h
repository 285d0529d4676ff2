#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "Clock.h"

namespace tavimo {

// An integer held as an object (as the colour list stores packed colours); it reads back
// through integerForKey like an integer but keeps its own kind in the file.
struct Number {
  int32_t value = 0;
  friend bool operator==(const Number&, const Number&) = default;
};

// One stored value; the alternative is the value's kind.
using Value = std::variant<int32_t, bool, float, std::string, Date, Number>;

enum class ValueKind { Integer, Boolean, Float, String, Date, Number };
ValueKind kindOf(const Value& value);
const char* kindName(ValueKind kind);

// The process-wide typed key/value store. Every write is visible at once to every thread;
// reads may come from any thread while another writes. A store with a file writes it on its
// own schedule (coalesced, at most about a second after a change, and when it is destroyed)
// through a synced temporary file renamed over the old one, so the file is never torn.
class UserDefaults {
 public:
  // The one store of the application. Unless one was installed, the file store at
  // defaultPath() is opened on first use.
  static UserDefaults& standardUserDefaults();
  // Makes `store` the standard store. Earlier stores stay alive (callers may still hold
  // references) until the process ends. Install before other threads use the store.
  static void setStandardUserDefaults(std::shared_ptr<UserDefaults> store);

  // A store that lives in memory only.
  static std::shared_ptr<UserDefaults> inMemory();
  // A store persisted in `path`. A file that cannot be read as preferences is renamed aside
  // with a ".corrupt" suffix, reported in one log line, and the store starts empty.
  static std::shared_ptr<UserDefaults> withFile(std::filesystem::path path);
  // $XDG_CONFIG_HOME/tavimo/preferences.json, or ~/.config/tavimo/preferences.json.
  static std::filesystem::path defaultPath();

  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  // The stored value, or none when the key is absent.
  std::optional<Value> objectForKey(std::string_view key) const;
  // Typed reads: absent keys read 0, false, 0.0 and none; values of another kind convert.
  int32_t integerForKey(std::string_view key) const;
  bool boolForKey(std::string_view key) const;
  float floatForKey(std::string_view key) const;
  std::optional<std::string> stringForKey(std::string_view key) const;

  void setInteger(int32_t value, std::string_view key);
  void setBool(bool value, std::string_view key);
  void setFloat(float value, std::string_view key);
  void setObject(Value value, std::string_view key);
  void setValue(std::string value, std::string_view key);

  // Every key and value, for tools and tests.
  std::map<std::string, Value, std::less<>> dictionaryRepresentation() const;

  // Writes pending changes now; false when the file could not be written (the changes stay
  // pending and are tried again). Always true for a store without a file.
  bool synchronize();

  const std::optional<std::filesystem::path>& path() const { return path_; }

 private:
  using Map = std::map<std::string, Value, std::less<>>;
  explicit UserDefaults(std::optional<std::filesystem::path> path);

  void store(std::string_view key, Value value);
  void load();
  void writerLoop();
  bool writeFile(const Map& snapshot);

  std::optional<std::filesystem::path> path_;

  mutable std::shared_mutex valuesMutex_;
  Map values_;

  // Persistence: the writer thread wakes on a change, lets more changes gather, then writes.
  std::mutex writeMutex_;  // serialises writers of the file
  std::mutex stateMutex_;
  std::condition_variable stateChanged_;
  bool dirty_ = false;
  bool stopping_ = false;
  uint64_t generation_ = 0;  // bumped by every change, to tell whether a write caught up
  bool lastWriteFailed_ = false;
  std::thread writer_;
};

// Text for a file: serialise and parse the stored values with their kinds.
std::string serializePreferences(const std::map<std::string, Value, std::less<>>& values);
// Throws std::runtime_error with a reason when `text` is not a preferences document.
std::map<std::string, Value, std::less<>> parsePreferences(std::string_view text);

}  // namespace tavimo
