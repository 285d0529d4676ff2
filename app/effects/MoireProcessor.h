#pragma once

#include <vector>

#include "app/effects/EffectDescriptor.h"
#include "app/effects/ImageProcessor.h"
#include "app/effects/SplitChoice.h"
#include "app/effects/TableVector.h"

namespace tavimo {

// "Fingerprint": a wave pattern around the frame's centre. Every pixel takes its colour from
// V columns further right and V rows further down, V = trunc(r sin(atan2(dx, dy) + k r)) for
// the pixel's distance r from the centre and the stored degree k ("Moire_Degree"). The
// pattern is worked out once and again only when the stored degree or the frame size changes.
class MoireProcessor : public ImageProcessor {
 public:
  static const EffectDescriptor descriptor;
  static constexpr std::string_view kDegreeKey = "Moire_Degree";

  // Stores the default degree 1.0 when the key holds no value yet.
  explicit MoireProcessor(Size size);

  void processPixels(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow) override;
  // Copies the frame over, and a pass split over threads fetches from the camera's block.
  void processPixelsFrom(const uint8_t* from, uint8_t* pixels, uint32_t width, uint32_t height,
                         uint32_t bytesPerRow) override;
  std::string processorName() const override;
  size_t tableBytes() const override;

 private:
  // The effect in place on `pixels`; or, where `untouched` is not null, from the frame it
  // holds in packed rows into `pixels`, which hold nothing of it yet. False when it wrote
  // nothing (the frame stays as it was).
  bool moire(const uint8_t* untouched, uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow);
  bool recalculate(uint32_t width, uint32_t height);

  // The precalculated pattern, reduced to what a frame needs (guarded by stateMutex()): the
  // pixels that move, row by row in order of column, each with the V that moves it (both
  // displacements already limited to the frame); every other pixel keeps its colour. Frames
  // up to 65536 pixels across hold a move in 32 bits.
  template <typename T>
  struct Move {
    T x;
    T v;
  };
  struct Pattern {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> rowStart;  // moves of row y: rowStart[y] ... rowStart[y + 1] - 1
    effects::TableVector<Move<uint16_t>> narrow;
    effects::TableVector<Move<uint32_t>> wide;
    // fetch[V]: how many pixels further on, in packed rows, the pixel with that V fetches.
    std::vector<uint32_t> fetch;
    bool fits(uint32_t w, uint32_t h) const { return !rowStart.empty() && width == w && height == h; }
  };
  Pattern preCalculations;
  double fDegree = 0.0;
  effects::SplitChoice splitChoice_;  // guarded by stateMutex()
};

}  // namespace tavimo
