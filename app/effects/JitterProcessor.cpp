#include "JitterProcessor.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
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

// A pair of displacements as drawn: `across` columns and `down` rows.
struct Pair {
  int32_t across, down;
};

// The rows a row's pixels fetch from, as the frame was: rows[d] for d = -10 ... 10 is row
// y + d, or row y itself where y + d is row 0 or lies outside the frame, so the vertical
// part of every pair is limited by the choice of row alone.
using SourceRows = const effects::FrameWord* const*;

// The inside of a row, where every pair's horizontal part is used as drawn: pixel x of
// `out` takes the colour of rows[pair.down][x + pair.across] for pair = pairs[walked[x]].
// From one pixel to the next the walk advances by `walkStep`, so it repeats every `period`
// pixels.
struct InsideParams {
  effects::FrameWord* out;
  SourceRows rows;
  const Pair* pairs;
  const uint16_t* walked;
  uint32_t walkStep;
  uint32_t period;
  // The frame row the next row reaches first (11 rows down), or this row: its lines are
  // asked for while this row is worked, as the streams of the row's pairs alone bring them
  // in too late.
  const effects::FrameWord* ahead;
};

// ---- Scalar rows ------------------------------------------------------------------------

size_t fetchInsideScalar(const InsideParams& p, size_t begin, size_t end) {
  for (size_t x = begin; x < end; ++x) {
    const Pair& pair = p.pairs[p.walked[x]];
    p.out[x].value =
        effects::colourOver(p.out[x].value, p.rows[pair.down][static_cast<int64_t>(x) + pair.across].value);
  }
  return end;
}

#if TAVIMO_X86

// ---- AVX2 rows --------------------------------------------------------------------------

// The lanes of a block of eight that take the pair of group g, for a walk that repeats
// every `Period` pixels: lanes g, g + Period, ... as the bits of a blend's immediate.
template <uint32_t Period>
constexpr int laneBits(uint32_t g) {
  int bits = 0;
  for (uint32_t k = g; k < 8; k += Period) bits |= 1 << k;
  return bits;
}

