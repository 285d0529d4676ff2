#include "ColourKernels.h"

#include <algorithm>
#include <cstring>

#include "app/effects/EffectSupport.h"
#include "app/effects/EffectThreadPool.h"
#include "app/effects/SimdRows.h"

namespace tavimo::effects {
namespace {

// Below these many pixels a pass costs less than waking other threads for it. X-Ray and
// Colors run at the speed of memory, which more threads barely raise; the others compute.
constexpr size_t kMinPixelsForMemorySpeed = kMinPixelsToSplitCopy;
constexpr size_t kMinPixelsForGrey = kMinPixelsToSplit;
constexpr size_t kMinPixelsForSepia = kMinPixelsToSplit;

// The arithmetic as stated, one pixel at a time: the reference the vector code must equal,
// and the answer for the few pixels where the vector code cannot decide alone.
inline uint32_t greyOf(uint32_t b, uint32_t g, uint32_t r) {
  const double v = (0.21 * static_cast<int32_t>(r) + 0.71 * static_cast<int32_t>(g)) + 0.07 * static_cast<int32_t>(b);
  return static_cast<uint32_t>(static_cast<int32_t>(v));  // at most 252: the weights add up to 0.99
}

inline uint32_t limited(double v) { return v > 255.0 ? 255u : static_cast<uint32_t>(static_cast<int32_t>(v)); }

inline void sepiaOf(uint32_t& b, uint32_t& g, uint32_t& r) {
  const double B = static_cast<int32_t>(b);
  const double G = static_cast<int32_t>(g);
  const double R = static_cast<int32_t>(r);
  const double red = (0.393 * R + 0.769 * G) + 0.189 * B;
  const double green = (0.349 * R + 0.686 * G) + 0.168 * B;
  const double blue = (0.272 * R + 0.534 * G) + 0.131 * B;
  b = limited(blue);
  g = limited(green);
  r = limited(red);
}

inline uint32_t greyWord(uint32_t w) {
  const uint32_t v = greyOf(w & 0xFF, (w >> 8) & 0xFF, (w >> 16) & 0xFF);
  return (w & 0xFF000000u) | v | v << 8 | v << 16;
}

inline uint32_t sepiaWord(uint32_t w) {
  uint32_t b = w & 0xFF;
  uint32_t g = (w >> 8) & 0xFF;
  uint32_t r = (w >> 16) & 0xFF;
  sepiaOf(b, g, r);
  return (w & 0xFF000000u) | b | g << 8 | r << 16;
}

inline uint32_t addedWord(uint32_t w, int32_t blue, int32_t green, int32_t red) {
  auto add = [](uint32_t v, int32_t amount) {
    return static_cast<uint32_t>(std::clamp(static_cast<int32_t>(v) + amount, 0, 255));
  };
  return (w & 0xFF000000u) | add(w & 0xFF, blue) | add((w >> 8) & 0xFF, green) << 8 | add((w >> 16) & 0xFF, red) << 16;
}

// The parameters of every colour-map row: the pixels read (`from`, which may be `pixels`
// itself) and written, and the amounts that Colors adds. Every word written keeps the
// fourth byte of the word read.
struct ColourParams {
  const uint8_t* from;
  uint8_t* pixels;
  int32_t blue = 0;
  int32_t green = 0;
  int32_t red = 0;
};

// ---- Scalar rows ------------------------------------------------------------------------

template <typename WordFunction>
void scalarWords(const ColourParams& params, size_t begin, size_t end, WordFunction&& f) {
  for (size_t i = begin; i < end; ++i) storePixel(params.pixels + i * 4, f(loadPixel(params.from + i * 4)));
}

size_t invertScalar(const ColourParams& params, size_t begin, size_t end) {
  scalarWords(params, begin, end, [](uint32_t w) { return w ^ 0x00FFFFFFu; });
  return end;
}

size_t addScalar(const ColourParams& params, size_t begin, size_t end) {
  scalarWords(params, begin, end, [&](uint32_t w) { return addedWord(w, params.blue, params.green, params.red); });
  return end;
}

size_t greyScalar(const ColourParams& params, size_t begin, size_t end) {
  scalarWords(params, begin, end, greyWord);
  return end;
}

size_t sepiaScalar(const ColourParams& params, size_t begin, size_t end) {
  scalarWords(params, begin, end, sepiaWord);
  return end;
}

// Black & White and Sepia in integers: the exact sum S = 21 R + 71 G + 7 B (or the sepia
// row's 393 R + 769 G + 189 B, ...) over 100 (1000) differs from the double-precision sum by
// far less than 1 / 100 (1 / 1000), so both truncate alike unless S is an exact multiple,
// where the double sum may fall just below the whole number. Those pixels, about one in a
// hundred, are flagged by the vector code and worked out again by the double-precision rule.
// The integer quotients themselves are exact: S x 5243 >> 19 is S / 100 rounded down for
// every S up to 25245, and a single-precision S x 0.001f, never below S / 1000 because
// 0.001f exceeds 1 / 1000, lands below the next whole number for every S up to 2^19.

#if TAVIMO_X86

// ---- SSE2 rows --------------------------------------------------------------------------

// Pixels 0 ... 3 of `w` as the sums of products with the 16-bit weights (b, g, r, 0).
inline __m128i weightedSums(__m128i lo, __m128i hi, __m128i weights) {
  const __m128 a = _mm_castsi128_ps(_mm_madd_epi16(lo, weights));
  const __m128 b = _mm_castsi128_ps(_mm_madd_epi16(hi, weights));
  return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                       _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
}

template <typename WordFunction>
void fixLanes(uint8_t* pixels, size_t i, const uint32_t* original, int laneMask, WordFunction&& f) {
  for (int lane = 0; laneMask != 0; ++lane, laneMask >>= 1) {
    if (laneMask & 1) storePixel(pixels + (i + lane) * 4, f(original[lane]));
  }
}

size_t invertSse2(const ColourParams& params, size_t begin, size_t end) {
  const uint8_t* from = params.from;
  uint8_t* pixels = params.pixels;
  const __m128i mask = _mm_set1_epi32(0x00FFFFFF);
  size_t i = begin;
  for (; i + 4 <= end; i += 4) {
    auto* p = reinterpret_cast<__m128i*>(pixels + i * 4);
    _mm_storeu_si128(p, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i * 4)), mask));
  }
  return i;
}

