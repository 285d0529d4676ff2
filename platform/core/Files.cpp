#include "Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/core/FileDescriptor.h"

namespace tavimo::files {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTemporaryInfix = ".tmp-";
constexpr size_t kTemporarySuffixLength = 6;  // mkostemp's XXXXXX
constexpr int kMaxLinks = 40;                 // as the kernel's own limit
// The longest name a file may have on the file systems in use (NAME_MAX).
constexpr size_t kMaxNameBytes = 255;
// A long name stands for itself in a longer one by its first bytes, "~" and this many
// hexadecimal digits of a hash of the whole name.
constexpr size_t kHashHexDigits = 8;

// The hidden temporaries of new files: the final name is not known until the rename.
constexpr std::string_view kNewFilePrefix = ".tavimo-";
constexpr std::string_view kNewFileSuffix = ".part";
// A cleaning save holds the folder's lock only while it removes leftovers; a save waits
// this long at most for it.
constexpr auto kFolderLockPatience = std::chrono::milliseconds(200);

fs::path folderOf(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

// umask() can only be read by setting it, which would race with other threads creating
// files; the kernel also reports it in the process's status.
mode_t currentUmask() {
  const ReadResult status = readWholeFile("/proc/self/status", 1 << 20);
  const size_t at = status.bytes.find("\nUmask:");
  if (at == std::string::npos) return 022;
  return static_cast<mode_t>(std::strtoul(status.bytes.c_str() + at + 7, nullptr, 8)) & 0777;
}

WriteResult failure(int error) { return WriteResult{false, errorText(error), error, {}}; }

WriteResult success(fs::path written) { return WriteResult{true, {}, 0, std::move(written)}; }

bool isNameCharacter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// What a temporary's name starts with for `name`, before its random characters.
std::string temporaryPrefix(const std::string& name) {
  std::string full = nameWithSuffix(name, std::string(kTemporaryInfix) + std::string(kTemporarySuffixLength, 'X'));
  full.resize(full.size() - kTemporarySuffixLength);
  return full;
}

// Creates a new file from `pattern`, whose six X's before the last `suffixLength` bytes are
// replaced, and gives it `mode` whatever the umask; -1 with errno set.
int createFromPattern(std::string& pattern, size_t suffixLength, mode_t mode) {
  const int fd = ::mkostemps(pattern.data(), static_cast<int>(suffixLength), O_CLOEXEC);
  if (fd < 0) return -1;
  if (::fchmod(fd, mode) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(pattern.c_str());
    errno = error;
    return -1;
  }
  return fd;
}

// Gives the new file the owner, group and permission bits of the file it replaces, where
// this process may: root may give any owner, others only a group they belong to. A change
// of owner clears the set-user and set-group bits, so the mode comes last.
void takeOwnership(int fd, const struct stat& old) {
  if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  }
  (void)::fchmod(fd, old.st_mode & 07777);
}

// Writes all bytes to `fd`, syncs and closes it: 0 or the first errno. A failed close can be
// the first report of a failed write.
int writeSyncedAndClose(FileDescriptor& fd, std::string_view bytes) {
  int error = writeAll(fd.get(), bytes.data(), bytes.size());
  if (error == 0 && ::fsync(fd.get()) != 0) error = errno;
  if (const int closed = fd.close(); error == 0) error = closed;
  return error;
}

// Gives `from` the name `to` unless a file has that name: 0, EEXIST, or the errno of another
// failure (`from` is then still there).
int renameNoReplace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int error = errno;
  if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) return error;
  // A file system without the no-replace rename (NFS, some FUSE ones): a hard link fails
  // just as atomically when the name is taken.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

