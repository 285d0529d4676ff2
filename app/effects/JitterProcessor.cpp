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
// `out` takes the colour of rows[pair.down][x + pair.across] for pair = pairs[walked[x]],
// over the fourth byte of rows[0][x] (the row itself as it was).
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
        effects::colourOver(p.rows[0][x].value, p.rows[pair.down][static_cast<int64_t>(x) + pair.across].value);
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
  const effects::FrameWord* const own = p.rows[0] + begin;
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
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(own + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                        _mm256_or_si256(_mm256_and_si256(d, fourth), _mm256_andnot_si256(fourth, fetched)));
  }
  return begin + i;
}

// Blocks of eight for a walk of any period: its pattern of pairs repeats every
// lcm(period, 8) pixels (at most 320), so the source of every pixel of one repeat is worked
// out once a row, and pixel begin + i + k of every block takes source (i + k) mod that
// length. Eight loads and seven blends a block as for the short periods, with the sources
// read from a table instead of registers.
[[gnu::target("avx2")]] size_t fetchPatternAvx2(const InsideParams& p, size_t begin, size_t end) {
  const size_t repeat = std::lcm(size_t{p.period}, size_t{8});
  const size_t blocks = (end - begin) / 8 * 8;
  if (blocks == 0 || repeat > kTableLength) return begin;
  const effects::FrameWord* from[kTableLength];
  for (size_t k = 0; k < std::min(repeat, blocks); ++k) {
    const Pair& pair = p.pairs[uint64_t{begin + k} * p.walkStep % kTableLength];
    from[k] = p.rows[pair.down] + static_cast<int64_t>(begin) + pair.across;
  }
  const __m256i fourth = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  effects::FrameWord* const out = p.out + begin;
  const effects::FrameWord* const own = p.rows[0] + begin;
  const char* const ahead = reinterpret_cast<const char*>(p.ahead + begin);
  const auto at = [&](size_t k, size_t i) { return reinterpret_cast<const __m256i*>(from[k] + i); };
  for (size_t i = 0, phase = 0; i < blocks; i += 8, phase = phase + 8 == repeat ? 0 : phase + 8) {
    _mm_prefetch(ahead + i * 4, _MM_HINT_T0);
    __m256i fetched = _mm256_loadu_si256(at(phase, i));
    fetched = _mm256_blend_epi32(fetched, _mm256_loadu_si256(at(phase + 1, i)), 0x02);
    fetched = _mm256_blend_epi32(fetched, _mm256_loadu_si256(at(phase + 2, i)), 0x04);
    fetched = _mm256_blend_epi32(fetched, _mm256_loadu_si256(at(phase + 3, i)), 0x08);
    fetched = _mm256_blend_epi32(fetched, _mm256_loadu_si256(at(phase + 4, i)), 0x10);
    fetched = _mm256_blend_epi32(fetched, _mm256_loadu_si256(at(phase + 5, i)), 0x20);
    fetched = _mm256_blend_epi32(fetched, _mm256_loadu_si256(at(phase + 6, i)), 0x40);
    fetched = _mm256_blend_epi32(fetched, _mm256_loadu_si256(at(phase + 7, i)), 0x80);
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(own + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                        _mm256_or_si256(_mm256_and_si256(d, fourth), _mm256_andnot_si256(fourth, fetched)));
  }
  return begin + blocks;
}

// The inside in blocks of eight. Where the walk repeats within eight pixels (480 rows repeat
// every 2 pixels, 720 rows every 4, 360 and 1080 rows every 8) the sources stay in
// registers; other periods read theirs from a table. Walks of 8, 16 and 32 pixels (540 rows
// repeat every 16, 810 rows every 32) go by planes, below, unless the row is too narrow.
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
      return fetchPatternAvx2(p, begin, end);
  }
}

// ---- AVX2 rows from planes ---------------------------------------------------------------