// Saturating byte arithmetic is exactly "add, then limit to 0 ... 255": the positive parts
// of the amounts are added with an upper limit, the negative parts taken away with a lower.
uint32_t positiveParts(int32_t blue, int32_t green, int32_t red) {
  return static_cast<uint32_t>(std::max(blue, 0)) | static_cast<uint32_t>(std::max(green, 0)) << 8 |
         static_cast<uint32_t>(std::max(red, 0)) << 16;
}
uint32_t negativeParts(int32_t blue, int32_t green, int32_t red) { return positiveParts(-blue, -green, -red); }

size_t addSse2(const ColourParams& params, size_t begin, size_t end) {
  const uint8_t* from = params.from;
  uint8_t* pixels = params.pixels;
  const int32_t blue = params.blue, green = params.green, red = params.red;
  const __m128i up = _mm_set1_epi32(static_cast<int32_t>(positiveParts(blue, green, red)));
  const __m128i down = _mm_set1_epi32(static_cast<int32_t>(negativeParts(blue, green, red)));
  size_t i = begin;
  for (; i + 4 <= end; i += 4) {
    auto* p = reinterpret_cast<__m128i*>(pixels + i * 4);
    _mm_storeu_si128(
        p, _mm_subs_epu8(_mm_adds_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i * 4)), up), down));
  }
  return i;
}

