#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "Files.h"

namespace tavimo {

// The preferences store's file on the disk: the lock that every process saving it holds,
// reading it within the format's limit, setting an unreadable one aside, and replacing it.
class PreferencesFile {
 public:
  // The advisory lock, on a file of its own beside the target (the preferences file itself
  // is replaced by every save, so it cannot carry the lock). Held from construction to
  // destruction; not held when the lock file cannot be opened, or when another process
  // holds it still after `patience` (error() is then EBUSY).
  class Lock {
   public:
    Lock(const std::filesystem::path& target, std::chrono::milliseconds patience);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    bool held() const { return fd_ >= 0; }
    int error() const { return error_; }

   private:
    int fd_ = -1;
    int error_ = 0;
  };

  // The path a chain of symbolic links ends at; `path` itself when it cannot be followed.
  static std::filesystem::path resolved(const std::filesystem::path& path);
  // The whole file, when it is a regular file no larger than the format allows (EFBIG).
  static files::ReadResult read(const std::filesystem::path& path);
  // Renames the file to the first free name of "<name>.corrupt", "<name>.corrupt-2", ...,
  // so that an older one is never replaced; false with `error` set when it cannot.
  static bool setAside(const std::filesystem::path& path, std::filesystem::path* aside, int* error);
  // Temporary files are only ever created under the lock, so with the lock held any that
  // are left were left by a process that died while saving; this removes them.
  static void removeStaleTemporaries(const std::filesystem::path& target);
  // Replaces the file with `text`, whole or not at all; a new file is the user's alone.
  static files::WriteResult replace(const std::filesystem::path& target, std::string_view text);
};

}  // namespace tavimo
