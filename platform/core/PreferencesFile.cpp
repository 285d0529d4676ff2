/*
 * Does the disk work for saving preferences: locking, reading, moving a damaged file away,
 * clearing leftovers and replacing the contents. The static functions do not take the lock
 * themselves, so a saving process must construct a Lock, check held() and keep it alive while it
 * cleans up and replaces the file. Errors come back as values or are ignored where the step is
 * optional.
 */
#include "PreferencesFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "PreferencesFormat.h"

namespace tavimo {
namespace fs = std::filesystem;

PreferencesFile::Lock::Lock(const fs::path& target, std::chrono::milliseconds patience) {
  const fs::path name = (target.has_parent_path() ? target.parent_path() : fs::path()) /
                        files::nameWithSuffix(target.filename().string(), ".lock");
  // Close-on-exec matters for the lock as well: a program started meanwhile would otherwise
  // inherit the descriptor and keep the lock after this process closes its own.
  fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  const auto giveUp = std::chrono::steady_clock::now() + patience;
  // A blocking flock has no timeout, so this polls every 5 ms. The first try precedes any look at
  // the clock, so zero patience still gets one; 12 ms gives tries at about 0, 5, 10 and 15.
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    // Saved before close, which may change errno.
    error_ = errno == EWOULDBLOCK ? EBUSY : errno;
    ::close(fd_);
    fd_ = -1;
    return;
  }
}

PreferencesFile::Lock::~Lock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

fs::path PreferencesFile::resolved(const fs::path& path) {
  int error = 0;
  return files::followLinks(path, &error).value_or(path);
}

files::ReadResult PreferencesFile::read(const fs::path& path) {
  return files::readWholeFile(path, kMaxPreferencesBytes, true);
}

// Tries each name by renaming instead of looking first, since another process could take a free
// name in between. With ".corrupt" and ".corrupt-2" present the file becomes ".corrupt-3". A
// symbolic link passed here would itself be renamed, not the file it leads to.
bool PreferencesFile::setAside(const fs::path& path, fs::path* aside, int* error) {
  for (uint64_t n = 1; n <= 100000; ++n) {
    const fs::path candidate =
        (path.has_parent_path() ? path.parent_path() : fs::path()) /
        files::nameWithSuffix(path.filename().string(),
                              n == 1 ? std::string(".corrupt") : ".corrupt-" + std::to_string(n));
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

void PreferencesFile::removeStaleTemporaries(const fs::path& target) {
  std::error_code ec;
  // An empty path cannot be iterated, so a bare file name needs "." here.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string oldFixedName = target.filename().string() + ".tmp";
  // A file that cannot be removed does not end the loop, because increment sets ec afresh; a
  // folder that cannot be read ends it quietly.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name == oldFixedName || files::isTemporaryNameOf(target, name)) fs::remove(it->path(), ec);
  }
}

files::WriteResult PreferencesFile::replace(const fs::path& target, std::string_view text) {
  return files::replaceFileContents(target, text, mode_t{0600});
}

}  // namespace tavimo
