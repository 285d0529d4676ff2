#pragma once

#include "platform/camera/CaptureDevice.h"

namespace tavimo {

// How a frame's rows stand. Sensor: the phone sensor's layout, the upright picture turned a
// quarter turn counter-clockwise (the back camera's orientation turns it back). AsFilmed:
// the picture as the camera films it, upright as it is.
enum class FrameLayout { Sensor, AsFilmed };

// What a session asks of its camera when it opens it. Frames are always wider than tall:
// in the sensor's layout a portrait picture lies on its side.
struct FrameRequest {
  // The frame's size, or with largestUpToSize its bound.
  VideoDimensions size = kMediumPresetDimensions;
  // The largest frame of size's shape that the source's picture fills without being
  // enlarged, up to size and never smaller than the medium preset.
  bool largestUpToSize = false;
  FrameLayout layout = FrameLayout::Sensor;
  friend bool operator==(const FrameRequest&, const FrameRequest&) = default;
};

// The frame a source gives for `request` when its upright picture is `uprightSource`
// (ignored unless largestUpToSize). Sizes step by whole multiples of the request's shape
// (8 x 6 for 4:3), so a frame keeps the shape exactly and both sides stay even.
VideoDimensions frameSizeFor(const FrameRequest& request, VideoDimensions uprightSource);
// The upright picture of a frame of `frame`'s size laid out as `layout` says.
VideoDimensions uprightSizeOf(VideoDimensions frame, FrameLayout layout);

}  // namespace tavimo
