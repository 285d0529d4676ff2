#include "PixelateProcessor.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "app/effects/EffectSupport.h"
#include "app/effects/SimdRows.h"

namespace tavimo {
namespace {

// The effect is the relative offset filter over a table whose two components are decided
// independently: column x takes its colour from column sourceColumn(x) and row y from row
// sourceRow(y), of the frame as it was before the call. Rows of one block share their
// source row, so each distinct source row is resolved once into a pattern (its colours in
// the order the columns fetch them) and every row of the frame is then its pattern laid over
// its own fourth bytes: block fills in place of a gather per pixel.
struct Blocks {
  uint64_t p;
  bool grid;
  uint32_t height;
  uint64_t fullBlocks;  // row blocks whose next block starts inside the frame: (height - 1) / p
  uint64_t ownRows;     // rows of the last block, which keep their own row
  size_t gridSlot;

  Blocks(int32_t pixelSize, bool grid, uint32_t height)
      : p(static_cast<uint64_t>(pixelSize)),
        grid(grid),
        height(height),
        fullBlocks((height - 1) / p),
        ownRows(height - fullBlocks * p),
        gridSlot(static_cast<size_t>(fullBlocks + ownRows)) {}

  size_t slots() const { return gridSlot + (grid ? 1 : 0); }
  size_t slotOfRow(uint32_t y) const {
    if (grid && y % p == 0) return gridSlot;  // a grid line takes row 0
    const uint64_t block = y / p;
    return static_cast<size_t>(block < fullBlocks ? block : fullBlocks + (y - fullBlocks * p));
  }
  uint32_t sourceRowOfSlot(size_t slot) const {
    if (slot == gridSlot) return 0;
    if (slot < fullBlocks) return static_cast<uint32_t>((slot + 1) * p);  // the next block's first row
    return static_cast<uint32_t>(fullBlocks * p + (slot - fullBlocks));
  }
};

// Source row `in` as the columns fetch it, colour bytes only (the fourth byte 0).
void resolvePattern(const uint8_t* in, uint32_t width, uint64_t p, bool grid, uint32_t* pattern) {
  const uint32_t firstColumn = effects::loadPixel(in) & 0x00FFFFFFu;
  for (uint64_t b = 0; b < width; b += p) {
    const auto begin = static_cast<uint32_t>(b);
    const auto end = static_cast<uint32_t>(std::min<uint64_t>(b + p, width));
    if (b + p < width) {  // every column of the block takes the next block's first column
      std::fill(pattern + begin, pattern + end, effects::loadPixel(in + (b + p) * 4) & 0x00FFFFFFu);
    } else {  // the last block keeps its own columns
      for (uint32_t x = begin; x < end; ++x) pattern[x] = effects::loadPixel(in + size_t{x} * 4) & 0x00FFFFFFu;
    }
    if (grid) pattern[begin] = firstColumn;  // a grid line takes column 0
  }
}

// A row of the frame with the pattern laid over it, the fourth bytes those of `own` (the row
// itself, or the same row of the camera's block).
struct LayParams {
  effects::FrameWord* row;
  const uint32_t* pattern;
  const effects::FrameWord* own;
};

// ---- Scalar rows ------------------------------------------------------------------------

// The loop takes its pointers as restricted parameters, which is what lets the compiler
// widen it to vectors; restricted locals copied from the parameters' struct do not.
inline void layOver(effects::FrameWord* row, const uint32_t* __restrict pattern, const effects::FrameWord* own,
                    size_t begin, size_t end) {
  for (size_t x = begin; x < end; ++x) row[x].value = (own[x].value & 0xFF000000u) | pattern[x];
}

size_t layOverScalar(const LayParams& p, size_t begin, size_t end) {
  layOver(p.row, p.pattern, p.own, begin, end);
  return end;
}

#if TAVIMO_X86

// ---- AVX2 rows --------------------------------------------------------------------------

// The same loop, which the compiler widens to AVX2 here, tail included. (SSE2 is what the
// scalar row is compiled to already.)
[[gnu::target("avx2")]] void layOverWide(effects::FrameWord* row, const uint32_t* __restrict pattern,
                                         const effects::FrameWord* own, size_t begin, size_t end) {
  for (size_t x = begin; x < end; ++x) row[x].value = (own[x].value & 0xFF000000u) | pattern[x];
}

[[gnu::target("avx2")]] size_t layOverAvx2(const LayParams& p, size_t begin, size_t end) {
  layOverWide(p.row, p.pattern, p.own, begin, end);
  return end;
}

#endif  // TAVIMO_X86

constexpr effects::RowSet<LayParams> kLayOverRows{layOverScalar, nullptr, TAVIMO_X86_ROW(layOverAvx2)};

constexpr EffectSetting kSettings[] = {
    {PixelateProcessor::kPixelSizeKey, SettingKind::Integer, int32_t{10}, SettingControl::Slider, "Pixel Size", 3.0f,
     25.0f},
    {PixelateProcessor::kEnableGridKey, SettingKind::Boolean, false, SettingControl::Switch, "Grid"},
};

}  // namespace

constinit const EffectDescriptor PixelateProcessor::descriptor{"pixels", "Pixels", makeProcessor<PixelateProcessor>,
                                                               kSettings};

PixelateProcessor::PixelateProcessor(Size size) : ImageProcessor(size) { effects::storeDefaults(descriptor); }

void PixelateProcessor::processPixels(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow) {
  pixelate(nullptr, pixels, width, height, bytesPerRow);
}

void PixelateProcessor::processPixelsFrom(const uint8_t* from, uint8_t* pixels, uint32_t width, uint32_t height,
                                          uint32_t bytesPerRow) {
  // Every pixel is written, but not the padding past a row: a padded frame is copied first.
  writeFromBlock(from, pixels, width, height, bytesPerRow,
                 [&] { return pixelate(from, pixels, width, height, bytesPerRow); });
}

bool PixelateProcessor::pixelate(const uint8_t* from, uint8_t* pixels, uint32_t width, uint32_t height,
                                 uint32_t bytesPerRow) {
  std::lock_guard lock(stateMutex());
  const UserDefaults& defaults = UserDefaults::standardUserDefaults();
  pixelSize = defaults.integerForKey(kPixelSizeKey);
  const bool grid = defaults.boolForKey(kEnableGridKey);
  if (pixelSize < 1) return false;

  // The filter's source copy, taken by the filter's rule; here it holds the patterns.
  if (uint64_t{bytesPerRow} * height > UINT32_MAX) return false;
  auto lease = sharedSourceCopy().hold(bytesPerRow * height);
  if (lease.data() == nullptr || pixels == nullptr || width == 0 || height == 0 || bytesPerRow / 4 < width) {
    return false;
  }
  const uint8_t* source = from != nullptr ? from : pixels;

  const Blocks blocks(pixelSize, grid, height);
  // At most one pattern per row, and one more for the grid: the copy holds them unless the
  // grid's extra row does not fit.
  std::vector<uint32_t> spare;
  uint32_t* patterns = nullptr;
  if (blocks.slots() * width * size_t{4} <= size_t{bytesPerRow} * height) {
    patterns = reinterpret_cast<uint32_t*>(lease.data());  // new[] storage, aligned for words
  } else {
    spare.resize(blocks.slots() * width);
    patterns = spare.data();
  }
  const effects::RowKernel<LayParams> layRow(kLayOverRows);
  // All patterns are resolved from the untouched frame before any row is rewritten.
  effects::forRowRanges(static_cast<uint32_t>(blocks.slots()), width, [&](uint32_t begin, uint32_t end) {
    for (size_t slot = begin; slot < end; ++slot) {
      resolvePattern(source + size_t{blocks.sourceRowOfSlot(slot)} * bytesPerRow, width, blocks.p, grid,
                     patterns + slot * width);
    }
  });
  effects::forRowRanges(
      height, width,
      [&](uint32_t begin, uint32_t end) {
        for (uint32_t y = begin; y < end; ++y) {
          layRow({reinterpret_cast<effects::FrameWord*>(pixels + size_t{y} * bytesPerRow),
                  patterns + blocks.slotOfRow(y) * width,
                  reinterpret_cast<const effects::FrameWord*>(source + size_t{y} * bytesPerRow)},
                 0, width);
        }
      },
      effects::kMinPixelsToSplitCopy);
  return true;
}

std::string PixelateProcessor::processorName() const { return std::string(descriptor.title); }

void PixelateProcessor::processContext(DrawingContext* /*context*/) {}

}  // namespace tavimo
