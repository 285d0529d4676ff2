#include "MoireProcessor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "app/effects/EffectSupport.h"
#include "app/effects/SimdRows.h"
#include "platform/core/Log.h"

namespace tavimo {
namespace {

// trunc(v) where the result is a real displacement; NaN (from a degree that is not a number)
// and values beyond the frame's reach mean "stay".
int64_t truncated(double v) { return std::fabs(v) < 2147483648.0 ? static_cast<int64_t>(static_cast<int32_t>(v)) : 0; }

// V as stored: a 32-bit float of the truncated wave, truncated again where it is used.
int64_t storedV(double v) { return static_cast<int64_t>(static_cast<float>(truncated(v))); }

// The wave at one pixel by its definition: an arctangent and a sine.
int64_t waveByDefinition(int64_t dx, int64_t dy, double r, double k) {
  // atan2(dx, dy), not atan2(dy, dx): the pattern's ridges run as they were designed.
  const double theta = std::atan2(static_cast<double>(dx), static_cast<double>(dy));
  return storedV(r * std::sin(theta + k * r));
}

// The same without the arctangent: with theta = atan2(dx, dy), r sin theta = dx and
// r cos theta = dy, so r sin(theta + t) = dx cos t + dy sin t, and cos t and sin t depend on
// r alone, shared by the pixels at one distance. That sum differs from the definition's
// rounded steps (arctangent, sum, sine, product, each within an ulp) by far less than
// `margin`; where a whole number lies within the margin the definition decides, which keeps
// every pixel exactly as the definition has it.
struct Wave {
  double r, t, c, s, margin;
};

Wave waveAt(int64_t a, int64_t b, double k) {
  Wave w{};
  w.r = std::sqrt(static_cast<double>(a * a + b * b));
  w.t = k * w.r;
  sincos(w.t, &w.s, &w.c);
  w.margin = (w.r + 1.0) * (1e-13 + (std::fabs(w.t) + 4.0) * 0x1p-50);
  return w;
}

int64_t waveOf(int64_t dx, int64_t dy, const Wave& w, double k) {
  const double v = static_cast<double>(dx) * w.c + static_cast<double>(dy) * w.s;
  const double low = v - w.margin;
  const double high = v + w.margin;
  if (std::fabs(low) < 1073741824.0 && std::fabs(high) < 1073741824.0 &&
      static_cast<int64_t>(low) == static_cast<int64_t>(high)) {
    return static_cast<int64_t>(static_cast<float>(static_cast<int64_t>(v)));
  }
  return waveByDefinition(dx, dy, w.r, k);
}

// The per-pixel value kept: V, when it moves the pixel to a place inside the frame; else 0.
uint32_t kept(int64_t v, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  const int64_t across = v >= 1 && v < width ? v : 0;
  const int64_t down = v >= 1 && v < height ? v : 0;
  if (across == 0 && down == 0) return 0;
  if (x + across >= width || y + down >= height) return 0;  // the filter's guard
  return static_cast<uint32_t>(v);
}

// One row of the pattern, dy rows from the centre: dense[x] for x = begin ... end - 1 is the
// value kept for pixel (x, y), from the waves at each distance b = |dx| of a column from
// the centre (waves[b], and its c, s and margin apart as well, for vector loads).
struct WaveRowParams {
  uint32_t* dense;
  const Wave* waves;
  const double* c;
  const double* s;
  const double* margin;
  double k;
  int64_t dy;
  uint32_t y, cx, width, height;
};

uint32_t keptAt(const WaveRowParams& p, size_t x) {
  const int64_t dx = static_cast<int64_t>(x) - p.cx;
  const Wave& w = p.waves[static_cast<size_t>(dx < 0 ? -dx : dx)];
  return kept(waveOf(dx, p.dy, w, p.k), static_cast<uint32_t>(x), p.y, p.width, p.height);
}

size_t waveRowScalar(const WaveRowParams& p, size_t begin, size_t end) {
  for (size_t x = begin; x < end; ++x) p.dense[x] = keptAt(p, x);
  return end;
}

#if TAVIMO_X86

// Four pixels at a time, by the very steps of waveOf and kept in the same order and
// precision (no fused multiply-adds, which would round differently): a block lies wholly
// left of the centre column (its distances read backwards) or wholly at or right of it.
// A lane whose whole number the margin leaves open, and a block across the centre column,
// are worked out one pixel at a time.
[[gnu::target("avx2")]] size_t waveRowAvx2(const WaveRowParams& p, size_t begin, size_t end) {
  const __m256d dy = _mm256_set1_pd(static_cast<double>(p.dy));
  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m256d limit = _mm256_set1_pd(1073741824.0);
  const __m128i zero = _mm_setzero_si128();
  const __m128i width = _mm_set1_epi32(static_cast<int32_t>(p.width));
  const __m128i height = _mm_set1_epi32(static_cast<int32_t>(p.height));
  const __m128i y = _mm_set1_epi32(static_cast<int32_t>(p.y));
  const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
  size_t x = begin;
  for (; x + 4 <= end; x += 4) {
    const int64_t dx0 = static_cast<int64_t>(x) - p.cx;
    __m256d c, s, margin;
    if (dx0 >= 0) {
      const auto b = static_cast<size_t>(dx0);
      c = _mm256_loadu_pd(p.c + b);
      s = _mm256_loadu_pd(p.s + b);
      margin = _mm256_loadu_pd(p.margin + b);
    } else if (dx0 + 3 < 0) {
      const auto b = static_cast<size_t>(-(dx0 + 3));  // lane 3's distance, the nearest
      c = _mm256_permute4x64_pd(_mm256_loadu_pd(p.c + b), 0x1B);
      s = _mm256_permute4x64_pd(_mm256_loadu_pd(p.s + b), 0x1B);
      margin = _mm256_permute4x64_pd(_mm256_loadu_pd(p.margin + b), 0x1B);
    } else {
      for (size_t i = x; i < x + 4; ++i) p.dense[i] = keptAt(p, i);
      continue;
    }
    const __m256d dx = _mm256_add_pd(_mm256_set1_pd(static_cast<double>(dx0)), _mm256_setr_pd(0.0, 1.0, 2.0, 3.0));
    const __m256d v = _mm256_add_pd(_mm256_mul_pd(dx, c), _mm256_mul_pd(dy, s));
    const __m256d low = _mm256_sub_pd(v, margin);
    const __m256d high = _mm256_add_pd(v, margin);
    const __m256d small = _mm256_and_pd(_mm256_cmp_pd(_mm256_andnot_pd(sign, low), limit, _CMP_LT_OQ),
                                        _mm256_cmp_pd(_mm256_andnot_pd(sign, high), limit, _CMP_LT_OQ));
    const __m128i smallLanes = _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(_mm256_castpd_si256(small), _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
    const __m128i trusted =
        _mm_and_si128(smallLanes, _mm_cmpeq_epi32(_mm256_cvttpd_epi32(low), _mm256_cvttpd_epi32(high)));
    // V as stored: the truncated wave through a 32-bit float.
    const __m128i wave = _mm_cvttps_epi32(_mm_cvtepi32_ps(_mm256_cvttpd_epi32(v)));
    const __m128i positive = _mm_cmpgt_epi32(wave, zero);
    const __m128i across = _mm_and_si128(_mm_and_si128(positive, _mm_cmpgt_epi32(width, wave)), wave);
    const __m128i down = _mm_and_si128(_mm_and_si128(positive, _mm_cmpgt_epi32(height, wave)), wave);
    const __m128i column = _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(x)), lanes);
    const __m128i fits = _mm_and_si128(_mm_cmpgt_epi32(width, _mm_add_epi32(column, across)),
                                       _mm_cmpgt_epi32(height, _mm_add_epi32(y, down)));
    const __m128i moves = _mm_andnot_si128(_mm_cmpeq_epi32(_mm_or_si128(across, down), zero), fits);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p.dense + x), _mm_and_si128(moves, wave));
    const int sure = _mm_movemask_ps(_mm_castsi128_ps(trusted));
    if (sure != 0xF) {
      for (size_t i = 0; i < 4; ++i) {
        if ((sure & (1 << i)) == 0) p.dense[x + i] = keptAt(p, x + i);
      }
    }
  }
  return x;
}

