#include "SepiaProcessor.h"

#include "app/effects/EffectSupport.h"

namespace tavimo {
namespace {

inline uint32_t limited(double v) { return v > 255.0 ? 255u : static_cast<uint32_t>(static_cast<int32_t>(v)); }

}  // namespace

SepiaProcessor::SepiaProcessor(Size size) : ImageProcessor(size) {}

void SepiaProcessor::processPixels(uint8_t* pixels, uint32_t /*width*/, uint32_t height, uint32_t bytesPerRow) {
  effects::forEachPixelOfBuffer(pixels, height, bytesPerRow, [](uint32_t& b, uint32_t& g, uint32_t& r) {
    // All three sums start from the pixel's incoming colour.
    const double B = static_cast<int32_t>(b);
    const double G = static_cast<int32_t>(g);
    const double R = static_cast<int32_t>(r);
    const double red = (0.393 * R + 0.769 * G) + 0.189 * B;
    const double green = (0.349 * R + 0.686 * G) + 0.168 * B;
    const double blue = (0.272 * R + 0.534 * G) + 0.131 * B;
    b = limited(blue);
    g = limited(green);
    r = limited(red);
  });
}

std::string SepiaProcessor::processorName() const { return "Sepia"; }

void SepiaProcessor::processContext(DrawingContext* /*context*/) {}

}  // namespace tavimo
