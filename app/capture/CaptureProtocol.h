#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/core/Image.h"

namespace tavimo {

// The capture object's delegate. Both calls come on the capture queue, once per handled
// frame: first the frame (cameraPixelsAvailable, which by default hands pixelsAvailable the
// working copy to rewrite in place), then the image of the rewritten frame. A delegate that
// keeps the image keeps its own reference.
class CaptureProtocol {
 public:
  virtual ~CaptureProtocol() = default;
  virtual void pixelsAvailable(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow) = 0;
  // The same frame as it reaches the capture object: the camera's block, only to be read,
  // and the working copy's block, which the delegate fills (both valid only during the
  // call). By default the camera's pixels are copied over and given to pixelsAvailable; a
  // delegate that writes the working copy from the camera's block itself spares that copy.
  virtual void cameraPixelsAvailable(const uint8_t* camera, uint8_t* working, uint32_t width, uint32_t height,
                                     uint32_t bytesPerRow) {
    std::memcpy(working, camera, size_t{height} * bytesPerRow);
    pixelsAvailable(working, width, height, bytesPerRow);
  }
  virtual void imageAvailable(const ImageRef& image) = 0;
};

}  // namespace tavimo
