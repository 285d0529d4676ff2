/*
 * Films picture and video files through FileCamera and checks what comes out: size, orientation,
 * colours at probe points, status and log lines. Tests that go through Capture register a
 * provider, store the camera's id under "cameraID" and then call setupCaptureSession, in that
 * order, because the id is how the session finds the file. Frames arrive in the background, so the
 * tests wait for a count or a state with a generous time limit. The videos are made on the spot
 * with ffmpeg, which must be installed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCameraDevice>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMediaDevices>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string_view>

#include "app/capture/Capture.h"
#include "app/capture/PictureFormat.h"
#include "platform/camera/CameraSource.h"
#include "platform/camera/CaptureSession.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/qt/CameraProviders.h"
#include "platform/qt/FileCamera.h"
#include "tests/platform/qt/ExifJpeg.h"
#include "tests/platform/qt/QtTestSupport.h"

namespace tavimo {
namespace {

using testing::Probe;
using testing::QuadrantPicture;

// Keeps the number of images and the latest one. The mutex lets the test poll both while a session
// is still delivering.
class CollectingDelegate : public CaptureProtocol {
 public:
  void pixelsAvailable(uint8_t*, uint32_t, uint32_t, uint32_t) override {}
  void imageAvailable(const ImageRef& image) override {
    std::lock_guard lock(mutex_);
    ++count_;
    last_ = image;
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }
  ImageRef last() {
    std::lock_guard lock(mutex_);
    return last_;
  }

 private:
  std::mutex mutex_;
  int count_ = 0;
  ImageRef last_;
};

// Counts the frames a source hands over.
class CountingSink : public CameraFrameSink {
 public:
  bool deliverFrame(std::shared_ptr<PixelBuffer> /*frame*/) override {
    ++frames_;
    return true;
  }
  void waitUntilDelivered() override {}
  void sourceEnded(const std::string& /*reason*/) override {}
  int frameCount() const { return frames_.load(); }

 private:
  // Atomic, so the test can poll it while the source delivers.
  std::atomic<int> frames_{0};
};

// The expected size follows from the 640 x 480 test picture: the largest 3:4 crop is 480 * 3 / 4 =
// 360 wide and 480 high. A failed ASSERT here leaves this helper but not the calling test.
void expectUprightQuadrants(const Image& image, int tolerance) {
  ASSERT_EQ(image.orientation(), kImageOrientationRight);  // a file is filmed by a back camera
  ASSERT_EQ(image.displayWidth(), 360u);
  ASSERT_EQ(image.displayHeight(), 480u);
  const std::vector<uint8_t> upright = image.uprightPixels();
  for (const Probe& probe : testing::quadrantProbes()) {
    // Rows are 360 pixels of 4 bytes, so probe (10, 2) lies at (2 * 360 + 10) * 4 = 2920. The
    // bytes are in B, G, R order, hence the reversed indices in the message.
    const uint8_t* p = upright.data() + (probe.j * 360 + probe.i) * 4;
    EXPECT_TRUE(testing::near(p, probe.rgb, tolerance))
        << "(" << probe.i << "," << probe.j << ") is " << int{p[2]} << "," << int{p[1]} << "," << int{p[0]};
  }
}

class FileCameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::qtApp();
    // Fresh in-memory defaults keep the camera and picture format chosen by one test away from the
    // next, and from the user's own settings.
    UserDefaults::setStandardUserDefaults(UserDefaults::inMemory());
    ASSERT_TRUE(dir.isValid());
    const QuadrantPicture picture{640, 480};
    QImage image(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        const auto c = picture.at(x, y);
        image.setPixel(x, y, qRgb(c[0], c[1], c[2]));
      }
    }
    // PNG loses nothing, so colours read back from this file can be held to a tight tolerance.
    stillPath = dir.filePath("pattern.png");
    ASSERT_TRUE(image.save(stillPath));
    capture.setDelegate(&delegate);
  }
  void TearDown() override {
    // The session is stopped while its camera's provider is still registered.
    capture.stop();
    unregisterCameraProviders();
  }

  // Films `path` with a capture object until `frames` images have arrived.
  void film(const QString& path, int frames) {
    auto camera = std::make_shared<FileCamera>(path.toStdString());
    registerCameraProvider(std::make_shared<FileCameraProvider>(camera));
    UserDefaults::standardUserDefaults().setValue(camera->uniqueID(), "cameraID");
    capture.setupCaptureSession();
    // An EXPECT rather than an ASSERT, so the capture is stopped even when the frames do not come
    // in time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return delegate.count() >= frames; }, 60000)) << delegate.count() << " frames";
    capture.stop();
  }

  QTemporaryDir dir;
  QString stillPath;
  // Declared before `capture`, which is given a pointer to it, so that it is destroyed after
  // `capture`.
  CollectingDelegate delegate;
  Capture capture;
};

