#include "SobelProcessor.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <mutex>

#include "app/effects/EffectSupport.h"
#include "app/effects/SimdRows.h"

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

// A row's grey levels: pixels of `in`, their levels into `grey`.
struct GreyParams {
  const uint8_t* in;
  uint8_t* grey;
};

// One output row of words from the grey levels of the rows above, at and below it, each word
// chosen by the squared gradient against `compare`.
struct EdgeParams {
  const uint8_t* above;
  const uint8_t* at;
  const uint8_t* below;
  uint32_t compare;
  uint32_t foreground;
  uint32_t background;
  uint8_t* out;
};

// ---- Scalar rows ------------------------------------------------------------------------

size_t greyScalar(const GreyParams& p, size_t begin, size_t end) {
  for (size_t x = begin; x < end; ++x) {
    const uint32_t sum = uint32_t{p.in[4 * x]} + p.in[4 * x + 1] + p.in[4 * x + 2];
    p.grey[x] = static_cast<uint8_t>((sum * 21846u) >> 16);
  }
  return end;
}

size_t edgeScalar(const EdgeParams& p, size_t begin, size_t end) {
  const uint8_t* above = p.above;
  const uint8_t* at = p.at;
  const uint8_t* below = p.below;
  for (size_t x = begin; x < end; ++x) {
    const int32_t gx = (above[x + 1] - above[x - 1]) + 2 * (at[x + 1] - at[x - 1]) + (below[x + 1] - below[x - 1]);
    const int32_t gy = (above[x - 1] + 2 * above[x] + above[x + 1]) - (below[x - 1] + 2 * below[x] + below[x + 1]);
    const uint32_t squared = static_cast<uint32_t>(gx * gx) + static_cast<uint32_t>(gy * gy);
    std::memcpy(p.out + x * 4, squared > p.compare ? &p.foreground : &p.background, 4);
  }
  return end;
}

#if TAVIMO_X86

// ---- SSE2 rows --------------------------------------------------------------------------

size_t greySse2(const GreyParams& p, size_t begin, size_t end) {
  const __m128i byte = _mm_set1_epi32(0xFF);
  const __m128i third = _mm_set1_epi32(21846);  // one 16-bit factor per 32-bit lane
  size_t x = begin;
  for (; x + 8 <= end; x += 8) {
    __m128i sums[2];
    for (int half = 0; half < 2; ++half) {
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.in + (x + 4 * half) * 4));
      const __m128i s = _mm_add_epi32(_mm_add_epi32(_mm_and_si128(w, byte), _mm_and_si128(_mm_srli_epi32(w, 8), byte)),
                                      _mm_and_si128(_mm_srli_epi32(w, 16), byte));
      sums[half] = _mm_srli_epi32(_mm_madd_epi16(s, third), 16);
    }
    const __m128i words = _mm_packs_epi32(sums[0], sums[1]);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p.grey + x), _mm_packus_epi16(words, words));
  }
  return x;
}

size_t edgeSse2(const EdgeParams& p, size_t begin, size_t end) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i limit = _mm_set1_epi32(static_cast<int32_t>(std::min<uint32_t>(p.compare, INT32_MAX)));
  const __m128i fg = _mm_set1_epi32(static_cast<int32_t>(p.foreground));
  const __m128i bg = _mm_set1_epi32(static_cast<int32_t>(p.background));
  auto load = [&](const uint8_t* row, size_t x) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + x)), zero);
  };
  size_t x = begin;
  for (; x + 8 <= end; x += 8) {
    const __m128i a0 = load(p.above, x - 1), a1 = load(p.above, x), a2 = load(p.above, x + 1);
    const __m128i m0 = load(p.at, x - 1), m2 = load(p.at, x + 1);
    const __m128i b0 = load(p.below, x - 1), b1 = load(p.below, x), b2 = load(p.below, x + 1);
    const __m128i md = _mm_sub_epi16(m2, m0);
    const __m128i gx =
        _mm_add_epi16(_mm_add_epi16(_mm_sub_epi16(a2, a0), _mm_add_epi16(md, md)), _mm_sub_epi16(b2, b0));
    const __m128i gy = _mm_sub_epi16(_mm_add_epi16(_mm_add_epi16(a0, a2), _mm_add_epi16(a1, a1)),
                                     _mm_add_epi16(_mm_add_epi16(b0, b2), _mm_add_epi16(b1, b1)));
    for (int half = 0; half < 2; ++half) {
      const __m128i pair = half == 0 ? _mm_unpacklo_epi16(gx, gy) : _mm_unpackhi_epi16(gx, gy);
      const __m128i edge = _mm_cmpgt_epi32(_mm_madd_epi16(pair, pair), limit);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p.out + (x + 4 * half) * 4),
                       _mm_or_si128(_mm_and_si128(edge, fg), _mm_andnot_si128(edge, bg)));
    }
  }
  return x;
}