// Where the walk repeats every 8 pixels (360 and 1080 rows), pixel x of a row takes the pair
// of group x mod 8, so each group's pixels are every eighth pixel of one source row, moved
// by one amount. A vector load of a row as it lies holds one such pixel in eight, and a
// block of eight pixels then costs eight loads. Source rows are therefore split into eight
// planes, plane j holding pixels j, j + 8, j + 16, ... of the row: one load from a plane
// gives a group its pixels for eight blocks at once, and an 8 x 8 transposition turns the
// eight groups' loads into eight blocks of the row. Splitting a row costs one transposition
// per 64 pixels, once for all the rows that read it.
// A walk of 16 or 32 pixels (540 and 810 rows) has two or four phases: pixel 8k + g takes
// the pair of x mod 16 or 32, that is of group g in phase k mod 2 or 4. Each phase's pair is
// one load from the same eight planes, and the entries of the phases are blended together,
// still one transposition for eight blocks.

// Entries kept before and after each plane, so loads moved by a pair may reach past either
// end; what they fetch there is never written out.
constexpr size_t kPlanePad = 8;
// The rows a row reads from, as planes: rows y - 10 ... y + 10.
constexpr uint32_t kPlaneRows = 21;
// Narrower rows hold fewer than eight blocks, the least that a transposition works.
constexpr uint32_t kMinPlaneWidth = 57;

// Entries in each plane of a row `width` pixels wide, pads included.
// An odd number of cache lines, so the planes of a ring, which are read together, do not
// all fall on the same few sets of the cache.
constexpr size_t planeWords(uint32_t width) {
  const size_t words = (size_t{width} + 63) / 64 * 8 + 2 * kPlanePad;
  return words % 32 == 0 ? words + 16 : words;
}

// The most phases a walk read by planes has: its period over 8.
constexpr uint32_t kMaxPhases = 4;

// One row to write from planes: pixel 8k + g, of phase q = k mod phases, takes entry k of
// moved[q][g] where its pair's horizontal part is used as drawn, else entry k of
// unmoved[q][g] (the pixel below or above it), as the limit on the horizontal part has it.
struct PlaneRow {
  effects::FrameWord* out;
  const effects::FrameWord* own;  // the row as it was, for the fourth bytes
  uint32_t width;
  const effects::FrameWord* moved[kMaxPhases][8];
  const effects::FrameWord* unmoved[kMaxPhases][8];
  int32_t across[kMaxPhases][8];
};

[[gnu::target("avx2"), gnu::always_inline]] inline void transpose8x8(__m256i r[8]) {
  const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]);
  const __m256i t1 = _mm256_unpackhi_epi32(r[0], r[1]);
  const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]);
  const __m256i t3 = _mm256_unpackhi_epi32(r[2], r[3]);
  const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]);
  const __m256i t5 = _mm256_unpackhi_epi32(r[4], r[5]);
  const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]);
  const __m256i t7 = _mm256_unpackhi_epi32(r[6], r[7]);
  const __m256i u0 = _mm256_unpacklo_epi64(t0, t2);
  const __m256i u1 = _mm256_unpackhi_epi64(t0, t2);
  const __m256i u2 = _mm256_unpacklo_epi64(t1, t3);
  const __m256i u3 = _mm256_unpackhi_epi64(t1, t3);
  const __m256i u4 = _mm256_unpacklo_epi64(t4, t6);
  const __m256i u5 = _mm256_unpackhi_epi64(t4, t6);
  const __m256i u6 = _mm256_unpacklo_epi64(t5, t7);
  const __m256i u7 = _mm256_unpackhi_epi64(t5, t7);
  r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
  r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
  r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
  r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
  r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
  r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
  r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
  r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// Eight blocks of a row, from `from`, as entries `entry` ... `entry` + 7 of its planes.
[[gnu::target("avx2"), gnu::always_inline]] inline void splitChunk(const effects::FrameWord* from,
                                                                   effects::FrameWord* planes, size_t stride,
                                                                   size_t entry) {
  __m256i r[8];
  for (size_t b = 0; b < 8; ++b) r[b] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 8 * b));
  transpose8x8(r);
  for (size_t j = 0; j < 8; ++j) _mm256_storeu_si256(reinterpret_cast<__m256i*>(planes + j * stride + entry), r[j]);
}

