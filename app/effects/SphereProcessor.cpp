#include "SphereProcessor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "app/effects/EffectSupport.h"
#include "app/effects/SimdRows.h"
#include "platform/core/Log.h"

namespace tavimo {
namespace {

// The source position a fractional coordinate truncates to, when it is 1 ... extent - 1,
// else -1. NaN (the one pixel of a 1 x 1 frame, where R is 0) is never usable.
int64_t usable(float v, uint32_t extent) {
  return v >= 1.0f && static_cast<double>(v) < extent ? static_cast<int64_t>(v) : -1;
}

struct Geometry {
  uint32_t width, height;
  float cx, cy, radius;
};

uint32_t sourceIndex(const Geometry& g, int64_t column, int64_t row) {
  // Sources beyond the frame, and on its first column or row, all become (0, 0): a real
  // position for the absolute filter.
  if (column < 0 || row < 0) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(row) * g.width + static_cast<uint64_t>(column));
}

// The source by the definition: an arctangent, a cosine and a sine.
uint32_t sourceByDefinition(const Geometry& g, int64_t dx, int64_t dy) {
  const double d = std::sqrt(static_cast<double>(dx * dx + dy * dy));
  const double s = d * d / g.radius;
  const double theta = std::atan2(static_cast<double>(dy), static_cast<double>(dx));
  const auto sx = static_cast<float>(g.cx + s * std::cos(theta));
  const auto sy = static_cast<float>(g.cy + s * std::sin(theta));
  const int64_t column = usable(sx, g.width);
  const int64_t row = usable(sy, g.height);
  return column < 0 || row < 0 ? 0 : sourceIndex(g, column, row);
}

// The same without the trigonometry: s cos(atan2(dy, dx)) is dx s / d = dx d / R, and so for
// the sine. That differs from the definition's rounded steps by far less than the margin; a
// coordinate is only trusted when all of cx + s cos theta +- margin, rounded to single
// precision, truncate to one position, since truncating a rounded value never goes down as
// the value goes up. Elsewhere the definition decides.
uint32_t sourceOf(const Geometry& g, int64_t dx, int64_t dy, double inverseRadius) {
  if (dx == 0 && dy == 0) return sourceIndex(g, usable(g.cx, g.width), usable(g.cy, g.height));
  const double d = std::sqrt(static_cast<double>(dx * dx + dy * dy));
  const double scale = d * inverseRadius;
  const double x = g.cx + static_cast<double>(dx) * scale;
  const double y = g.cy + static_cast<double>(dy) * scale;
  const double margin = (d * scale + g.cx + g.cy + 1.0) * 1e-13;
  const int64_t column = usable(static_cast<float>(x - margin), g.width);
  const int64_t row = usable(static_cast<float>(y - margin), g.height);
  if (column != usable(static_cast<float>(x + margin), g.width) ||
      row != usable(static_cast<float>(y + margin), g.height)) {
    return sourceByDefinition(g, dx, dy);
  }
  return column < 0 || row < 0 ? 0 : sourceIndex(g, column, row);
}

// One row of the table: entry[x] for x = begin ... end - 1 of the row dy rows from the
// centre, for frames whose offsets from the centre are exact (see recalculate).
struct TableParams {
  const Geometry* g;
  int64_t dy;
  double inverseRadius;
  uint32_t* entry;
};

size_t tableScalar(const TableParams& p, size_t begin, size_t end) {
  const auto cx = static_cast<int64_t>(p.g->cx);
  for (size_t x = begin; x < end; ++x) {
    p.entry[x] = sourceOf(*p.g, static_cast<int64_t>(x) - cx, p.dy, p.inverseRadius);
  }
  return end;
}

// One row of the frame rebuilt from the packed copy `source`: pixel x takes the colour of
// source[from[x]]; `own` is the row's own pixels in the copy, as they came.
struct ApplyParams {
  effects::FrameWord* out;
  const uint32_t* source;
  const uint32_t* from;
  const uint32_t* own;
};

// When one thread writes this many bytes of the frame, they, their share of the copy and of
// the table outgrow the caches near it, and every ordinary store first reads its line of
// the frame back from memory; the thread waits on those reads, so it writes with streaming
// stores instead, the fourth byte taken from the copy (which holds the frame's bytes as they
// were). With less to write per thread the lines stay in cache, and ordinary stores measure
// faster: they leave the frame in cache for its next reader. What decides is the bytes each
// thread writes, not the frame's size: a frame split over many threads stays in cache where
// the same frame on two threads does not. Camera frames stay below the size.
constexpr size_t kMinBytesPerThreadToStream = size_t{4} << 20;

// ---- Scalar rows ------------------------------------------------------------------------

// The loop takes its pointers as restricted parameters, which is what lets the compiler
// widen it to vectors; restricted locals copied from the parameters' struct do not.
void apply(effects::FrameWord* __restrict out, const uint32_t* __restrict source, const uint32_t* __restrict from,
           const uint32_t* __restrict own, size_t begin, size_t end) {
  for (size_t x = begin; x < end; ++x) out[x].value = effects::colourOver(own[x], source[from[x]]);
}

size_t applyScalar(const ApplyParams& p, size_t begin, size_t end) {
  apply(p.out, p.source, p.from, p.own, begin, end);
  return end;
}

#if TAVIMO_X86

// ---- AVX2 rows --------------------------------------------------------------------------

// Eight pixels at a time: each block's fetches gathered one by one (the processor's gather
// instruction measured slower) and written as one vector with the block's own fourth bytes.
// The streaming road takes pixels one at a time until the row reaches a 32-byte boundary
// and then writes each block with an aligned streaming store; streaming stores are weakly
// ordered, so the row fences them before it returns and they are done before the pass
// reports back. Only for rows whose pixels lie on word boundaries.
template <bool Stream>
[[gnu::target("avx2")]] size_t fetchBlocksAvx2(const ApplyParams& p, size_t begin, size_t end) {
  auto* out = reinterpret_cast<uint32_t*>(p.out);
  const uint32_t* source = p.source;
  const uint32_t* from = p.from;
  const uint32_t* own = p.own;
  const __m256i fourth = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  size_t x = begin;
  if constexpr (Stream) {
    for (; x < end && reinterpret_cast<uintptr_t>(out + x) % 32 != 0; ++x) {
      out[x] = effects::colourOver(own[x], source[from[x]]);
    }
  }
  alignas(32) uint32_t fetched[8];
  for (; x + 8 <= end; x += 8) {
    for (int k = 0; k < 8; ++k) fetched[k] = source[from[x + k]];
    const __m256i s = _mm256_load_si256(reinterpret_cast<const __m256i*>(fetched));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(own + x));
    const __m256i v = _mm256_or_si256(_mm256_and_si256(d, fourth), _mm256_andnot_si256(fourth, s));
    if constexpr (Stream) {
      _mm256_stream_si256(reinterpret_cast<__m256i*>(out + x), v);
    } else {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), v);
    }
  }
  if constexpr (Stream) _mm_sfence();
  return x;
}