// Takes `how` on the folder's lock without waiting longer than kFolderLockPatience; whether
// it was had. The lock goes with the descriptor.
bool lockFolder(int dirfd, int how, bool wait) {
  const auto giveUp = std::chrono::steady_clock::now() + kFolderLockPatience;
  for (;;) {
    if (::flock(dirfd, how | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK || !wait || std::chrono::steady_clock::now() >= giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Every save into a folder holds a shared lock on it while its temporary exists; a save
// that can have the lock alone knows that every temporary there was left by a save that
// died, and removes them. The lock is advisory and only ours: a file system that cannot
// lock a folder just keeps its leftovers.
void removeLeftoversAndLock(int dirfd) {
  if (lockFolder(dirfd, LOCK_EX, false)) {
    if (DIR* listing = ::fdopendir(::dup(dirfd))) {
      std::vector<std::string> leftovers;
      while (const dirent* entry = ::readdir(listing)) {
        if (isNewFileTemporaryName(entry->d_name)) leftovers.emplace_back(entry->d_name);
      }
      ::closedir(listing);
      for (const std::string& name : leftovers) ::unlinkat(dirfd, name.c_str(), 0);
    }
  }
  // Turning the lock into a shared one never waits; taking it while another save cleans
  // waits a moment at most.
  lockFolder(dirfd, LOCK_SH, true);
}

// Devices and FIFOs cannot be replaced by a file; they are written as they are. A FIFO that
// nobody reads would block for ever, so that is a failure instead.
WriteResult writeDirectly(const fs::path& target, std::string_view bytes) {
  FileDescriptor fd(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    if (errno == ENXIO) return WriteResult{false, "no program is reading from the FIFO", ENXIO, {}};
    return failure(errno);
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return failure(errno);
  if (const int error = writeAll(fd.get(), bytes.data(), bytes.size())) return failure(error);
  if (const int error = fd.close()) return failure(error);
  return WriteResult{true, {}, 0, {}};
}

}  // namespace

std::string nameWithSuffix(const std::string& name, std::string_view suffix) {
  if (name.size() + suffix.size() <= kMaxNameBytes) return name + std::string(suffix);
  uint32_t hash = 2166136261u;  // FNV-1a, so that long names differing late get their own
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  char hex[kHashHexDigits + 1];
  std::snprintf(hex, sizeof hex, "%08x", hash);
  const size_t kept = kMaxNameBytes - suffix.size() - 1 - kHashHexDigits;
  return name.substr(0, std::min(kept, name.size())) + "~" + hex + std::string(suffix);
}

std::string errorText(int error) {
  char buffer[256];
  // The GNU strerror_r returns its text, which need not be in `buffer`.
  const char* text = ::strerror_r(error, buffer, sizeof buffer);
  return text != nullptr ? std::string(text) : "error " + std::to_string(error);
}

int writeAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;  // a write that takes nothing would loop for ever
    p += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

ReadResult readWholeFile(const fs::path& path, size_t maxBytes, bool onlyRegular) {
  ReadResult result;
  // Without O_NONBLOCK, opening a FIFO waits for a writer, possibly for ever.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    // A path through something that is not a folder names nothing, like a missing one.
    result.exists = errno != ENOENT && errno != ENOTDIR;
    result.error = result.exists ? errno : 0;
    return result;
  }
  result.exists = true;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    result.error = errno;
    return result;
  }
  if (S_ISDIR(info.st_mode)) {
    result.error = EISDIR;
    return result;
  }
  result.regular = S_ISREG(info.st_mode);
  if (onlyRegular && !result.regular) return result;
  // Reads wait for data as usual; only the open had to be kept from waiting.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    result.error = errno;
    return result;
  }
  if (S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) > maxBytes) {
    result.error = EFBIG;
    return result;
  }
  std::vector<char> chunk(64 * 1024);
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      result.error = errno;
      result.bytes.clear();
      return result;
    }
    if (n == 0) break;
    // Files that are not regular (a pipe) have no size to check beforehand.
    if (result.bytes.size() + static_cast<size_t>(n) > maxBytes) {
      result.error = EFBIG;
      result.bytes.clear();
      return result;
    }
    result.bytes.append(chunk.data(), static_cast<size_t>(n));
  }
  return result;
}

std::optional<fs::path> followLinks(const fs::path& path, int* error) {
  fs::path current = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::vector<char> target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
    const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n < 0) {
      if (error != nullptr) *error = errno;
      return std::nullopt;
    }
    if (static_cast<size_t>(n) >= target.size()) continue;  // the link changed while read: read it again
    const fs::path next(std::string(target.data(), static_cast<size_t>(n)));
    current = next.is_absolute() ? next : folderOf(current) / next;
  }
  if (error != nullptr) *error = ELOOP;
  return std::nullopt;
}

