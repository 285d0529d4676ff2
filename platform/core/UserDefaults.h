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
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "PreferenceValue.h"
#include "PreferencesFormat.h"

namespace tavimo {

// The process-wide typed key/value store. Every write is visible at once to every thread;
// reads may come from any thread while another writes. A store with a file writes it on its
// own schedule (coalesced, at most about a second after a change, and when it is destroyed).
//
// Saving is safe against crashes, full disks and other processes using the same file: under
// an advisory lock on a file beside it, the store re-reads the file, applies only the keys
// this process changed, and renames a synced, uniquely named temporary file over the old
// one. The file is never torn, a failed save leaves it as it was, and two processes that
// change different keys both keep their changes. Keys and strings may hold any bytes.
//
// The lock is never waited for by a caller: a store opened while another process holds it
// reads the file without it, and a save that finds it held is left to the store's own
// thread, which tries again. Destruction waits for it once, briefly, and then says in one
// log line which changes were not saved.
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
  // A store persisted in `path`. A file that is not a preferences document (or is larger or
  // nested deeper than one can be) is renamed aside with a ".corrupt" suffix, reported in one
  // log line, and the store starts empty. A file that exists but cannot be read is left as
  // it is: the store then keeps its values in memory for the run and never writes.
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

  // Writes pending changes now; false when they could not be written (they stay pending
  // and are tried again) or when the store keeps its values in memory only. Always true for
  // a store without a file. Never throws, and never waits for another process's lock: a
  // save that finds it held returns false, and the store's thread saves once it is free.
  bool synchronize();

  const std::optional<std::filesystem::path>& path() const { return path_; }

 private:
  using Map = std::map<std::string, Value, std::less<>>;
  using KeySet = std::set<std::string, std::less<>>;
  explicit UserDefaults(std::optional<std::filesystem::path> path);

  enum class Saved { Yes, LockHeld, Failed };

  template <typename Result, typename Convert>
  Result valueForKey(std::string_view key, Result absent, Convert convert) const;
  void store(std::string_view key, Value value);
  void load();
  void writerLoop();
  // Writes pending changes, waiting at most `lockPatience` for the lock. A failure is
  // logged once (until a save succeeds again); a held lock is left to the caller.
  Saved save(std::chrono::milliseconds lockPatience);
  // Merges `changed` (with their values from `snapshot`) into the file under the lock;
  // the merged values, or none with `error` set (and `lockHeld` when that was the reason).
  std::optional<Map> writeFile(const Map& snapshot, const KeySet& changed, std::chrono::milliseconds lockPatience,
                               std::string* error, bool* lockHeld);

  std::optional<std::filesystem::path> path_;
  bool persistent_ = false;  // false when the file exists but could not be read

  mutable std::shared_mutex valuesMutex_;
  Map values_;
  KeySet changed_;  // keys set since the last save, with valuesMutex_

  // Persistence: the writer thread wakes on a change, lets more changes gather, then writes.
  std::mutex writeMutex_;  // serialises this process's writers of the file
  std::mutex stateMutex_;
  std::condition_variable stateChanged_;
  bool dirty_ = false;
  bool stopping_ = false;
  uint64_t generation_ = 0;  // bumped by every change, to tell whether a write caught up
  bool lastWriteFailed_ = false;
  // Since when the writer has found the lock held, while it still does.
  std::optional<std::chrono::steady_clock::time_point> lockHeldSince_;
  std::thread writer_;
};

}  // namespace tavimo