// usable() for four coordinates.
[[gnu::target("avx2")]] inline __m128i usable4(__m256d v, __m256d extent) {
  const __m128 f = _mm256_cvtpd_ps(v);
  const __m256i below = _mm256_castpd_si256(_mm256_cmp_pd(_mm256_cvtps_pd(f), extent, _CMP_LT_OQ));
  const __m128i belowLanes =
      _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(below, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
  const __m128i inside = _mm_and_si128(_mm_castps_si128(_mm_cmpge_ps(f, _mm_set1_ps(1.0f))), belowLanes);
  return _mm_blendv_epi8(_mm_set1_epi32(-1), _mm_cvttps_epi32(f), inside);
}

// Four entries at a time, by the very steps of sourceOf in the same order and precision
// (no fused multiply-adds, which would round differently). A lane whose two truncations
// disagree, and the centre, are worked out one at a time as sourceOf does.
[[gnu::target("avx2")]] size_t tableAvx2(const TableParams& p, size_t begin, size_t end) {
  const Geometry& g = *p.g;
  const auto cx = static_cast<int64_t>(g.cx);
  const __m256d dy = _mm256_set1_pd(static_cast<double>(p.dy));
  const __m256d dy2 = _mm256_mul_pd(dy, dy);
  const __m256d inverseRadius = _mm256_set1_pd(p.inverseRadius);
  const __m256d centreX = _mm256_set1_pd(static_cast<double>(g.cx));
  const __m256d centreY = _mm256_set1_pd(static_cast<double>(g.cy));
  const __m256d marginScale = _mm256_set1_pd(1e-13);
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d width = _mm256_set1_pd(static_cast<double>(g.width));
  const __m256d height = _mm256_set1_pd(static_cast<double>(g.height));
  const __m128i unusable = _mm_set1_epi32(-1);
  const __m128i rowWidth = _mm_set1_epi32(static_cast<int32_t>(g.width));
  size_t x = begin;
  for (; x + 4 <= end; x += 4) {
    const auto first = static_cast<double>(static_cast<int64_t>(x) - cx);
    const __m256d dx = _mm256_add_pd(_mm256_set1_pd(first), _mm256_set_pd(3.0, 2.0, 1.0, 0.0));
    const __m256d d = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), dy2));
    const __m256d scale = _mm256_mul_pd(d, inverseRadius);
    const __m256d sx = _mm256_add_pd(centreX, _mm256_mul_pd(dx, scale));
    const __m256d sy = _mm256_add_pd(centreY, _mm256_mul_pd(dy, scale));
    const __m256d margin = _mm256_mul_pd(
        _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(d, scale), centreX), centreY), one), marginScale);
    const __m128i column = usable4(_mm256_sub_pd(sx, margin), width);
    const __m128i row = usable4(_mm256_sub_pd(sy, margin), height);
    const __m128i agree = _mm_and_si128(_mm_cmpeq_epi32(column, usable4(_mm256_add_pd(sx, margin), width)),
                                        _mm_cmpeq_epi32(row, usable4(_mm256_add_pd(sy, margin), height)));
    const __m128i off = _mm_or_si128(_mm_cmpeq_epi32(column, unusable), _mm_cmpeq_epi32(row, unusable));
    const __m128i index = _mm_andnot_si128(off, _mm_add_epi32(_mm_mullo_epi32(row, rowWidth), column));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p.entry + x), index);
    const int trusted = _mm_movemask_ps(_mm_castsi128_ps(agree));
    const bool centre = p.dy == 0 && static_cast<int64_t>(x) <= cx && cx < static_cast<int64_t>(x) + 4;
    if (trusted != 0xF || centre) {
      for (size_t k = 0; k < 4; ++k) {
        const int64_t laneDx = static_cast<int64_t>(x + k) - cx;
        if ((trusted & (1 << k)) == 0 || (p.dy == 0 && laneDx == 0)) {
          p.entry[x + k] = sourceOf(g, laneDx, p.dy, p.inverseRadius);
        }
      }
    }
  }
  return x;
}