#endif  // TAVIMO_X86

constexpr effects::RowSet<WaveRowParams> kWaveRows{waveRowScalar, nullptr, TAVIMO_X86_ROW(waveRowAvx2)};

// What moving the pixels costs on one thread, in place, measured on an AVX2 machine at
// 640 x 480 and 1920 x 1080 (about 3.5 to 6.5 memcpys of the frame). Splitting needs a copy
// of the frame first (see below), a memcpy that runs at the speed of memory, so a split pays
// from twice a piece's work on.
constexpr double kNanosecondsPerPixel = 0.55;
constexpr size_t kPixelsPerPieceFingerprint = effects::pixelsPerPieceAt(kNanosecondsPerPixel);
constexpr size_t kMinPixelsToSplitFingerprint = 2 * kPixelsPerPieceFingerprint;

// In place: a pixel with V > 0 fetches from V columns to its right or V rows below it (or
// both), a place that a walk in row order has not yet rewritten; so on one thread the frame
// is its own source and no copy is made. fetch[V] is the distance in bytes.
template <typename M>
void moveRowInPlace(uint8_t* row, const M* __restrict move, const M* end, const size_t* __restrict fetch) {
  for (; move != end; ++move) {
    uint8_t* at = row + size_t{move->x} * 4;
    const uint32_t colour = reinterpret_cast<const effects::FrameWord*>(at + fetch[move->v])->value;
    auto* out = reinterpret_cast<effects::FrameWord*>(at);
    out->value = effects::colourOver(out->value, colour);
  }
}