int createUniqueTemporary(const fs::path& target, fs::path* name, mode_t mode) {
  std::string pattern = (folderOf(target) / temporaryPrefix(target.filename().string())).string() +
                        std::string(kTemporarySuffixLength, 'X');
  const int fd = createFromPattern(pattern, 0, mode);
  if (fd >= 0) *name = pattern;
  return fd;
}

bool isTemporaryNameOf(const fs::path& target, std::string_view name) {
  const std::string prefix = temporaryPrefix(target.filename().string());
  if (name.size() != prefix.size() + kTemporarySuffixLength || name.substr(0, prefix.size()) != prefix) return false;
  for (const char c : name.substr(prefix.size())) {
    if (!isNameCharacter(c)) return false;
  }
  return true;
}

bool isNewFileTemporaryName(std::string_view name) {
  if (name.size() < kNewFilePrefix.size() + kNewFileSuffix.size()) return false;
  if (name.substr(0, kNewFilePrefix.size()) != kNewFilePrefix) return false;
  if (name.substr(name.size() - kNewFileSuffix.size()) != kNewFileSuffix) return false;
  // Six random characters, or the eight hexadecimal digits of earlier versions.
  const std::string_view random =
      name.substr(kNewFilePrefix.size(), name.size() - kNewFilePrefix.size() - kNewFileSuffix.size());
  if (random.size() != kTemporarySuffixLength && random.size() != 8) return false;
  for (const char c : random) {
    if (!isNameCharacter(c)) return false;
  }
  return true;
}

void syncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

WriteResult replaceFileContents(const fs::path& path, std::string_view bytes, std::optional<mode_t> newFileMode) {
  int error = 0;
  const std::optional<fs::path> resolved = followLinks(path, &error);
  if (!resolved) return failure(error);
  const fs::path& target = *resolved;

  std::optional<struct stat> old;
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0) {
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) || S_ISFIFO(info.st_mode)) {
      WriteResult written = writeDirectly(target, bytes);
      if (written.ok) written.written = target;
      return written;
    }
    if (S_ISDIR(info.st_mode)) return failure(EISDIR);
    if (!S_ISREG(info.st_mode)) return WriteResult{false, "not a regular file, a device or a FIFO", EINVAL, {}};
    old = info;
  } else if (errno != ENOENT) {
    return failure(errno);
  }
  // A new file gets what the user's umask allows, as any program's new file does.
  const mode_t mode = old ? (old->st_mode & 0777) : newFileMode.value_or(0666 & ~currentUmask());

  fs::path temporary;
  FileDescriptor fd(createUniqueTemporary(target, &temporary, mode));
  if (fd.get() < 0) return failure(errno);
  if (old) takeOwnership(fd.get(), *old);
  // The rename may only replace the old file once every new byte is on the disk.
  error = writeSyncedAndClose(fd, bytes);
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return failure(error);
  }
  syncFolder(folderOf(target));
  return success(target);
}

WriteResult writeNewFile(const fs::path& folder, const std::function<std::string(int)>& nameFor, int attempts,
                         std::string_view bytes) {
  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return failure(errno);
  removeLeftoversAndLock(dir.get());

  std::string pattern = (folder / std::string(kNewFilePrefix)).string() + std::string(kTemporarySuffixLength, 'X') +
                        std::string(kNewFileSuffix);
  FileDescriptor fd(createFromPattern(pattern, kNewFileSuffix.size(), 0666 & ~currentUmask()));
  if (fd.get() < 0) return failure(errno);
  const fs::path temporary = pattern;
  if (const int error = writeSyncedAndClose(fd, bytes); error != 0) {
    ::unlink(temporary.c_str());
    return failure(error);
  }
  for (int n = 1; n <= attempts; ++n) {
    const fs::path name = folder / nameFor(n);
    const int error = renameNoReplace(temporary, name);
    if (error == EEXIST) continue;
    if (error != 0) {
      ::unlink(temporary.c_str());
      return failure(error);
    }
    // The new name itself must survive a power cut too; failing that is no reason to say
    // the file was not written.
    ::fsync(dir.get());
    return success(name);
  }
  ::unlink(temporary.c_str());
  return failure(EEXIST);
}

}  // namespace tavimo::files