#endif  // TAVIMO_X86

constexpr effects::RowSet<TableParams> kTableRows{tableScalar, nullptr, TAVIMO_X86_ROW(tableAvx2)};
constexpr effects::RowSet<ApplyParams> kApplyRows{applyScalar, nullptr, TAVIMO_X86_ROW(fetchBlocksAvx2<false>)};
constexpr effects::RowSet<ApplyParams> kStreamRows{applyScalar, nullptr, TAVIMO_X86_ROW(fetchBlocksAvx2<true>)};

}  // namespace

constinit const EffectDescriptor SphereProcessor::descriptor{"bulge", "Bulge", makeProcessor<SphereProcessor>, {}};

SphereProcessor::SphereProcessor(Size size) : ImageProcessor(size) {}

bool SphereProcessor::recalculate(uint32_t width, uint32_t height) {
  preCalculations.clear();
  preCalculations.shrink_to_fit();
  tableWidth = tableHeight = 0;
  const size_t n = effects::pixelCount(width, height);
  if (n == 0) return false;
  try {
    preCalculations.resize(n);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const effects::Centre centre(width, height);
  const Geometry g{width, height, centre.cx, centre.cy, std::max(centre.cx, centre.cy)};
  // Offsets from the centre are exact below 2^24 pixels; a frame of a single pixel has no
  // radius. Both are worked out by the definition.
  const bool byDefinition = std::max(width, height) > (1u << 24) || !(g.radius > 0.0f);
  const double inverseRadius = 1.0 / g.radius;
  const effects::RowKernel<TableParams> tableRow(kTableRows);
  effects::forRowRanges(
      height, width,
      [&](uint32_t begin, uint32_t end) {
        for (uint32_t y = begin; y < end; ++y) {
          const int64_t dy = centre.dy(y);
          uint32_t* entry = preCalculations.data() + size_t{y} * width;
          if (!byDefinition) {
            tableRow({&g, dy, inverseRadius, entry}, 0, width);
            continue;
          }
          for (uint32_t x = 0; x < width; ++x) entry[x] = sourceByDefinition(g, centre.dx(x), dy);
        }
      },
      effects::kMinPixelsToSplitTable, effects::kPixelsPerTablePiece);
  tableWidth = width;
  tableHeight = height;
  Log("Done calculating sphere");
  return true;
}

void SphereProcessor::processPixels(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow) {
  bulge(nullptr, pixels, width, height, bytesPerRow);
}

void SphereProcessor::processPixelsFrom(const uint8_t* from, uint8_t* pixels, uint32_t width, uint32_t height,
                                        uint32_t bytesPerRow) {
  // A packed block of whole words serves as the untouched frame itself; any other is copied
  // over first, and the effect works on the copy in place.
  writeFromBlock(from, pixels, width, height, bytesPerRow,
                 [&] { return bulge(from, pixels, width, height, bytesPerRow); });
}

bool SphereProcessor::bulge(const uint8_t* from, uint8_t* pixels, uint32_t width, uint32_t height,
                            uint32_t bytesPerRow) {
  std::lock_guard lock(stateMutex());
  bool ready = tableWidth == width && tableHeight == height && !preCalculations.empty();
  if (!ready) ready = recalculate(width, height);
  // The filter's copy, by the filter's rule, even when there is nothing to move; a frame
  // given in a block of its own needs no copy of it.
  if (uint64_t{bytesPerRow} * height > UINT32_MAX) return false;
  auto lease = sharedSourceCopy().hold(bytesPerRow * height);
  const uint8_t* source =
      from != nullptr ? (lease.data() != nullptr && pixels != nullptr && bytesPerRow / 4 >= width ? from : nullptr)
                      : effects::holdPackedCopy(lease, pixels, width, height, bytesPerRow);
  if (source == nullptr || !ready) return false;  // nothing moves: the frame as it was
  const uint32_t* table = preCalculations.data();
  const auto* words = reinterpret_cast<const uint32_t*>(source);  // packed rows in new[] storage
  // Threads that each write much of the frame stream (see above). Streaming stores need
  // whole pixels on word boundaries; rows padded by stray bytes start anywhere and take the
  // ordinary road.
  const size_t n = effects::pixelCount(width, height);
  const size_t pieces = effects::pieceCount(n);
  const bool split = splitChoice_.next(n, pieces > 1);
  const size_t threads = split ? effects::threadsFor(pieces) : 1;
  const bool stream = size_t{bytesPerRow} * height / threads >= kMinBytesPerThreadToStream &&
                      reinterpret_cast<uintptr_t>(pixels) % 4 == 0 && bytesPerRow % 4 == 0;
  const effects::RowKernel<ApplyParams> apply(stream ? kStreamRows : kApplyRows);
  const auto rows = [&](uint32_t begin, uint32_t end) {
    for (uint32_t y = begin; y < end; ++y) {
      apply({reinterpret_cast<effects::FrameWord*>(pixels + size_t{y} * bytesPerRow), words, table + size_t{y} * width,
             words + size_t{y} * width},
            0, width);
    }
  };
  const auto start = std::chrono::steady_clock::now();
  if (split) {
    effects::forRowRanges(height, width, rows);
  } else {
    rows(0, height);
  }
  splitChoice_.took(std::chrono::steady_clock::now() - start);
  return true;
}

size_t SphereProcessor::tableBytes() const {
  std::lock_guard lock(stateMutex());
  return preCalculations.capacity() * sizeof(uint32_t);
}

std::string SphereProcessor::processorName() const { return std::string(descriptor.title); }

}  // namespace tavimo