// From the frame as it was in packed rows (`from` is its row); fetch[V] in pixels. A move
// never changes a fourth byte, so the row's own fourth bytes are read from there too: the
// row written is only written, even where it was copied over just before.
template <typename M>
void moveRow(effects::FrameWord* __restrict out, const uint32_t* __restrict from, const M* __restrict move,
             const M* end, const uint32_t* __restrict fetch) {
  for (; move != end; ++move) out[move->x].value = effects::colourOver(from[move->x], from[move->x + fetch[move->v]]);
}

// `untouched`, where not null, is the frame as it was in packed rows (the camera's block):
// every fetch then reads it, so no row's order matters and no copy is made, and each row of
// `pixels` is first copied from it (a row at a time, so that its moves find it in the
// nearest cache). Without it the frame works in place on one thread,
// or, split, from a packed copy. `split` only where the frame's size allows a split.
template <typename M>
void applyMoves(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow, const uint32_t* rowStart,
                const M* moves, const uint32_t* fetch, ImageProcessor::SourceCopy::Lease& lease,
                const uint8_t* untouched, bool split) {
  if (untouched == nullptr && !split) {
    const uint32_t longest = std::max(width, height);
    thread_local std::vector<size_t> bytes;
    bytes.assign(longest, 0);
    for (uint32_t v = 1; v < longest; ++v) {
      bytes[v] = (v < height ? size_t{v} * bytesPerRow : 0) + (v < width ? size_t{v} * 4 : 0);
    }
    for (uint32_t y = 0; y < height; ++y) {
      moveRowInPlace(pixels + size_t{y} * bytesPerRow, moves + rowStart[y], moves + rowStart[y + 1], bytes.data());
    }
    return;
  }
  // Split over threads, rows would fetch from rows that another thread has rewritten: only
  // then is the frame copied first, where the camera's block cannot serve.
  const uint8_t* source =
      untouched != nullptr ? untouched : effects::holdPackedCopy(lease, pixels, width, height, bytesPerRow);
  if (source == nullptr) return;
  const auto* words = reinterpret_cast<const uint32_t*>(source);  // packed rows of whole words
  const auto rows = [=](uint32_t begin, uint32_t end) {
    for (uint32_t y = begin; y < end; ++y) {
      uint8_t* out = pixels + size_t{y} * bytesPerRow;
      if (untouched != nullptr) std::memcpy(out, words + size_t{y} * width, size_t{width} * 4);
      moveRow(reinterpret_cast<effects::FrameWord*>(out), words + size_t{y} * width, moves + rowStart[y],
              moves + rowStart[y + 1], fetch);
    }
  };
  if (split) {
    effects::forRowRanges(height, width, rows, kMinPixelsToSplitFingerprint, kPixelsPerPieceFingerprint);
  } else {
    rows(0, height);
  }
}

