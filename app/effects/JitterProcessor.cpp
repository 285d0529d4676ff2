#include "JitterProcessor.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "app/effects/EffectSupport.h"

namespace tavimo {
namespace {

constexpr uint32_t kTableLength = 320;

// A displacement survives only if it fetches from inside the frame and not from its first
// line (column 0 or row 0).
float limited(int32_t d, uint32_t v, uint32_t extent) {
  const int64_t target = int64_t{v} + d;
  return target >= 1 && target < extent ? static_cast<float>(d) : 0.0f;
}

}  // namespace

JitterProcessor::JitterProcessor(Size size) : ImageProcessor(size) {}

void JitterProcessor::processPixels(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow) {
  // The draws come first and always number 642, so frame n of a process is reproducible
  // whatever happened to earlier frames.
  const auto hx = static_cast<uint32_t>(random() % kTableLength);
  const auto vy = static_cast<uint32_t>(random() % kTableLength);
  std::array<int32_t, kTableLength> horizontal{};
  std::array<int32_t, kTableLength> vertical{};
  for (uint32_t i = 0; i < kTableLength; ++i) {
    horizontal[i] = static_cast<int32_t>(random() % 21) - 10;
    vertical[i] = static_cast<int32_t>(random() % 21) - 10;
  }

  effects::OffsetTable offset(effects::pixelCount(width, height));
  if (offset) {
    // The displacements are handed out column by column: pixel (x, y) is number
    // n = x * height + y of that walk and takes horizontal[(hx + n) mod 320] and
    // vertical[(vy + n) mod 320]. Both positions advance together, so each horizontal entry
    // is paired once with the vertical entry it always meets.
    std::array<Point, kTableLength> pairs{};
    const uint32_t apart = (vy + kTableLength - hx) % kTableLength;
    for (uint32_t i = 0; i < kTableLength; ++i) {
      pairs[i] = Point{static_cast<float>(horizontal[i]), static_cast<float>(vertical[(i + apart) % kTableLength])};
    }
    // A displacement of at most 10 can only leave the frame, or reach its first line, within
    // 11 pixels of the left or top edge and 10 of the right or bottom one; inside that margin
    // every pair is used as drawn.
    constexpr uint32_t kNear = 11;
    constexpr uint32_t kFar = 10;
    const uint32_t freeFrom = std::min(width, kNear);
    const uint32_t freeTo = std::max(freeFrom, width > kFar ? width - kFar : 0);
    // The table is filled row by row for the cache's sake, so the position steps by height
    // from one pixel of a row to the next.
    const ImageProcessor::RowOffsets rows(width, height);
    const uint32_t step = height % kTableLength;
    for (uint32_t y = 0; y < height; ++y) {
      Point* entry = offset.data() + rows[y];
      const bool rowFree = y >= kNear && uint64_t{y} + kFar < height;
      auto h = static_cast<uint32_t>((uint64_t{hx} + y) % kTableLength);
      auto advance = [&] {
        h += step;
        if (h >= kTableLength) h -= kTableLength;
      };
      auto limitedPair = [&](uint32_t x) {
        const Point p = pairs[h];
        return Point{limited(static_cast<int32_t>(p.x), x, width), limited(static_cast<int32_t>(p.y), y, height)};
      };
      if (!rowFree) {
        for (uint32_t x = 0; x < width; ++x, advance()) entry[x] = limitedPair(x);
        continue;
      }
      uint32_t x = 0;
      for (; x < freeFrom; ++x, advance()) entry[x] = limitedPair(x);
      for (; x < freeTo; ++x, advance()) entry[x] = pairs[h];
      for (; x < width; ++x, advance()) entry[x] = limitedPair(x);
    }
  }
  // Without a table (an empty frame, or no memory for one) the filter only takes its copy.
  offsetFilter(pixels, width, height, bytesPerRow, offset.data());
}

std::string JitterProcessor::processorName() const { return "The Jitters"; }

}  // namespace tavimo
