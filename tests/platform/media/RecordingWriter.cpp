// Records the demo scene into a new file until it is killed, it fails or a number of frames
// is written, for tests that kill it mid-recording or limit the size its files may grow to.
//
//   recording_writer FOLDER none|tone FRAMES [MAX_FILE_BYTES]
//
// Standard output gets "frame K" once frame K is handed to the recorder, "failed: REASON"
// when the recording stopped by itself, and "file PATH" at the end.

#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/camera/DemoScene.h"
#include "platform/media/GstVideoRecorder.h"
#include "platform/media/MediaSupport.h"
#include "platform/media/RecordingFile.h"

int main(int argc, char** argv) {
  using namespace tavimo;
  if (argc < 4) return 2;
  const std::string folder = argv[1];
  const bool tone = std::string(argv[2]) == "tone";
  const long frames = std::strtol(argv[3], nullptr, 10);
  if (argc > 4) {
    // A file-size limit stands in for a full disk; writes beyond it fail with EFBIG.
    ::signal(SIGXFSZ, SIG_IGN);
    const rlim_t limit = std::strtoull(argv[4], nullptr, 10);
    rlimit r{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &r);
  }
  int error = 0;
  auto file = media::RecordingFile::create(folder, media::RecordingFile::newBaseName(), &error);
  if (!file) {
    std::printf("failed: %s\n", media::reasonForError(error).c_str());
    return 1;
  }
  media::GstVideoRecorder recorder;
  std::atomic<bool> failed{false};
  recorder.setFailureHandler([&](const std::string& reason) {
    std::printf("failed: %s\n", reason.c_str());
    std::fflush(stdout);
    failed = true;
  });
  media::RecordingSettings settings;
  settings.path = file->path();
  settings.sound = tone ? media::SoundSource::TestTone : media::SoundSource::None;
  std::string why;
  if (!recorder.start(settings, &why)) {
    std::printf("failed: %s\n", why.c_str());
    return 1;
  }
  std::vector<uint8_t> pixels(size_t{DemoScene::kUprightWidth} * DemoScene::kUprightHeight * 4);
  const auto begin = std::chrono::steady_clock::now();
  for (long k = 0; (frames == 0 || k < frames) && !failed; ++k) {
    std::this_thread::sleep_until(begin + std::chrono::microseconds(k * 1'000'000 / 30));
    DemoScene::renderUpright(static_cast<uint64_t>(k), DemoScene::Variant::Back, pixels.data(),
                             DemoScene::kUprightWidth * 4);
    recorder.appendFrame(pixels.data(), DemoScene::kUprightWidth, DemoScene::kUprightHeight,
                         DemoScene::kUprightWidth * 4, static_cast<double>(k) / 30);
    std::printf("frame %ld\n", k);
    std::fflush(stdout);
  }
  recorder.stop();
  std::printf("file %s\n", file->finish().c_str());
  std::fflush(stdout);  // before the leak checker's exit, which flushes nothing
  return 0;
}
