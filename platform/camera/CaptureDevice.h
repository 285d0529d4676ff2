#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/camera/CameraSource.h"

namespace tavimo {

class CaptureInputPort;
struct FrameRequest;

enum class MediaType { Video, Audio };

// Where a camera faces; the numbers are the platform's and are compared as such.
enum class CaptureDevicePosition : int32_t { Unspecified = 0, Back = 1, Front = 2 };

// Width and height of a video format, signed as the platform reports them.
struct VideoDimensions {
  int32_t width = 0;
  int32_t height = 0;
  friend bool operator==(const VideoDimensions&, const VideoDimensions&) = default;
};

// Frames of a session at the medium preset: the sensor's landscape layout, shown upright
// (360 x 480) once the capture object applies the camera's orientation.
inline constexpr VideoDimensions kMediumPresetDimensions{480, 360};

// One camera. Cameras come from the providers registered at launch (CameraProvider.h); each
// kind of camera (demo scene, webcam, file, test camera) derives from this class. Cameras
// are always held by shared pointers.
class CaptureDevice : public std::enable_shared_from_this<CaptureDevice> {
 public:
  // Every camera of `mediaType` present now, in the providers' order (stable from call to
  // call). A camera whose identifier an earlier provider already listed is left out, so
  // identifiers stay unique. Audio has no devices.
  static std::vector<std::shared_ptr<CaptureDevice>> devicesWithMediaType(MediaType mediaType);
  // The present camera with this identifier, or null.
  static std::shared_ptr<CaptureDevice> deviceWithUniqueID(std::string_view uniqueID);

  virtual ~CaptureDevice();
  CaptureDevice(const CaptureDevice&) = delete;
  CaptureDevice& operator=(const CaptureDevice&) = delete;

  const std::string& uniqueID() const { return uniqueID_; }
  const std::string& localizedName() const { return localizedName_; }
  CaptureDevicePosition position() const { return position_; }
  bool hasMediaType(MediaType mediaType) const { return mediaType == MediaType::Video; }

  // The size of the frames the camera delivers to a session at the medium preset.
  virtual VideoDimensions frameDimensions() const { return kMediumPresetDimensions; }
  // The size of the frames it delivers for `request`; a camera of one frame size ignores
  // the request.
  virtual VideoDimensions frameDimensionsFor(const FrameRequest& request) const;
  // The ports a device input on this camera offers for `request`: one video port of
  // frameDimensionsFor(request).
  virtual std::vector<std::shared_ptr<CaptureInputPort>> inputPorts(const FrameRequest& request) const;
  // False once the camera has gone away (unplugged, its file removed).
  virtual bool isConnected() const { return true; }
  // Opens the camera for one run of a session, delivering frames as `request` asks (a
  // camera of one frame size ignores it). Null, with the reason in `error`, when it cannot
  // be opened (gone, in use, unreadable). Called on the thread that starts sessions.
  virtual std::unique_ptr<CameraSource> openSource(const FrameRequest& request, std::string* error) = 0;

 protected:
  CaptureDevice(std::string uniqueID, std::string localizedName, CaptureDevicePosition position);

 private:
  std::string uniqueID_;
  std::string localizedName_;
  CaptureDevicePosition position_;
};

}  // namespace tavimo
