#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavimo::fx {

// Whether the file starts like a video container (Matroska or WebM, MP4 or QuickTime, AVI,
// Ogg, MPEG); the decoder still decides whether it can read it.
bool looksLikeVideo(const std::string& path);
// Whether the name ends in .webm or .mkv (in any case): the videos this tool writes.
bool isVideoOutputName(std::string_view path);
// The name a video input's result gets in `folder`: its own name with the ending .webm.
std::string videoOutputPath(const std::string& folder, const std::string& input);

// Refuses what a video run cannot do, before anything is read: more than one --frames for
// a video, a video's result under a picture's name, or a picture's under a video's name
// (`output` is the one output without --out-dir). Throws Failure.
void checkVideoRun(uint32_t frames, bool video, const std::string& input, const std::optional<std::string>& output);

// On a terminal, a progress line for the frames of `input`, rewritten in place; otherwise none.
std::function<void(uint64_t done, uint64_t total)> videoProgress(const std::string& input);

struct VideoJob {
  size_t effect = 0;
  std::optional<int32_t> orientation;  // the output as shown, as for pictures
  std::string input;
  std::string output;
  // Called after each frame with the frames done and the expected total (0 when unknown).
  std::function<void(uint64_t done, uint64_t total)> progress;
};

// Runs the effect over every frame of the input video, one effect object for the whole of
// it as a camera session would, and writes WebM (VP8, the sound as Opus) that replaces the
// output whole or not at all. Throws Failure.
void applyToVideo(const VideoJob& job);

}  // namespace tavimo::fx