// Splits a row into its planes, plane j at planes + j x stride. The last 64 pixels or fewer
// go through a copy padded with zeros, so no load reaches past the row. The lines of the
// row to be split next, `ahead`, are asked for on the way: a large frame's rows come from
// memory, too late when they are first read.
[[gnu::target("avx2")]] void splitIntoPlanes(const effects::FrameWord* row, uint32_t width, effects::FrameWord* planes,
                                             size_t stride, const effects::FrameWord* ahead) {
  size_t chunk = 0;
  for (; 64 * (chunk + 1) <= width; ++chunk) {
    for (size_t line = 0; line < 4; ++line) {
      _mm_prefetch(reinterpret_cast<const char*>(ahead + 64 * chunk + 16 * line), _MM_HINT_T0);
    }
    splitChunk(row + 64 * chunk, planes, stride, 8 * chunk);
  }
  if (64 * chunk == width) return;
  if (width % 8 == 0) {
    // The last 64 pixels again, ending with the row: entries they share with the chunk
    // before get the same pixels.
    splitChunk(row + width - 64, planes, stride, width / 8 - 8);
  } else {
    effects::FrameWord tail[64] = {};
    std::memcpy(tail, row + 64 * chunk, (width - 64 * chunk) * 4);
    splitChunk(tail, planes, stride, 8 * chunk);
  }
}

// Blocks first ... first + 7 of a row from planes, for a walk of Phases phases. Runs near
// either edge, where a pair may fetch from outside the row or from its first column, choose
// per pixel between the moved and the unmoved entry.
template <bool Limited, uint32_t Phases>
[[gnu::target("avx2"), gnu::always_inline]] inline void fetchRunFromPlanes(const PlaneRow& p, uint32_t first) {
  const __m256i fourth = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  // Entry first + l is of phase (first + l) mod Phases.
  __m256i ofPhase[Phases];
  if constexpr (Phases > 1) {
    const __m256i phase = _mm256_and_si256(
        _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(first)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)),
        _mm256_set1_epi32(static_cast<int32_t>(Phases - 1)));
    for (uint32_t q = 1; q < Phases; ++q)
      ofPhase[q] = _mm256_cmpeq_epi32(phase, _mm256_set1_epi32(static_cast<int32_t>(q)));
  }
  __m256i r[8];
  for (uint32_t g = 0; g < 8; ++g) {
    // The lanes' own columns, where a limit is checked.
    const __m256i x = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(8 * first + g)),
                                       _mm256_setr_epi32(0, 8, 16, 24, 32, 40, 48, 56));
    for (uint32_t q = 0; q < Phases; ++q) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p.moved[q][g] + first));
      if constexpr (Limited) {
        const __m256i target = _mm256_add_epi32(x, _mm256_set1_epi32(p.across[q][g]));
        const __m256i inside =
            _mm256_and_si256(_mm256_cmpgt_epi32(target, _mm256_setzero_si256()),
                             _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int32_t>(p.width)), target));
        const __m256i unmoved = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p.unmoved[q][g] + first));
        v = _mm256_blendv_epi8(unmoved, v, inside);
      }
      r[g] = q == 0 ? v : _mm256_blendv_epi8(r[g], v, ofPhase[q]);
    }
  }
  transpose8x8(r);
  for (uint32_t b = 0; b < 8; ++b) {
    const size_t x = 8 * size_t{first + b};
    effects::FrameWord* const o = p.out + x;
    if (!Limited || x + 8 <= p.width) {
      const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p.own + x));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_blendv_epi8(r[b], d, fourth));
    } else {
      // The row's last pixels, fewer than a block: nothing past them is read or written.
      effects::FrameWord last[8] = {};
      const size_t n = p.width - x;
      std::memcpy(last, p.own + x, n * 4);
      const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(last));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(last), _mm256_blendv_epi8(r[b], d, fourth));
      std::memcpy(o, last, n * 4);
    }
  }
}

