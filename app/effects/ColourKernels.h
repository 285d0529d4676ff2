#pragma once

// The per-pixel passes of the four colour-map effects. Each walks `n` bytes as 4-byte
// pixels, row padding included (the walk never looks at a width), rewrites blue, green and
// red and never writes the fourth byte; when n leaves a last pixel of only three bytes, that
// one is rewritten too. Vector code is picked at run time (SimdLevel), and a buffer large
// enough to pay for it is split over the shared EffectThreadPool.

#include <cstddef>
#include <cstdint>

namespace tavimo::effects {

// Each pass reads `from` and writes `pixels` (the same buffer, or another of n bytes that
// does not overlap it): the bytes the pass gives `from` in place, the fourth bytes copied.

// 255 - v for each colour byte.
void invertColours(const uint8_t* from, uint8_t* pixels, size_t n);
// Each colour byte plus its amount, limited to 0 ... 255; the amounts lie in -255 ... 255.
void addToColours(const uint8_t* from, uint8_t* pixels, size_t n, int32_t blue, int32_t green, int32_t red);
// trunc((0.21 R + 0.71 G) + 0.07 B) in double precision, into all three bytes.
void greyColours(const uint8_t* from, uint8_t* pixels, size_t n);
// The sepia matrix in double precision, each sum truncated and limited to 255.
void sepiaColours(const uint8_t* from, uint8_t* pixels, size_t n);

}  // namespace tavimo::effects
