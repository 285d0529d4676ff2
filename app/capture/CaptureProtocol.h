#pragma once

#include <cstdint>

#include "platform/core/Image.h"

namespace tavimo {

// The capture object's delegate. Both calls come on the capture queue, once per handled
// frame: first the working copy to rewrite in place (valid only during the call), then the
// image of the rewritten frame. A delegate that keeps the image keeps its own reference.
class CaptureProtocol {
 public:
  virtual ~CaptureProtocol() = default;
  virtual void pixelsAvailable(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow) = 0;
  virtual void imageAvailable(const ImageRef& image) = 0;
};

}  // namespace tavimo