// Writes a row from planes in runs of eight blocks, the last run moved back to end with the
// row (blocks written twice get the same pixels twice).
template <uint32_t Phases>
[[gnu::target("avx2")]] void fetchFromPlanesAvx2(const PlaneRow& p) {
  const uint32_t blocks = (p.width + 7) / 8;
  // Every pair moves by at most 10 pixels: runs from pixel 16 on that end 10 pixels or more
  // before the row (whole blocks all) fetch inside it.
  fetchRunFromPlanes<true, Phases>(p, 0);
  uint32_t first = 8;
  for (; 8 * (first + 8) + 10 <= p.width; first += 8) fetchRunFromPlanes<false, Phases>(p, first);
  for (; first + 8 < blocks; first += 8) fetchRunFromPlanes<true, Phases>(p, first);
  if (first < blocks) fetchRunFromPlanes<true, Phases>(p, blocks - 8);
}

#endif  // TAVIMO_X86

constexpr effects::RowSet<InsideParams> kInsideRows{fetchInsideScalar, nullptr, TAVIMO_X86_ROW(fetchInsideAvx2)};

}  // namespace

constinit const EffectDescriptor JitterProcessor::descriptor{
    "jitters", "The Jitters", makeProcessor<JitterProcessor>, {}};

JitterProcessor::JitterProcessor(Size size) : ImageProcessor(size) {}

void JitterProcessor::processPixels(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow) {
  jitter(nullptr, pixels, width, height, bytesPerRow);
}

void JitterProcessor::processPixelsFrom(const uint8_t* from, uint8_t* pixels, uint32_t width, uint32_t height,
                                        uint32_t bytesPerRow) {
  // A packed block of whole words serves as the frame as it was, row by row; any other is
  // copied over first, and the effect works on the copy in place.
  writeFromBlock(from, pixels, width, height, bytesPerRow,
                 [&] { return jitter(from, pixels, width, height, bytesPerRow); });
}

