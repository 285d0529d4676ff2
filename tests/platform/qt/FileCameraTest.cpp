#include <gtest/gtest.h>

#include <QCameraDevice>
#include <QFile>
#include <QImage>
#include <QMediaDevices>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <mutex>
#include <string_view>

#include "app/capture/Capture.h"
#include "platform/camera/CaptureSession.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/qt/CameraProviders.h"
#include "platform/qt/FileCamera.h"
#include "tests/platform/qt/QtTestSupport.h"

namespace tavimo {
namespace {

using testing::Probe;
using testing::QuadrantPicture;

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

void expectUprightQuadrants(const Image& image, int tolerance) {
  ASSERT_EQ(image.orientation(), kImageOrientationRight);  // a file is filmed by a back camera
  ASSERT_EQ(image.displayWidth(), 360u);
  ASSERT_EQ(image.displayHeight(), 480u);
  const std::vector<uint8_t> upright = image.uprightPixels();
  for (const Probe& probe : testing::quadrantProbes()) {
    const uint8_t* p = upright.data() + (probe.j * 360 + probe.i) * 4;
    EXPECT_TRUE(testing::near(p, probe.rgb, tolerance))
        << "(" << probe.i << "," << probe.j << ") is " << int{p[2]} << "," << int{p[1]} << "," << int{p[0]};
  }
}

class FileCameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::qtApp();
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
    stillPath = dir.filePath("pattern.png");
    ASSERT_TRUE(image.save(stillPath));
    capture.setDelegate(&delegate);
  }
  void TearDown() override {
    capture.stop();
    unregisterCameraProviders();
  }

  // Films `path` with a capture object until `frames` images have arrived.
  void film(const QString& path, int frames) {
    auto camera = std::make_shared<FileCamera>(path.toStdString());
    registerCameraProvider(std::make_shared<FileCameraProvider>(camera));
    UserDefaults::standardUserDefaults().setValue(camera->uniqueID(), "cameraID");
    capture.setupCaptureSession();
    EXPECT_TRUE(QTest::qWaitFor([&] { return delegate.count() >= frames; }, 60000)) << delegate.count() << " frames";
    capture.stop();
  }

  QTemporaryDir dir;
  QString stillPath;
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
  QFile::remove(stillPath);
  EXPECT_FALSE(camera.isConnected());
  std::string error;
  EXPECT_EQ(camera.openSource(&error), nullptr);
  EXPECT_NE(error.find("does not exist"), std::string::npos);
}

TEST_F(FileCameraTest, AStillIsShownUprightAndUnmirrored) {
  film(stillPath, 3);
  ASSERT_TRUE(delegate.last());
  expectUprightQuadrants(*delegate.last(), 2);
}

// VP8 in WebM and H.264 in MP4, the videos people are likely to have.
class FileCameraVideoTest : public FileCameraTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FileCameraVideoTest, AVideoPlaysInALoopUprightAndUnmirrored) {
  const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
  ASSERT_FALSE(ffmpeg.isEmpty()) << "ffmpeg is needed to make the test video";
  const bool mp4 = std::string_view(GetParam()) == "mp4";
  const QString video = dir.filePath(mp4 ? "clip.mp4" : "clip.webm");
  QProcess encode;
  encode.start(ffmpeg, {"-loglevel", "error", "-y", "-loop", "1", "-framerate", "10", "-i", stillPath, "-frames:v", "5",
                        "-c:v", mp4 ? "libx264" : "libvpx", "-b:v", "4M", "-pix_fmt", "yuv420p", video});
  ASSERT_TRUE(encode.waitForFinished(60000));
  ASSERT_EQ(encode.exitCode(), 0) << encode.readAllStandardError().toStdString();

  // Five frames a loop: more than that means the video started over.
  film(video, 12);
  ASSERT_TRUE(delegate.last());
  expectUprightQuadrants(*delegate.last(), 24);
}

INSTANTIATE_TEST_SUITE_P(Containers, FileCameraVideoTest, ::testing::Values("webm", "mp4"));

TEST_F(FileCameraTest, AVideoThatCannotBePlayedEndsTheRunCleanly) {
  LogCapture log;
  const QString broken = dir.filePath("broken.webm");
  QFile file(broken);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(4096, 'x'));
  file.close();
  auto camera = std::make_shared<FileCamera>(broken.toStdString());
  registerCameraProvider(std::make_shared<FileCameraProvider>(camera));
  UserDefaults::standardUserDefaults().setValue(camera->uniqueID(), "cameraID");
  capture.setupCaptureSession();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !capture.session()->isRunning(); }, 60000));
  EXPECT_EQ(log.countPrefix("Camera \"broken.webm\" stopped delivering frames: the video cannot be played"), 1u);
  capture.stop();
  EXPECT_EQ(delegate.count(), 0);
  capture.setupCaptureSession();  // and again, without harm
  capture.stop();
}

TEST(CameraProvidersTest, LaunchRegistersTheFileTheWebcamsAndTheDemoCamerasAsAsked) {
  testing::qtApp();
  if (!QMediaDevices::videoInputs().isEmpty()) GTEST_SKIP() << "this machine has a webcam";
  QTemporaryDir dir;
  const QString still = dir.filePath("still.png");
  ASSERT_TRUE(QImage(8, 8, QImage::Format_RGB32).save(still));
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
    LogCapture log;
    EXPECT_EQ(registerCameraProviders(c.options), c.ok);
    std::vector<std::string> names;
    for (const auto& device : CaptureDevice::devicesWithMediaType(MediaType::Video)) {
      names.push_back(device->localizedName());
    }
    EXPECT_EQ(names, c.cameras);
    EXPECT_EQ(log.countPrefix("Cannot use \""), c.ok ? 0u : 1u);
    unregisterCameraProviders();
  }
}

}  // namespace
}  // namespace tavimo
