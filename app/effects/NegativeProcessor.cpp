#include "NegativeProcessor.h"

#include "app/effects/EffectSupport.h"

namespace tavimo {

NegativeProcessor::NegativeProcessor(Size size) : ImageProcessor(size) {}

void NegativeProcessor::processPixels(uint8_t* pixels, uint32_t /*width*/, uint32_t height, uint32_t bytesPerRow) {
  const size_t n = size_t{height} * bytesPerRow;
  if (pixels == nullptr || n < 1) return;
  // 255 - v is v with every bit flipped, so whole words flip their three colour bytes at once
  // (and the compiler turns the loop into vector code); the fourth byte keeps its bits.
  const size_t whole = n / 4;
  for (size_t i = 0; i < whole; ++i) {
    effects::storePixel(pixels + i * 4, effects::loadPixel(pixels + i * 4) ^ 0x00FFFFFFu);
  }
  if (n % 4 == 3) {  // a last pixel whose fourth byte lies beyond the buffer
    for (size_t o = whole * 4; o < n; ++o) pixels[o] = static_cast<uint8_t>(~pixels[o]);
  }
}

std::string NegativeProcessor::processorName() const { return "X-Ray"; }

void NegativeProcessor::processContext(DrawingContext* /*context*/) {}

}  // namespace tavimo