size_t greySse2(const ColourParams& params, size_t begin, size_t end) {
  const uint8_t* from = params.from;
  uint8_t* pixels = params.pixels;
  const __m128i zero = _mm_setzero_si128();
  const __m128i weights = _mm_setr_epi16(7, 71, 21, 0, 7, 71, 21, 0);
  const __m128i reciprocal = _mm_set1_epi32(5243);  // one 16-bit factor per 32-bit lane
  const __m128i hundred = _mm_set1_epi32(100);
  const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  size_t i = begin;
  for (; i + 4 <= end; i += 4) {
    auto* p = reinterpret_cast<__m128i*>(pixels + i * 4);
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i * 4));
    const __m128i s = weightedSums(_mm_unpacklo_epi8(w, zero), _mm_unpackhi_epi8(w, zero), weights);
    const __m128i q = _mm_srli_epi32(_mm_madd_epi16(s, reciprocal), 19);
    const __m128i exact = _mm_andnot_si128(_mm_cmpeq_epi32(s, zero), _mm_cmpeq_epi32(_mm_madd_epi16(q, hundred), s));
    const __m128i grey = _mm_or_si128(q, _mm_or_si128(_mm_slli_epi32(q, 8), _mm_slli_epi32(q, 16)));
    _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(w, alpha), grey));
    if (const int lanes = _mm_movemask_ps(_mm_castsi128_ps(exact)); lanes != 0) {
      alignas(16) uint32_t original[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(original), w);
      fixLanes(pixels, i, original, lanes, greyWord);
    }
  }
  return i;
}

// One sepia output for four pixels: its byte value, and the lanes whose exact sum is a
// multiple of 1000 that the limit does not hide.
inline __m128i sepiaChannelSse2(__m128i lo, __m128i hi, __m128i weights, __m128i& exact) {
  const __m128i n = weightedSums(lo, hi, weights);
  const __m128i q = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(n), _mm_set1_ps(0.001f)));
  // q is below 2^16, so one 16-bit multiply-add forms q x 1000.
  const __m128i thousand = _mm_madd_epi16(q, _mm_set1_epi32(1000));
  const __m128i over = _mm_cmpgt_epi32(q, _mm_set1_epi32(255));
  const __m128i multiple = _mm_andnot_si128(_mm_cmpeq_epi32(n, _mm_setzero_si128()), _mm_cmpeq_epi32(thousand, n));
  exact = _mm_or_si128(exact, _mm_andnot_si128(over, multiple));
  return _mm_or_si128(_mm_andnot_si128(over, q), _mm_and_si128(over, _mm_set1_epi32(255)));
}

size_t sepiaSse2(const ColourParams& params, size_t begin, size_t end) {
  const uint8_t* from = params.from;
  uint8_t* pixels = params.pixels;
  const __m128i zero = _mm_setzero_si128();
  const __m128i red = _mm_setr_epi16(189, 769, 393, 0, 189, 769, 393, 0);
  const __m128i green = _mm_setr_epi16(168, 686, 349, 0, 168, 686, 349, 0);
  const __m128i blue = _mm_setr_epi16(131, 534, 272, 0, 131, 534, 272, 0);
  const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  size_t i = begin;
  for (; i + 4 <= end; i += 4) {
    auto* p = reinterpret_cast<__m128i*>(pixels + i * 4);
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i * 4));
    const __m128i lo = _mm_unpacklo_epi8(w, zero);
    const __m128i hi = _mm_unpackhi_epi8(w, zero);
    __m128i exact = zero;
    const __m128i r = sepiaChannelSse2(lo, hi, red, exact);
    const __m128i g = sepiaChannelSse2(lo, hi, green, exact);
    const __m128i b = sepiaChannelSse2(lo, hi, blue, exact);
    const __m128i out = _mm_or_si128(_mm_or_si128(_mm_and_si128(w, alpha), b),
                                     _mm_or_si128(_mm_slli_epi32(g, 8), _mm_slli_epi32(r, 16)));
    _mm_storeu_si128(p, out);
    if (const int lanes = _mm_movemask_ps(_mm_castsi128_ps(exact)); lanes != 0) {
      alignas(16) uint32_t original[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(original), w);
      fixLanes(pixels, i, original, lanes, sepiaWord);
    }
  }
  return i;
}

// ---- AVX2 rows --------------------------------------------------------------------------

