#include "UserDefaults.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "Files.h"
#include "Log.h"
#include "PreferencesFile.h"

namespace tavimo {
namespace fs = std::filesystem;

namespace {

// Coalescing: a change is written once no further change came for kQuiet, and never later
// than kLatest after the first unwritten change.
constexpr auto kQuiet = std::chrono::milliseconds(150);
constexpr auto kLatest = std::chrono::milliseconds(900);
constexpr auto kRetryAfterFailure = std::chrono::seconds(2);
// A save holds the lock for milliseconds; a process that holds it far longer is stuck
// (stopped in a debugger, say). The writer says so once it has waited this long, and keeps
// trying; the last save, when the store goes away, waits kLastSavePatience and no more.
constexpr auto kLockPatience = std::chrono::seconds(5);
constexpr auto kLastSavePatience = std::chrono::milliseconds(300);
constexpr auto kNoWait = std::chrono::milliseconds(0);
// Keys named in the line that says what was not saved; the rest are counted.
constexpr size_t kKeysNamed = 8;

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
    if (save(kLastSavePatience) != Saved::LockHeld) return;
    std::string keys;
    size_t count = 0;
    {
      std::shared_lock lock(valuesMutex_);
      count = changed_.size();
      size_t named = 0;
      for (auto it = changed_.begin(); it != changed_.end() && named < kKeysNamed; ++it, ++named) {
        keys += (keys.empty() ? "" : ", ") + printableKey(*it);
      }
    }
    if (count > kKeysNamed) keys += " and " + std::to_string(count - kKeysNamed) + " more";
    Log("Preferences could not be saved to %s at exit: another process holds its lock; not saved: %s", path_->c_str(),
        keys.c_str());
  } catch (const std::exception& e) {
    Log("Preferences could not be saved at exit: %s", e.what());
  }
}

