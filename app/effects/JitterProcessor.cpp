#include "JitterProcessor.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <numeric>
#include <utility>
#include <vector>

#include "app/effects/EffectSupport.h"
#include "app/effects/SimdRows.h"

namespace tavimo {
namespace {

constexpr uint32_t kTableLength = 320;

// A displacement survives only if it fetches from inside the frame and not from its first
// line (column 0 or row 0).
// Worked out without a branch: near the edges the displacements are random, and a branch on
// them is mispredicted about every other pixel. extent is at least 1.
int32_t limited(int32_t d, uint32_t v, uint32_t extent) {
  const int64_t target = int64_t{v} + d;
  const bool inside = static_cast<uint64_t>(target - 1) < uint64_t{extent} - 1;  // 1 <= target < extent
  return d * static_cast<int32_t>(inside);
}

// The inside of a row, where every pair moves its pixel as drawn: pixel x of `out` takes the
// colour of `at` moved by steps[walked[x]], a move in packed rows. From one pixel to the next
// the walk advances by `walkStep`, so it repeats every `period` pixels.
struct InsideParams {
  effects::FrameWord* out;
  const uint32_t* at;
  const int32_t* steps;
  const uint16_t* walked;
  uint32_t walkStep;
  uint32_t period;
};

// ---- Scalar rows ------------------------------------------------------------------------

// The loop takes its pointers as restricted parameters, which is what lets the compiler
// widen it to vectors; restricted locals copied from the parameters' struct do not.
void fetchInside(effects::FrameWord* __restrict out, const uint32_t* __restrict at, const int32_t* __restrict steps,
                 const uint16_t* __restrict walked, size_t begin, size_t end) {
  for (size_t x = begin; x < end; ++x) {
    out[x].value = effects::colourOver(out[x].value, at[static_cast<int64_t>(x) + steps[walked[x]]]);
  }
}

size_t fetchInsideScalar(const InsideParams& p, size_t begin, size_t end) {
  fetchInside(p.out, p.at, p.steps, p.walked, begin, end);
  return end;
}

#if TAVIMO_X86

// ---- AVX2 rows --------------------------------------------------------------------------

// The lanes of a block of eight that take the step of group g, for a walk that repeats
// every `Period` pixels: lanes g, g + Period, ... as the bits of a blend's immediate.
template <uint32_t Period>
constexpr int laneBits(uint32_t g) {
  int bits = 0;
  for (uint32_t k = g; k < 8; k += Period) bits |= 1 << k;
  return bits;
}

// Blocks of eight from pixel `begin` on, for a walk that repeats every Period pixels (a
// divisor of 8): pixel begin + k takes the step of group k mod Period, the same in every
// block. Each group's step fetches eight neighbours with one load, and an immediate blend
// keeps the lanes of that group: one load and one single-cycle blend per group, with the
// groups' sources held in registers across the row. Every lane of every such load is a
// pixel of the block moved by a step of the row, so it lies inside the copy as any fetch of
// the inside does.
template <uint32_t Period, size_t... G>
[[gnu::target("avx2")]] size_t fetchBlocksAvx2(const InsideParams& p, size_t begin, size_t end,
                                               std::index_sequence<G...> /*groups*/) {
  const __m256i fourth = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  // Group g's source for the block at `begin`; the step of pixel begin + g is worked out
  // directly, as it may lie past the row.
  const uint32_t* from[Period] = {(p.at + static_cast<int64_t>(begin)) +
                                  p.steps[uint64_t{begin + G} * p.walkStep % kTableLength]...};
  size_t i = 0;
  const size_t blocks = (end - begin) / 8 * 8;
  for (; i < blocks; i += 8) {
    __m256i fetched = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from[0] + i));
    ((fetched = G == 0 ? fetched
                       : _mm256_blend_epi32(fetched, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from[G] + i)),
                                            laneBits<Period>(G))),
     ...);
    auto* o = reinterpret_cast<__m256i*>(p.out + begin + i);
    const __m256i d = _mm256_loadu_si256(o);
    _mm256_storeu_si256(o, _mm256_or_si256(_mm256_and_si256(d, fourth), _mm256_andnot_si256(fourth, fetched)));
  }
  return begin + i;
}

// The inside in blocks of eight where the walk repeats within eight pixels: 480 rows repeat
// every 2 pixels, 720 rows every 4, 360 and 1080 rows every 8. Other periods are left to the
// scalar row.
[[gnu::target("avx2")]] size_t fetchInsideAvx2(const InsideParams& p, size_t begin, size_t end) {
  switch (p.period) {
    case 1:
      return fetchBlocksAvx2<1>(p, begin, end, std::make_index_sequence<1>{});
    case 2:
      return fetchBlocksAvx2<2>(p, begin, end, std::make_index_sequence<2>{});
    case 4:
      return fetchBlocksAvx2<4>(p, begin, end, std::make_index_sequence<4>{});
    case 8:
      return fetchBlocksAvx2<8>(p, begin, end, std::make_index_sequence<8>{});
    default:
      return begin;
  }
}

#endif  // TAVIMO_X86

constexpr effects::RowSet<InsideParams> kInsideRows{fetchInsideScalar, nullptr, TAVIMO_X86_ROW(fetchInsideAvx2)};

}  // namespace

