#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavimo {

class CameraSource;
class CaptureDeviceInput;
class CaptureOutput;
class CaptureConnection;

inline constexpr const char* CaptureSessionPresetMedium = "Medium";

// Connects one camera input to video data outputs and runs the camera. Configure and
// start/stop from one thread (the main thread in the app); frames reach the outputs'
// delegates on their queues.
class CaptureSession {
 public:
  CaptureSession();
  // Stops a running session first, so no frame arrives after it is gone.
  ~CaptureSession();
  CaptureSession(const CaptureSession&) = delete;
  CaptureSession& operator=(const CaptureSession&) = delete;

  // The medium preset is the only one; the frames' size and layout are what the input's
  // FrameRequest asks of its camera (kMediumPresetDimensions by default).
  void setSessionPreset(std::string preset);
  std::string sessionPreset() const;

  // One camera per session; a null input or a second one is not taken.
  bool canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const;
  void addInput(std::shared_ptr<CaptureDeviceInput> input);
  void addOutput(std::shared_ptr<CaptureOutput> output);
  std::vector<std::shared_ptr<CaptureDeviceInput>> inputs() const;
  std::vector<std::shared_ptr<CaptureOutput>> outputs() const;

  // Opens the input's camera with the input's FrameRequest and starts delivering its frames. Without an input, an
  // output with a delegate and a queue, or with a camera that cannot be opened (logged), nothing is delivered and
  // isRunning() stays false.
  void startRunning();
  // Returns only once no further frame will be handed to any delegate: the camera is
  // stopped and the frame in flight, if any, has been handled. Frames still waiting are
  // dropped. Must not be called on one of the outputs' queues.
  void stopRunning();
  // True while frames are being delivered; false after stopRunning and once the camera
  // ended on its own (for instance unplugged).
  bool isRunning() const;

 private:
  class Delivery;

  mutable std::mutex mutex_;
  std::string preset_ = CaptureSessionPresetMedium;
  std::vector<std::shared_ptr<CaptureDeviceInput>> inputs_;
  std::vector<std::shared_ptr<CaptureOutput>> outputs_;
  std::vector<std::shared_ptr<CaptureConnection>> connections_;
  std::shared_ptr<Delivery> delivery_;
  std::unique_ptr<CameraSource> source_;
};

}  // namespace tavimo