void UserDefaults::load() {
  const fs::path target = PreferencesFile::resolved(*path_);
  // Under the lock no other process is half-way through a save, so every temporary file
  // left beside the target is stale, and a corrupt file is not set aside twice. Without it
  // (another process holds it) the file is still whole, as saves rename whole files into
  // place, so it is read all the same; only setting aside waits for a save.
  const PreferencesFile::Lock lock(target, kNoWait);
  if (lock.held()) PreferencesFile::removeStaleTemporaries(target);

  files::ReadResult file = PreferencesFile::read(*path_);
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
    if (!lock.held()) {
      // The process holding the lock may be replacing the file at this moment; the next
      // save looks again under the lock, and sets the file aside if it is still unreadable.
      Log("Preferences file %s is unreadable (%s); another process holds its lock, so it is kept until the next "
          "save, starting with empty preferences",
          path_->c_str(), e.what());
      return;
    }
    fs::path aside;
    int error = 0;
    if (PreferencesFile::setAside(*path_, &aside, &error)) {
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

// The one shape of the typed reads: absent keys read `absent`, others convert.
template <typename Result, typename Convert>
Result UserDefaults::valueForKey(std::string_view key, Result absent, Convert convert) const {
  std::shared_lock lock(valuesMutex_);
  const auto it = values_.find(key);
  return it == values_.end() ? absent : convert(it->second);
}

int32_t UserDefaults::integerForKey(std::string_view key) const { return valueForKey(key, int32_t{0}, integerValue); }
bool UserDefaults::boolForKey(std::string_view key) const { return valueForKey(key, false, boolValue); }
float UserDefaults::floatForKey(std::string_view key) const { return valueForKey(key, 0.0f, floatValue); }
std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
  return valueForKey(key, std::optional<std::string>(), stringValue);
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
  return save(kNoWait) == Saved::Yes;
}

UserDefaults::Saved UserDefaults::save(std::chrono::milliseconds lockPatience) {
  if (!persistent_) return Saved::Failed;
  try {
    std::lock_guard writeLock(writeMutex_);
    uint64_t generation = 0;
    {
      std::lock_guard lock(stateMutex_);
      if (!dirty_) return Saved::Yes;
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
    bool lockHeld = false;
    std::optional<Map> merged;
    try {
      merged = writeFile(snapshot, saving, lockPatience, &error, &lockHeld);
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
    if (lockHeld) return Saved::LockHeld;
    lockHeldSince_.reset();
    if (merged && generation == generation_) dirty_ = false;
    if (!merged && !lastWriteFailed_) {
      Log("Preferences could not be saved to %s: %s; will try again", path_->c_str(), error.c_str());
    } else if (merged && lastWriteFailed_) {
      Log("Preferences saved to %s again", path_->c_str());
    }
    lastWriteFailed_ = !merged;
    return merged ? Saved::Yes : Saved::Failed;
  } catch (const std::exception& e) {
    // Only memory can run out here; the changes stay pending.
    std::lock_guard lock(stateMutex_);
    if (!lastWriteFailed_) Log("Preferences could not be saved to %s: %s; will try again", path_->c_str(), e.what());
    lastWriteFailed_ = true;
    return Saved::Failed;
  }
}

void UserDefaults::writerLoop() {
  std::unique_lock lock(stateMutex_);
  for (;;) {
    stateChanged_.wait(lock, [this] { return dirty_ || stopping_; });
    if (stopping_) return;
    // Let a burst of changes (a slider being dragged) gather into one write. While another
    // process holds the lock, this is also the pause between tries.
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
    const Saved saved = save(kNoWait);
    lock.lock();
    if (saved == Saved::LockHeld) {
      const auto now = std::chrono::steady_clock::now();
      if (!lockHeldSince_) lockHeldSince_ = now;
      if (now - *lockHeldSince_ >= kLockPatience && !lastWriteFailed_) {
        Log("Preferences could not be saved to %s: another process has held its lock for too long; will try again",
            path_->c_str());
        lastWriteFailed_ = true;
      }
    } else if (saved == Saved::Failed) {
      stateChanged_.wait_for(lock, kRetryAfterFailure, [this] { return stopping_; });
    }
  }
}

std::optional<UserDefaults::Map> UserDefaults::writeFile(const Map& snapshot, const KeySet& changed,
                                                         std::chrono::milliseconds lockPatience, std::string* error,
                                                         bool* lockHeld) {
  const fs::path target = PreferencesFile::resolved(*path_);
  std::error_code ec;
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);

  const PreferencesFile::Lock lock(target, lockPatience);
  if (!lock.held()) {
    *lockHeld = lock.error() == EBUSY;
    *error = *lockHeld ? "another process holds its lock"
                       : "its lock cannot be taken (" + files::errorText(lock.error()) + ")";
    return std::nullopt;
  }
  // What other processes saved since this one last looked is the base; only this process's
  // own changes go on top of it.
  Map merged;
  files::ReadResult current = PreferencesFile::read(target);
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
      if (!PreferencesFile::setAside(target, &aside, &asideError)) {
        *error = std::string("the file is unreadable (") + e.what() + ") and could not be set aside (" +
                 files::errorText(asideError) + ")";
        return std::nullopt;
      }
      Log("Preferences file %s is unreadable (%s); kept as %s, saving this run's preferences", target.c_str(), e.what(),
          aside.c_str());
      merged = snapshot;
    }
  }

  // What is written must read back, or the next start would set it aside.
  const std::optional<std::string> text = serializePreferencesWithinLimit(merged);
  if (!text) {
    *error = "they would make a file larger than " + std::to_string(kMaxPreferencesBytes >> 20) +
             " MiB, which could not be read back, so the file is left as it is";
    return std::nullopt;
  }
  const files::WriteResult written = PreferencesFile::replace(target, *text);
  if (!written.ok) {
    *error = written.error;
    return std::nullopt;
  }
  return merged;
}

}  // namespace tavimo
