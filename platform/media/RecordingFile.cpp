/*
 * Gives a recording its file on disk, from the choice of folder to the final name. create()
 * reserves a name marked as in progress and locks the file; finish() syncs it, renames it to its
 * plain name and then lets the lock go. A process that dies never gets that far, so its file keeps
 * the mark but loses the lock, which is how keepInterrupted() tells it from one still in use. Both
 * renames add a number rather than replace a file.
 */
#include "platform/media/RecordingFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <system_error>

#include "platform/core/Files.h"
#include "platform/core/Log.h"

namespace tavimo::media {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRecordingSuffix = " (recording).webm";
constexpr std::string_view kInterruptedSuffix = " (interrupted).webm";
constexpr int kMaxNameTries = 1000;

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// The XDG_VIDEOS_DIR line of user-dirs.dirs, with $HOME expanded; empty when absent.
fs::path videosFromUserDirs(const fs::path& home) {
  std::string config = environment("XDG_CONFIG_HOME");
  const fs::path dirs = (config.empty() ? home / ".config" : fs::path(config)) / "user-dirs.dirs";
  const files::ReadResult read = files::readWholeFile(dirs, 1 << 16, true);
  if (read.error != 0 || !read.exists) return {};
  constexpr std::string_view kKey = "XDG_VIDEOS_DIR=\"";
  size_t at = 0;
  while (at < read.bytes.size()) {
    size_t end = read.bytes.find('\n', at);
    if (end == std::string::npos) end = read.bytes.size();
    std::string_view line(read.bytes.data() + at, end - at);
    at = end + 1;
    // The size check rejects a line that ends right after the opening quote, which would otherwise
    // pass for the closing one. With home /home/user, the value "$HOME/Videos" loses its first 5
    // characters and becomes /home/user/Videos.
    if (line.rfind(kKey, 0) != 0 || line.size() < kKey.size() + 1 || line.back() != '"') continue;
    std::string value(line.substr(kKey.size(), line.size() - kKey.size() - 1));
    if (value.rfind("$HOME", 0) == 0) value = home.string() + value.substr(5);
    if (fs::path(value).is_absolute()) return fs::path(value);
  }
  return {};
}

// BASE for the first try, BASE-2, BASE-3, ... after it.
std::string numbered(const std::string& base, int n) {
  std::string name = base;
  if (n > 1) name.append(1, '-').append(std::to_string(n));
  return name;
}

// Renames without ever replacing a file; 0 or the errno of the failure.
int renameNoReplace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Only a file system without the flag (EINVAL) or a kernel without the call (ENOSYS) goes on to
  // the link; other errors, EEXIST among them, return as they are.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the flag: a hard link is just as exclusive.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

// `from` renamed to BASE + ending in its folder, or BASE-2 + ending, ...; the new path, or
// none with *error set.
std::optional<fs::path> renameToFreeName(const fs::path& from, const std::string& base, std::string_view ending,
                                         int* error) {
  const fs::path folder = from.parent_path();
  for (int n = 1; n <= kMaxNameTries; ++n) {
    const fs::path to = folder / (numbered(base, n) + std::string(ending));
    *error = renameNoReplace(from, to);
    if (*error == 0) {
      files::syncFolder(folder);
      return to;
    }
    // Only a taken name is worth another number. When all the tries are used up, *error is still
    // EEXIST.
    if (*error != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

fs::path RecordingFile::defaultFolder() {
  const std::string fromEnvironment = environment("XDG_VIDEOS_DIR");
  // An unset, empty or relative variable is not absolute, so the choice falls to user-dirs.dirs
  // and then to Videos in the home folder.
  if (fs::path(fromEnvironment).is_absolute()) return fs::path(fromEnvironment).lexically_normal() / "Tavimo";
  const std::string homeText = environment("HOME");
  const fs::path home = homeText.empty() ? fs::path("/") : fs::path(homeText);
  const fs::path desktop = videosFromUserDirs(home);
  return (desktop.empty() ? home / "Videos" : desktop) / "Tavimo";
}

// Local time to the second, so two recordings begun in the same second share a base name; create()
// tells them apart by number.
std::string RecordingFile::newBaseName() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[64];
  std::strftime(text, sizeof text, "Tavimo_%Y-%m-%d_%H-%M-%S", &local);
  return text;
}

std::unique_ptr<RecordingFile> RecordingFile::create(const fs::path& folder, const std::string& baseName, int* error) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    *error = ec.value();
    return nullptr;
  }
  for (int n = 1; n <= kMaxNameTries; ++n) {
    // The number becomes part of the base that finish() uses: if "A (recording).webm" exists, the
    // file is "A-2 (recording).webm" and later "A-2.webm".
    const std::string base = numbered(baseName, n);
    const fs::path path = folder / (base + std::string(kRecordingSuffix));
    // O_EXCL makes the check and the creation one step, so two processes cannot both get the same
    // name.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      *error = errno;
      return nullptr;
    }
    // Held until the recording ends, or the process does: a file without it was left.
    ::flock(fd, LOCK_EX | LOCK_NB);
    files::syncFolder(folder);
    return std::unique_ptr<RecordingFile>(new RecordingFile(path, base, fd));
  }
  *error = EEXIST;
  return nullptr;
}

bool RecordingFile::isInProgressName(std::string_view fileName) { return fileName.ends_with(kRecordingSuffix); }

fs::path RecordingFile::finish() {
  // Synced before the rename, so that the plain name normally stands for data already on the disk.
  // A failed sync is logged but does not stop the rename.
  if (::fsync(lock_.get()) != 0) Log("Recording: %s could not be synced to the disk", path_.c_str());
  int error = 0;
  // Renamed while still locked: unlocked first, the file would look interrupted to
  // keepInterrupted() in another process.
  const std::optional<fs::path> final = renameToFreeName(path_, baseName_, ".webm", &error);
  lock_.close();
  if (!final) {
    Log("Recording: %s keeps its name: %s", path_.c_str(), files::errorText(error).c_str());
    return path_;
  }
  return *final;
}

std::vector<fs::path> RecordingFile::keepInterrupted(const fs::path& folder) {
  std::vector<fs::path> kept;
  std::error_code ec;
  // A folder that cannot be opened sets ec and yields no entries, so the result is empty.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    // The <= also skips a name that is nothing but the suffix, which would leave an empty base.
    if (name.size() <= kRecordingSuffix.size() ||
        name.compare(name.size() - kRecordingSuffix.size(), kRecordingSuffix.size(), kRecordingSuffix) != 0) {
      continue;
    }
    // O_NOFOLLOW makes a symbolic link fail to open, and O_NONBLOCK keeps a FIFO of that name from
    // blocking the call.
    FileDescriptor fd(::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    // A flock belongs to the open file, not the process, so this also skips recordings running in
    // this same process. The lock taken here covers the rename below.
    if (fd.get() < 0 || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // still being recorded
    const std::string base = name.substr(0, name.size() - kRecordingSuffix.size());
    int error = 0;
    if (const auto renamed = renameToFreeName(entry.path(), base, kInterruptedSuffix, &error)) {
      Log("Recording: kept %s, whose recording did not end, as %s", entry.path().c_str(), renamed->c_str());
      kept.push_back(*renamed);
    } else {
      Log("Recording: %s could not be renamed: %s", entry.path().c_str(), files::errorText(error).c_str());
    }
  }
  return kept;
}

}  // namespace tavimo::media
