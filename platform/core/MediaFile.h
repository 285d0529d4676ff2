#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tavimo {

// What a file holds, told by its first bytes only: the two picture formats Tavimo reads,
// a video in one of the containers the player opens, or anything else (text, SVG, GIF, a
// picture format no part of Tavimo promises to read). The name of a file says nothing here.
enum class MediaKind { Png, Jpeg, Video, Other };

// The first bytes a file must offer for mediaKindOf to tell every kind it knows.
inline constexpr size_t kMediaHeadBytes = 512;

MediaKind mediaKindOf(std::string_view head);
inline bool isPicture(MediaKind kind) { return kind == MediaKind::Png || kind == MediaKind::Jpeg; }

// A look at a file that never blocks and never opens anything but a regular file: the path
// is stat()ed first, so that a FIFO or a device is refused without being opened, and the
// file is then opened without waiting and checked again, against a swap in between.
struct MediaProbe {
  bool exists = false;
  // Why the file cannot be a source, as words that follow its quoted name ("is a FIFO, not
  // a file"); empty when it can be read.
  std::string problem;
  MediaKind kind = MediaKind::Other;
  bool ok() const { return exists && problem.empty(); }
};
MediaProbe probeMediaFile(const std::filesystem::path& path);

}  // namespace tavimo
