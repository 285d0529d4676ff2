/*
 * Pushes frames into a fake camera and checks what a capture session passes on to a delegate, on
 * which queue, and what happens when the session is busy, stopped, restarted or loses its camera.
 * The fixture registers one camera and ties a recording delegate to an output; runningSession()
 * then joins camera and output in a started session. The delegate can park its queue inside a
 * callback, so the tests of dropped frames and of stopping depend on a known state and not on
 * timing. Camera providers are registered through free functions and outlast a test, so they must
 * be unregistered before the next one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/camera/CameraProvider.h"
#include "platform/camera/CaptureInput.h"
#include "platform/camera/CaptureOutput.h"
#include "platform/camera/CaptureSession.h"
#include "platform/camera/FakeCamera.h"
#include "platform/core/DispatchQueue.h"
#include "platform/core/Log.h"

namespace tavimo {
namespace {

// Records every frame; can hold the capture queue inside a frame until released.
class RecordingOutputDelegate : public CaptureVideoDataOutputSampleBufferDelegate {
 public:
  // Runs on the delegate's queue. The wait at the end gives up the mutex while it sleeps, which
  // lets waitUntilInside() and release() in; when nothing is held the condition is already true
  // and the callback passes straight through.
  void captureOutput(CaptureOutput* output, const SampleBuffer& sampleBuffer, CaptureConnection* connection) override {
    std::unique_lock lock(mutex_);
    // Keeps a bare address without a share in the buffer, so it serves for comparing identity
    // while the test itself holds the frame.
    frames.push_back(sampleBuffer.imageBuffer());
    outputs.push_back(output);
    connections.push_back(connection);
    onQueue = queue && queue->isCurrent();
    inside_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !holding_; });
    inside_ = false;
    // Counted after the wait, so 1 means that a callback got past the hold, not merely that it
    // began.
    ++finished;
  }

  // Must come before the frame is pushed, or the callback may run through before anyone can catch
  // it.
  void hold() {
    std::lock_guard lock(mutex_);
    holding_ = true;
  }
  // The flag changes under the mutex, so a callback that has just tested it cannot fall asleep and
  // miss the wake-up.
  void release() {
    std::lock_guard lock(mutex_);
    holding_ = false;
    changed_.notify_all();
  }
  // Needs hold() beforehand: inside_ drops back to false when a callback ends, and a waiter that
  // came too late would block for good.
  void waitUntilInside() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return inside_; });
  }

  std::shared_ptr<DispatchQueue> queue;
  // These lists are filled under the mutex but read by the tests without it, so a test reads them
  // once delivery has ended, as after pushFrameAndWait() or stopRunning().
  std::vector<const PixelBuffer*> frames;
  std::vector<CaptureOutput*> outputs;
  std::vector<CaptureConnection*> connections;
  bool onQueue = false;
  // Atomic because the stopping thread reads it without taking the mutex.
  std::atomic<int> finished{0};

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  bool inside_ = false;
};

class CameraSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    provider = std::make_shared<FakeCameraProvider>();
    camera = FakeCamera::make("cam", CaptureDevicePosition::Back);
    provider->add(camera);
    registerCameraProvider(provider);
    // One queue goes to both the delegate and the output; onQueue would mean nothing if the two
    // differed.
    delegate.queue = std::make_shared<DispatchQueue>("myQueue");
    output = std::make_shared<CaptureVideoDataOutput>();
    output->setSampleBufferDelegate(&delegate, delegate.queue);
  }
  // A provider left behind would add its camera to the next test's device list, and the exact list
  // comparison above all would fail.
  void TearDown() override { unregisterCameraProviders(); }

  // Does not check that the start succeeded, because some tests call it expecting a refusal. Two
  // calls give two sessions that share the same camera and output.
  std::unique_ptr<CaptureSession> runningSession() {
    auto session = std::make_unique<CaptureSession>();
    session->addInput(CaptureDeviceInput::deviceInputWithDevice(camera));
    session->addOutput(output);
    session->startRunning();
    return session;
  }

  std::shared_ptr<FakeCameraProvider> provider;
  std::shared_ptr<FakeCamera> camera;
  RecordingOutputDelegate delegate;
  // Declared after the delegate, whose plain address it was given, so it is destroyed before the
  // delegate is.
  std::shared_ptr<CaptureVideoDataOutput> output;
};

TEST(CaptureDeviceTest, TheListFollowsTheProvidersInOrderWithoutDuplicatesOrUnpluggedCameras) {
  auto first = std::make_shared<FakeCameraProvider>();
  auto second = std::make_shared<FakeCameraProvider>();
  auto a = FakeCamera::make("a", CaptureDevicePosition::Front);
  auto b = FakeCamera::make("b", CaptureDevicePosition::Unspecified);
  auto c = FakeCamera::make("c", CaptureDevicePosition::Back);
  auto aAgain = FakeCamera::make("a", CaptureDevicePosition::Back);
  // Providers are asked in order and each keeps its own order: b and a from the first, then the
  // second's a is skipped as a known ID and c follows, giving b, a, c.
  first->add(b);
  first->add(a);
  second->add(aAgain);
  second->add(c);
  registerCameraProvider(first);
  registerCameraProvider(second);

  auto ids = [] {
    std::vector<std::string> out;
    for (const auto& device : CaptureDevice::devicesWithMediaType(MediaType::Video)) out.push_back(device->uniqueID());
    return out;
  };
  EXPECT_EQ(ids(), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(ids(), ids());
  EXPECT_EQ(CaptureDevice::deviceWithUniqueID("a"), a);  // the first provider's wins
  EXPECT_EQ(CaptureDevice::deviceWithUniqueID("c")->position(), CaptureDevicePosition::Back);
  EXPECT_EQ(CaptureDevice::deviceWithUniqueID("zz"), nullptr);
  EXPECT_TRUE(CaptureDevice::devicesWithMediaType(MediaType::Audio).empty());

  // The provider stays registered and still has b; the listing and the lookup by ID have to leave
  // it out themselves.
  b->unplug();
  EXPECT_EQ(ids(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(CaptureDevice::deviceWithUniqueID("b"), nullptr);
  std::string error;
  // The test still holds the unplugged camera, so making an input must refuse it too and put the
  // reason in the error string.
  EXPECT_EQ(CaptureDeviceInput::deviceInputWithDevice(b, &error), nullptr);
  EXPECT_NE(error.find("no longer connected"), std::string::npos);
  EXPECT_EQ(CaptureDeviceInput::deviceInputWithDevice(nullptr, &error), nullptr);

  // This test has no fixture to clean up after it.
  unregisterCameraProviders();
  EXPECT_TRUE(CaptureDevice::devicesWithMediaType(MediaType::Video).empty());
}

TEST(CaptureDeviceTest, AnInputOffersTheCamerasPortsWithTheirFrameSizes) {
  auto plain = FakeCamera::make("plain", CaptureDevicePosition::Back, {640, 480});
  auto input = CaptureDeviceInput::deviceInputWithDevice(plain);
  // The checks below dereference the input and index its ports, so the test stops here if either
  // is missing.
  ASSERT_TRUE(input);
  ASSERT_EQ(input->ports().size(), 1u);
  EXPECT_EQ(input->ports()[0]->mediaType(), MediaType::Video);
  EXPECT_EQ(VideoFormatDescriptionGetDimensions(*input->ports()[0]->formatDescription()), (VideoDimensions{640, 480}));
  EXPECT_EQ(input->device(), plain);
}

TEST_F(CameraSessionTest, FramesReachTheDelegateOnTheOutputsQueueWithTheirOutputAndConnection) {
  auto session = runningSession();
  EXPECT_TRUE(session->isRunning());
  EXPECT_EQ(session->sessionPreset(), CaptureSessionPresetMedium);
  auto frame = camera->makeFrame(1);
  EXPECT_TRUE(camera->pushFrameAndWait(frame));
  ASSERT_EQ(delegate.frames.size(), 1u);
  // Equal addresses show that the pixels were handed on without a copy.
  EXPECT_EQ(delegate.frames[0], frame.get());
  EXPECT_EQ(delegate.outputs[0], output.get());
  ASSERT_NE(delegate.connections[0], nullptr);
  EXPECT_EQ(delegate.connections[0]->output(), output.get());
  EXPECT_TRUE(delegate.onQueue);
}

TEST_F(CameraSessionTest, AFrameArrivingWhileTheQueueIsBusyIsDroppedNotQueued) {
  auto session = runningSession();
  delegate.hold();
  EXPECT_TRUE(camera->pushFrame(camera->makeFrame(1)));
  // From here the queue is known to be inside frame 1, so frames 2 and 3 are sure to find it busy.
  delegate.waitUntilInside();
  EXPECT_FALSE(camera->pushFrame(camera->makeFrame(2)));
  EXPECT_FALSE(camera->pushFrame(camera->makeFrame(3)));
  delegate.release();
  // release() only lets the callback go on. Without this wait frame 4 could arrive while frame 1
  // is still finishing and be dropped as well; with it, frames 1 and 4 make the two recorded.
  delegate.queue->waitUntilIdle();
  EXPECT_TRUE(camera->pushFrameAndWait(camera->makeFrame(4)));
  EXPECT_EQ(delegate.frames.size(), 2u);
}

TEST_F(CameraSessionTest, StopReturnsOnlyAfterTheFrameInFlightAndNothingFollows) {
  auto session = runningSession();
  delegate.hold();
  ASSERT_TRUE(camera->pushFrame(camera->makeFrame(1)));
  delegate.waitUntilInside();

  std::atomic<int> finishedWhenStopReturned{-1};
  // Stopping blocks until the held callback ends, so on this thread it would never reach release()
  // and the test would hang.
  std::thread stopper([&] {
    session->stopRunning();
    finishedWhenStopReturned = delegate.finished.load();
  });
  // The camera is closed first; the stop then waits for the frame being handled.
  while (camera->isStreaming()) std::this_thread::yield();
  delegate.release();
  stopper.join();
  // 0 would mean that the stop returned with the callback still held, and -1 that the result was
  // never stored.
  EXPECT_EQ(finishedWhenStopReturned.load(), 1);
  EXPECT_FALSE(session->isRunning());
  EXPECT_FALSE(camera->pushFrame(camera->makeFrame(2)));
  EXPECT_EQ(delegate.frames.size(), 1u);
  session->stopRunning();  // a second stop is harmless
}

TEST_F(CameraSessionTest, RestartingAStoppedSessionOpensTheCameraAgain) {
  auto session = runningSession();
  session->stopRunning();
  session->startRunning();
  // One start came from runningSession() and one from the restart.
  EXPECT_EQ(camera->timesStarted(), 2);
  EXPECT_TRUE(camera->pushFrameAndWait(camera->makeFrame(1)));
  EXPECT_EQ(delegate.frames.size(), 1u);
}

TEST_F(CameraSessionTest, ACameraThatCannotBeOpenedDeliversNothingAndSaysWhy) {
  LogCapture log;
  // Set before the session is built, because starting the session is what opens the camera.
  camera->setOpenError("device busy");
  auto session = runningSession();
  EXPECT_FALSE(session->isRunning());
  EXPECT_FALSE(camera->pushFrame(camera->makeFrame(1)));
  EXPECT_EQ(log.count("Camera \"Test Camera cam\" could not be opened: device busy"), 1u);
  session->stopRunning();

  // The same session runs once the camera can be opened again.
  camera->setOpenError("");
  session->startRunning();
  EXPECT_TRUE(camera->pushFrameAndWait(camera->makeFrame(2)));
  EXPECT_EQ(delegate.frames.size(), 1u);
}

TEST_F(CameraSessionTest, ASessionWithoutACameraOrADelegateDeliversNothing) {
  LogCapture log;
  CaptureSession noInput;
  noInput.addOutput(output);
  noInput.startRunning();
  EXPECT_FALSE(noInput.isRunning());
  EXPECT_EQ(log.count("Capture session started without a camera: no frames will arrive"), 1u);
  // A null input, which is what a refused camera yields, is ignored and not stored.
  noInput.addInput(nullptr);
  EXPECT_TRUE(noInput.inputs().empty());

  CaptureSession noDelegate;
  noDelegate.addInput(CaptureDeviceInput::deviceInputWithDevice(camera));
  noDelegate.addOutput(std::make_shared<CaptureVideoDataOutput>());
  noDelegate.startRunning();
  EXPECT_FALSE(noDelegate.isRunning());
  // With nobody to receive frames the camera is not even started.
  EXPECT_FALSE(camera->isStreaming());
}

TEST_F(CameraSessionTest, AnUnpluggedCameraEndsDeliveryCleanly) {
  LogCapture log;
  auto session = runningSession();
  ASSERT_TRUE(camera->pushFrameAndWait(camera->makeFrame(1)));
  camera->unplug();
  // The session leaves the running state by itself, before any call to stopRunning().
  EXPECT_FALSE(session->isRunning());
  EXPECT_FALSE(camera->pushFrame(camera->makeFrame(2)));
  EXPECT_EQ(log.count("Camera \"Test Camera cam\" stopped delivering frames: the camera was unplugged"), 1u);
  EXPECT_TRUE(CaptureDevice::devicesWithMediaType(MediaType::Video).empty());
  session->startRunning();  // cannot open a camera that has gone
  EXPECT_FALSE(session->isRunning());
  session->stopRunning();
  EXPECT_EQ(delegate.frames.size(), 1u);
}

TEST_F(CameraSessionTest, ACameraServesOneSessionAtATimeAndADestroyedSessionLetsGoOfIt) {
  auto first = runningSession();
  auto second = runningSession();
  EXPECT_TRUE(first->isRunning());
  // The first session holds the camera, so the second one's start fails; that failure does not
  // spoil it, and it can start once the camera is free.
  EXPECT_FALSE(second->isRunning());
  first.reset();  // destroying a running session stops it
  EXPECT_FALSE(camera->isStreaming());
  second->startRunning();
  EXPECT_TRUE(second->isRunning());
}

}  // namespace
}  // namespace tavimo
