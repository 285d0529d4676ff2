#pragma once

#include <QString>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/camera/CameraProvider.h"
#include "platform/camera/CaptureDevice.h"
#include "platform/camera/PixelBuffer.h"

namespace tavimo {

// A picture or a video file filmed as if by a camera (`tavimo --source FILE`): a still image
// is shown at 30 frames a second, a video plays in a loop, without sound, at its own rate.
//
// It stands at the back position: the back camera's orientation shows its frames upright
// and unmirrored, so the file's picture, text included, reads as it does in any viewer.
class FileCamera : public CaptureDevice {
 public:
  explicit FileCamera(const std::filesystem::path& path);

  const QString& path() const { return path_; }
  // Whether Qt reads the file as a still image rather than as a video.
  bool isStill() const;

  // Present while the file exists.
  bool isConnected() const override;
  // A still is read and converted here (and kept until the file changes); a video opens in
  // the source, and a file that cannot be played ends the run with the player's message.
  std::unique_ptr<CameraSource> openSource(std::string* error) override;

 private:
  std::shared_ptr<PixelBuffer> stillFrame(std::string* error);

  const QString path_;
  std::mutex mutex_;
  std::shared_ptr<PixelBuffer> still_;
  qint64 stillModified_ = 0;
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