TEST_F(FileCameraTest, IsABackCameraNamedAfterItsFile) {
  FileCamera camera(stillPath.toStdString());
  EXPECT_EQ(camera.position(), CaptureDevicePosition::Back);
  EXPECT_EQ(camera.localizedName(), "pattern.png");
  EXPECT_EQ(camera.uniqueID(), "file:" + stillPath.toStdString());
  EXPECT_TRUE(camera.isStill());
  EXPECT_TRUE(camera.isConnected());
  // The same camera object must notice that its file is gone, so the connection cannot be decided
  // once at construction.
  QFile::remove(stillPath);
  EXPECT_FALSE(camera.isConnected());
  std::string error;
  EXPECT_EQ(camera.openSource(FrameRequest{}, &error), nullptr);
  EXPECT_NE(error.find("does not exist"), std::string::npos);
}

TEST_F(FileCameraTest, AStillIsShownUprightAndUnmirrored) {
  // Waiting for three images also shows that a still keeps delivering and does not end after one
  // frame.
  film(stillPath, 3);
  ASSERT_TRUE(delegate.last());
  expectUprightQuadrants(*delegate.last(), 2);
}

// A 1280 x 720 picture and video at every picture format: the frames and the size the
// camera reports for them are what the format gives a 720p source (Full: the largest 3:4 or
// 4:3 crop, 540 x 720 or 960 x 720), shown upright at that size.
TEST_F(FileCameraTest, EachPictureFormatGivesFramesOfItsSizeFromAStillAndAVideo) {
  // Sizes and orientations are what this test compares, so the picture's content does not matter.
  const QString wide = dir.filePath("wide.png");
  ASSERT_TRUE(QImage(1280, 720, QImage::Format_RGB32).save(wide));
  const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
  ASSERT_FALSE(ffmpeg.isEmpty()) << "ffmpeg is needed to make the test video";
  const QString video = dir.filePath("wide.mp4");
  QProcess encode;
  // -loop 1 repeats the one picture, and -frames:v 5 ends it after five frames, half a second at
  // 10 frames a second.
  encode.start(ffmpeg, {"-loglevel", "error", "-y", "-loop", "1", "-framerate", "10", "-i", wide, "-frames:v", "5",
                        "-c:v", "libx264", "-pix_fmt", "yuv420p", video});
  ASSERT_TRUE(encode.waitForFinished(60000));
  ASSERT_EQ(encode.exitCode(), 0) << encode.readAllStandardError().toStdString();

  using enum PictureSize;
  using enum PictureShape;
  struct Case {
    PictureFormat format;
    uint32_t shownW, shownH;
    int32_t orientation;
  };
  // The crop of a 720-line source is 720 * 3 / 4 = 540 wide in portrait and 720 * 4 / 3 = 960 in
  // landscape. Standard shrinks the portrait crop by 2/3 to 360 x 480, while Large has to enlarge
  // it by 4/3 to 720 x 960, beyond the source's own height.
  const Case cases[] = {
      {{Standard, Portrait}, 360, 480, kImageOrientationRight}, {{Large, Portrait}, 720, 960, kImageOrientationRight},
      {{Full, Portrait}, 540, 720, kImageOrientationRight},     {{Standard, Landscape}, 480, 360, kImageOrientationUp},
      {{Full, Landscape}, 960, 720, kImageOrientationUp},
  };
  for (const QString& path : {wide, video}) {
    // One camera serves all the formats of a file, so it is also opened and closed repeatedly with
    // changing requests.
    auto camera = std::make_shared<FileCamera>(path.toStdString());
    registerCameraProvider(std::make_shared<FileCameraProvider>(camera));
    UserDefaults::standardUserDefaults().setValue(camera->uniqueID(), "cameraID");
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << path.toStdString() << " " << pictureSizeName(c.format.size) << " "
                                        << pictureShapeName(c.format.shape));
      // The format must be in the defaults before the session is set up below.
      choosePictureSize(UserDefaults::standardUserDefaults(), c.format.size);
      choosePictureShape(UserDefaults::standardUserDefaults(), c.format.shape);
      // The delegate counts on across runs, so the wait is for two images more than before; a
      // fixed number would be met at once from the second case on.
      const int before = delegate.count();
      capture.setupCaptureSession();
      EXPECT_TRUE(QTest::qWaitFor([&] { return delegate.count() >= before + 2; }, 60000));
      capture.stop();
      const ImageRef last = delegate.last();
      ASSERT_TRUE(last);
      EXPECT_EQ(last->displayWidth(), c.shownW);
      EXPECT_EQ(last->displayHeight(), c.shownH);
      EXPECT_EQ(last->orientation(), c.orientation);
      // The reported size is matched with width() and height(), the frame as stored, and not with
      // the display size checked above.
      const VideoDimensions reported = camera->frameDimensionsFor(frameRequestFor(c.format));
      EXPECT_EQ(reported, (VideoDimensions{static_cast<int32_t>(last->width()), static_cast<int32_t>(last->height())}));
    }
    // Removes this file's camera before the next one is registered.
    unregisterCameraProviders();
  }
}

