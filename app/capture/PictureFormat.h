#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/camera/CaptureDevice.h"
#include "platform/camera/FrameRequest.h"

namespace tavimo {

class UserDefaults;

// How large the camera's frames are. Standard is the phone's medium preset; the larger two
// ask the camera for more, Full for as much as it gives up to 1440 x 1080.
enum class PictureSize { Standard, Large, Full };

// How the picture stands on the pages: Portrait turns the sensor's landscape frame a quarter
// turn, as a phone held upright shows it; Landscape shows the frame as the camera films it.
enum class PictureShape { Portrait, Landscape };

struct PictureFormat {
  PictureSize size = PictureSize::Standard;
  PictureShape shape = PictureShape::Portrait;
  friend bool operator==(const PictureFormat&, const PictureFormat&) = default;
};

// The names used on the command line and in the preferences file.
std::string_view pictureSizeName(PictureSize size);
std::string_view pictureShapeName(PictureShape shape);
std::optional<PictureSize> pictureSizeNamed(std::string_view name);
std::optional<PictureShape> pictureShapeNamed(std::string_view name);

// The preferences that hold the format, apart from the effects' keys. A value that is absent
// or not one of the names reads as the default.
inline constexpr std::string_view kPictureSizeKey = "PictureSize";
inline constexpr std::string_view kPictureShapeKey = "PictureShape";

// A format asked for on the command line for one run: it wins over the stored preference
// until the user picks that preference again, and is never stored.
struct PictureFormatOverride {
  std::optional<PictureSize> size;
  std::optional<PictureShape> shape;
};
void setPictureFormatOverride(PictureFormatOverride override);

// The format the next camera start uses: the run's override where it has one, else the store.
PictureFormat currentPictureFormat(const UserDefaults& store);
// The user's choice, stored; it also ends this run's override of that preference.
void choosePictureSize(UserDefaults& store, PictureSize size);
void choosePictureShape(UserDefaults& store, PictureShape shape);

// Frames of the Large size; Full asks for the largest up to kFullPictureBound.
inline constexpr VideoDimensions kLargePictureDimensions{960, 720};
inline constexpr VideoDimensions kFullPictureBound{1440, 1080};

// What a camera is asked for in `format`: the size's frames, in the sensor's layout for
// Portrait and as filmed for Landscape.
FrameRequest frameRequestFor(PictureFormat format);
// The orientation of the frames of a camera at `position`: Portrait turns the sensor's
// layout upright (the back camera a quarter turn, the others transposed, which mirrors
// them); Landscape shows the frame as it is, mirrored for all but a back camera.
int32_t frameOrientationFor(PictureShape shape, CaptureDevicePosition position);

}  // namespace tavimo
