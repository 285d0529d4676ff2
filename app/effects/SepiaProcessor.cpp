/*
 * Hands the frame to one colour kernel as an unbroken run of bytes, so width plays no part; in
 * place, source and target are the same pointer.
 */
#include "SepiaProcessor.h"

#include "app/effects/ColourKernels.h"

namespace tavimo {

constinit const EffectDescriptor SepiaProcessor::descriptor{"sepia", "Sepia", makeProcessor<SepiaProcessor>, {}};

SepiaProcessor::SepiaProcessor(Size size) : ImageProcessor(size) {}

void SepiaProcessor::processPixels(uint8_t* pixels, uint32_t /*width*/, uint32_t height, uint32_t bytesPerRow) {
  effects::sepiaColours(pixels, pixels, size_t{height} * bytesPerRow);
}

void SepiaProcessor::processPixelsFrom(const uint8_t* from, uint8_t* pixels, uint32_t /*width*/, uint32_t height,
                                       uint32_t bytesPerRow) {
  // The byte count comes from the target's stride, so `from` must be laid out with the same
  // bytesPerRow.
  effects::sepiaColours(from, pixels, size_t{height} * bytesPerRow);
}

std::string SepiaProcessor::processorName() const { return std::string(descriptor.title); }

void SepiaProcessor::processContext(DrawingContext* /*context*/) {}

}  // namespace tavimo