// VP8 in WebM and H.264 in MP4, the videos people are likely to have.
class FileCameraVideoTest : public FileCameraTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FileCameraVideoTest, AVideoPlaysInALoopUprightAndUnmirrored) {
  const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
  ASSERT_FALSE(ffmpeg.isEmpty()) << "ffmpeg is needed to make the test video";
  const bool mp4 = std::string_view(GetParam()) == "mp4";
  const QString video = dir.filePath(mp4 ? "clip.mp4" : "clip.webm");
  QProcess encode;
  // The bit rate is ample for so small a picture, which keeps the compressed colours near the
  // originals.
  encode.start(ffmpeg, {"-loglevel", "error", "-y", "-loop", "1", "-framerate", "10", "-i", stillPath, "-frames:v", "5",
                        "-c:v", mp4 ? "libx264" : "libvpx", "-b:v", "4M", "-pix_fmt", "yuv420p", video});
  ASSERT_TRUE(encode.waitForFinished(60000));
  ASSERT_EQ(encode.exitCode(), 0) << encode.readAllStandardError().toStdString();

  // Five frames a loop: more than that means the video started over.
  film(video, 12);
  // Twelve frames are two full passes and two frames of a third (5 + 5 + 2), so the image checked
  // here comes from after a restart.
  ASSERT_TRUE(delegate.last());
  // Lossy compression and the conversion to yuv420p shift the colours, so the tolerance is 24 here
  // against 2 for the PNG.
  expectUprightQuadrants(*delegate.last(), 24);
}

// Runs the test once per container; the value picks both the file name and the codec.
INSTANTIATE_TEST_SUITE_P(Containers, FileCameraVideoTest, ::testing::Values("webm", "mp4"));

TEST_F(FileCameraTest, AVideoThatCannotBePlayedEndsTheRunCleanly) {
  // Must exist before the session starts, or the line about the failure could be missed.
  LogCapture log;
  const QString broken = dir.filePath("broken.webm");
  QFile file(broken);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray("\x1a\x45\xdf\xa3", 4) + QByteArray(4096, 'x'));  // a WebM's start, then garbage
  file.close();
  auto camera = std::make_shared<FileCamera>(broken.toStdString());
  registerCameraProvider(std::make_shared<FileCameraProvider>(camera));
  UserDefaults::standardUserDefaults().setValue(camera->uniqueID(), "cameraID");
  capture.setupCaptureSession();
  // Nothing has called stop() yet: the session has to end by itself when the video fails.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !capture.session()->isRunning(); }, 60000));
  // Counted before the second setup below, which may log the same failure again.
  EXPECT_EQ(log.countPrefix("Camera \"broken.webm\" stopped delivering frames: the video cannot be played"), 1u);
  capture.stop();
  EXPECT_EQ(delegate.count(), 0);
  capture.setupCaptureSession();  // and again, without harm
  capture.stop();
}