// Blocks of eight from pixel `begin` on, for a walk that repeats every Period pixels (a
// divisor of 8): pixel begin + k takes the pair of group k mod Period, the same in every
// block. Each group's pair fetches eight neighbours of its source row with one load, and an
// immediate blend keeps the lanes of that group: one load and one single-cycle blend per
// group, with the groups' sources held in registers across the row. Every lane of every
// such load is a pixel of the block moved by a pair of the row, so it lies inside its
// source row as any fetch of the inside does.
template <uint32_t Period, size_t... G>
[[gnu::target("avx2")]] size_t fetchBlocksAvx2(const InsideParams& p, size_t begin, size_t end,
                                               std::index_sequence<G...> /*groups*/) {
  const __m256i fourth = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  // Group g's source for the block at `begin`; the pair of pixel begin + g is worked out
  // directly, as it may lie past the row.
  auto source = [&](size_t g) {
    const Pair& pair = p.pairs[uint64_t{begin + g} * p.walkStep % kTableLength];
    return p.rows[pair.down] + static_cast<int64_t>(begin) + pair.across;
  };
  const effects::FrameWord* from[Period] = {source(G)...};
  effects::FrameWord* const out = p.out + begin;
  const char* const ahead = reinterpret_cast<const char*>(p.ahead + begin);
  size_t i = 0;
  const size_t blocks = (end - begin) / 8 * 8;
  for (; i < blocks; i += 8) {
    _mm_prefetch(ahead + i * 4, _MM_HINT_T0);
    __m256i fetched = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from[0] + i));
    ((fetched = G == 0 ? fetched
                       : _mm256_blend_epi32(fetched, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from[G] + i)),
                                            laneBits<Period>(G))),
     ...);
    auto* o = reinterpret_cast<__m256i*>(out + i);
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
  uint8_t* storage = lease.data();
  if (storage == nullptr || pixels == nullptr || bytesPerRow / 4 < width || width == 0 || height == 0) return;

  // The displacements are handed out column by column: pixel (x, y) is number
  // n = x * height + y of that walk and takes horizontal[(hx + n) mod 320] and
  // vertical[(vy + n) mod 320]. Both positions advance together, so each horizontal entry
  // is paired once with the vertical entry it always meets. Twice over, so a position plus
  // a step never needs wrapping.
  std::array<Pair, 2 * kTableLength> pairs{};
  const uint32_t apart = (vy + kTableLength - hx) % kTableLength;
  for (uint32_t i = 0; i < 2 * kTableLength; ++i) {
    pairs[i] = Pair{horizontal[i % kTableLength], vertical[(i + apart) % kTableLength]};
  }
  // A displacement of at most 10 can only leave the frame, or reach its first column,
  // within 11 pixels of the left edge and 10 of the right one; between those margins every
  // pair's horizontal part is used as drawn.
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
  // The walk comes back to column 0's position every 320 / gcd(step, 320) pixels: for the
  // camera's sizes (480 rows: 2, 720 rows: 4, 360 and 1080 rows: 8) a divisor of 8, so a
  // row's pairs form one pattern for every block of eight pixels.
  const uint32_t period = kTableLength / std::gcd(step, kTableLength);

  // No copy of the frame: a row's pixels fetch from at most 10 rows up and down, so the
  // frame as it was is rows y + 1 ... y + 10 where they lie (not rewritten yet) and rows
  // y - 10 ... y in a ring of rows copied just before each is rewritten. The ring stays in
  // the caches near the core, where a whole copy of a large frame goes out to memory and
  // back. Rows split over threads meet other threads' rows near the ends of their range:
  // the 20 rows around each boundary are set aside before any thread writes. All of it lies
  // in the filter's copy, which thus holds no more than it always has: the rings and the
  // rows set aside fit in its height x width pixels because the pieces are few enough.
  constexpr int32_t kReach = 10;
  constexpr uint32_t kRingRows = kReach + 1;
  constexpr uint32_t kSavedRows = 2 * kReach;
  const size_t pieces = std::max<size_t>(1, std::min<size_t>(effects::pieceCount(effects::pixelCount(width, height)),
                                                             (size_t{height} + kSavedRows) / (kRingRows + kSavedRows)));
  auto* const space = reinterpret_cast<effects::FrameWord*>(storage);
  auto frameRow = [=](size_t r) { return reinterpret_cast<effects::FrameWord*>(pixels + r * bytesPerRow); };
  auto boundary = [=](size_t k) { return static_cast<uint32_t>(size_t{height} * k / pieces); };
  // Rows b - 10 ... b + 9 around boundary k (b = boundary(k), 1 <= k < pieces), after the
  // rings.
  effects::FrameWord* const saved = pieces > 1 ? space + pieces * kRingRows * size_t{width} : space;
  auto savedRow = [=](size_t k, int64_t r) {
    return saved + ((k - 1) * kSavedRows + static_cast<size_t>(r - (int64_t{boundary(k)} - kReach))) * width;
  };
  for (size_t k = 1; k < pieces; ++k) {
    const int64_t b = boundary(k);
    for (int64_t r = std::max<int64_t>(0, b - kReach); r < std::min<int64_t>(height, b + kReach); ++r) {
      std::memcpy(savedRow(k, r), frameRow(static_cast<size_t>(r)), size_t{width} * 4);
    }
  }

  const effects::RowKernel<InsideParams> insideRow(kInsideRows);
  const Pair* table = pairs.data();
  const uint16_t* walked = walk.data();
  auto runPiece = [=, &insideRow](size_t k) {
    const int64_t begin = boundary(k);
    const int64_t end = boundary(k + 1);
    const size_t w = width;
    const int64_t h = height;
    effects::FrameWord* const ring = space + k * kRingRows * w;
    // The rows set aside around this piece's first and last rows, from 10 rows before each.
    const effects::FrameWord* const above = k > 0 ? savedRow(k, begin) - kReach * w : nullptr;
    const effects::FrameWord* const below = k + 1 < pieces ? savedRow(k + 1, end) - kReach * w : nullptr;
    int64_t slot = begin % kRingRows;  // row y's place in the ring
    for (int64_t y = begin; y < end; ++y, slot = slot + 1 == kRingRows ? 0 : slot + 1) {
      effects::FrameWord* const out = frameRow(static_cast<size_t>(y));
      effects::FrameWord* const own = ring + static_cast<size_t>(slot) * w;
      std::memcpy(own, out, w * 4);
      // Row y + d as it was, for d = -10 ... 10; the vertical limit sends a pair that would
      // reach row 0 or leave the frame to row y itself.
      const effects::FrameWord* sources[2 * kReach + 1];
      const effects::FrameWord** const rows = sources + kReach;
      rows[0] = own;
      for (int32_t d = 1; d <= kReach; ++d) {
        const int64_t up = y - d;
        int64_t upSlot = slot - d;
        if (upSlot < 0) upSlot += kRingRows;
        rows[-d] = up < 1       ? own
                   : up < begin ? above + static_cast<size_t>(up - (begin - kReach)) * w
                                : ring + static_cast<size_t>(upSlot) * w;
        const int64_t down = y + d;
        rows[d] = down >= h    ? own
                  : down < end ? frameRow(static_cast<size_t>(down))
                               : below + static_cast<size_t>(down - (end - kReach)) * w;
      }
      // The walk's position for (0, y).
      const Pair* rowPairs = table + (uint64_t{hx} + static_cast<uint64_t>(y)) % kTableLength;
      auto limitedFetch = [=](uint32_t x) {
        const Pair& p = rowPairs[walked[x]];
        const int64_t across = limited(p.across, x, width);
        out[x].value = effects::colourOver(out[x].value, rows[p.down][x + across].value);
      };
      uint32_t x = 0;
      for (; x < freeFrom; ++x) limitedFetch(x);
      const effects::FrameWord* ahead = y + kReach + 1 < h ? frameRow(static_cast<size_t>(y + kReach + 1)) : out;
      insideRow({out, rows, rowPairs, walked, step, period, ahead}, x, freeTo);
      for (x = freeTo; x < width; ++x) limitedFetch(x);
    }
  };
  if (pieces == 1) {
    runPiece(0);
  } else {
    EffectThreadPool::shared().parallelFor(pieces, runPiece);
  }
}

std::string JitterProcessor::processorName() const { return std::string(descriptor.title); }

}  // namespace tavimo