[[gnu::target("avx2")]] inline __m256i weightedSums(__m256i lo, __m256i hi, __m256i weights) {
  const __m256 a = _mm256_castsi256_ps(_mm256_madd_epi16(lo, weights));
  const __m256 b = _mm256_castsi256_ps(_mm256_madd_epi16(hi, weights));
  return _mm256_add_epi32(_mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                          _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
}

[[gnu::target("avx2")]] size_t invertAvx2(const ColourParams& params, size_t begin, size_t end) {
  const uint8_t* from = params.from;
  uint8_t* pixels = params.pixels;
  const __m256i mask = _mm256_set1_epi32(0x00FFFFFF);
  size_t i = begin;
  for (; i + 16 <= end; i += 16) {
    auto* p = reinterpret_cast<__m256i*>(pixels + i * 4);
    const auto* q = reinterpret_cast<const __m256i*>(from + i * 4);
    _mm256_storeu_si256(p, _mm256_xor_si256(_mm256_loadu_si256(q), mask));
    _mm256_storeu_si256(p + 1, _mm256_xor_si256(_mm256_loadu_si256(q + 1), mask));
  }
  return i;
}

[[gnu::target("avx2")]] size_t addAvx2(const ColourParams& params, size_t begin, size_t end) {
  const uint8_t* from = params.from;
  uint8_t* pixels = params.pixels;
  const int32_t blue = params.blue, green = params.green, red = params.red;
  const __m256i up = _mm256_set1_epi32(static_cast<int32_t>(positiveParts(blue, green, red)));
  const __m256i down = _mm256_set1_epi32(static_cast<int32_t>(negativeParts(blue, green, red)));
  size_t i = begin;
  for (; i + 16 <= end; i += 16) {
    auto* p = reinterpret_cast<__m256i*>(pixels + i * 4);
    const auto* q = reinterpret_cast<const __m256i*>(from + i * 4);
    _mm256_storeu_si256(p, _mm256_subs_epu8(_mm256_adds_epu8(_mm256_loadu_si256(q), up), down));
    _mm256_storeu_si256(p + 1, _mm256_subs_epu8(_mm256_adds_epu8(_mm256_loadu_si256(q + 1), up), down));
  }
  return i;
}

// The stated double-precision arithmetic for eight pixels at once, four lanes of doubles at a
// time, for a vector with a pixel the integer path cannot decide: the same products and
// sums in the same order as the scalar rule, so the same bits.
[[gnu::target("avx2")]] inline __m256d colourLanes(__m256i w, int shift, int half) {
  const __m256i c = _mm256_and_si256(_mm256_srli_epi32(w, shift), _mm256_set1_epi32(0xFF));
  return _mm256_cvtepi32_pd(half == 0 ? _mm256_castsi256_si128(c) : _mm256_extracti128_si256(c, 1));
}

[[gnu::target("avx2")]] inline __m128i truncatedSum(__m256d r, __m256d g, __m256d b, double wr, double wg, double wb) {
  const __m256d sum =
      _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(wr), r), _mm256_mul_pd(_mm256_set1_pd(wg), g)),
                    _mm256_mul_pd(_mm256_set1_pd(wb), b));
  return _mm256_cvttpd_epi32(sum);  // every sum is 0 ... 345: truncation toward zero
}

[[gnu::target("avx2")]] inline __m256i greyExactAvx2(__m256i w) {
  __m128i grey[2];
  for (int half = 0; half < 2; ++half) {
    grey[half] =
        truncatedSum(colourLanes(w, 16, half), colourLanes(w, 8, half), colourLanes(w, 0, half), 0.21, 0.71, 0.07);
  }
  const __m256i q = _mm256_set_m128i(grey[1], grey[0]);
  return _mm256_or_si256(_mm256_and_si256(w, _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u))),
                         _mm256_or_si256(q, _mm256_or_si256(_mm256_slli_epi32(q, 8), _mm256_slli_epi32(q, 16))));
}

