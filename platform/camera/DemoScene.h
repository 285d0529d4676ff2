#pragma once

#include <cstdint>

#include "platform/camera/PixelBuffer.h"

namespace tavimo {

// The picture of the demo cameras: an animated synthetic scene with something for every
// effect to work on (colour gradients and a grid, moving shapes, fine patterns, a grey ramp
// and text). Frame number k is always the same picture, whatever came before.
//
// Corner markers show how a picture was turned: red top left, green top right, blue bottom
// left, white bottom right, each kMarkerSize pixels square.
class DemoScene {
 public:
  enum class Variant { Back, Front };  // each demo camera has a palette and a caption of its own

  // The scene as seen upright, at its own size.
  static constexpr uint32_t kUprightWidth = 360;
  static constexpr uint32_t kUprightHeight = 480;
  static constexpr uint32_t kMarkerSize = 10;
  // The landscape scene as seen upright, at its own size.
  static constexpr uint32_t kLandscapeWidth = 480;
  static constexpr uint32_t kLandscapeHeight = 360;

  // Draws frame `frameNumber` upright into kUprightWidth x kUprightHeight BGRA pixels.
  static void renderUpright(uint64_t frameNumber, Variant variant, uint8_t* pixels, uint32_t bytesPerRow);
  // Draws it in the sensor's layout, as a camera delivers it, at the buffer's size: at
  // kUprightHeight x kUprightWidth, buffer pixel (x, y) is upright pixel
  // (kUprightWidth - 1 - y, x), so the back camera's quarter turn shows it upright; a
  // buffer of any other size shows the same scene stretched over it, each pixel the
  // nearest. Drawn straight in that layout: only what moves is drawn each frame.
  static void render(uint64_t frameNumber, Variant variant, PixelBuffer& buffer);
  // Draws frame `frameNumber` of the landscape scene, the same elements laid out for the
  // wider picture, upright as a camera films it: at kLandscapeWidth x kLandscapeHeight drawn
  // at its own size, at any other size stretched over the buffer, each pixel the nearest.
  static void renderLandscape(uint64_t frameNumber, Variant variant, PixelBuffer& buffer);
};

// Turns an upright picture (`uprightWidth` x `uprightHeight`) into the sensor's layout
// (`uprightHeight` x `uprightWidth`): sensor (x, y) = upright (uprightWidth - 1 - y, x).
void sensorLayoutFromUpright(const uint8_t* upright, uint32_t uprightBytesPerRow, uint32_t uprightWidth,
                             uint32_t uprightHeight, uint8_t* sensor, uint32_t sensorBytesPerRow);

}  // namespace tavimo
