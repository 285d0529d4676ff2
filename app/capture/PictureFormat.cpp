/*
 * Settles the picture format for a camera start and turns it into a frame request and an image
 * orientation. Size and shape are settled apart from each other: the run's override first, then
 * the stored name, then the default. The choose functions end the override of their own preference
 * and store the new name, so later reads find the choice. The mutex guards the override alone; the
 * store is read and written outside it.
 */
#include "PictureFormat.h"

#include <array>
#include <mutex>
#include <string>
#include <utility>

#include "platform/core/Image.h"
#include "platform/core/UserDefaults.h"

namespace tavimo {
namespace {

// Names are written and read back through the same table, so a stored choice returns as the value
// it came from.
constexpr std::array<std::pair<PictureSize, std::string_view>, 3> kSizeNames{{
    {PictureSize::Standard, "standard"},
    {PictureSize::Large, "large"},
    {PictureSize::Full, "full"},
}};
constexpr std::array<std::pair<PictureShape, std::string_view>, 2> kShapeNames{{
    {PictureShape::Portrait, "portrait"},
    {PictureShape::Landscape, "landscape"},
}};

template <typename Enum, size_t N>
std::string_view nameOf(const std::array<std::pair<Enum, std::string_view>, N>& names, Enum value) {
  for (const auto& [v, name] : names) {
    if (v == value) return name;
  }
  // Reached only by a value missing from the table, which then takes the first entry's name.
  return names.front().second;
}

// The match is exact, case included: "full" gives Full, while "Full" gives nothing.
template <typename Enum, size_t N>
std::optional<Enum> named(const std::array<std::pair<Enum, std::string_view>, N>& names, std::string_view name) {
  for (const auto& [v, n] : names) {
    if (n == name) return v;
  }
  return std::nullopt;
}

// Set once at launch and ended by the user's choice on the main thread; camera starts read
// it on the thread that starts sessions, hence the lock.
std::mutex overrideMutex;
PictureFormatOverride runOverride;

}  // namespace

std::string_view pictureSizeName(PictureSize size) { return nameOf(kSizeNames, size); }
std::string_view pictureShapeName(PictureShape shape) { return nameOf(kShapeNames, shape); }
std::optional<PictureSize> pictureSizeNamed(std::string_view name) { return named(kSizeNames, name); }
std::optional<PictureShape> pictureShapeNamed(std::string_view name) { return named(kShapeNames, name); }

// Replaces both fields at once, so an empty field also clears an earlier override of that
// preference.
void setPictureFormatOverride(PictureFormatOverride override) {
  std::lock_guard lock(overrideMutex);
  runOverride = override;
}

PictureFormat currentPictureFormat(const UserDefaults& store) {
  // One copy under the lock takes size and shape from the same override, and the lock is free
  // again before the store is read.
  PictureFormatOverride held;
  {
    std::lock_guard lock(overrideMutex);
    held = runOverride;
  }
  PictureFormat format;
  if (held.size) {
    format.size = *held.size;
  } else if (const std::optional<std::string> stored = store.stringForKey(kPictureSizeKey)) {
    format.size = pictureSizeNamed(*stored).value_or(PictureSize::Standard);
  }
  if (held.shape) {
    format.shape = *held.shape;
  } else if (const std::optional<std::string> stored = store.stringForKey(kPictureShapeKey)) {
    format.shape = pictureShapeNamed(*stored).value_or(PictureShape::Portrait);
  }
  return format;
}

void choosePictureSize(UserDefaults& store, PictureSize size) {
  {
    std::lock_guard lock(overrideMutex);
    // Only the size is reset; an override of the shape stays in force.
    runOverride.size.reset();
  }
  store.setValue(std::string(pictureSizeName(size)), kPictureSizeKey);
}

void choosePictureShape(UserDefaults& store, PictureShape shape) {
  {
    std::lock_guard lock(overrideMutex);
    runOverride.shape.reset();
  }
  store.setValue(std::string(pictureShapeName(shape)), kPictureShapeKey);
}

FrameRequest frameRequestFor(PictureFormat format) {
  FrameRequest request;
  request.layout = format.shape == PictureShape::Portrait ? FrameLayout::Sensor : FrameLayout::AsFilmed;
  switch (format.size) {
    case PictureSize::Standard:
      request.size = kMediumPresetDimensions;
      break;
    case PictureSize::Large:
      request.size = kLargePictureDimensions;
      break;
    case PictureSize::Full:
      request.size = kFullPictureBound;
      // Makes the size an upper bound: Full in Landscape asks, as filmed, for the largest frames
      // up to 1440 x 1080.
      request.largestUpToSize = true;
      break;
  }
  return request;
}

int32_t frameOrientationFor(PictureShape shape, CaptureDevicePosition position) {
  // Only Back is tested, so every other position gets a mirrored orientation.
  const bool back = position == CaptureDevicePosition::Back;
  if (shape == PictureShape::Landscape) return back ? kImageOrientationUp : kImageOrientationUpMirrored;
  return back ? kImageOrientationRight : kImageOrientationLeftMirrored;
}

}  // namespace tavimo