[[gnu::target("avx2")]] inline __m256i sepiaExactAvx2(__m256i w) {
  __m128i channel[3][2];
  for (int half = 0; half < 2; ++half) {
    const __m256d r = colourLanes(w, 16, half);
    const __m256d g = colourLanes(w, 8, half);
    const __m256d b = colourLanes(w, 0, half);
    const __m128i limit = _mm_set1_epi32(255);
    channel[0][half] = _mm_min_epi32(truncatedSum(r, g, b, 0.393, 0.769, 0.189), limit);
    channel[1][half] = _mm_min_epi32(truncatedSum(r, g, b, 0.349, 0.686, 0.168), limit);
    channel[2][half] = _mm_min_epi32(truncatedSum(r, g, b, 0.272, 0.534, 0.131), limit);
  }
  const __m256i red = _mm256_set_m128i(channel[0][1], channel[0][0]);
  const __m256i green = _mm256_set_m128i(channel[1][1], channel[1][0]);
  const __m256i blue = _mm256_set_m128i(channel[2][1], channel[2][0]);
  return _mm256_or_si256(
      _mm256_or_si256(_mm256_and_si256(w, _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u))), blue),
      _mm256_or_si256(_mm256_slli_epi32(green, 8), _mm256_slli_epi32(red, 16)));
}

[[gnu::target("avx2")]] size_t greyAvx2(const ColourParams& params, size_t begin, size_t end) {
  const uint8_t* from = params.from;
  uint8_t* pixels = params.pixels;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i weights = _mm256_setr_epi16(7, 71, 21, 0, 7, 71, 21, 0, 7, 71, 21, 0, 7, 71, 21, 0);
  const __m256i reciprocal = _mm256_set1_epi32(5243);
  const __m256i hundred = _mm256_set1_epi32(100);
  const __m256i alpha = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  size_t i = begin;
  for (; i + 8 <= end; i += 8) {
    auto* p = reinterpret_cast<__m256i*>(pixels + i * 4);
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i * 4));
    const __m256i s = weightedSums(_mm256_unpacklo_epi8(w, zero), _mm256_unpackhi_epi8(w, zero), weights);
    const __m256i q = _mm256_srli_epi32(_mm256_madd_epi16(s, reciprocal), 19);
    const __m256i exact =
        _mm256_andnot_si256(_mm256_cmpeq_epi32(s, zero), _mm256_cmpeq_epi32(_mm256_madd_epi16(q, hundred), s));
    const __m256i grey = _mm256_or_si256(q, _mm256_or_si256(_mm256_slli_epi32(q, 8), _mm256_slli_epi32(q, 16)));
    const bool undecided = _mm256_movemask_ps(_mm256_castsi256_ps(exact)) != 0;
    _mm256_storeu_si256(p, undecided ? greyExactAvx2(w) : _mm256_or_si256(_mm256_and_si256(w, alpha), grey));
  }
  return i;
}

// Sepia by AVX2 with fused multiply-adds. Each pixel's word holds (blue, green) as two 16-bit
// halves in one vector and (red, 13824) in another, so two multiply-adds give, for each row of
// the matrix, S + 13824 x 16384 with S the row's exact integer sum: the bits of the float
// 2^-100 x (1 + S x 2^-23), S being below 2^23. One fused multiply-add by 2^123 x 0.001f,
// adding 512 - 2^23 x 0.001f (both exact in single precision), leaves u = 512 + S x 0.001f
// rounded once. In 512 ... 1023 a float's low 14 bits are its fraction in steps of 2^-14:
// S x 0.001f lies less than 0.000017 above S / 1000 and never below it, so a multiple of
// 1000 leaves a fraction of 0 or 1 step and any other sum (a fraction of 0.001 to 0.999) 16
// or more and never a carry. Truncating u gives 512 + S / 1000 rounded down, but for those
// multiples, whose pixels are worked out again.
struct SepiaAvx2 {
  static constexpr int32_t kMagicHalf = 13824;  // 13824 x 16384 = 27 << 23, the bits of 2^-100
  static constexpr int32_t kMagicWeight = 16384;

  static constexpr float kScale = 0x1.0624dep+113f;           // 0.001f x 2^123
  static constexpr float kOffset = 512.0f - 0x1.0624dep+13f;  // 512 - 0.001f x 2^23
  static_assert(0.001f == 0x1.0624dep-10f);

