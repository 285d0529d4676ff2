/*
 * Runs one camera input into the delegates of the session's video outputs. startRunning copies
 * what it needs from the outputs into a Delivery, opens the camera source and starts it with that
 * Delivery as its sink; from then on the source pushes frames into deliverFrame, which offers them
 * to the targets' queues. stopRunning takes the Delivery and the source out of the session,
 * switches the Delivery off, stops the source and then waits for the queues. The session's mutex
 * guards its lists and these two pointers, and is released before the source is opened, started or
 * stopped.
 */
#include "CaptureSession.h"

#include <atomic>
#include <chrono>

#include "platform/camera/CameraSource.h"
#include "platform/camera/CaptureInput.h"
#include "platform/camera/CaptureOutput.h"
#include "platform/core/DispatchQueue.h"
#include "platform/core/FrameStats.h"
#include "platform/core/Log.h"

namespace tavimo {
namespace {

// Shared by all sessions in the process. A start without an input sets it, and a start with one
// clears it, even if that camera then fails to open.
std::atomic<bool> gNoCameraReported{false};

}  // namespace

// The running part of a session, shared with the camera source as its sink. It outlives
// the session if a source holds it a little longer; once deactivated it takes no frame.
class CaptureSession::Delivery final : public CameraFrameSink, public std::enable_shared_from_this<Delivery> {
 public:
  // What one output needs for delivery, copied at start, so a delegate or queue set later takes
  // effect at the next start. The shared pointers keep output, queue and connection alive; the
  // delegate is a raw pointer and must stay valid until stopRunning has returned.
  struct Target {
    std::shared_ptr<CaptureVideoDataOutput> output;
    CaptureVideoDataOutputSampleBufferDelegate* delegate;
    std::shared_ptr<DispatchQueue> queue;
    std::shared_ptr<CaptureConnection> connection;
  };

  Delivery(std::string cameraName, std::vector<Target> targets)
      : cameraName_(std::move(cameraName)), targets_(std::move(targets)) {}

  // Returns true if at least one queue took the frame. With two outputs of which one is busy, the
  // result is true and recordDelivered gets false; it gets true when no queue took the frame. A
  // null frame, or one that comes after deactivation, is not recorded at all.
  bool deliverFrame(std::shared_ptr<PixelBuffer> frame) override {
    if (!frame) return false;
    const double time = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    auto sample = std::make_shared<const SampleBuffer>(std::move(frame), time);
    // The check and the queueing happen under the lock, so once deactivate() has returned
    // no new frame can be queued.
    std::lock_guard lock(mutex_);
    // Relaxed order is enough here because active_ is written under the same mutex.
    if (!active_.load(std::memory_order_relaxed)) return false;
    bool taken = false;
    for (size_t i = 0; i < targets_.size(); ++i) {
      // The |= does not short-circuit, so a queue that takes the frame does not keep the later
      // ones from being offered it. The block holds a reference to this Delivery, which keeps
      // targets_ valid even if the session has let go of it. All targets share one read-only
      // sample.
      taken |= targets_[i].queue->asyncIfIdle([self = shared_from_this(), i, sample] {
        // A frame queued just before a stop is not handed over after it.
        if (!self->active_.load(std::memory_order_acquire)) return;
        const Target& target = self->targets_[i];
        target.delegate->captureOutput(target.output.get(), *sample, target.connection.get());
      });
    }
    FrameStats::recordDelivered(!taken);
    return taken;
  }

  // Blocks until the target queues are idle. A queue cannot wait for itself to finish, so the one
  // this runs on is skipped.
  void waitUntilDelivered() override {
    for (const Target& target : targets_) {
      if (target.queue->isCurrent()) {
        Log("A capture session was stopped from its own capture queue; the frame in flight is not waited for");
        continue;
      }
      target.queue->waitUntilIdle();
    }
  }

  // Does nothing once inactive, so a source that reports its end during a normal stop logs no
  // message. The session keeps its pointers to this Delivery and the source until the next
  // stopRunning or startRunning, but isRunning is false from here on.
  void sourceEnded(const std::string& reason) override {
    std::lock_guard lock(mutex_);
    if (!active_.load(std::memory_order_relaxed)) return;
    active_.store(false, std::memory_order_release);
    Log("Camera \"%s\" stopped delivering frames: %s", cameraName_.c_str(), reason.c_str());
  }

  // Taking the lock waits for a deliverFrame call in progress, though not for a delegate that is
  // already handling a frame; waitUntilDelivered is for that.
  void deactivate() {
    std::lock_guard lock(mutex_);
    active_.store(false, std::memory_order_release);
  }

  bool isActive() const { return active_.load(std::memory_order_acquire); }

