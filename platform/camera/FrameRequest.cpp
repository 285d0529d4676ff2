#include "FrameRequest.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace tavimo {

VideoDimensions uprightSizeOf(VideoDimensions frame, FrameLayout layout) {
  if (layout == FrameLayout::Sensor) return {frame.height, frame.width};
  return frame;
}

VideoDimensions frameSizeFor(const FrameRequest& request, VideoDimensions uprightSource) {
  const VideoDimensions bound = request.size;
  if (!request.largestUpToSize || bound.width <= 0 || bound.height <= 0) return bound;
  // The smallest frame of the bound's shape with even sides.
  const int32_t g = std::gcd(bound.width, bound.height);
  int64_t unitW = bound.width / g;
  int64_t unitH = bound.height / g;
  if (unitW % 2 != 0 || unitH % 2 != 0) {
    unitW *= 2;
    unitH *= 2;
  }
  // The source's picture cropped to the frame's upright shape, in the frame's own rows and
  // columns.
  const VideoDimensions shape = uprightSizeOf(bound, request.layout);
  const int64_t srcW = std::max(uprightSource.width, 0);
  const int64_t srcH = std::max(uprightSource.height, 0);
  const int64_t cropW = std::min(srcW, srcH * shape.width / shape.height);
  const int64_t cropH = std::min(srcH, srcW * shape.height / shape.width);
  const VideoDimensions cropFrame = request.layout == FrameLayout::Sensor
                                        ? VideoDimensions{static_cast<int32_t>(cropH), static_cast<int32_t>(cropW)}
                                        : VideoDimensions{static_cast<int32_t>(cropW), static_cast<int32_t>(cropH)};
  const int64_t steps =
      std::min({int64_t{cropFrame.width} / unitW, int64_t{cropFrame.height} / unitH, int64_t{bound.width} / unitW});
  const VideoDimensions largest{static_cast<int32_t>(steps * unitW), static_cast<int32_t>(steps * unitH)};
  // A source smaller than the medium preset is enlarged to it, as it always was.
  if (largest.width < kMediumPresetDimensions.width || largest.height < kMediumPresetDimensions.height) {
    return kMediumPresetDimensions.width <= bound.width ? kMediumPresetDimensions : bound;
  }
  return largest;
}

}  // namespace tavimo