constinit const EffectDescriptor JitterProcessor::descriptor{
    "jitters", "The Jitters", makeProcessor<JitterProcessor>, {}};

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

  // The filter's copy, by the filter's rule, even when there is nothing to move.
  if (uint64_t{bytesPerRow} * height > UINT32_MAX) return;
  auto lease = sharedSourceCopy().hold(bytesPerRow * height);
  const uint8_t* source = effects::holdPackedCopy(lease, pixels, width, height, bytesPerRow);
  if (source == nullptr || width == 0 || height == 0) return;

  // The displacements are handed out column by column: pixel (x, y) is number
  // n = x * height + y of that walk and takes horizontal[(hx + n) mod 320] and
  // vertical[(vy + n) mod 320]. Both positions advance together, so each horizontal entry
  // is paired once with the vertical entry it always meets; inside the frame's margin a pair
  // moves a pixel by a fixed number of pixels in packed rows.
  struct Pair {
    int32_t across, down;
  };
  // Twice over, so a position plus a step never needs wrapping.
  std::array<Pair, 2 * kTableLength> pairs{};
  std::array<int32_t, 2 * kTableLength> steps{};
  const uint32_t apart = (vy + kTableLength - hx) % kTableLength;
  // Rows so wide that a step overflows 32 bits never have an inside (their height is below
  // the margin), so their steps are never used.
  const bool narrow = width <= (1u << 26);
  for (uint32_t i = 0; i < 2 * kTableLength; ++i) {
    const int32_t across = horizontal[i % kTableLength];
    const int32_t down = vertical[(i + apart) % kTableLength];
    pairs[i] = Pair{across, down};
    steps[i] = narrow ? down * static_cast<int32_t>(width) + across : 0;
  }
  // A displacement of at most 10 can only leave the frame, or reach its first line, within
  // 11 pixels of the left or top edge and 10 of the right or bottom one; inside that margin
  // every pair is used as drawn.
  constexpr uint32_t kNear = 11;
  constexpr uint32_t kFar = 10;
  const uint32_t freeFrom = std::min(width, kNear);
  const uint32_t freeTo = std::max(freeFrom, width > kFar ? width - kFar : 0);
  // From one pixel of a row to the next the walk's position steps by height; walk[x] is how
  // far column x lies from column 0, so every pixel finds its pair without a running count.
  std::vector<uint16_t> walk(width);
  const uint32_t step = height % kTableLength;
  for (uint32_t x = 0, at = 0; x < width; ++x) {
    walk[x] = static_cast<uint16_t>(at);
    at += step;
    if (at >= kTableLength) at -= kTableLength;
  }
  const uint16_t* walked = walk.data();
  // The walk comes back to column 0's position every 320 / gcd(step, 320) pixels: for the
  // camera's sizes (480 rows: 2, 360 and 1080 rows: 8) a divisor of 8, so a row's steps form
  // one pattern for every block of eight pixels.
  const uint32_t period = kTableLength / std::gcd(step, kTableLength);
  const effects::RowKernel<InsideParams> insideRow(kInsideRows);
  const auto* words = reinterpret_cast<const uint32_t*>(source);  // packed rows in new[] storage
  const Pair* table = pairs.data();
  const int32_t* stepTable = steps.data();
  effects::forRowRanges(height, width, [=](uint32_t begin, uint32_t end) {
    for (uint32_t y = begin; y < end; ++y) {
      const uint32_t* at = words + size_t{y} * width;
      effects::FrameWord* __restrict out = reinterpret_cast<effects::FrameWord*>(pixels + size_t{y} * bytesPerRow);
      // The walk's position for (0, y).
      const Pair* row = table + (uint64_t{hx} + y) % kTableLength;
      auto limitedFetch = [&, y](uint32_t x) {
        const Pair& p = row[walked[x]];
        const int64_t across = limited(p.across, x, width);
        const int64_t down = limited(p.down, y, height);
        out[x].value = effects::colourOver(out[x].value, at[static_cast<int64_t>(x) + down * width + across]);
      };
      if (!narrow) {
        for (uint32_t x = 0; x < width; ++x) limitedFetch(x);
        continue;
      }
      // In the rows near the top and the bottom only the vertical part of a pair is limited
      // between the side margins: their own steps, with that part limited, let them take
      // the inside row too.
      std::array<int32_t, 2 * kTableLength> edgeSteps;
      const int32_t* rowSteps = stepTable;
      if (y < kNear || uint64_t{y} + kFar >= height) {
        for (uint32_t i = 0; i < 2 * kTableLength; ++i) {
          edgeSteps[i] = limited(table[i].down, y, height) * static_cast<int32_t>(width) + table[i].across;
        }
        rowSteps = edgeSteps.data();
      }
      uint32_t x = 0;
      for (; x < freeFrom; ++x) limitedFetch(x);
      insideRow({out, at, rowSteps + (row - table), walked, step, period}, x, freeTo);
      x = freeTo;
      for (; x < width; ++x) limitedFetch(x);
    }
  });
}

std::string JitterProcessor::processorName() const { return std::string(descriptor.title); }

}  // namespace tavimo