bool JitterProcessor::jitter(const uint8_t* from, uint8_t* pixels, uint32_t width, uint32_t height,
                             uint32_t bytesPerRow) {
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
  if (uint64_t{bytesPerRow} * height > UINT32_MAX) return false;
  auto lease = sharedSourceCopy().hold(bytesPerRow * height);
  uint8_t* storage = lease.data();
  if (storage == nullptr || pixels == nullptr || bytesPerRow / 4 < width || width == 0 || height == 0) return false;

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
  // Where the walk repeats every 8, 16 or 32 pixels the ring holds planes instead (see PlaneRow): all
  // of rows y - 10 ... y + 10, each split once as it comes within reach, when the copy has
  // room for a ring a piece. From a block of the frame as it was (`from`), every row reads
  // it: no ring of rows, no rows set aside, only the rings of planes.
  constexpr int32_t kReach = 10;
  constexpr uint32_t kRingRows = kReach + 1;
  constexpr uint32_t kSavedRows = 2 * kReach;
  const size_t wanted = std::max<size_t>(1, effects::pieceCount(effects::pixelCount(width, height)));
  const size_t spaceWords = size_t{bytesPerRow} * height / 4;
  const size_t savedWords = from != nullptr ? 0 : size_t{kSavedRows} * width;
#if TAVIMO_X86
  const size_t planeStride = planeWords(width);
  const size_t planeRingWords = size_t{kPlaneRows} * 8 * planeStride;
  const size_t planePieces = (spaceWords + savedWords) / (planeRingWords + savedWords);
  const bool byPlanes = (period == 8 || period == 16 || period == 32) && width >= kMinPlaneWidth && planePieces > 0 &&
                        effects::simdLevel() >= effects::SimdLevel::Avx2;
#else
  constexpr bool byPlanes = false;
  constexpr size_t planeRingWords = 0;
  constexpr size_t planePieces = 0;
#endif
  const size_t ringWords = byPlanes ? planeRingWords : size_t{kRingRows} * width;
  const size_t roomFor = byPlanes          ? planePieces
                         : from != nullptr ? size_t{height}
                                           : (size_t{height} + kSavedRows) / (kRingRows + kSavedRows);
  const size_t pieces = std::max<size_t>(1, std::min(wanted, roomFor));
  auto* const space = reinterpret_cast<effects::FrameWord*>(storage);
  auto frameRow = [=](size_t r) { return reinterpret_cast<effects::FrameWord*>(pixels + r * bytesPerRow); };
  auto fromRow = [=](size_t r) { return reinterpret_cast<const effects::FrameWord*>(from + r * bytesPerRow); };
  auto boundary = [=](size_t k) { return static_cast<uint32_t>(size_t{height} * k / pieces); };
  // Rows b - 10 ... b + 9 around boundary k (b = boundary(k), 1 <= k < pieces), after the
  // rings.
  effects::FrameWord* const saved = pieces > 1 ? space + pieces * ringWords : space;
  auto savedRow = [=](size_t k, int64_t r) {
    return saved + ((k - 1) * kSavedRows + static_cast<size_t>(r - (int64_t{boundary(k)} - kReach))) * width;
  };
  for (size_t k = 1; k < pieces && from == nullptr; ++k) {
    const int64_t b = boundary(k);
    for (int64_t r = std::max<int64_t>(0, b - kReach); r < std::min<int64_t>(height, b + kReach); ++r) {
      std::memcpy(savedRow(k, r), frameRow(static_cast<size_t>(r)), size_t{width} * 4);
    }
  }

  // The rows set aside around piece k's first and last rows, from 10 rows before each.
  auto setAside = [=](size_t k) {
    const effects::FrameWord* above = k > 0 ? savedRow(k, boundary(k)) - kReach * size_t{width} : nullptr;
    const effects::FrameWord* below =
        k + 1 < pieces ? savedRow(k + 1, boundary(k + 1)) - kReach * size_t{width} : nullptr;
    return std::pair{above, below};
  };

  const effects::RowKernel<InsideParams> insideRow(kInsideRows);
  const Pair* table = pairs.data();
  const uint16_t* walked = walk.data();
  auto runPiece = [=, &insideRow](size_t k) {
    const int64_t begin = boundary(k);
    const int64_t end = boundary(k + 1);
    const size_t w = width;
    const int64_t h = height;
    effects::FrameWord* const ring = space + k * kRingRows * w;
    const auto [above, below] = setAside(k);
    int64_t slot = begin % kRingRows;  // row y's place in the ring
    for (int64_t y = begin; y < end; ++y, slot = slot + 1 == kRingRows ? 0 : slot + 1) {
      effects::FrameWord* const out = frameRow(static_cast<size_t>(y));
      // Row y + d as it was, for d = -10 ... 10; the vertical limit sends a pair that would
      // reach row 0 or leave the frame to row y itself.
      const effects::FrameWord* sources[2 * kReach + 1];
      const effects::FrameWord** const rows = sources + kReach;
      if (from != nullptr) {
        rows[0] = fromRow(static_cast<size_t>(y));
        for (int32_t d = 1; d <= kReach; ++d) {
          rows[-d] = y - d < 1 ? rows[0] : fromRow(static_cast<size_t>(y - d));
          rows[d] = y + d >= h ? rows[0] : fromRow(static_cast<size_t>(y + d));
        }
      } else {
        effects::FrameWord* const own = ring + static_cast<size_t>(slot) * w;
        std::memcpy(own, out, w * 4);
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
      }
      // The walk's position for (0, y).
      const Pair* rowPairs = table + (uint64_t{hx} + static_cast<uint64_t>(y)) % kTableLength;
      auto limitedFetch = [=](uint32_t x) {
        const Pair& p = rowPairs[walked[x]];
        const int64_t across = limited(p.across, x, width);
        out[x].value = effects::colourOver(rows[0][x].value, rows[p.down][x + across].value);
      };
      uint32_t x = 0;
      for (; x < freeFrom; ++x) limitedFetch(x);
      const effects::FrameWord* ahead = y + kReach + 1 >= h ? rows[0]
                                        : from != nullptr   ? fromRow(static_cast<size_t>(y + kReach + 1))
                                                            : frameRow(static_cast<size_t>(y + kReach + 1));
      insideRow({out, rows, rowPairs, walked, step, period, ahead}, x, freeTo);
      for (x = freeTo; x < width; ++x) limitedFetch(x);
    }
  };
#if TAVIMO_X86
  // The same pieces, from planes: the row as it was is the frame's own within the piece and
  // a row set aside outside it. A pair that would reach outside the frame, or row 0, reads
  // the row itself, as the vertical limit has it.
  auto runPlanePiece = [=](size_t k) {
    const int64_t begin = boundary(k);
    const int64_t end = boundary(k + 1);
    const int64_t h = height;
    effects::FrameWord* const ring = space + k * ringWords;
    auto planesOf = [=](int64_t r) { return ring + static_cast<size_t>(r % kPlaneRows) * 8 * planeStride + kPlanePad; };
    const auto aside = setAside(k);  // named, as lambdas capture no structured bindings
    const effects::FrameWord* const above = aside.first;
    const effects::FrameWord* const below = aside.second;
    auto asItWas = [=](int64_t r) -> const effects::FrameWord* {
      if (from != nullptr) return fromRow(static_cast<size_t>(r));
      return r < begin ? above + static_cast<size_t>(r - (begin - kReach)) * width
             : r < end ? frameRow(static_cast<size_t>(r))
                       : below + static_cast<size_t>(r - (end - kReach)) * width;
    };
    auto split = [=](int64_t r) {
      if (r < 0 || r >= h) return;
      const int64_t next = r + 1 < std::min(h, end + kReach) ? r + 1 : r;
      splitIntoPlanes(asItWas(r), width, planesOf(r), planeStride, asItWas(next));
    };
    for (int64_t r = begin - kReach; r < begin + kReach; ++r) split(r);
    // Rows begin ... end - 1 for a walk of Phases phases, the row set up once: every entry a
    // phase reads is written for each row before it is read.
    auto writeRows = [&]<uint32_t Phases>() {
      PlaneRow row{nullptr, nullptr, width, {}, {}, {}};
      for (int64_t y = begin; y < end; ++y) {
        split(y + kReach);
        const Pair* rowPairs = table + (uint64_t{hx} + static_cast<uint64_t>(y)) % kTableLength;
        row.out = frameRow(static_cast<size_t>(y));
        row.own = asItWas(y);
        for (uint32_t q = 0; q < Phases; ++q) {
          for (uint32_t g = 0; g < 8; ++g) {
            // The walk repeats every 8 x Phases pixels: pixel 8 q + g stands for its phase.
            const Pair& pair = rowPairs[walked[8 * q + g]];
            const int64_t source = y + pair.down;
            const effects::FrameWord* planes = planesOf(source < 1 || source >= h ? y : source);
            // Pixel 8k + g moved by `across` is entry k + m of plane j, for g + across = 8m + j.
            const int32_t moved = static_cast<int32_t>(g) + pair.across + 16;
            row.moved[q][g] = planes + static_cast<size_t>(moved % 8) * planeStride + (moved / 8 - 2);
            row.unmoved[q][g] = planes + g * planeStride;
            row.across[q][g] = pair.across;
          }
        }
        fetchFromPlanesAvx2<Phases>(row);
      }
    };
    if (period == 8) {
      writeRows.template operator()<1>();
    } else if (period == 16) {
      writeRows.template operator()<2>();
    } else {
      writeRows.template operator()<4>();
    }
  };
#endif
  auto run = [&](size_t k) {
#if TAVIMO_X86
    if (byPlanes) return runPlanePiece(k);
#endif
    runPiece(k);
  };
  if (pieces == 1) {
    run(0);
  } else {
    EffectThreadPool::shared().parallelFor(pieces, run);
  }
  return true;
}

std::string JitterProcessor::processorName() const { return std::string(descriptor.title); }

}  // namespace tavimo