// A picture is decoded off the thread that opens the camera: the status says Loading, then
// Showing (or Failed), and the frames come only then.
TEST_F(FileCameraTest, APictureLoadsInTheBackgroundAndSaysHowItGoes) {
  auto camera = std::make_shared<FileCamera>(stillPath.toStdString());
  // Guards `seen`, as the handler may run on the thread that decodes the picture.
  std::mutex mutex;
  std::vector<FileCamera::State> seen;
  camera->setStatusHandler([&] {
    std::lock_guard lock(mutex);
    // The handler asks the camera for its status, so status() has to be callable from inside the
    // handler.
    seen.push_back(camera->status().state);
  });
  registerCameraProvider(std::make_shared<FileCameraProvider>(camera));
  UserDefaults::standardUserDefaults().setValue(camera->uniqueID(), "cameraID");
  capture.setupCaptureSession();
  EXPECT_TRUE(QTest::qWaitFor([&] { return delegate.count() >= 2; }, 60000));
  capture.stop();
  // The handler refers to locals of this test, so it is removed before they go, and before `seen`
  // is read without the lock.
  camera->setStatusHandler(nullptr);
  // The whole list is compared: a repeated state fails as much as a missing one, so delivering
  // further frames must not report Showing again. Closed comes from the stop above.
  EXPECT_EQ(seen, (std::vector<FileCamera::State>{FileCamera::State::Loading, FileCamera::State::Showing,
                                                  FileCamera::State::Closed}));
}

