#include "FileCamera.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QImageReader>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoSink>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/camera/CameraSource.h"
#include "platform/camera/FramePacer.h"
#include "platform/core/Files.h"
#include "platform/core/MediaFile.h"
#include "platform/qt/PictureReader.h"
#include "platform/qt/QtThread.h"
#include "platform/qt/SensorFrameConverter.h"
#include "platform/qt/VideoFrameForwarder.h"

namespace tavimo {
namespace {

constexpr double kStillFramesPerSecond = 30.0;
// Larger picture files are not read: a PNG or JPEG within PictureReader's pixel limit is
// far smaller.
constexpr size_t kMaxPictureFileBytes = size_t{256} << 20;

QString absolutePath(const std::filesystem::path& path) {
  return QFileInfo(QString::fromStdString(path.string())).absoluteFilePath();
}

// The file's bytes for the picture decoder, which stop answering once the decode is
// cancelled or past its deadline: the decoder then fails at its next read instead of
// running on. Unbuffered, so that every read of the decoder comes here.
class DeadlineDevice final : public QIODevice {
 public:
  DeadlineDevice(std::string bytes, std::chrono::steady_clock::time_point deadline, const std::atomic<bool>& cancelled)
      : bytes_(std::move(bytes)), deadline_(deadline), cancelled_(cancelled) {
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  }
  bool timedOut() const { return timedOut_; }
  qint64 size() const override { return static_cast<qint64>(bytes_.size()); }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    if (cancelled_.load(std::memory_order_relaxed)) return -1;
    if (std::chrono::steady_clock::now() >= deadline_) {
      timedOut_ = true;
      setErrorString(QStringLiteral("timed out"));
      return -1;
    }
    const qint64 at = pos();
    const qint64 n = std::min(maxSize, size() - at);
    if (n <= 0) return 0;
    std::memcpy(data, bytes_.data() + at, static_cast<size_t>(n));
    return n;
  }
  qint64 writeData(const char* /*data*/, qint64 /*size*/) override { return -1; }

 private:
  const std::string bytes_;
  const std::chrono::steady_clock::time_point deadline_;
  const std::atomic<bool>& cancelled_;
  bool timedOut_ = false;
};

}  // namespace

struct FileCamera::Shared {
  std::string name;

  mutable std::mutex mutex;
  Status status;
  std::shared_ptr<PixelBuffer> still;
  qint64 stillModified = 0;
  FrameRequest stillRequest;
  // The upright size of the video's pictures, once a frame has shown it (0 before).
  std::atomic<int32_t> videoWidth{0};
  std::atomic<int32_t> videoHeight{0};

  std::mutex handlerMutex;
  std::function<void()> handler;

  Status current() const {
    std::lock_guard lock(mutex);
    return status;
  }
  void setStatus(State state, std::string message = {}) {
    {
      std::lock_guard lock(mutex);
      status = Status{state, std::move(message)};
    }
    std::lock_guard lock(handlerMutex);
    if (handler) handler();
  }
};

namespace {

// A still shown over and over; the frame is only ever read, so the same one is handed out.
// Until it is decoded (on a thread of its own) nothing is delivered.
class StillSource final : public CameraSource {
 public:
  StillSource(std::shared_ptr<FileCamera::Shared> shared, QString path, std::chrono::milliseconds timeLimit,
              const FrameRequest& request)
      : shared_(std::move(shared)), path_(std::move(path)), timeLimit_(timeLimit), request_(request) {}
  ~StillSource() override { stop(); }

  bool start(std::shared_ptr<CameraFrameSink> sink, std::string* /*error*/) override {
    std::lock_guard lock(mutex_);
    if (pacer_ || decoder_.joinable()) return true;
    cancelled_.store(false);
    const qint64 modified = QFileInfo(path_).lastModified().toMSecsSinceEpoch();
    std::shared_ptr<PixelBuffer> cached;
    {
      std::lock_guard stillLock(shared_->mutex);
      if (shared_->still && shared_->stillModified == modified && shared_->stillRequest == request_) {
        cached = shared_->still;
      }
    }
    if (cached) {
      startPacer(std::move(sink), std::move(cached));
      shared_->setStatus(FileCamera::State::Showing);
      return true;
    }
    shared_->setStatus(FileCamera::State::Loading);
    decoder_ = std::thread([this, sink = std::move(sink), modified]() mutable { decode(std::move(sink), modified); });
    return true;
  }