 private:
  const std::string cameraName_;
  // Const, so the queued blocks can read it without the lock.
  const std::vector<Target> targets_;
  std::mutex mutex_;
  // Goes from true to false once and does not come back; a restart builds a new Delivery.
  std::atomic<bool> active_{true};
};

CaptureSession::CaptureSession() = default;

CaptureSession::~CaptureSession() { stopRunning(); }

void CaptureSession::setSessionPreset(std::string preset) {
  std::lock_guard lock(mutex_);
  preset_ = std::move(preset);
}

std::string CaptureSession::sessionPreset() const {
  std::lock_guard lock(mutex_);
  return preset_;
}

bool CaptureSession::canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const {
  std::lock_guard lock(mutex_);
  return input && inputs_.empty();
}

void CaptureSession::addInput(std::shared_ptr<CaptureDeviceInput> input) {
  // canAddInput locks mutex_ itself, and a std::mutex must not be locked twice by one thread, so
  // this check comes before the lock below.
  if (!canAddInput(input)) return;
  std::lock_guard lock(mutex_);
  // Outputs added before the input get their connection here, and those added after it get theirs
  // in addOutput, so the two can be added in either order.
  for (const std::shared_ptr<CaptureOutput>& output : outputs_) {
    connections_.push_back(std::make_shared<CaptureConnection>(input->ports(), output.get()));
  }
  inputs_.push_back(std::move(input));
}

void CaptureSession::addOutput(std::shared_ptr<CaptureOutput> output) {
  if (!output) return;
  std::lock_guard lock(mutex_);
  for (const std::shared_ptr<CaptureOutput>& present : outputs_) {
    if (present == output) return;
  }
  if (!inputs_.empty()) {
    connections_.push_back(std::make_shared<CaptureConnection>(inputs_.front()->ports(), output.get()));
  }
  outputs_.push_back(std::move(output));
}

std::vector<std::shared_ptr<CaptureDeviceInput>> CaptureSession::inputs() const {
  std::lock_guard lock(mutex_);
  return inputs_;
}

std::vector<std::shared_ptr<CaptureOutput>> CaptureSession::outputs() const {
  std::lock_guard lock(mutex_);
  return outputs_;
}

void CaptureSession::startRunning() {
  std::shared_ptr<CaptureDeviceInput> input;
  std::vector<Delivery::Target> targets;
  {
    std::lock_guard lock(mutex_);
    if (delivery_ && delivery_->isActive()) return;
  }
  // A camera that ended on its own is closed before it is opened again.
  stopRunning();
  {
    std::lock_guard lock(mutex_);
    if (!inputs_.empty()) input = inputs_.front();
    for (const std::shared_ptr<CaptureOutput>& output : outputs_) {
      auto video = std::dynamic_pointer_cast<CaptureVideoDataOutput>(output);
      if (!video) continue;
      CaptureVideoDataOutputSampleBufferDelegate* delegate = video->sampleBufferDelegate();
      std::shared_ptr<DispatchQueue> queue = video->sampleBufferCallbackQueue();
      // An output without a delegate or a queue is left out of this run.
      if (delegate == nullptr || !queue) continue;
      std::shared_ptr<CaptureConnection> connection;
      for (const std::shared_ptr<CaptureConnection>& c : connections_) {
        if (c->output() == video.get()) connection = c;
      }
      targets.push_back({std::move(video), delegate, std::move(queue), std::move(connection)});
    }
  }
  if (!input) {
    // Every capture set-up builds a new session, so without a camera this would be said
    // at each one; it is said again only once a camera has been in use in between.
    if (!gNoCameraReported.exchange(true)) Log("Capture session started without a camera: no frames will arrive");
    return;
  }
  gNoCameraReported.store(false);
  if (targets.empty()) return;

  const std::shared_ptr<CaptureDevice>& device = input->device();
  std::string error;
  std::unique_ptr<CameraSource> source = device->openSource(input->frameRequest(), &error);
  if (!source) {
    Log("Camera \"%s\" could not be opened: %s", device->localizedName().c_str(), error.c_str());
    return;
  }
  auto delivery = std::make_shared<Delivery>(device->localizedName(), std::move(targets));
  // Frames may reach the delegates before this returns, while isRunning is still false, because
  // delivery_ is set only afterwards.
  if (!source->start(delivery, &error)) {
    Log("Camera \"%s\" could not be started: %s", device->localizedName().c_str(), error.c_str());
    delivery->deactivate();
    source->stop();
    return;
  }
  std::lock_guard lock(mutex_);
  delivery_ = std::move(delivery);
  source_ = std::move(source);
}

void CaptureSession::stopRunning() {
  std::shared_ptr<Delivery> delivery;
  std::unique_ptr<CameraSource> source;
  {
    // Moving both pointers out leaves the members null, so a second call finds nothing to do.
    std::lock_guard lock(mutex_);
    delivery = std::move(delivery_);
    source = std::move(source_);
  }
  // Deactivated before the source is stopped, so frames it still pushes in the meantime are
  // refused.
  if (delivery) delivery->deactivate();
  if (source) {
    source->stop();
    source.reset();
  }
  // The frame a delegate is handling right now finishes before stop returns.
  if (delivery) delivery->waitUntilDelivered();
}

bool CaptureSession::isRunning() const {
  std::lock_guard lock(mutex_);
  return delivery_ && delivery_->isActive();
}

}  // namespace tavimo