// Whatever the file holds, the camera opens at once and the picture either shows or the
// status names the one reason it does not; nothing but PNG and JPEG is decoded, and no
// decode outlasts its time limit.
TEST_F(FileCameraTest, HostilePicturesFailWithOneReasonAndNeverHold) {
  const QByteArray png = [&] {
    QFile f(stillPath);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  // The file is closed, and so flushed, as `f` leaves the lambda, before a camera opens the
  // returned path.
  const auto write = [&](const char* name, const QByteArray& bytes) {
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return dir.filePath(name);
  };
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder.png"));
  // Opening a FIFO for reading normally blocks until somebody opens it for writing. Nobody does
  // here, so a camera that opened it like a plain file would hang.
  ASSERT_EQ(::mkfifo(dir.filePath("fifo.png").toLocal8Bit().constData(), 0600), 0);
  struct Case {
    const char* name;
    QString path;
    // Otherwise a part of the expected failure message.
    const char* says;  // empty: the picture shows, upright
    std::chrono::milliseconds timeLimit = FileCamera::kDefaultDecodeTimeLimit;
  };
  // The image element points at a real picture, so a renderer that accepted SVG would have an
  // outside file to load. The .png name shows that the content decides and not the extension.
  const QByteArray svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='48'>"
      "<text x='2' y='20'>hello</text><image href='" +
      stillPath.toUtf8() + "' width='64' height='48'/></svg>";
  // The folder and the FIFO carry .png names for the same reason. The last case takes the good
  // picture with a limit of 0 ms, so the time limit is what makes it fail, without a slow file.
  const Case cases[] = {
      {"EXIF-rotated JPEG", write("phone.jpg", testing::sidewaysJpegOf(QImage(stillPath))), ""},
      {"truncated PNG", write("truncated.png", png.left(png.size() / 2)), "Cannot show \"truncated.png\": "},
      {"SVG with text and an external image, named .png", write("drawing.png", svg), "neither a PNG or JPEG"},
      {"text named .mp4", write("text.mp4", "no video here\n"), "neither a PNG or JPEG picture nor a video"},
      {"a folder", dir.filePath("folder.png"), "is a folder"},
      {"a FIFO", dir.filePath("fifo.png"), "is a FIFO"},
      {"a decode past its time limit", stillPath, "takes longer than", std::chrono::milliseconds(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto camera = std::make_shared<FileCamera>(c.path.toStdString(), c.timeLimit);
    std::string error;
    // A file can be refused here, with a null source, or later while it loads. Either way the
    // reason must end up in the camera's status, so both paths meet in the checks at the end.
    std::unique_ptr<CameraSource> source = camera->openSource(FrameRequest{}, &error);
    FileCamera::Status status = camera->status();
    if (source) {
      auto sink = std::make_shared<CountingSink>();
      ASSERT_TRUE(source->start(sink, &error));
      // A time limit that did not work would leave the state at Loading and fail this wait.
      EXPECT_TRUE(QTest::qWaitFor([&] { return camera->status().state != FileCamera::State::Loading; }, 60000));
      if (*c.says == '\0') {
        EXPECT_TRUE(QTest::qWaitFor([&] { return sink->frameCount() > 0; }, 60000));
      }
      // Read before stop(), which moves the state to Closed and would hide the outcome.
      status = camera->status();
      source->stop();
      EXPECT_EQ(camera->status().state, FileCamera::State::Closed);
    }
    if (*c.says == '\0') {
      EXPECT_EQ(status.state, FileCamera::State::Showing) << status.message;
    } else {
      EXPECT_EQ(status.state, FileCamera::State::Failed);
      EXPECT_NE(status.message.find(c.says), std::string::npos) << status.message;
      // The message stays on one line even when part of it comes from a decoder.
      EXPECT_EQ(status.message.find('\n'), std::string::npos);
    }
  }
}

// The JPEG stores the picture as 480 x 640, lying on its side. Applying its orientation gives 640
// x 480 again, and from that the usual 360 x 480 crop; ignoring it would put the colours in the
// wrong quadrants.
TEST_F(FileCameraTest, AJpegWithAnExifOrientationIsFilmedUpright) {
  const QString phone = dir.filePath("phone.jpg");
  QFile file(phone);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(testing::sidewaysJpegOf(QImage(stillPath)));
  file.close();
  film(phone, 3);
  ASSERT_TRUE(delegate.last());
  expectUprightQuadrants(*delegate.last(), 24);
}

TEST(CameraProvidersTest, LaunchRegistersTheFileTheWebcamsAndTheDemoCamerasAsAsked) {
  testing::qtApp();
  // The expected lists hold no webcams, so a machine that has one would fail them.
  if (!QMediaDevices::videoInputs().isEmpty()) GTEST_SKIP() << "this machine has a webcam";
  QTemporaryDir dir;
  const QString still = dir.filePath("still.png");
  ASSERT_TRUE(QImage(8, 8, QImage::Format_RGB32).save(still));
  // Without a source, sourceFile keeps its default, which stands for no --source being given.
  auto options = [](std::optional<QString> source, bool demo) {
    CameraProviderOptions o;
    if (source) o.sourceFile = source->toStdString();
    o.demo = demo;
    return o;
  };
  struct Case {
    const char* name;
    CameraProviderOptions options;
    bool ok;
    std::vector<std::string> cameras;
  };
  const std::vector<std::string> demo = {"Demo Camera (Back)", "Demo Camera (Front)"};
  // The lists are compared in order, so the file must come before the demo cameras. A missing file
  // makes registration return false, yet the demo cameras are still registered and there is
  // something to film.
  const std::vector<Case> cases = {
      {"no webcam: the demo cameras", options(std::nullopt, false), true, demo},
      {"--demo", options(std::nullopt, true), true, demo},
      {"--source: the file alone", options(still, false), true, {"still.png"}},
      {"--source and --demo: the file first",
       options(still, true),
       true,
       {"still.png", "Demo Camera (Back)", "Demo Camera (Front)"}},
      {"a source that does not exist", options(dir.filePath("missing.png"), false), false, demo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture per case, so a complaint from one case is not counted in the next.
    LogCapture log;
    EXPECT_EQ(registerCameraProviders(c.options), c.ok);
    std::vector<std::string> names;
    for (const auto& device : CaptureDevice::devicesWithMediaType(MediaType::Video)) {
      names.push_back(device->localizedName());
    }
    EXPECT_EQ(names, c.cameras);
    EXPECT_EQ(log.countPrefix("Cannot use \""), c.ok ? 0u : 1u);
    // Leaves no cameras behind for the next case, whose list must match exactly.
    unregisterCameraProviders();
  }
}

}  // namespace
}  // namespace tavimo
