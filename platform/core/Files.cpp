#include "Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/core/FileDescriptor.h"

namespace tavimo::files {
namespace fs = std::filesystem;

namespace {

constexpr const char* kTemporaryInfix = ".tmp-";
constexpr size_t kTemporarySuffixLength = 6;  // mkostemp's XXXXXX
constexpr int kMaxLinks = 40;                 // as the kernel's own limit


fs::path folderOf(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

// umask() can only be read by setting it, which would race with other threads creating
// files; the kernel also reports it in the process's status.
mode_t currentUmask() {
  const ReadResult status = readWholeFile("/proc/self/status", 1 << 20);
  const size_t at = status.bytes.find("\nUmask:");
  if (at == std::string::npos) return 022;
  return static_cast<mode_t>(std::strtoul(status.bytes.c_str() + at + 7, nullptr, 8)) & 0777;
}

WriteResult failure(int error) { return WriteResult{false, errorText(error)}; }

// Devices and FIFOs cannot be replaced by a file; they are written as they are. A FIFO that
// nobody reads would block for ever, so that is a failure instead.
WriteResult writeDirectly(const fs::path& target, std::string_view bytes) {
  FileDescriptor fd(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    if (errno == ENXIO) return WriteResult{false, "no program is reading from the FIFO"};
    return failure(errno);
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return failure(errno);
  if (const int error = writeAll(fd.get(), bytes.data(), bytes.size())) return failure(error);
  if (const int error = fd.close()) return failure(error);
  return WriteResult{true, {}};
}

}  // namespace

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
  std::string pattern = target.string() + kTemporaryInfix + std::string(kTemporarySuffixLength, 'X');
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  if (::fchmod(fd, mode) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(pattern.c_str());
    errno = error;
    return -1;
  }
  *name = pattern;
  return fd;
}

bool isTemporaryNameOf(const fs::path& target, std::string_view name) {
  const std::string prefix = target.filename().string() + kTemporaryInfix;
  if (name.size() != prefix.size() + kTemporarySuffixLength || name.substr(0, prefix.size()) != prefix) return false;
  for (const char c : name.substr(prefix.size())) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

void syncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

WriteResult replaceFileContents(const fs::path& path, std::string_view bytes) {
  int error = 0;
  const std::optional<fs::path> resolved = followLinks(path, &error);
  if (!resolved) return failure(error);
  const fs::path& target = *resolved;

  mode_t mode = 0;
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0) {
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) || S_ISFIFO(info.st_mode)) return writeDirectly(target, bytes);
    if (S_ISDIR(info.st_mode)) return failure(EISDIR);
    if (!S_ISREG(info.st_mode)) return WriteResult{false, "not a regular file, a device or a FIFO"};
    mode = info.st_mode & 07777;
  } else if (errno != ENOENT) {
    return failure(errno);
  } else {
    // A new file gets what the user's umask allows, as any program's new file does.
    mode = 0666 & ~currentUmask();
  }

  fs::path temporary;
  FileDescriptor fd(createUniqueTemporary(target, &temporary, mode));
  if (fd.get() < 0) return failure(errno);
  error = writeAll(fd.get(), bytes.data(), bytes.size());
  // The rename may only replace the old file once every new byte is on the disk, and a
  // failed close can be the first report of a failed write.
  if (error == 0 && ::fsync(fd.get()) != 0) error = errno;
  if (const int closed = fd.close(); error == 0) error = closed;
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return failure(error);
  }
  syncFolder(folderOf(target));
  return WriteResult{true, {}};
}

}  // namespace tavimo::files