  void stop() override {
    // Set before the lock is taken: a decoder that takes it later starts nothing.
    cancelled_.store(true);
    std::thread decoder;
    std::unique_ptr<FramePacer> pacer;
    {
      std::lock_guard lock(mutex_);
      decoder = std::move(decoder_);
      pacer = std::move(pacer_);
    }
    const bool wasStarted = decoder.joinable() || pacer != nullptr;
    // The decoder's next read fails once cancelled, so this wait is short.
    if (decoder.joinable()) decoder.join();
    pacer.reset();
    if (wasStarted) shared_->setStatus(FileCamera::State::Closed);
  }

 private:
  void startPacer(std::shared_ptr<CameraFrameSink> sink, std::shared_ptr<PixelBuffer> frame) {
    pacer_ = std::make_unique<FramePacer>(
        kStillFramesPerSecond,
        [sink = std::move(sink), frame = std::move(frame)](std::chrono::steady_clock::time_point) {
          sink->deliverFrame(frame);
        },
        "file camera");
  }

  void decode(std::shared_ptr<CameraFrameSink> sink, qint64 modified) {
    const auto deadline = std::chrono::steady_clock::now() + timeLimit_;
    const auto fail = [&](const std::string& why) {
      if (cancelled_.load()) return;
      shared_->setStatus(FileCamera::State::Failed, "Cannot show \"" + shared_->name + "\": " + why);
      sink->sourceEnded("the picture cannot be shown: " + why);
    };
    // Only a regular file is read: one swapped for a FIFO since it was checked must not
    // hold this thread (and the quit that joins it) for ever.
    files::ReadResult file = files::readWholeFile(QFile::encodeName(path_).toStdString(), kMaxPictureFileBytes, true);
    if (!file.exists) return fail("the file does not exist");
    if (file.error == EFBIG) return fail("the file is larger than the 256 MiB read for a picture");
    if (file.error != 0) return fail(files::errorText(file.error));
    if (!file.regular) return fail("it is not a regular file");

    DeadlineDevice device(std::move(file.bytes), deadline, cancelled_);
    PictureReader::Result picture = PictureReader::read(device);
    if (cancelled_.load()) return;
    if (device.timedOut()) {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeLimit_).count();
      return fail("it takes longer than the " + std::to_string(seconds) + " s given to decode a picture");
    }
    if (!picture.ok()) return fail(picture.error);
    SensorFrameConverter converter(request_);
    const VideoDimensions size = converter.frameSizeForPicture(picture.image.width(), picture.image.height());
    std::shared_ptr<PixelBuffer> frame =
        PixelBuffer::create(static_cast<uint32_t>(size.width), static_cast<uint32_t>(size.height));
    if (!frame || !converter.convert(picture.image, *frame)) return fail("the picture cannot be converted");
    picture.image = QImage();
    {
      std::lock_guard stillLock(shared_->mutex);
      shared_->still = frame;
      shared_->stillModified = modified;
      shared_->stillRequest = request_;
    }
    {
      std::lock_guard lock(mutex_);
      if (cancelled_.load()) return;
      startPacer(std::move(sink), std::move(frame));
    }
    shared_->setStatus(FileCamera::State::Showing);
  }

  const std::shared_ptr<FileCamera::Shared> shared_;
  const QString path_;
  const std::chrono::milliseconds timeLimit_;
  const FrameRequest request_;
  std::mutex mutex_;
  std::atomic<bool> cancelled_{false};
  std::thread decoder_;
  std::unique_ptr<FramePacer> pacer_;
};

class VideoSource final : public CameraSource {
 public:
  VideoSource(std::shared_ptr<FileCamera::Shared> shared, QString path, std::string name, const FrameRequest& request)
      : shared_(std::move(shared)), path_(std::move(path)), name_(std::move(name)), request_(request) {}
  ~VideoSource() override { stop(); }

  bool start(std::shared_ptr<CameraFrameSink> sink, std::string* /*error*/) override {
    runOnQtThread([&] {
      forwarder_ = std::make_unique<VideoFrameForwarder>(std::move(sink), name_, request_);
      context_ = std::make_unique<QObject>();
      player_ = std::make_unique<QMediaPlayer>();
      videoSink_ = std::make_unique<QVideoSink>();
      VideoFrameForwarder* forwarder = forwarder_.get();
      QObject::connect(
          videoSink_.get(), &QVideoSink::videoFrameChanged, context_.get(),
          [forwarder, shared = shared_](const QVideoFrame& frame) {
            noteVideoSize(*shared, frame);
            forwarder->offer(frame);
          },
          Qt::DirectConnection);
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
      // Destroyed while it plays, never stopped first: stopping pauses and rewinds to the
      // start, so the file streams again and its end can reach the H.264 decoder while the
      // pipeline is taken down. The decoder then drains with its output already flushing,
      // and GStreamer's libav decoder (1.22) dereferences a null frame on that path. Taken
      // down from playing, the streaming thread is almost always held in the video sink;
      // only a stop in the instant after the player starts a loop over can still meet it.
      player_.reset();
      videoSink_.reset();
    });
    if (forwarder_) forwarder_->stop();
    forwarder_.reset();
  }