// ---- AVX2 rows --------------------------------------------------------------------------

[[gnu::target("avx2")]] inline __m256i sumPairsAvx2(const uint8_t* in) {  // (blue + green, red) of 8 pixels
  const __m256i ones =
      _mm256_setr_epi8(1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0);
  return _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)), ones);
}

[[gnu::target("avx2")]] size_t greyAvx2(const GreyParams& p, size_t begin, size_t end) {
  const __m256i third = _mm256_set1_epi16(21846);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  size_t x = begin;
  for (; x + 32 <= end; x += 32) {
    const uint8_t* in = p.in + x * 4;
    const __m256i ab = _mm256_mulhi_epu16(_mm256_hadd_epi16(sumPairsAvx2(in), sumPairsAvx2(in + 32)), third);
    const __m256i cd = _mm256_mulhi_epu16(_mm256_hadd_epi16(sumPairsAvx2(in + 64), sumPairsAvx2(in + 96)), third);
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(ab, cd), order);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p.grey + x), bytes);
  }
  return x;
}

[[gnu::target("avx2")]] inline __m256i greysAvx2(const uint8_t* row) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)));
}

[[gnu::target("avx2")]] inline __m256i edgeWordsAvx2(__m256i pair, __m256i limit, __m256i fg, __m256i bg) {
  return _mm256_blendv_epi8(bg, fg, _mm256_cmpgt_epi32(_mm256_madd_epi16(pair, pair), limit));
}

[[gnu::target("avx2")]] size_t edgeAvx2(const EdgeParams& p, size_t begin, size_t end) {
  const __m256i limit = _mm256_set1_epi32(static_cast<int32_t>(std::min<uint32_t>(p.compare, INT32_MAX)));
  const __m256i fg = _mm256_set1_epi32(static_cast<int32_t>(p.foreground));
  const __m256i bg = _mm256_set1_epi32(static_cast<int32_t>(p.background));
  const uint8_t* above = p.above;
  const uint8_t* at = p.at;
  const uint8_t* below = p.below;
  size_t x = begin;
  for (; x + 16 <= end; x += 16) {
    const __m256i a0 = greysAvx2(above + x - 1), a1 = greysAvx2(above + x), a2 = greysAvx2(above + x + 1);
    const __m256i m0 = greysAvx2(at + x - 1), m2 = greysAvx2(at + x + 1);
    const __m256i b0 = greysAvx2(below + x - 1), b1 = greysAvx2(below + x), b2 = greysAvx2(below + x + 1);
    const __m256i md = _mm256_sub_epi16(m2, m0);
    const __m256i gx = _mm256_add_epi16(_mm256_add_epi16(_mm256_sub_epi16(a2, a0), _mm256_add_epi16(md, md)),
                                        _mm256_sub_epi16(b2, b0));
    const __m256i gy = _mm256_sub_epi16(_mm256_add_epi16(_mm256_add_epi16(a0, a2), _mm256_add_epi16(a1, a1)),
                                        _mm256_add_epi16(_mm256_add_epi16(b0, b2), _mm256_add_epi16(b1, b1)));
    // Pixels 0-3 and 8-11 in the first half, 4-7 and 12-15 in the second.
    const __m256i lo = _mm256_unpacklo_epi16(gx, gy);
    const __m256i hi = _mm256_unpackhi_epi16(gx, gy);
    const __m256i first = edgeWordsAvx2(lo, limit, fg, bg);
    const __m256i second = edgeWordsAvx2(hi, limit, fg, bg);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p.out + x * 4), _mm256_permute2x128_si256(first, second, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p.out + (x + 8) * 4),
                        _mm256_permute2x128_si256(first, second, 0x31));
  }
  return x;
}

#endif  // TAVIMO_X86

constexpr effects::RowSet<GreyParams> kGreyRows{greyScalar, TAVIMO_X86_ROW(greySse2), TAVIMO_X86_ROW(greyAvx2)};
constexpr effects::RowSet<EdgeParams> kEdgeRows{edgeScalar, TAVIMO_X86_ROW(edgeSse2), TAVIMO_X86_ROW(edgeAvx2)};

// Little-endian words: blue in byte 0 up to the top byte in byte 3, whatever the host's order.
uint32_t littleEndian(uint32_t word) {
  return std::endian::native == std::endian::big ? __builtin_bswap32(word) : word;
}

