#pragma once

// Reads video files back with FFmpeg's command-line programs, which share no code with the
// GStreamer writers under test.

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace tavimo::testing {

// Runs `args` (a program found on PATH and its arguments, no shell) and returns its standard
// output (and its standard error with `withErrors`); *status gets the exit status, or -1 when
// it did not exit normally.
inline std::string runProgram(const std::vector<std::string>& args, int* status, bool withErrors = false) {
  int out[2];
  if (::pipe(out) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    if (withErrors) ::dup2(out[1], STDERR_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buffer[1 << 16];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(out[0]);
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return text;
}

struct DecodedVideo {
  bool readable = false;
  std::string videoCodec;
  std::string soundCodec;  // empty without a sound track
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<double> frameTimes;            // seconds, as stored
  std::vector<std::vector<uint8_t>> frames;  // packed B, G, R, A
  double soundSeconds = 0;                   // the decoded sound's length
};

// Every frame of the file's video as stored (no frame repeated or dropped to fit a rate).
inline DecodedVideo decodeVideo(const std::filesystem::path& path, bool withPixels = true) {
  DecodedVideo video;
  int status = 0;
  std::istringstream streams(runProgram({"ffprobe", "-v", "error", "-show_entries",
                                         "stream=codec_type,codec_name,width,height", "-of", "csv=p=0", path.string()},
                                        &status));
  if (status != 0) return video;
  for (std::string line; std::getline(streams, line);) {
    std::istringstream fields(line);
    std::string codec, type, width, height;
    std::getline(fields, codec, ',');
    std::getline(fields, type, ',');
    if (type == "video") {
      std::getline(fields, width, ',');
      std::getline(fields, height, ',');
      video.videoCodec = codec;
      video.width = static_cast<uint32_t>(std::stoul(width));
      video.height = static_cast<uint32_t>(std::stoul(height));
    } else if (type == "audio") {
      video.soundCodec = codec;
    }
  }
  std::istringstream times(runProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                       "frame=pts_time", "-of", "csv=p=0", path.string()},
                                      &status));
  for (std::string line; std::getline(times, line);) {
    if (!line.empty()) video.frameTimes.push_back(std::stod(line));
  }
  if (!video.soundCodec.empty()) {
    // 48 kHz mono 16-bit samples: the length of the sound as decoded.
    const std::string pcm = runProgram(
        {"ffmpeg", "-v", "error", "-i", path.string(), "-map", "0:a:0", "-f", "s16le", "-ac", "1", "-ar", "48000", "-"},
        &status);
    video.soundSeconds = static_cast<double>(pcm.size()) / 2 / 48000;
  }
  if (withPixels && video.width > 0) {
    const std::string raw = runProgram({"ffmpeg", "-v", "error", "-i", path.string(), "-map", "0:v:0", "-fps_mode",
                                        "passthrough", "-f", "rawvideo", "-pix_fmt", "bgra", "-"},
                                       &status);
    const size_t frameBytes = size_t{video.width} * video.height * 4;
    for (size_t at = 0; at + frameBytes <= raw.size(); at += frameBytes) {
      video.frames.emplace_back(raw.begin() + static_cast<std::ptrdiff_t>(at),
                                raw.begin() + static_cast<std::ptrdiff_t>(at + frameBytes));
    }
  }
  video.readable = !video.videoCodec.empty();
  return video;
}

// Peak signal-to-noise ratio of the brightness (BT.601 luma of the B, G, R bytes), in
// decibels. The codecs keep colour at a quarter of the resolution, so colour that changes
// from pixel to pixel is lost by design; brightness is kept at every pixel.
inline double psnr(const uint8_t* a, const uint8_t* b, size_t pixels) {
  double sum = 0;
  for (size_t i = 0; i < pixels; ++i) {
    const auto luma = [i](const uint8_t* p) { return 0.114 * p[i * 4] + 0.587 * p[i * 4 + 1] + 0.299 * p[i * 4 + 2]; };
    const double d = luma(a) - luma(b);
    sum += d * d;
  }
  const double mse = sum / double(pixels);
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace tavimo::testing
