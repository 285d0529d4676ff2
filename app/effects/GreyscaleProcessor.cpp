/*
 * Greys a frame by handing its bytes to one kernel, either in place or from a separate source
 * block, so the second path overrides the base's copy-then-process default with a single pass.
 */
#include "GreyscaleProcessor.h"

#include "app/effects/ColourKernels.h"

namespace tavimo {

constinit const EffectDescriptor GreyscaleProcessor::descriptor{
    "bw", "Black & White", makeProcessor<GreyscaleProcessor>, {}};

GreyscaleProcessor::GreyscaleProcessor(Size size) : ImageProcessor(size) {}

void GreyscaleProcessor::processPixels(uint8_t* pixels, uint32_t /*width*/, uint32_t height, uint32_t bytesPerRow) {
  // Widened before multiplying, so with a 64-bit size_t a count past 32 bits does not wrap.
  effects::greyColours(pixels, pixels, size_t{height} * bytesPerRow);
}

void GreyscaleProcessor::processPixelsFrom(const uint8_t* from, uint8_t* pixels, uint32_t /*width*/, uint32_t height,
                                           uint32_t bytesPerRow) {
  effects::greyColours(from, pixels, size_t{height} * bytesPerRow);
}

std::string GreyscaleProcessor::processorName() const { return std::string(descriptor.title); }

void GreyscaleProcessor::processContext(DrawingContext* /*context*/) {}

}  // namespace tavimo