  // The row's u for eight pixels.
  [[gnu::target("avx2,fma")]] static __m256 offsetThousandths(__m256i blueGreen, __m256i redMagic, __m256i pairWeights,
                                                              __m256i redWeights) {
    const __m256i bits =
        _mm256_add_epi32(_mm256_madd_epi16(blueGreen, pairWeights), _mm256_madd_epi16(redMagic, redWeights));
    return _mm256_fmadd_ps(_mm256_castsi256_ps(bits), _mm256_set1_ps(kScale), _mm256_set1_ps(kOffset));
  }
  // Zero in the lanes whose u has a fraction of 0 or 1 step.
  [[gnu::target("avx2,fma")]] static __m256i fractionSteps(__m256 u) {
    return _mm256_and_si256(_mm256_castps_si256(u), _mm256_set1_epi32(0x3FFE));
  }
};

[[gnu::target("avx2,fma")]] size_t sepiaAvx2(const ColourParams& params, size_t begin, size_t end) {
  const uint8_t* from = params.from;
  uint8_t* pixels = params.pixels;
  const __m256i blueGreenBytes = _mm256_setr_epi8(0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1, 0, -1, 1,
                                                  -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1);
  const __m256i redBytes = _mm256_setr_epi8(2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1, 2, -1, -1, -1,
                                            6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1);
  const __m256i magicHalf = _mm256_set1_epi32(SepiaAvx2::kMagicHalf << 16);
  // (blue, green) weights as one word's two halves, and (red, magic) likewise.
  const __m256i redRowPair = _mm256_set1_epi32(189 | 769 << 16);
  const __m256i redRowRed = _mm256_set1_epi32(393 | SepiaAvx2::kMagicWeight << 16);
  const __m256i greenRowPair = _mm256_set1_epi32(168 | 686 << 16);
  const __m256i greenRowRed = _mm256_set1_epi32(349 | SepiaAvx2::kMagicWeight << 16);
  const __m256i blueRowPair = _mm256_set1_epi32(131 | 534 << 16);
  const __m256i blueRowRed = _mm256_set1_epi32(272 | SepiaAvx2::kMagicWeight << 16);
  // The 512 comes off after the first packing, in the colour halves only, not the fourth byte.
  const __m256i offset = _mm256_set1_epi16(512);
  const __m256i offsetRed = _mm256_setr_epi16(512, 512, 512, 512, 0, 0, 0, 0, 512, 512, 512, 512, 0, 0, 0, 0);
  const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
  const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5, 9, 13,
                                         2, 6, 10, 14, 3, 7, 11, 15);
  size_t i = begin;
  for (; i + 8 <= end; i += 8) {
    auto* p = reinterpret_cast<__m256i*>(pixels + i * 4);
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i * 4));
    const __m256i blueGreen = _mm256_shuffle_epi8(w, blueGreenBytes);
    const __m256i redMagic = _mm256_or_si256(_mm256_shuffle_epi8(w, redBytes), magicHalf);
    const __m256 r = SepiaAvx2::offsetThousandths(blueGreen, redMagic, redRowPair, redRowRed);
    const __m256 g = SepiaAvx2::offsetThousandths(blueGreen, redMagic, greenRowPair, greenRowRed);
    const __m256 b = SepiaAvx2::offsetThousandths(blueGreen, redMagic, blueRowPair, blueRowRed);
    // Truncated, packed to bytes (saturating at 255) beside the fourth byte, in pixel order.
    const __m256i blueAndGreen =
        _mm256_sub_epi16(_mm256_packus_epi32(_mm256_cvttps_epi32(b), _mm256_cvttps_epi32(g)), offset);
    const __m256i redAndFourth =
        _mm256_sub_epi16(_mm256_packus_epi32(_mm256_cvttps_epi32(r), _mm256_srli_epi32(w, 24)), offsetRed);
    __m256i out = _mm256_shuffle_epi8(_mm256_packus_epi16(blueAndGreen, redAndFourth), order);
    const __m256i steps = _mm256_min_epu32(_mm256_min_epu32(SepiaAvx2::fractionSteps(r), SepiaAvx2::fractionSteps(g)),
                                           SepiaAvx2::fractionSteps(b));
    const __m256i multiple = _mm256_cmpeq_epi32(steps, _mm256_setzero_si256());
    if (!_mm256_testz_si256(multiple, multiple)) {
      // Black (every sum 0) is exact in any precision, and common in a dark frame; any other
      // pixel with a multiple of 1000 is undecided.
      const __m256i black = _mm256_cmpeq_epi32(_mm256_and_si256(w, colour), _mm256_setzero_si256());
      const __m256i undecided = _mm256_andnot_si256(black, multiple);
      if (!_mm256_testz_si256(undecided, undecided)) out = sepiaExactAvx2(w);
    }
    _mm256_storeu_si256(p, out);
  }
  return i;
}