 private:
  // The camera reports its frame size from the video's own, which only its frames tell.
  static void noteVideoSize(FileCamera::Shared& shared, const QVideoFrame& frame) {
    const bool quarter =
        frame.rotationAngle() == QVideoFrame::Rotation90 || frame.rotationAngle() == QVideoFrame::Rotation270;
    shared.videoWidth.store(quarter ? frame.height() : frame.width(), std::memory_order_relaxed);
    shared.videoHeight.store(quarter ? frame.width() : frame.height(), std::memory_order_relaxed);
  }

  const std::shared_ptr<FileCamera::Shared> shared_;
  const QString path_;
  const std::string name_;
  const FrameRequest request_;
  std::unique_ptr<VideoFrameForwarder> forwarder_;
  // Qt objects, made and destroyed on the Qt thread.
  std::unique_ptr<QObject> context_;
  std::unique_ptr<QMediaPlayer> player_;
  std::unique_ptr<QVideoSink> videoSink_;
};

}  // namespace

FileCamera::FileCamera(const std::filesystem::path& path, std::chrono::milliseconds decodeTimeLimit)
    : CaptureDevice("file:" + absolutePath(path).toStdString(), QFileInfo(absolutePath(path)).fileName().toStdString(),
                    CaptureDevicePosition::Back),
      path_(absolutePath(path)),
      decodeTimeLimit_(decodeTimeLimit),
      shared_(std::make_shared<Shared>()) {
  shared_->name = localizedName();
}

FileCamera::~FileCamera() { setStatusHandler(nullptr); }

bool FileCamera::isStill() const { return isPicture(probeMediaFile(QFile::encodeName(path_).toStdString()).kind); }

bool FileCamera::isConnected() const { return QFileInfo::exists(path_); }

FileCamera::Status FileCamera::status() const { return shared_->current(); }

void FileCamera::setStatusHandler(std::function<void()> handler) {
  std::lock_guard lock(shared_->handlerMutex);
  shared_->handler = std::move(handler);
}

VideoDimensions FileCamera::frameDimensionsFor(const FrameRequest& request) const {
  if (!request.largestUpToSize) return request.size;
  const VideoDimensions video{shared_->videoWidth.load(std::memory_order_relaxed),
                              shared_->videoHeight.load(std::memory_order_relaxed)};
  if (video.width > 0 && video.height > 0) return frameSizeFor(request, video);
  if (!isStill()) return request.size;  // until the first frame, the bound is the best guess
  // A picture's size is in its header; reading it is quick, decoding it is not.
  QImageReader reader(path_);
  reader.setAutoTransform(true);
  QSize size = reader.size();
  if (reader.transformation().testFlag(QImageIOHandler::TransformationRotate90)) size.transpose();
  if (!size.isValid()) return request.size;
  return frameSizeFor(request, {size.width(), size.height()});
}

std::unique_ptr<CameraSource> FileCamera::openSource(const FrameRequest& request, std::string* error) {
  const MediaProbe probe = probeMediaFile(QFile::encodeName(path_).toStdString());
  const auto refuse = [&](const std::string& why) -> std::unique_ptr<CameraSource> {
    shared_->setStatus(State::Failed, "Cannot show \"" + localizedName() + "\": " + why);
    if (error != nullptr) *error = why;
    return nullptr;
  };
  if (!probe.exists) return refuse("the file " + path_.toStdString() + " does not exist");
  if (!probe.ok()) return refuse("it " + probe.problem);
  if (isPicture(probe.kind)) return std::make_unique<StillSource>(shared_, path_, decodeTimeLimit_, request);
  if (probe.kind == MediaKind::Video) return std::make_unique<VideoSource>(shared_, path_, localizedName(), request);
  return refuse("it is neither a PNG or JPEG picture nor a video");
}

std::vector<std::shared_ptr<CaptureDevice>> FileCameraProvider::cameras() {
  if (camera_->isConnected()) return {camera_};
  return {};
}

}  // namespace tavimo
