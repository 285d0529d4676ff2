#pragma once

#include <QString>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/camera/CameraProvider.h"
#include "platform/camera/CaptureDevice.h"
#include "platform/camera/FrameRequest.h"
#include "platform/camera/PixelBuffer.h"

namespace tavimo {

// A picture or a video file filmed as if by a camera (`tavimo --source FILE`): a still image
// is shown at 30 frames a second, a video plays in a loop, without sound, at its own rate.
// What the file is comes from its content: a PNG or JPEG picture, a video in a container
// the player knows, or nothing this camera films.
//
// It stands at the back position: the back camera's orientation shows its frames upright
// and unmirrored, so the file's picture, text included, reads as it does in any viewer.
//
// A picture is decoded on a thread of its own, never on the thread that opens the camera
// (the main thread, while the window is built), and within a time limit; status() says how
// far it is, for a screen to show "Loading..." and then the picture or the error.
class FileCamera : public CaptureDevice {
 public:
  // The longest a picture may take to decode before it is given up.
  static constexpr std::chrono::milliseconds kDefaultDecodeTimeLimit{20000};

  explicit FileCamera(const std::filesystem::path& path,
                      std::chrono::milliseconds decodeTimeLimit = kDefaultDecodeTimeLimit);
  ~FileCamera() override;

  const QString& path() const { return path_; }
  // Whether the file holds a still picture (PNG or JPEG) rather than a video.
  bool isStill() const;

  // Present while the file exists.
  bool isConnected() const override;
  // The frames a request gives: at Full, from a picture's size (read from its header) or a
  // video's (known from its first frame on; the bound until then).
  VideoDimensions frameDimensionsFor(const FrameRequest& request) const override;
  // A file that is not a regular file, or neither a picture nor a video, fails here. A still
  // opens at once and is decoded in the background (and kept until the file changes); a
  // video opens in the source, and a file that cannot be played ends the run with the
  // player's message.
  std::unique_ptr<CameraSource> openSource(const FrameRequest& request, std::string* error) override;

  enum class State { Closed, Loading, Showing, Failed };
  struct Status {
    State state = State::Closed;
    std::string message;  // while Failed: what went wrong, in one line
  };
  Status status() const;
  // Called on the thread that changes the status, each time it changes; once the handler
  // is replaced (or cleared) it is never called again.
  void setStatusHandler(std::function<void()> handler);

  // What a source shares with its camera, which it may outlive.
  struct Shared;

 private:
  const QString path_;
  const std::chrono::milliseconds decodeTimeLimit_;
  std::shared_ptr<Shared> shared_;
};

// Lists the one file camera.
class FileCameraProvider : public CameraProvider {
 public:
  explicit FileCameraProvider(std::shared_ptr<FileCamera> camera) : camera_(std::move(camera)) {}
  std::vector<std::shared_ptr<CaptureDevice>> cameras() override;

 private:
  std::shared_ptr<FileCamera> camera_;
};

}  // namespace tavimo
