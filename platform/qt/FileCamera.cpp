#include "FileCamera.h"

#include <QFileInfo>
#include <QImageReader>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoSink>

#include "platform/camera/CameraSource.h"
#include "platform/camera/FramePacer.h"
#include "platform/qt/QtThread.h"
#include "platform/qt/SensorFrameConverter.h"
#include "platform/qt/VideoFrameForwarder.h"

namespace tavimo {
namespace {

constexpr double kStillFramesPerSecond = 30.0;

QString absolutePath(const std::filesystem::path& path) {
  return QFileInfo(QString::fromStdString(path.string())).absoluteFilePath();
}

// A still shown over and over; the frame is only ever read, so the same one is handed out.
class StillSource final : public CameraSource {
 public:
  explicit StillSource(std::shared_ptr<PixelBuffer> frame) : frame_(std::move(frame)) {}
  ~StillSource() override { stop(); }

  bool start(std::shared_ptr<CameraFrameSink> sink, std::string* /*error*/) override {
    if (!pacer_) {
      pacer_ = std::make_unique<FramePacer>(
          kStillFramesPerSecond,
          [sink = std::move(sink), frame = frame_](std::chrono::steady_clock::time_point) {
            sink->deliverFrame(frame);
          },
          "file camera");
    }
    return true;
  }
  void stop() override { pacer_.reset(); }

 private:
  std::shared_ptr<PixelBuffer> frame_;
  std::unique_ptr<FramePacer> pacer_;
};

class VideoSource final : public CameraSource {
 public:
  VideoSource(QString path, std::string name) : path_(std::move(path)), name_(std::move(name)) {}
  ~VideoSource() override { stop(); }

  bool start(std::shared_ptr<CameraFrameSink> sink, std::string* /*error*/) override {
    runOnQtThread([&] {
      forwarder_ = std::make_unique<VideoFrameForwarder>(std::move(sink), name_);
      context_ = std::make_unique<QObject>();
      player_ = std::make_unique<QMediaPlayer>();
      videoSink_ = std::make_unique<QVideoSink>();
      VideoFrameForwarder* forwarder = forwarder_.get();
      QObject::connect(
          videoSink_.get(), &QVideoSink::videoFrameChanged, context_.get(),
          [forwarder](const QVideoFrame& frame) { forwarder->offer(frame); }, Qt::DirectConnection);
      QObject::connect(player_.get(), &QMediaPlayer::errorOccurred, context_.get(),
                       [forwarder](QMediaPlayer::Error, const QString& message) {
                         forwarder->end("the video cannot be played: " + message.toStdString());
                       });
      player_->setVideoSink(videoSink_.get());
      player_->setLoops(QMediaPlayer::Infinite);
      player_->setSource(QUrl::fromLocalFile(path_));
      player_->play();
    });
    return true;
  }

  void stop() override {
    runOnQtThread([this] {
      context_.reset();
      if (player_) player_->stop();
      player_.reset();
      videoSink_.reset();
    });
    if (forwarder_) forwarder_->stop();
    forwarder_.reset();
  }

 private:
  const QString path_;
  const std::string name_;
  std::unique_ptr<VideoFrameForwarder> forwarder_;
  // Qt objects, made and destroyed on the Qt thread.
  std::unique_ptr<QObject> context_;
  std::unique_ptr<QMediaPlayer> player_;
  std::unique_ptr<QVideoSink> videoSink_;
};

}  // namespace

FileCamera::FileCamera(const std::filesystem::path& path)
    : CaptureDevice("file:" + absolutePath(path).toStdString(), QFileInfo(absolutePath(path)).fileName().toStdString(),
                    CaptureDevicePosition::Back),
      path_(absolutePath(path)) {}

bool FileCamera::isStill() const { return QImageReader(path_).canRead(); }

bool FileCamera::isConnected() const { return QFileInfo::exists(path_); }

std::shared_ptr<PixelBuffer> FileCamera::stillFrame(std::string* error) {
  const qint64 modified = QFileInfo(path_).lastModified().toMSecsSinceEpoch();
  std::lock_guard lock(mutex_);
  if (still_ && stillModified_ == modified) return still_;
  QImageReader reader(path_);
  reader.setAutoTransform(true);  // photos stand as their camera recorded them
  const QImage image = reader.read();
  if (image.isNull()) {
    if (error != nullptr) *error = reader.errorString().toStdString();
    return nullptr;
  }
  std::shared_ptr<PixelBuffer> frame = PixelBuffer::create(static_cast<uint32_t>(kMediumPresetDimensions.width),
                                                           static_cast<uint32_t>(kMediumPresetDimensions.height));
  SensorFrameConverter converter;
  if (!frame || !converter.convert(image, *frame)) {
    if (error != nullptr) *error = "the picture cannot be converted";
    return nullptr;
  }
  still_ = frame;
  stillModified_ = modified;
  return frame;
}

std::unique_ptr<CameraSource> FileCamera::openSource(std::string* error) {
  if (!isConnected()) {
    if (error != nullptr) *error = "the file " + path_.toStdString() + " does not exist";
    return nullptr;
  }
  if (isStill()) {
    std::shared_ptr<PixelBuffer> frame = stillFrame(error);
    if (!frame) return nullptr;
    return std::make_unique<StillSource>(std::move(frame));
  }
  return std::make_unique<VideoSource>(path_, localizedName());
}

std::vector<std::shared_ptr<CaptureDevice>> FileCameraProvider::cameras() {
  if (camera_->isConnected()) return {camera_};
  return {};
}

}  // namespace tavimo
