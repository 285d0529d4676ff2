#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/FileDescriptor.h"

namespace tavimo::media {

// A video file while it is being recorded. It carries " (recording)" in its name until the
// recording ends properly, and is locked meanwhile, so that a file whose recording never
// ended (the app was killed) is told apart at the next start and kept under a clear name,
// while another instance's running recording is left alone. No name ever replaces a file.
class RecordingFile {
 public:
  // $XDG_VIDEOS_DIR/Tavimo, the desktop's videos folder (user-dirs.dirs) or ~/Videos/Tavimo.
  static std::filesystem::path defaultFolder();
  // "Tavimo_2026-12-25_17-40-00" for the present local time, like the pictures' names.
  static std::string newBaseName();

  // Makes `folder` when missing and creates the new, empty "BASE (recording).webm" in it
  // (BASE-2, BASE-3, ... when taken). Null with *error set to the errno of the failure.
  static std::unique_ptr<RecordingFile> create(const std::filesystem::path& folder, const std::string& baseName,
                                               int* error);

  // Renames files left by recordings that never ended into "BASE (interrupted).webm";
  // returns their new paths. Files that a running recording holds are not touched.
  static std::vector<std::filesystem::path> keepInterrupted(const std::filesystem::path& folder);

  ~RecordingFile() = default;
  RecordingFile(const RecordingFile&) = delete;
  RecordingFile& operator=(const RecordingFile&) = delete;

  // Whether `fileName` is a recording still being written (by this app or another instance):
  // not yet a video anyone can play through.
  static bool isInProgressName(std::string_view fileName);

  // Where the recording is written.
  const std::filesystem::path& path() const { return path_; }
  // Syncs the file and gives it its final name, "BASE.webm"; returns that path, or the
  // recording's own path when the rename failed (the file is complete either way).
  std::filesystem::path finish();

 private:
  RecordingFile(std::filesystem::path path, std::string baseName, int lockedFd)
      : path_(std::move(path)), baseName_(std::move(baseName)), lock_(lockedFd) {}

  std::filesystem::path path_;
  std::string baseName_;
  FileDescriptor lock_;
};

}  // namespace tavimo::media
