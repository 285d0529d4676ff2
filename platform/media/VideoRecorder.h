#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace tavimo::media {

// Where a recording's sound comes from.
enum class SoundSource {
  None,          // a silent video with no sound track
  DefaultInput,  // the desktop's default input; without one the video is recorded silent
  TestTone,      // a generated tone that runs on the clock like an input, for tests
};

struct RecordingSettings {
  std::filesystem::path path;  // the file to write, which the recorder truncates
  uint32_t width = 360;        // every frame is scaled to this size
  uint32_t height = 480;
  uint32_t framesPerSecond = 30;  // the nominal rate that the encoder's rate control plans for
  SoundSource sound = SoundSource::None;
};

// Frames since the last takeStats(): written into the file, or dropped because the encoder
// was still busy with earlier ones (or the frame's time did not move forward).
struct RecorderStats {
  uint64_t recorded = 0;
  uint64_t dropped = 0;
};

// Writes frames and sound into a video file as they come. Frames are offered, never queued
// without bound: one the encoder is not ready for is dropped and counted, so the camera is
// never held up. The file is written as it goes, so what was written stays playable when
// the recording ends early (a full disk, a killed process).
class VideoRecorder {
 public:
  // Called at most once per recording, on one of the recorder's threads, when the recording
  // stopped by itself; the text says why in plain words ("the disk is full").
  using FailureHandler = std::function<void(const std::string& reason)>;

  virtual ~VideoRecorder() = default;

  // Starts a recording into settings.path; false with *error saying why when none started.
  virtual bool start(const RecordingSettings& settings, std::string* error) = 0;
  // Offers one frame of 32-bit B, G, R, A pixels taken at `cameraTime` (seconds on the
  // camera's clock, which sets the frame's time in the file). Never blocks on the encoder;
  // false when the frame was dropped or nothing is recording.
  virtual bool appendFrame(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow,
                           double cameraTime) = 0;
  // Ends the file properly and returns once it is complete on the disk. Safe to call when
  // nothing is recording and after a failure.
  virtual void stop() = 0;
  // Whether a recording runs: from a successful start() until stop() or a failure.
  virtual bool isRecording() const = 0;
  // Whether the running recording has a sound track.
  virtual bool recordsSound() const = 0;
  virtual RecorderStats takeStats() = 0;
  virtual void setFailureHandler(FailureHandler handler) = 0;
};

}  // namespace tavimo::media