// The degree has no row on the settings screen.
constexpr EffectSetting kSettings[] = {
    {MoireProcessor::kDegreeKey, SettingKind::Float, 1.0f},
};

}  // namespace

constinit const EffectDescriptor MoireProcessor::descriptor{"fingerprint", "Fingerprint", makeProcessor<MoireProcessor>,
                                                            kSettings};

MoireProcessor::MoireProcessor(Size size) : ImageProcessor(size) {
  effects::storeDefaults(descriptor);
  fDegree = 0.0;
}

bool MoireProcessor::recalculate(uint32_t width, uint32_t height) {
  Log("Calculating for Moire (fDegree: %f)", fDegree);
  const double k = fDegree;
  Pattern& p = preCalculations;
  p = Pattern{};
  const size_t n = effects::pixelCount(width, height);
  if (n == 0) return false;
  const uint32_t longest = std::max(width, height);
  const bool narrow = longest <= 65536;
  // The wave of every pixel first (V, or 0 for a pixel that stays), then the moves.
  effects::TableVector<uint32_t> dense;
  try {
    dense.resize(n);
    p.fetch.resize(longest);
    p.rowStart.resize(size_t{height} + 1);
  } catch (const std::bad_alloc&) {
    p = Pattern{};
    return false;
  }
  p.fetch[0] = 0;
  for (uint32_t v = 1; v < longest; ++v) {
    p.fetch[v] = (v < height ? v * width : 0) + (v < width ? v : 0);
  }
  auto store = [&](size_t i, uint32_t v) { dense[i] = v; };

  const effects::Centre centre(width, height);
  // Offsets from the centre are exact below 2^24 pixels; beyond, every pixel by definition.
  if (!std::isfinite(k) || longest > (1u << 24)) {
    effects::forRowRanges(
        height, width,
        [&](uint32_t begin, uint32_t end) {
          for (uint32_t y = begin; y < end; ++y) {
            const int64_t dy = centre.dy(y);
            for (uint32_t x = 0; x < width; ++x) {
              const int64_t dx = centre.dx(x);
              const double r = std::sqrt(static_cast<double>(dx * dx + dy * dy));
              store(size_t{y} * width + x, kept(waveByDefinition(dx, dy, r, k), x, y, width, height));
            }
          }
        },
        effects::kMinPixelsToSplitTable, effects::kPixelsPerTablePiece);
  } else {
    const effects::RowKernel<WaveRowParams> waveRow(kWaveRows);
    // Rows cy + a and cy - a, and columns cx + b and cx - b, share the distance of (a, b).
    const uint32_t cx = width / 2;
    const uint32_t cy = height / 2;
    const uint32_t rowsAway = std::max(cy, height - 1 - cy) + 1;
    const uint32_t columnsAway = std::max(cx, width - 1 - cx) + 1;
    effects::forRowRanges(
        rowsAway, size_t{width} * 2,
        [&](uint32_t begin, uint32_t end) {
          std::vector<Wave> waves(columnsAway);
          std::vector<double> c(columnsAway), s(columnsAway), margin(columnsAway);
          for (uint32_t a = begin; a < end; ++a) {
            for (uint32_t b = 0; b < columnsAway; ++b) {
              waves[b] = waveAt(a, b, k);
              c[b] = waves[b].c;
              s[b] = waves[b].s;
              margin[b] = waves[b].margin;
            }
            for (const int64_t dy : {int64_t{a}, -int64_t{a}}) {
              if ((dy < 0 && uint32_t(-dy) > cy) || (dy >= 0 && cy + uint64_t(dy) >= height) || (a == 0 && dy < 0)) {
                continue;
              }
              const auto y = static_cast<uint32_t>(int64_t{cy} + dy);
              waveRow({dense.data() + size_t{y} * width, waves.data(), c.data(), s.data(), margin.data(), k, dy, y, cx,
                       width, height},
                      0, width);
            }
          }
        },
        effects::kMinPixelsToSplitTable, effects::kPixelsPerTablePiece);
  }
  // Count each row's moves, then lay them out in row order.
  std::vector<uint32_t>& start = p.rowStart;
  effects::forRowRanges(height, width, [&](uint32_t begin, uint32_t end) {
    for (uint32_t y = begin; y < end; ++y) {
      const uint32_t* v = dense.data() + size_t{y} * width;
      start[y + 1] = static_cast<uint32_t>(width - std::count(v, v + width, 0u));
    }
  });
  start[0] = 0;
  for (uint32_t y = 0; y < height; ++y) start[y + 1] += start[y];
  try {
    if (narrow) {
      p.narrow.resize(start[height]);
    } else {
      p.wide.resize(start[height]);
    }
  } catch (const std::bad_alloc&) {
    p = Pattern{};
    return false;
  }
  effects::forRowRanges(height, width, [&](uint32_t begin, uint32_t end) {
    for (uint32_t y = begin; y < end; ++y) {
      const uint32_t* v = dense.data() + size_t{y} * width;
      size_t m = start[y];
      for (uint32_t x = 0; x < width; ++x) {
        if (v[x] == 0) continue;
        if (narrow) {
          p.narrow[m++] = Move<uint16_t>{static_cast<uint16_t>(x), static_cast<uint16_t>(v[x])};
        } else {
          p.wide[m++] = Move<uint32_t>{x, v[x]};
        }
      }
    }
  });
  p.width = width;
  p.height = height;
  return true;
}

