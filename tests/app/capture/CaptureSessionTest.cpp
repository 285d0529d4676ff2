/*
 * Runs the capture object against fake cameras and checks what reaches its delegate. A test writes
 * a camera's id, and at times a picture format, into in-memory defaults; setupCaptureSession reads
 * them and starts a session, and frames pushed into the fake camera travel over the output's queue
 * to the delegate and into a backup buffer from which stills are made. Choices therefore have to
 * be stored before the setup that should obey them. The tests follow that path through stops,
 * camera switches, lost cameras and racing threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "app/capture/Capture.h"
#include "app/capture/PictureFormat.h"
#include "app/effects/ImageProcessor.h"
#include "platform/camera/CaptureInput.h"
#include "platform/camera/CaptureOutput.h"
#include "platform/camera/CaptureSession.h"
#include "platform/camera/FakeCamera.h"
#include "platform/core/DispatchQueue.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"

namespace tavimo {
namespace {

// Counts the delegate's calls and keeps the last image.
class CountingDelegate : public CaptureProtocol {
 public:
  void pixelsAvailable(uint8_t*, uint32_t, uint32_t, uint32_t) override { ++pixelCalls; }
  // The image is stored under the lock that last() takes, since frames may be handled on another
  // thread than the one that looks at the image.
  void imageAvailable(const ImageRef& image) override {
    std::lock_guard lock(mutex);
    ++imageCalls;
    lastImage = image;
  }
  ImageRef last() {
    std::lock_guard lock(mutex);
    return lastImage;
  }
  std::atomic<int> pixelCalls{0};
  std::atomic<int> imageCalls{0};
  std::mutex mutex;
  ImageRef lastImage;
};

// Leaves the frame as it is: a still then shows the backup buffer itself.
class IdentityProcessor : public ImageProcessor {
 public:
  IdentityProcessor() : ImageProcessor(Size{}) {}
};

std::shared_ptr<CaptureInputPort> port(MediaType type, int32_t width, int32_t height) {
  return std::make_shared<CaptureInputPort>(type,
                                            std::make_shared<const FormatDescription>(VideoDimensions{width, height}));
}

class CaptureSessionTest : public ::testing::Test {
 protected:
  // Fresh in-memory defaults come first, so a camera id or picture format stored by one test does
  // not reach the next.
  void SetUp() override {
    UserDefaults::setStandardUserDefaults(UserDefaults::inMemory());
    provider = std::make_shared<FakeCameraProvider>();
    back = FakeCamera::make("back", CaptureDevicePosition::Back);
    front = FakeCamera::make("front", CaptureDevicePosition::Front);
    provider->add(back);
    provider->add(front);
    registerCameraProvider(provider);
    capture.setDelegate(&delegate);
  }
  // Stopping comes before the providers are unregistered. A test may have stopped already or not
  // set up at all, which stop() tolerates.
  void TearDown() override {
    capture.stop();
    unregisterCameraProviders();
    setPictureFormatOverride({});
  }

  // The id is picked up by the next setupCaptureSession; an id that no camera has leaves that
  // session without a camera instead of falling back to another.
  void select(const std::string& id) { UserDefaults::standardUserDefaults().setValue(id, "cameraID"); }

  std::shared_ptr<FakeCameraProvider> provider;
  std::shared_ptr<FakeCamera> back;
  std::shared_ptr<FakeCamera> front;
  // Declared before capture so that it is destroyed after it: capture is given this object's
  // address in SetUp.
  CountingDelegate delegate;
  Capture capture;
};

TEST_F(CaptureSessionTest, SetupBuildsARunningSessionOnTheSelectedCamera) {
  select("back");
  capture.setupCaptureSession();
  EXPECT_TRUE(capture.shouldProcess());
  std::shared_ptr<CaptureSession> session = capture.session();
  ASSERT_TRUE(session);
  EXPECT_TRUE(session->isRunning());
  EXPECT_EQ(session->sessionPreset(), CaptureSessionPresetMedium);
  ASSERT_EQ(session->inputs().size(), 1u);
  EXPECT_EQ(session->inputs()[0]->device(), back);
  ASSERT_EQ(session->outputs().size(), 1u);
  auto output = std::dynamic_pointer_cast<CaptureVideoDataOutput>(session->outputs()[0]);
  ASSERT_TRUE(output);
  EXPECT_EQ(output->sampleBufferDelegate(), &capture);
  EXPECT_EQ(output->videoSettings(), (VideoSettings{{kPixelBufferPixelFormatTypeKey, kPixelFormatType_32BGRA}}));
  std::shared_ptr<DispatchQueue> queue = output->sampleBufferCallbackQueue();
  ASSERT_TRUE(queue);
  EXPECT_EQ(queue->label(), "myQueue");
  EXPECT_FALSE(front->isStreaming());

  ASSERT_TRUE(back->pushFrameAndWait(back->makeFrame(1)));
  EXPECT_EQ(delegate.pixelCalls, 1);
  EXPECT_EQ(delegate.imageCalls, 1);

  // Every setup makes a new session and a new queue.
  capture.stop();
  capture.setupCaptureSession();
  ASSERT_TRUE(capture.session());
  // The old session and queue are still held by the locals above, so a new object cannot be given
  // the same address and make the comparison misleading.
  EXPECT_NE(capture.session(), session);
  auto nextOutput = std::dynamic_pointer_cast<CaptureVideoDataOutput>(capture.session()->outputs()[0]);
  EXPECT_NE(nextOutput->sampleBufferCallbackQueue(), queue);
  EXPECT_EQ(nextOutput->sampleBufferCallbackQueue()->label(), "myQueue");
}

TEST_F(CaptureSessionTest, FlipValueFollowsTheCamerasPosition) {
  provider->add(FakeCamera::make("usb", CaptureDevicePosition::Unspecified));
  // A camera of unspecified position is treated like the front one, and so is an id that matches
  // no camera, where there is no position to ask for.
  const std::vector<std::pair<std::string, int32_t>> cases = {
      {"back", kImageOrientationRight},
      {"front", kImageOrientationLeftMirrored},
      {"usb", kImageOrientationLeftMirrored},
      {"absent", kImageOrientationLeftMirrored},
  };
  for (const auto& [id, flip] : cases) {
    SCOPED_TRACE(id);
    select(id);
    capture.setupCaptureSession();
    EXPECT_EQ(capture.flipValue(), flip);
    capture.stop();
  }
}

// The picture format of the moment reaches the camera as its request, and the shape decides
// the orientation: turned for portrait, as filmed (mirrored but for a back camera) for
// landscape.
TEST_F(CaptureSessionTest, ThePictureFormatIsAskedOfTheCameraAndTheShapeTurnsTheFrames) {
  using enum PictureSize;
  using enum PictureShape;
  struct Case {
    PictureFormat format;
    std::shared_ptr<FakeCamera> camera;
    FrameRequest request;
    int32_t flip;
  };
  // The size settles the requested dimensions and the flag, which is true for Full alone; the
  // shape settles the layout. Dimensions stay wider than high in portrait too: Standard asks for
  // 480 x 360, and the orientation then makes it show as 360 x 480.
  const Case cases[] = {
      {{Standard, Portrait}, back, {{480, 360}, false, FrameLayout::Sensor}, kImageOrientationRight},
      {{Large, Portrait}, front, {{960, 720}, false, FrameLayout::Sensor}, kImageOrientationLeftMirrored},
      {{Full, Portrait}, back, {{1440, 1080}, true, FrameLayout::Sensor}, kImageOrientationRight},
      {{Standard, Landscape}, back, {{480, 360}, false, FrameLayout::AsFilmed}, kImageOrientationUp},
      {{Full, Landscape}, front, {{1440, 1080}, true, FrameLayout::AsFilmed}, kImageOrientationUpMirrored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << pictureSizeName(c.format.size) << " " << pictureShapeName(c.format.shape));
    choosePictureSize(UserDefaults::standardUserDefaults(), c.format.size);
    choosePictureShape(UserDefaults::standardUserDefaults(), c.format.shape);
    select(c.camera->uniqueID());
    capture.setupCaptureSession();
    EXPECT_EQ(c.camera->lastRequest(), c.request);
    EXPECT_EQ(capture.flipValue(), c.flip);
    capture.stop();
  }
}

// A still after a change of format would show a frame of the old size or shape: the backup
// goes with the change, and only with it.
TEST_F(CaptureSessionTest, AChangeOfFormatDropsTheBackupAndCountsTheSession) {
  select("back");
  capture.setupCaptureSession();
  const uint64_t first = capture.sessionNumber();
  ASSERT_TRUE(back->pushFrameAndWait(back->makeFrame(7)));
  capture.setupCaptureSession();  // same format: the backup stays for the stills
  EXPECT_EQ(capture.backupWidth(), 480u);
  // The number grows even when the format is the same, so it tells sessions apart where the backup
  // does not.
  EXPECT_GT(capture.sessionNumber(), first);

  choosePictureSize(UserDefaults::standardUserDefaults(), PictureSize::Large);
  capture.stop();
  capture.setupCaptureSession();
  // No frame is pushed after the change, so the width is 0 and not the 960 of the new size: the
  // setup drops the old buffer without making another.
  EXPECT_EQ(capture.backupWidth(), 0u);
  IdentityProcessor identity;
  const ImageRef still = capture.tempProcessedImage(identity);
  EXPECT_EQ(still, nullptr);
}

TEST_F(CaptureSessionTest, CameraSizeComesFromTheLastVideoPortAfterTheFirst) {
  struct Case {
    const char* name;
    std::vector<std::shared_ptr<CaptureInputPort>> ports;
    Size size;
  };
  // The first port counts whatever its type, and each video port after it takes its place. Audio 1
  // x 2, video 3 x 4, video 5 x 6 thus ends at 5 x 6, while video 7 x 8 followed by two audio
  // ports stays at 7 x 8.
  const std::vector<Case> cases = {
      {"one video port", {port(MediaType::Video, 480, 360)}, {480, 360}},
      {"the only port is not video", {port(MediaType::Audio, 11, 22)}, {11, 22}},
      {"two video ports after the first",
       {port(MediaType::Audio, 1, 2), port(MediaType::Video, 3, 4), port(MediaType::Video, 5, 6)},
       {5, 6}},
      {"no video port after the first",
       {port(MediaType::Video, 7, 8), port(MediaType::Audio, 9, 10), port(MediaType::Audio, 11, 12)},
       {7, 8}},
      {"a video first port loses to a later one", {port(MediaType::Video, 1, 1), port(MediaType::Video, 2, 3)}, {2, 3}},
      {"no ports", {}, {0, 0}},
  };
  auto camera = FakeCamera::make("ports", CaptureDevicePosition::Back);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    camera->setInputPorts(c.ports);
    auto input = CaptureDeviceInput::deviceInputWithDevice(camera);
    EXPECT_EQ(capture.cameraSizeForCameraInput(input.get()), c.size);
  }
  EXPECT_EQ(capture.cameraSizeForCameraInput(nullptr), (Size{0, 0}));
}

TEST_F(CaptureSessionTest, TheCamerasSizeBuildsTheEffectsTable) {
  select("back");
  capture.setupCaptureSession();
  // The table holds row offsets counted in pixels: with a width of 480, row 3 starts at 1440.
  EXPECT_EQ(ImageProcessor::yOffsetForRow(3), 3u * 480u);
}

// A camera without ports still counts as a camera: its 0 x 0 settles the table, so row 3 lies at 3
// x 0 = 0 even after a 480 wide camera follows.
TEST_F(CaptureSessionTest, AnInputWithoutPortsHandsTheZeroSizeOnUnchanged) {
  auto portless = FakeCamera::make("portless", CaptureDevicePosition::Back);
  portless->setInputPorts({});
  provider->add(portless);
  select("portless");
  capture.setupCaptureSession();
  capture.stop();
  // The table was built from 0 x 0 at that first setup, so a real camera changes nothing.
  select("back");
  capture.setupCaptureSession();
  EXPECT_EQ(ImageProcessor::yOffsetForRow(3), 0u);
}

// With no camera found there is no size to hand on, unlike the 0 x 0 of a camera without ports, so
// the second setup can still build the table.
TEST_F(CaptureSessionTest, WithoutACameraTheTableWaitsForTheFirstRealSize) {
  select("absent");
  capture.setupCaptureSession();
  capture.stop();
  select("back");
  capture.setupCaptureSession();
  EXPECT_EQ(ImageProcessor::yOffsetForRow(3), 3u * 480u);
}

TEST_F(CaptureSessionTest, FramesDeliveredDuringSetupAreDropped) {
  select("back");
  // Both start at the value that fails the checks, so a hook that was not run cannot pass for a
  // dropped frame.
  bool processingDuringSetup = true;
  bool taken = false;
  // The hook runs while setupCaptureSession is starting the camera. The push waits for the
  // delivery, so a setup that held a lock needed by the delivery would hang here.
  back->setStartHook([&] {
    processingDuringSetup = capture.shouldProcess();
    taken = back->pushFrameAndWait(back->makeFrame(1));
  });
  capture.setupCaptureSession();
  EXPECT_FALSE(processingDuringSetup);
  EXPECT_TRUE(taken);  // the frame reached the capture object, which dropped it
  EXPECT_EQ(delegate.pixelCalls, 0);
  EXPECT_EQ(delegate.imageCalls, 0);
  EXPECT_EQ(capture.backupWidth(), 0u);

  // The hook holds references to locals of this test, and back outlives them.
  back->setStartHook(nullptr);
  ASSERT_TRUE(back->pushFrameAndWait(back->makeFrame(2)));
  EXPECT_EQ(delegate.imageCalls, 1);
}

TEST_F(CaptureSessionTest, StopKeepsTheBackupAndASameSizedCameraReusesIt) {
  LogCapture log;
  select("back");
  capture.setupCaptureSession();
  auto frame = back->makeFrame(7);
  ASSERT_TRUE(back->pushFrameAndWait(frame));
  capture.stop();

  EXPECT_EQ(capture.session(), nullptr);
  EXPECT_FALSE(back->isStreaming());
  // stop() lets go of the session but leaves the flag and the flip value; the latter still turns
  // the stills made afterwards.
  EXPECT_TRUE(capture.shouldProcess());
  EXPECT_EQ(capture.flipValue(), kImageOrientationRight);
  IdentityProcessor identity;
  ImageRef still = capture.tempProcessedImage(identity);
  ASSERT_TRUE(still);
  EXPECT_EQ(std::vector<uint8_t>(still->bytes(), still->bytes() + frame->dataSize()),
            std::vector<uint8_t>(frame->baseAddress(), frame->baseAddress() + frame->dataSize()));

  select("front");  // another camera with the same frame geometry
  capture.setupCaptureSession();
  ASSERT_TRUE(front->pushFrameAndWait(front->makeFrame(8)));
  // One creation for two frames: the front camera's frame fits the buffer that is already there.
  EXPECT_EQ(log.count("Creating new backup buffer"), 1u);
}

TEST_F(CaptureSessionTest, StopWithoutASessionChangesNothing) {
  capture.stop();
  EXPECT_EQ(capture.session(), nullptr);
  EXPECT_FALSE(capture.shouldProcess());
  EXPECT_EQ(capture.flipValue(), 0);
  select("back");
  capture.setupCaptureSession();
  capture.stop();
  capture.stop();
  EXPECT_TRUE(capture.shouldProcess());
  EXPECT_EQ(capture.flipValue(), kImageOrientationRight);
}

TEST_F(CaptureSessionTest, ACameraSwitchTurnsLaterImagesAndStills) {
  select("back");
  capture.setupCaptureSession();
  ASSERT_TRUE(back->pushFrameAndWait(back->makeFrame(1)));
  EXPECT_EQ(delegate.last()->orientation(), kImageOrientationRight);
  IdentityProcessor identity;
  // The orientation is put on when the still is made, not stored with the backup, which is why the
  // same buffer gives another orientation after the switch below.
  EXPECT_EQ(capture.tempProcessedImage(identity)->orientation(), kImageOrientationRight);

  capture.stop();
  select("front");
  capture.setupCaptureSession();
  // The still still comes from the back camera's frame, but is now turned for the front camera.
  EXPECT_EQ(capture.tempProcessedImage(identity)->orientation(), kImageOrientationLeftMirrored);
  ASSERT_TRUE(front->pushFrameAndWait(front->makeFrame(2)));
  EXPECT_EQ(delegate.last()->orientation(), kImageOrientationLeftMirrored);
  EXPECT_EQ(delegate.last()->displayWidth(), 360u);
  EXPECT_EQ(delegate.last()->displayHeight(), 480u);
}

TEST_F(CaptureSessionTest, NoUsableCameraMeansNoFramesAndLaterSetupsStillWork) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const std::vector<Case> cases = {
      {"no camera at all", [&] { provider->removeAll(); }},
      {"a stored camera that is gone", [&] { select("gone"); }},
      {"a camera that cannot be opened", [&] { back->setOpenError("permission denied"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture quiet;
    // Puts back what the round before changed, since one case removes the cameras and another
    // makes back fail to open.
    provider->removeAll();
    provider->add(back);
    provider->add(front);
    back->setOpenError("");
    select("back");
    c.arrange();
    capture.setupCaptureSession();
    // A setup that finds no camera still completes: there is a session and the flag is up, but
    // nothing runs and a pushed frame is refused.
    EXPECT_TRUE(capture.shouldProcess());
    ASSERT_TRUE(capture.session());
    EXPECT_FALSE(capture.session()->isRunning());
    EXPECT_FALSE(back->pushFrame(back->makeFrame(1)));
    EXPECT_EQ(delegate.imageCalls, 0);
    capture.stop();
    capture.stop();
  }
  back->setOpenError("");
  select("back");
  capture.setupCaptureSession();
  ASSERT_TRUE(back->pushFrameAndWait(back->makeFrame(2)));
  EXPECT_EQ(delegate.imageCalls, 1);
}

TEST_F(CaptureSessionTest, ACameraUnpluggedWhileRunningEndsDeliveryAndTheAppCarriesOn) {
  LogCapture quiet;
  select("back");
  capture.setupCaptureSession();
  ASSERT_TRUE(back->pushFrameAndWait(back->makeFrame(1)));
  back->unplug();
  EXPECT_FALSE(back->pushFrame(back->makeFrame(2)));
  EXPECT_FALSE(capture.session()->isRunning());
  EXPECT_EQ(delegate.imageCalls, 1);

  // The stored camera is gone: the next setup has no camera, the one after runs on another.
  capture.stop();
  capture.setupCaptureSession();
  EXPECT_FALSE(capture.session()->isRunning());
  IdentityProcessor identity;
  EXPECT_TRUE(capture.tempProcessedImage(identity));  // the last frame is still there
  capture.stop();
  select("front");
  capture.setupCaptureSession();
  ASSERT_TRUE(front->pushFrameAndWait(front->makeFrame(3)));
  EXPECT_EQ(delegate.imageCalls, 2);
}

// A camera serves one session at a time; a setup while capture runs (as a share that ends
// without a shutter press causes) must still leave a running camera.
TEST_F(CaptureSessionTest, SetupWithoutAStopBeforeItKeepsFramesComing) {
  select("back");
  capture.setupCaptureSession();
  capture.setupCaptureSession();
  EXPECT_TRUE(capture.session()->isRunning());
  ASSERT_TRUE(back->pushFrameAndWait(back->makeFrame(1)));
  // One call rather than two shows that the session replaced by the second setup no longer
  // delivers.
  EXPECT_EQ(delegate.imageCalls, 1);
}

TEST_F(CaptureSessionTest, DestroyingTheCaptureObjectStopsItsSession) {
  select("back");
  auto doomed = std::make_unique<Capture>();
  doomed->setupCaptureSession();
  std::shared_ptr<CaptureSession> session = doomed->session();  // someone else still holds it
  EXPECT_TRUE(back->isStreaming());
  // The local session keeps that object alive, so dropping a reference would not end it: the
  // destructor has to stop it.
  doomed.reset();
  EXPECT_FALSE(back->isStreaming());
  EXPECT_FALSE(session->isRunning());
  EXPECT_FALSE(back->pushFrame(back->makeFrame(1)));
}

// Setup and stop on one thread race frames pushed from another and stills made on a
// third; ThreadSanitizer checks the sharing. Once stop has returned, no frame is handled.
TEST_F(CaptureSessionTest, SetupAndStopRaceFrameDeliveryAndStillsSafely) {
  LogCapture quiet;
  back->setExclusive(true);
  front->setExclusive(true);
  std::atomic<bool> done{false};
  // Pushes into both cameras without asking which one is in use; a push into an idle camera is
  // refused.
  std::thread pusher([&] {
    uint8_t seed = 0;
    while (!done) {
      back->pushFrame(back->makeFrame(++seed));
      front->pushFrame(front->makeFrame(++seed));
    }
  });
  std::thread stills([&] {
    IdentityProcessor identity;
    while (!done) {
      // There is no still until the first frame has been backed up. After that the size is
      // constant, because both cameras deliver 480 x 360 and the format does not change here.
      if (ImageRef still = capture.tempProcessedImage(identity)) {
        EXPECT_EQ(still->width(), 480u);
        EXPECT_EQ(still->height(), 360u);
      }
    }
  });
  for (int round = 0; round < 60; ++round) {
    // Rounds 0, 3, 6 and so on use front, the others back. As rounds 1, 5, 9 and so on skip the
    // stop, a setup replaces a running session on the same camera (1 to 2) as well as on the other
    // one (5 to 6).
    select(round % 3 == 0 ? "front" : "back");
    capture.setupCaptureSession();
    if (round % 4 == 1) continue;  // sometimes set up again without a stop
    capture.stop();
    // Read after stop() has returned, so it is final: the pusher thread is still busy and another
    // frame is pushed below, yet the count must not move.
    const int handled = delegate.imageCalls;
    EXPECT_FALSE(back->isStreaming());
    EXPECT_FALSE(front->isStreaming());
    back->pushFrame(back->makeFrame(0));
    EXPECT_EQ(delegate.imageCalls, handled);
  }
  capture.stop();
  const int handled = delegate.imageCalls;
  done = true;
  pusher.join();
  stills.join();
  EXPECT_EQ(delegate.imageCalls, handled);
  EXPECT_EQ(delegate.pixelCalls, handled);
}

// Every set-up builds a new session; without a camera that is said once, and said again
// only after a camera was in use in between.
TEST_F(CaptureSessionTest, AMissingCameraIsLoggedOncePerAbsence) {
  LogCapture log;
  provider->removeAll();
  for (int i = 0; i < 3; ++i) capture.setupCaptureSession();
  EXPECT_EQ(log.countPrefix("Capture session started without a camera"), 1u);
  provider->add(back);
  select("back");
  capture.setupCaptureSession();
  // There is no stop here, so the setups below take over from a running session. Together they add
  // a single line, which makes 2 in all.
  provider->removeAll();
  capture.setupCaptureSession();
  capture.setupCaptureSession();
  EXPECT_EQ(log.countPrefix("Capture session started without a camera"), 2u);
}

}  // namespace
}  // namespace tavimo
