#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavimo::files {

// The system's words for an errno value ("No space left on device").
std::string errorText(int error);

// Writes all of `size` bytes, retrying short writes and interruptions; 0 or the errno of the
// failure.
int writeAll(int fd, const void* data, size_t size);

struct ReadResult {
  bool exists = false;   // false only when the path names nothing (ENOENT, ENOTDIR)
  bool regular = false;  // a regular file, not a pipe, a FIFO or a device
  int error = 0;         // 0, or why the file could not be read whole
  std::string bytes;
};

// The whole content of a file, read to its end. A directory, a file larger than `maxBytes`
// (EFBIG) and every failed read are errors; a missing file is not, it only does not exist.
// Opening never waits: a FIFO that no program writes to reads as empty. With `onlyRegular`,
// anything but a regular file is not read at all (`regular` tells).
ReadResult readWholeFile(const std::filesystem::path& path, size_t maxBytes, bool onlyRegular = false);

// The path a chain of symbolic links ends at, followed link by link, whether or not the last
// one names an existing file; none (with ELOOP) after too many links.
std::optional<std::filesystem::path> followLinks(const std::filesystem::path& path, int* error);

// `name` followed by `suffix`, when that fits in a file name; else the name's first bytes,
// "~" and a hash of the whole name in its place, so that files named after a file of any
// legal name (its lock, its temporaries, its set-aside copies) can be made beside it.
std::string nameWithSuffix(const std::string& name, std::string_view suffix);

// A new, exclusively created file beside `target`, named after it: "<name>.tmp-" and six
// random letters or digits. A name too long to take that suffix is shortened to its first
// bytes and a hash of the whole name, so that every name a file may have can be replaced.
// Its descriptor (close-on-exec) and name, or -1 with errno set.
int createUniqueTemporary(const std::filesystem::path& target, std::filesystem::path* name, mode_t mode);

// Whether `name` is one of the names createUniqueTemporary() gives for `target`.
bool isTemporaryNameOf(const std::filesystem::path& target, std::string_view name);

// Makes a rename in `folder` durable. Best effort: some file systems cannot sync folders.
void syncFolder(const std::filesystem::path& folder);

struct WriteResult {
  bool ok = false;
  std::string error;              // why it failed, in the system's words
  int errorNumber = 0;            // its errno, or EINVAL for a failure that has none
  std::filesystem::path written;  // the file that now holds the bytes
};

// Replaces the file at `target` (after following symbolic links) with `bytes`, so that it is
// either left as it was or holds all of them: a regular file or an absent path gets a
// synced temporary file renamed over it; a device or a FIFO is written directly, as it
// cannot be replaced; anything else is refused. A replaced file keeps its owner, group and
// permission bits as far as this process may set them; a new one gets `newFileMode`, or
// what the user's umask allows when none is given.
WriteResult replaceFileContents(const std::filesystem::path& target, std::string_view bytes,
                                std::optional<mode_t> newFileMode = std::nullopt);

// Writes `bytes` as a new file in `folder` (which must exist) under the first of the names
// `nameFor(1)`, `nameFor(2)`, ... `nameFor(attempts)` that no file has: an existing file is
// never replaced, even by another program saving at the same moment. The bytes go into a
// hidden, synced temporary file first, so no partial file ever carries a final name. Hidden
// temporaries left in the folder by a save that was killed are removed first, unless
// another save into the folder is under way.
WriteResult writeNewFile(const std::filesystem::path& folder, const std::function<std::string(int)>& nameFor,
                         int attempts, std::string_view bytes);

// Whether `name` is one of the hidden temporaries writeNewFile() uses.
bool isNewFileTemporaryName(std::string_view name);

}  // namespace tavimo::files
