#include "SobelProcessor.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <cstring>
#include <mutex>
#include <vector>

#include "app/effects/EffectSupport.h"
#include "app/effects/SimdLevel.h"

namespace tavimo {
namespace {

// pixelAverage[s]: the grey level of a pixel whose blue, green and red add up to s.
constexpr std::array<int32_t, 768> pixelAverage = [] {
  std::array<int32_t, 768> table{};
  for (int32_t s = 0; s < 768; ++s) table[s] = s / 3;
  return table;
}();

// The kernels as positions into the coefficient list (-2, -1, 0, +1, +2, 0), for kernel row
// i and column j at 3i + j: horizontal -1 0 +1 / -2 0 +2 / -1 0 +1, vertical
// +1 +2 +1 / 0 0 0 / -1 -2 -1.
constexpr std::array<int32_t, 6> kCoefficients{-2, -1, 0, 1, 2, 0};
constexpr std::array<uint32_t, 12> gxLookupIndex{1, 2, 3, 0, 2, 4, 1, 2, 3, 0, 0, 0};
constexpr std::array<uint32_t, 12> gyLookupIndex{3, 4, 3, 2, 2, 2, 1, 0, 1, 0, 0, 0};

// sobelMultiplier[g][k] = g x coef(k): small exact integers, so the pass below forms the
// kernels' sums directly, as the closed forms that these checks hold equal to the tables.
constexpr int32_t sobelMultiplier(int32_t g, uint32_t k) { return g * kCoefficients[k]; }
constexpr std::array<int32_t, 9> kGx{-1, 0, 1, -2, 0, 2, -1, 0, 1};
constexpr std::array<int32_t, 9> kGy{1, 2, 1, 0, 0, 0, -1, -2, -1};
static_assert([] {
  for (uint32_t i = 0; i < 9; ++i) {
    if (sobelMultiplier(1, gxLookupIndex[i]) != kGx[i] || sobelMultiplier(1, gyLookupIndex[i]) != kGy[i]) return false;
  }
  return true;
}());
// The grey level is pixelAverage[blue + green + red] = sum / 3, which is sum x 21846 >> 16 for
// every sum a pixel can have.
static_assert([] {
  for (uint32_t s = 0; s <= 765; ++s) {
    if (static_cast<uint32_t>(pixelAverage[s]) != (s * 21846u) >> 16) return false;
  }
  return true;
}());

ImageProcessor::SourceCopy& sobelSourceCopy() {
  static ImageProcessor::SourceCopy copy;  // shared by every Outline, apart from the base's
  return copy;
}

// Grey levels of a run of pixels, with no lookup, so the loop vectorises.
[[gnu::always_inline]] inline void greyRun(const uint8_t* in, uint32_t width, uint8_t* grey) {
  for (uint32_t x = 0; x < width; ++x) {
    const uint32_t sum = uint32_t{in[4 * x]} + in[4 * x + 1] + in[4 * x + 2];
    grey[x] = static_cast<uint8_t>((sum * 21846u) >> 16);
  }
}

// One output row from the grey levels of the rows above, at and below it, each output word
// chosen by the squared gradient against `compare`.
[[gnu::always_inline]] inline void edgeRun(const uint8_t* above, const uint8_t* at, const uint8_t* below,
                                           uint32_t width, uint32_t compare, uint32_t foreground,
                                           uint32_t background, uint32_t* out) {
  for (uint32_t x = 1; x + 1 < width; ++x) {
    const int32_t gx = (above[x + 1] - above[x - 1]) + 2 * (at[x + 1] - at[x - 1]) + (below[x + 1] - below[x - 1]);
    const int32_t gy = (above[x - 1] + 2 * above[x] + above[x + 1]) - (below[x - 1] + 2 * below[x] + below[x + 1]);
    const uint32_t squared = static_cast<uint32_t>(gx * gx) + static_cast<uint32_t>(gy * gy);
    out[x] = squared > compare ? foreground : background;
  }
}

void greyRows(const uint8_t* frame, uint32_t width, uint32_t bytesPerRow, uint32_t begin, uint32_t end, uint8_t* grey) {
  for (uint32_t y = begin; y < end; ++y) greyRun(frame + size_t{y} * bytesPerRow, width, grey + size_t{y} * width);
}
#if defined(__x86_64__)
[[gnu::target("avx2")]] void greyRowsAvx2(const uint8_t* frame, uint32_t width, uint32_t bytesPerRow, uint32_t begin,
                                          uint32_t end, uint8_t* grey) {
  for (uint32_t y = begin; y < end; ++y) greyRun(frame + size_t{y} * bytesPerRow, width, grey + size_t{y} * width);
}
#endif

// The output row in words of its own; copied into the frame, which may sit at any byte.
void edgeRows(const uint8_t* grey, uint32_t width, uint32_t begin, uint32_t end, uint32_t compare, uint32_t foreground,
              uint32_t background, uint8_t* frame, uint32_t bytesPerRow, uint32_t* scratch) {
  for (uint32_t y = begin; y < end; ++y) {
    const uint8_t* at = grey + size_t{y} * width;
    edgeRun(at - width, at, at + width, width, compare, foreground, background, scratch);
    std::memcpy(frame + size_t{y} * bytesPerRow + 4, scratch + 1, (size_t{width} - 2) * 4);
  }
}
#if defined(__x86_64__)
[[gnu::target("avx2")]] void edgeRowsAvx2(const uint8_t* grey, uint32_t width, uint32_t begin, uint32_t end,
                                          uint32_t compare, uint32_t foreground, uint32_t background, uint8_t* frame,
                                          uint32_t bytesPerRow, uint32_t* scratch) {
  for (uint32_t y = begin; y < end; ++y) {
    const uint8_t* at = grey + size_t{y} * width;
    edgeRun(at - width, at, at + width, width, compare, foreground, background, scratch);
    std::memcpy(frame + size_t{y} * bytesPerRow + 4, scratch + 1, (size_t{width} - 2) * 4);
  }
}
#endif

// Little-endian words: blue in byte 0 up to the top byte in byte 3, whatever the host's order.
uint32_t littleEndian(uint32_t word) {
  return std::endian::native == std::endian::big ? __builtin_bswap32(word) : word;
}

}  // namespace

SobelProcessor::SobelProcessor(Size size) : ImageProcessor(size) {
  effects::storeStringDefault("Sobel_ForegroundColor", "Black");
  effects::storeIntegerDefault("Sobel_ForegroundColorValue", 0);
  effects::storeStringDefault("Sobel_BackgroundColor", "White");
  effects::storeIntegerDefault("Sobel_BackgroundColorValue", 16777215);
  effects::storeIntegerDefault("Sobel_Threshold", 115);
}

void SobelProcessor::processPixels(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow) {
  std::lock_guard lock(stateMutex());
  // The copy's size is a 32-bit byte count; a larger frame cannot be copied and is left alone.
  const uint64_t bytes = uint64_t{bytesPerRow} * height;
  if (pixels == nullptr || bytes > std::numeric_limits<uint32_t>::max()) return;
  const auto lease = sobelSourceCopy().hold(static_cast<uint32_t>(bytes));

  const UserDefaults& defaults = UserDefaults::standardUserDefaults();
  const int32_t stored = defaults.integerForKey("Sobel_Threshold");
  const auto t = static_cast<uint32_t>(stored);
  if (t != threshold) {
    threshold = t;
    const auto square = static_cast<uint64_t>(int64_t{stored} * stored);
    compare = static_cast<uint32_t>(std::min<uint64_t>(square, std::numeric_limits<uint32_t>::max()));
  }
  const auto background = static_cast<uint32_t>(defaults.integerForKey("Sobel_BackgroundColorValue"));
  const auto foreground = static_cast<uint32_t>(defaults.integerForKey("Sobel_ForegroundColorValue"));

  // The frame is rewritten in place: the grey levels of every row are taken first, into
  // the effect's copy, so no output row can feed another. The copy is allocated by the rule
  // of the offset filters and holds width x height grey bytes, a quarter of its size.
  uint8_t* grey = lease.data();
  if (height < 3 || width < 3 || grey == nullptr || bytesPerRow / 4 < width) return;

  [[maybe_unused]] const bool avx2 = effects::simdLevel() == effects::SimdLevel::Avx2;
  effects::forRowRanges(height, width, [&](uint32_t begin, uint32_t end) {
#if defined(__x86_64__)
    if (avx2) return greyRowsAvx2(pixels, width, bytesPerRow, begin, end, grey);
#endif
    greyRows(pixels, width, bytesPerRow, begin, end, grey);
  });
  const uint32_t fg = littleEndian(foreground);
  const uint32_t bg = littleEndian(background);
  effects::forRowRanges(height - 2, width, [&](uint32_t begin, uint32_t end) {
    // Each thread keeps its row of words from frame to frame.
    thread_local std::vector<uint32_t> scratch;
    if (scratch.size() < width) scratch.resize(width);
#if defined(__x86_64__)
    if (avx2) return edgeRowsAvx2(grey, width, begin + 1, end + 1, compare, fg, bg, pixels, bytesPerRow, scratch.data());
#endif
    edgeRows(grey, width, begin + 1, end + 1, compare, fg, bg, pixels, bytesPerRow, scratch.data());
  });
}

size_t SobelProcessor::tableBytes() const { return 0; }

std::string SobelProcessor::processorName() const { return "Outline"; }

}  // namespace tavimo