#endif  // TAVIMO_X86

// Runs the kernel over the whole pixels of the buffer, split into pieces on the shared pool
// when it is large. A final pixel of only three bytes goes through the scalar row on a
// padded copy, as no row may read its missing fourth byte.
void overBuffer(const RowSet<ColourParams>& rows, ColourParams params, size_t n, size_t minPixelsPerPiece) {
  if (params.from == nullptr || params.pixels == nullptr || n < 1) return;
  // Chosen once for the whole buffer.
  const RowKernel<ColourParams> kernel(rows);
  const size_t whole = n / 4;
  const size_t pieces = pieceCount(whole, minPixelsPerPiece);
  if (pieces <= 1) {
    kernel(params, 0, whole);
  } else {
    // Pieces start on whole cache lines, so no two threads write one line.
    const size_t step = (whole / pieces + 15) & ~size_t{15};
    EffectThreadPool::shared().parallelFor(pieces, [&](size_t k) {
      const size_t begin = std::min(whole, k * step);
      const size_t end = k + 1 == pieces ? whole : std::min(whole, begin + step);
      if (begin < end) kernel(params, begin, end);
    });
  }
  if (n % 4 == 3) {
    const uint8_t* f = params.from + whole * 4;
    uint8_t word[4] = {f[0], f[1], f[2], 0};
    ColourParams padded = params;
    padded.from = word;
    padded.pixels = word;
    kernel.scalar(padded, 0, 1);
    std::memcpy(params.pixels + whole * 4, word, 3);
  }
}

constexpr RowSet<ColourParams> kInvertRows{invertScalar, TAVIMO_X86_ROW(invertSse2), TAVIMO_X86_ROW(invertAvx2)};
constexpr RowSet<ColourParams> kAddRows{addScalar, TAVIMO_X86_ROW(addSse2), TAVIMO_X86_ROW(addAvx2)};
constexpr RowSet<ColourParams> kGreyRows{greyScalar, TAVIMO_X86_ROW(greySse2), TAVIMO_X86_ROW(greyAvx2)};
constexpr RowSet<ColourParams> kSepiaRows{sepiaScalar, TAVIMO_X86_ROW(sepiaSse2), TAVIMO_X86_ROW(sepiaAvx2)};

}  // namespace

void invertColours(const uint8_t* from, uint8_t* pixels, size_t n) {
  overBuffer(kInvertRows, {from, pixels}, n, kMinPixelsForMemorySpeed);
}

void addToColours(const uint8_t* from, uint8_t* pixels, size_t n, int32_t blue, int32_t green, int32_t red) {
  overBuffer(kAddRows, {from, pixels, blue, green, red}, n, kMinPixelsForMemorySpeed);
}

void greyColours(const uint8_t* from, uint8_t* pixels, size_t n) {
  overBuffer(kGreyRows, {from, pixels}, n, kMinPixelsForGrey);
}

void sepiaColours(const uint8_t* from, uint8_t* pixels, size_t n) {
  overBuffer(kSepiaRows, {from, pixels}, n, kMinPixelsForSepia);
}

}  // namespace tavimo::effects