void MoireProcessor::processPixels(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow) {
  moire(nullptr, pixels, width, height, bytesPerRow);
}

void MoireProcessor::processPixelsFrom(const uint8_t* from, uint8_t* pixels, uint32_t width, uint32_t height,
                                       uint32_t bytesPerRow) {
  // Most pixels keep their colour, so the frame is copied over: a packed block of whole
  // words row by row as the moves go (they all fetch from it), any other whole first.
  writeFromBlock(from, pixels, width, height, bytesPerRow,
                 [&] { return moire(from, pixels, width, height, bytesPerRow); });
}

bool MoireProcessor::moire(const uint8_t* untouched, uint8_t* pixels, uint32_t width, uint32_t height,
                           uint32_t bytesPerRow) {
  std::lock_guard lock(stateMutex());
  const double k = UserDefaults::standardUserDefaults().floatForKey(kDegreeKey);
  bool ready = preCalculations.fits(width, height) && k == fDegree;
  if (!ready) {
    fDegree = k;
    ready = recalculate(width, height);
  }
  const Pattern& p = preCalculations;
  // The filter's copy, by the filter's rule, even when there is nothing to move.
  if (uint64_t{bytesPerRow} * height > UINT32_MAX) return false;
  auto lease = sharedSourceCopy().hold(bytesPerRow * height);
  if (lease.data() == nullptr || pixels == nullptr || bytesPerRow / 4 < width || !ready ||
      (p.narrow.empty() && p.wide.empty())) {
    return false;  // nothing moves: the frame as it was
  }
  const size_t n = effects::pixelCount(width, height);
  const bool split =
      splitChoice_.next(n, effects::pieceCount(n, kMinPixelsToSplitFingerprint, kPixelsPerPieceFingerprint) > 1);
  const auto start = std::chrono::steady_clock::now();
  if (!p.narrow.empty()) {
    applyMoves(pixels, width, height, bytesPerRow, p.rowStart.data(), p.narrow.data(), p.fetch.data(), lease, untouched,
               split);
  } else {
    applyMoves(pixels, width, height, bytesPerRow, p.rowStart.data(), p.wide.data(), p.fetch.data(), lease, untouched,
               split);
  }
  splitChoice_.took(std::chrono::steady_clock::now() - start);
  return true;
}

size_t MoireProcessor::tableBytes() const {
  std::lock_guard lock(stateMutex());
  const Pattern& p = preCalculations;
  return p.rowStart.capacity() * sizeof(uint32_t) + p.narrow.capacity() * sizeof(Move<uint16_t>) +
         p.wide.capacity() * sizeof(Move<uint32_t>) + p.fetch.capacity() * sizeof(uint32_t);
}

std::string MoireProcessor::processorName() const { return std::string(descriptor.title); }

}  // namespace tavimo