// The colours' values have no rows of their own: the colour list writes them with the names.
constexpr EffectSetting kSettings[] = {
    {SobelProcessor::kForegroundColorKey, SettingKind::String, std::string_view("Black"), SettingControl::ColourList,
     "Foreground Color", 0.0f, 0.0f, SobelProcessor::kForegroundColorValueKey},
    {SobelProcessor::kForegroundColorValueKey, SettingKind::Integer, int32_t{0}},
    {SobelProcessor::kBackgroundColorKey, SettingKind::String, std::string_view("White"), SettingControl::ColourList,
     "Background Color", 0.0f, 0.0f, SobelProcessor::kBackgroundColorValueKey},
    {SobelProcessor::kBackgroundColorValueKey, SettingKind::Integer, int32_t{16777215}},
    {SobelProcessor::kThresholdKey, SettingKind::Integer, int32_t{115}, SettingControl::Slider, "Threshold", 25.0f,
     200.0f},
};

}  // namespace

constinit const EffectDescriptor SobelProcessor::descriptor{"outline", "Outline", makeProcessor<SobelProcessor>,
                                                            kSettings};

SobelProcessor::SobelProcessor(Size size) : ImageProcessor(size) { effects::storeDefaults(descriptor); }

void SobelProcessor::processPixels(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow) {
  outline(nullptr, pixels, width, height, bytesPerRow);
}

void SobelProcessor::processPixelsFrom(const uint8_t* from, uint8_t* pixels, uint32_t width, uint32_t height,
                                       uint32_t bytesPerRow) {
  // Rows padded past their pixels are copied first: the outline never writes the padding.
  writeFromBlock(from, pixels, width, height, bytesPerRow, [&] {
    if (!outline(from, pixels, width, height, bytesPerRow)) return false;
    // The frame's outermost pixels keep what they were, as they do in place.
    const size_t row = size_t{width} * 4;
    std::memcpy(pixels, from, row);
    std::memcpy(pixels + size_t{height - 1} * row, from + size_t{height - 1} * row, row);
    for (uint32_t y = 1; y + 1 < height; ++y) {
      std::memcpy(pixels + y * row, from + y * row, 4);
      std::memcpy(pixels + y * row + row - 4, from + y * row + row - 4, 4);
    }
    return true;
  });
}

bool SobelProcessor::outline(const uint8_t* from, uint8_t* pixels, uint32_t width, uint32_t height,
                             uint32_t bytesPerRow) {
  std::lock_guard lock(stateMutex());
  // The copy's size is a 32-bit byte count; a larger frame cannot be copied and is left alone.
  const uint64_t bytes = uint64_t{bytesPerRow} * height;
  if (pixels == nullptr || bytes > std::numeric_limits<uint32_t>::max()) return false;
  const auto lease = sobelSourceCopy().hold(static_cast<uint32_t>(bytes));

  const UserDefaults& defaults = UserDefaults::standardUserDefaults();
  const int32_t stored = defaults.integerForKey(kThresholdKey);
  const auto t = static_cast<uint32_t>(stored);
  if (t != threshold) {
    threshold = t;
    const auto square = static_cast<uint64_t>(int64_t{stored} * stored);
    compare = static_cast<uint32_t>(std::min<uint64_t>(square, std::numeric_limits<uint32_t>::max()));
  }
  const auto background = static_cast<uint32_t>(defaults.integerForKey(kBackgroundColorValueKey));
  const auto foreground = static_cast<uint32_t>(defaults.integerForKey(kForegroundColorValueKey));

  // The frame is rewritten in place: the grey levels of every row are taken first, into
  // the effect's copy, so no output row can feed another. The copy is allocated by the rule
  // of the offset filters and holds width x height grey bytes, a quarter of its size.
  uint8_t* grey = lease.data();
  if (height < 3 || width < 3 || grey == nullptr || bytesPerRow / 4 < width) return false;
  const uint8_t* source = from != nullptr ? from : pixels;

  const effects::RowKernel<GreyParams> greyRow(kGreyRows);
  const effects::RowKernel<EdgeParams> edgeRow(kEdgeRows);
  effects::forRowRanges(height, width, [&](uint32_t begin, uint32_t end) {
    for (uint32_t y = begin; y < end; ++y)
      greyRow({source + size_t{y} * bytesPerRow, grey + size_t{y} * width}, 0, width);
  });
  const EdgeParams edges{nullptr, nullptr, nullptr, compare, littleEndian(foreground), littleEndian(background),
                         nullptr};
  effects::forRowRanges(height - 2, width, [&](uint32_t begin, uint32_t end) {
    for (uint32_t y = begin + 1; y < end + 1; ++y) {
      EdgeParams row = edges;
      row.at = grey + size_t{y} * width;
      row.above = row.at - width;
      row.below = row.at + width;
      row.out = pixels + size_t{y} * bytesPerRow;
      edgeRow(row, 1, width - 1);
    }
  });
  return true;
}

size_t SobelProcessor::tableBytes() const { return 0; }

std::string SobelProcessor::processorName() const { return std::string(descriptor.title); }

}  // namespace tavimo
