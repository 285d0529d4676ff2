#include "UprightPicture.h"

#include <QPaintEngine>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "platform/core/PixelWords.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAVIMO_PICTURE_X86 1
#endif

namespace tavimo {
namespace {

using pixels::kOpaque;
using pixels::load;
using pixels::store;

// Where the shown pixels are among the stored ones: shown (i, j) is stored
// (x0 + i * ix + j * jx, y0 + i * iy + j * jy), one of the eight turns and mirrors, read off
// the image's own mapping so that every orientation it knows is drawn as it says.
struct Layout {
  const uint8_t* stored;
  size_t bytesPerRow;
  int64_t x0, y0;
  int64_t ix, iy, jx, jy;
  int width;  // shown
  int height;

  explicit Layout(const Image& image)
      : stored(image.bytes()),
        bytesPerRow(image.bytesPerRow()),
        width(static_cast<int>(image.displayWidth())),
        height(static_cast<int>(image.displayHeight())) {
    const auto origin = image.storedPositionOfShown(0, 0);
    const auto right = image.storedPositionOfShown(1, 0);
    const auto down = image.storedPositionOfShown(0, 1);
    // Differences of unsigned positions, read as signed: a one-pixel picture's neighbour
    // may lie outside it, but the step is still there.
    const auto step = [](uint32_t to, uint32_t from) { return int64_t{static_cast<int32_t>(to - from)}; };
    x0 = origin.first;
    y0 = origin.second;
    ix = step(right.first, origin.first);
    iy = step(right.second, origin.second);
    jx = step(down.first, origin.first);
    jy = step(down.second, origin.second);
    const bool rows = (ix == 1 || ix == -1) && iy == 0 && jx == 0 && (jy == 1 || jy == -1);
    const bool columns = ix == 0 && (iy == 1 || iy == -1) && (jx == 1 || jx == -1) && jy == 0;
    if (!rows && !columns) x0 = 0, y0 = 0, ix = 1, iy = 0, jx = 0, jy = 1;  // not a turn: shown as stored
  }

  bool rowsAreStoredRows() const { return iy == 0; }
  const uint8_t* row(int64_t y) const { return stored + static_cast<size_t>(y) * bytesPerRow; }
  const uint8_t* at(int i, int j) const {
    return row(y0 + i * iy + j * jy) + static_cast<size_t>(x0 + i * ix + j * jx) * 4;
  }
  // Shown row j itself, where it is a stored row read left to right.
  const uint8_t* plainRow(int j) const { return ix == 1 && iy == 0 ? at(0, j) : nullptr; }
};

// Source positions of a smooth scale from `from` to `to` pixels in 16.16 fixed point:
// pixel centres onto pixel centres, as the painter's smooth transform samples them.
struct Steps {
  int64_t step;
  int64_t first;
  Steps(int from, int to) : step((int64_t{from} << 16) / to), first(step / 2 - 32768) {}
  int64_t at(int i) const { return first + step * i; }
};

// The two source pixels a sample blends and the second one's weight in 1/256ths. Positions
// before the first pixel centre or past the last take the edge pixel.
struct Tap {
  int a, b, weight;
};

Tap tapAt(const Steps& steps, int i, int count) {
  // The weight is the position's fraction rounded to the nearest 1/256th, so that a picture
  // sampled along a reversed axis (turned or mirrored) is off by as little as one along its own.
  const int64_t x = steps.at(i) + 128;
  if (x < 128) return {0, 0, 0};
  const auto x0 = static_cast<int>(x >> 16);
  if (x0 >= count - 1) return {count - 1, count - 1, 0};
  return {x0, x0 + 1, static_cast<int>((x & 0xffff) >> 8)};
}

uint8_t blendChannel(int a, int b, int weight) {
  return static_cast<uint8_t>((a * (256 - weight) + b * weight + 128) >> 8);
}

uint32_t blendPixel(const uint8_t* a, const uint8_t* b, int weight) {
  uint32_t v = 0;
  for (int c = 0; c < 4; ++c) v |= uint32_t{blendChannel(a[c], b[c], weight)} << (8 * c);
  return v;
}

// Between the two passes of a scaled picture the vector paths keep each channel biased to
// a signed byte (value - 128, the top bit flipped): the second pass's multiply-adds take it
// as it is, and the first pass writes it at no cost (an arithmetic shift and a signed pack
// where the plain value takes a logical shift and an unsigned one).
constexpr uint32_t kBias = 0x80808080u;

uint32_t blendBiasedPixel(const uint8_t* a, const uint8_t* b, int weight) {
  std::array<uint8_t, 8> plain{};
  store(plain.data(), load(a) ^ kBias);
  store(plain.data() + 4, load(b) ^ kBias);
  return blendPixel(plain.data(), plain.data() + 4, weight);
}

// Which vector paths the processor has; checked once.
struct Vectors {
  bool ssse3 = false;
  bool avx2 = false;
  bool avx512 = false;
  Vectors() {
#if TAVIMO_PICTURE_X86
    __builtin_cpu_init();
    ssse3 = __builtin_cpu_supports("ssse3");
    avx2 = __builtin_cpu_supports("avx2");
    avx512 = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#endif
  }
};

const Vectors& vectorsOfThisProcessor() {
  static const Vectors vectors;
  return vectors;
}

struct Paths {
  bool ssse3;
  bool avx2;
  bool avx512;
  static Paths pick(VectorPaths widest) {
    const Vectors& v = vectorsOfThisProcessor();
    return {widest >= VectorPaths::Ssse3 && v.ssse3, widest >= VectorPaths::Avx2 && v.avx2,
            widest >= VectorPaths::Avx512 && v.avx512};
  }
};

// ---- Shown pixels gathered from the stored ones, unscaled ----

#if TAVIMO_PICTURE_X86
[[gnu::target("avx2")]] void copyOpaqueAvx2(const uint8_t* from, int n, uint8_t* out) {
  const __m256i opaque = _mm256_set1_epi32(static_cast<int>(kOpaque));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + size_t{4} * i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + size_t{4} * i), _mm256_or_si256(v, opaque));
  }
  for (; i < n; ++i) store(out + size_t{4} * i, load(from + size_t{4} * i) | kOpaque);
}
#endif

void copyOpaque(const uint8_t* from, int n, uint8_t* out, const Paths& paths) {
#if TAVIMO_PICTURE_X86
  if (paths.avx2) return copyOpaqueAvx2(from, n, out);
#endif
  (void)paths;
  for (int i = 0; i < n; ++i) store(out + size_t{4} * i, load(from + size_t{4} * i) | kOpaque);
}

// `n` pixels read leftward from `from` (the first one written), opaque.
void reverseOpaque(const uint8_t* from, int n, uint8_t* out, const Paths& paths) {
  int i = 0;
#if TAVIMO_PICTURE_X86
  if (paths.ssse3) {
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(kOpaque));
    for (; i + 4 <= n; i += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from - size_t{4} * (i + 3)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + size_t{4} * i),
                       _mm_or_si128(_mm_shuffle_epi32(v, 0x1B), opaque));
    }
  }
#endif
  for (; i < n; ++i) store(out + size_t{4} * i, load(from - size_t{4} * i) | kOpaque);
}

#if TAVIMO_PICTURE_X86
// Four shown columns by four shown rows of a picture whose shown rows are stored columns:
// four stored rows of four pixels from `from` (the lowest address of the first), `down`
// bytes apart, transposed; `reversed` where the stored x falls as the shown row number grows.
inline void turnTile(const uint8_t* from, ptrdiff_t down, bool reversed, uint8_t* out, size_t outBytesPerRow) {
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(kOpaque));
  const auto rowAt = [&](ptrdiff_t k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k * down));
    return reversed ? _mm_shuffle_epi32(v, 0x1B) : v;
  };
  const __m128i r0 = rowAt(0);
  const __m128i r1 = rowAt(1);
  const __m128i r2 = rowAt(2);
  const __m128i r3 = rowAt(3);
  const __m128i a = _mm_unpacklo_epi32(r0, r1);
  const __m128i b = _mm_unpacklo_epi32(r2, r3);
  const __m128i c = _mm_unpackhi_epi32(r0, r1);
  const __m128i d = _mm_unpackhi_epi32(r2, r3);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(_mm_unpacklo_epi64(a, b), opaque));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + outBytesPerRow), _mm_or_si128(_mm_unpackhi_epi64(a, b), opaque));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * outBytesPerRow),
                   _mm_or_si128(_mm_unpacklo_epi64(c, d), opaque));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * outBytesPerRow),
                   _mm_or_si128(_mm_unpackhi_epi64(c, d), opaque));
}

// Eight shown columns by eight shown rows, as turnTile: eight stored rows of eight pixels
// from `from` (the lowest address of the first), `down` bytes apart, transposed in
// registers. Where the stored x falls as the shown row number grows, the transposed rows
// are simply written bottom up.
// Eight vectors of eight pixels transposed: pixel k of every vector, in order, written with
// `mark` or'ed in as row k below `out` (row 7 - k where `reversed`).
[[gnu::target("avx2")]] inline void transposeEight(const __m256i (&r)[8], bool reversed, __m256i mark, uint8_t* out,
                                                   size_t outBytesPerRow) {
  __m256i t[8];
  for (size_t k = 0; k < 8; k += 2) {
    t[k] = _mm256_unpacklo_epi32(r[k], r[k + 1]);
    t[k + 1] = _mm256_unpackhi_epi32(r[k], r[k + 1]);
  }
  // Per lane: columns k and k + 4 of rows 0-3 (u[k]) and of rows 4-7 (u[k + 4]).
  __m256i u[8];
  for (size_t h = 0; h < 8; h += 4) {
    u[h] = _mm256_unpacklo_epi64(t[h], t[h + 2]);
    u[h + 1] = _mm256_unpackhi_epi64(t[h], t[h + 2]);
    u[h + 2] = _mm256_unpacklo_epi64(t[h + 1], t[h + 3]);
    u[h + 3] = _mm256_unpackhi_epi64(t[h + 1], t[h + 3]);
  }
  for (size_t k = 0; k < 4; ++k) {
    const __m256i first = _mm256_permute2x128_si256(u[k], u[k + 4], 0x20);
    const __m256i second = _mm256_permute2x128_si256(u[k], u[k + 4], 0x31);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + (reversed ? 7 - k : k) * outBytesPerRow),
                        _mm256_or_si256(first, mark));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + (reversed ? 3 - k : k + 4) * outBytesPerRow),
                        _mm256_or_si256(second, mark));
  }
}

// Eight shown columns by eight shown rows, as turnTile: eight stored rows of eight pixels
// from `from` (the lowest address of the first), `down` bytes apart, transposed in
// registers. Where the stored x falls as the shown row number grows, the transposed rows
// are simply written bottom up.
[[gnu::target("avx2")]] inline void turnTileAvx2(const uint8_t* from, ptrdiff_t down, bool reversed, uint8_t* out,
                                                 size_t outBytesPerRow) {
  __m256i r[8];
  for (ptrdiff_t k = 0; k < 8; ++k) r[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + k * down));
  transposeEight(r, reversed, _mm256_set1_epi32(static_cast<int>(kOpaque)), out, outBytesPerRow);
}

// A band of a turned picture, shown (i, j) at origin + i * down + j * along, as the bands
// below turn it a tile of `tile` shown columns at a time.
struct TurnedBand {
  const uint8_t* origin;
  ptrdiff_t down;
  ptrdiff_t along;
  int i1, jb, je;  // shown columns up to i1, shown rows [jb, je)
  uint8_t* out;    // where shown (0, jb) goes
  size_t outBytesPerRow;

  bool reversed() const { return along < 0; }
  // The lowest address of shown column i's pixels of shown rows j ... j + tile - 1.
  const uint8_t* tileAt(int i, int j, int tile) const {
    return origin + i * down + (reversed() ? (j + tile - 1) : j) * along;
  }

  // The stored rows of the tile `kAhead` columns on from i, asked for early: a turned
  // picture's rows lie a page or more apart, where the processor's own prefetching stops.
  void prefetchAhead(int i, int tile) const {
    constexpr int kAhead = 64;
    if (i + kAhead + tile > i1) return;
    const uint8_t* lowest = origin + (i + kAhead) * down + (reversed() ? (je - 1) : jb) * along;
    const ptrdiff_t bytes = ptrdiff_t{4} * (je - jb);
    for (int k = 0; k < tile; ++k) {
      for (ptrdiff_t b = 0; b < bytes; b += 64)
        _mm_prefetch(reinterpret_cast<const char*>(lowest + k * down + b), _MM_HINT_T0);
    }
  }

  // Shown rows [from, je) of the `tile` shown columns from i, pixel by pixel.
  void rowsOneByOne(int i, int tile, int from) const {
    uint8_t* o = out + static_cast<size_t>(from - jb) * outBytesPerRow + static_cast<size_t>(i) * 4;
    for (int j = from; j < je; ++j, o += outBytesPerRow) {
      for (int k = 0; k < tile; ++k)
        store(o + size_t{4} * static_cast<size_t>(k), load(origin + (i + k) * down + j * along) | kOpaque);
    }
  }
};

// The band's shown columns from i up, eight at a time while eight remain: each stored row's
// stretch of the band is read whole and each shown row's eight pixels written as one store.
// Returns the first shown column left undone.
[[gnu::target("avx2")]] int turnBandAvx2(const TurnedBand& band, int i) {
  const int j8 = band.jb + (band.je - band.jb) / 8 * 8;
  for (; i + 8 <= band.i1; i += 8) {
    band.prefetchAhead(i, 8);
    uint8_t* o = band.out + static_cast<size_t>(i) * 4;
    for (int j = band.jb; j < j8; j += 8, o += 8 * band.outBytesPerRow)
      turnTileAvx2(band.tileAt(i, j, 8), band.down, band.reversed(), o, band.outBytesPerRow);
    band.rowsOneByOne(i, 8, j8);
  }
  return i;
}

// Sixteen shown columns by sixteen shown rows, as turnTileAvx2: sixteen stored rows of
// sixteen pixels (a cache line each where the rows are aligned) transposed, each shown row's
// sixteen pixels written as one store of a whole line's worth.
[[gnu::target("avx512f,avx512bw")]] inline void turnTileAvx512(const uint8_t* from, ptrdiff_t down, bool reversed,
                                                               uint8_t* out, size_t outBytesPerRow) {
  // Pixels as the vector's own elements: the compiler's unpack and shuffle intrinsics of
  // this width start from an undefined value, which its warnings take for an uninitialised one.
  using Pixels = uint32_t __attribute__((vector_size(64)));
  Pixels r[16];
  for (ptrdiff_t k = 0; k < 16; ++k) std::memcpy(&r[k], from + k * down, sizeof(Pixels));
  Pixels t[16];  // per lane, as unpacking 32-bit elements
  for (size_t k = 0; k < 16; k += 2) {
    t[k] = __builtin_shufflevector(r[k], r[k + 1], 0, 16, 1, 17, 4, 20, 5, 21, 8, 24, 9, 25, 12, 28, 13, 29);
    t[k + 1] = __builtin_shufflevector(r[k], r[k + 1], 2, 18, 3, 19, 6, 22, 7, 23, 10, 26, 11, 27, 14, 30, 15, 31);
  }
  // Lane L of u[h + m]: column 4L + m of rows h ... h + 3.
  Pixels u[16];
  for (size_t h = 0; h < 16; h += 4) {
    for (size_t k = 0; k < 2; ++k) {
      u[h + 2 * k] =
          __builtin_shufflevector(t[h + k], t[h + k + 2], 0, 1, 16, 17, 4, 5, 20, 21, 8, 9, 24, 25, 12, 13, 28, 29);
      u[h + 2 * k + 1] =
          __builtin_shufflevector(t[h + k], t[h + k + 2], 2, 3, 18, 19, 6, 7, 22, 23, 10, 11, 26, 27, 14, 15, 30, 31);
    }
  }
  // Lanes 0 and 2 (even) or 1 and 3 (odd) of two vectors, as whole lanes.
#define TAVIMO_EVEN_LANES(a, b) __builtin_shufflevector(a, b, 0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19, 24, 25, 26, 27)
#define TAVIMO_ODD_LANES(a, b) __builtin_shufflevector(a, b, 4, 5, 6, 7, 12, 13, 14, 15, 20, 21, 22, 23, 28, 29, 30, 31)
  Pixels columns[16];
  for (size_t m = 0; m < 4; ++m) {
    const Pixels evenTop = TAVIMO_EVEN_LANES(u[m], u[m + 4]);
    const Pixels oddTop = TAVIMO_ODD_LANES(u[m], u[m + 4]);
    const Pixels evenBottom = TAVIMO_EVEN_LANES(u[m + 8], u[m + 12]);
    const Pixels oddBottom = TAVIMO_ODD_LANES(u[m + 8], u[m + 12]);
    columns[m] = TAVIMO_EVEN_LANES(evenTop, evenBottom);
    columns[m + 8] = TAVIMO_ODD_LANES(evenTop, evenBottom);
    columns[m + 4] = TAVIMO_EVEN_LANES(oddTop, oddBottom);
    columns[m + 12] = TAVIMO_ODD_LANES(oddTop, oddBottom);
  }
#undef TAVIMO_EVEN_LANES
#undef TAVIMO_ODD_LANES
  for (size_t c = 0; c < 16; ++c) {
    const Pixels v = columns[c] | kOpaque;
    std::memcpy(out + (reversed ? 15 - c : c) * outBytesPerRow, &v, sizeof(Pixels));
  }
}

// As turnBandAvx2, sixteen shown columns at a time.
[[gnu::target("avx512f,avx512bw")]] int turnBandAvx512(const TurnedBand& band, int i) {
  const int j16 = band.jb + (band.je - band.jb) / 16 * 16;
  for (; i + 16 <= band.i1; i += 16) {
    band.prefetchAhead(i, 16);
    uint8_t* o = band.out + static_cast<size_t>(i) * 4;
    for (int j = band.jb; j < j16; j += 16, o += 16 * band.outBytesPerRow)
      turnTileAvx512(band.tileAt(i, j, 16), band.down, band.reversed(), o, band.outBytesPerRow);
    band.rowsOneByOne(i, 16, j16);
  }
  return i;
}
#endif

// Shown pixels [i0, i1) x [j0, j1), opaque, into `out` (the pixel of (i0, j0)).
void gather(const Layout& l, int i0, int i1, int j0, int j1, uint8_t* out, size_t outBytesPerRow, const Paths& paths) {
  const int n = i1 - i0;
  if (l.rowsAreStoredRows()) {
    for (int j = j0; j < j1; ++j) {
      uint8_t* o = out + static_cast<size_t>(j - j0) * outBytesPerRow;
      if (l.ix > 0) {
        copyOpaque(l.at(i0, j), n, o, paths);
      } else {
        reverseOpaque(l.at(i0, j), n, o, paths);
      }
    }
    return;
  }
  // Shown rows are stored columns: shown (i, j) is at origin + i * down + j * along.
  const uint8_t* origin = l.at(0, 0);
  const ptrdiff_t down = static_cast<ptrdiff_t>(l.iy) * static_cast<ptrdiff_t>(l.bytesPerRow);
  const ptrdiff_t along = static_cast<ptrdiff_t>(l.jx) * 4;
  const auto pixel = [&](int i, int j) {
    store(out + static_cast<size_t>(j - j0) * outBytesPerRow + static_cast<size_t>(i - i0) * 4,
          load(origin + i * down + j * along) | kOpaque);
  };
  // Bands of 64 shown rows read four cache lines of each stored row they cross, and those
  // lines serve all 64.
  constexpr int kBand = 64;
  for (int jb = j0; jb < j1; jb += kBand) {
    const int je = std::min(jb + kBand, j1);
    int i = i0;
#if TAVIMO_PICTURE_X86
    uint8_t* const bandOut = out + static_cast<size_t>(jb - j0) * outBytesPerRow - static_cast<size_t>(i0) * 4;
    const TurnedBand band{origin, down, along, i1, jb, je, bandOut, outBytesPerRow};
    if (paths.avx512) i = turnBandAvx512(band, i);
    if (paths.avx2) i = turnBandAvx2(band, i);
    if (paths.ssse3) {
      const int j4 = jb + (je - jb) / 4 * 4;
      const bool reversed = l.jx < 0;
      for (; i + 4 <= i1; i += 4) {
        const uint8_t* from = origin + i * down + (reversed ? (jb + 3) : jb) * along;
        uint8_t* o = out + static_cast<size_t>(jb - j0) * outBytesPerRow + static_cast<size_t>(i - i0) * 4;
        // The stored rows some tiles on: a turned picture's rows lie a page or more apart,
        // where the processor's own prefetching stops, so their lines are asked for early
        // enough to arrive from memory while these are turned.
        constexpr int kAhead = 192;
        if (i + kAhead + 4 <= i1) {
          for (int k = 0; k < 4; ++k)
            _mm_prefetch(reinterpret_cast<const char*>(from + (kAhead + k) * down), _MM_HINT_T0);
        }
        for (int j = jb; j < j4; j += 4, from += 4 * along, o += 4 * outBytesPerRow)
          turnTile(from, down, reversed, o, outBytesPerRow);
        for (int j = j4; j < je; ++j) {
          for (int k = 0; k < 4; ++k) pixel(i + k, j);
        }
      }
    }
#endif
    for (; i < i1; ++i) {
      for (int j = jb; j < je; ++j) pixel(i, j);
    }
  }
}

// ---- The scaled picture: columns filtered per source row, then rows blended ----

// What each pair of output columns reads, two entries of `loads` a pair: one load of four
// source pixels at the first (the second -1), or, where the pair's pixels lie further apart,
// two pixels at each; then the byte picks that lay the two pixels of each column side by
// side, and their weights. A source row narrower than two pixels is sampled pixel by pixel.
// Two neighbouring pairs keep their picks side by side, then their weights, so that a vector
// of both is one load.
constexpr size_t kPairBytes = 32;

size_t picksAt(int p) { return static_cast<size_t>(p / 2) * 2 * kPairBytes + static_cast<size_t>(p % 2) * 16; }
size_t weightsAt(int p) { return picksAt(p) + kPairBytes; }

// At a scale of a small ratio (2x, 4:3, 9:4 and their kind) eight output columns read the
// same pattern of source pixels as the eight before them, some pixels further on: where a
// run of such groups of four pairs, each one load a pair, repeats the plan, its picks and
// weights stay in registers and its loads step by a fixed distance.
void findPeriod(int pairs, StretchScratch& s) {
  s.periodFrom = s.periodTo = 0;
  if (!s.reaching.empty()) return;
  const int groups = pairs / 4;
  constexpr size_t kGroupBytes = 4 * kPairBytes;
  const auto load = [&](int g, int k) { return s.loads[2 * static_cast<size_t>(4 * g + k)]; };
  const auto single = [&](int g) {
    for (int k = 0; k < 4; ++k) {
      if (s.loads[2 * static_cast<size_t>(4 * g + k) + 1] >= 0) return false;
    }
    return true;
  };
  // The first group may hold the left edge's clamped taps; the run starts at the second then.
  for (int from = 0; from < 2 && from + 2 < groups; ++from) {
    if (!single(from)) continue;
    const int32_t shift = load(from + 1, 0) - load(from, 0);
    const uint8_t* plan = s.pairs.data() + picksAt(4 * from);
    int to = from + 1;
    for (; to < groups && single(to); ++to) {
      bool same = std::memcmp(plan, s.pairs.data() + picksAt(4 * to), kGroupBytes) == 0;
      for (int k = 0; k < 4 && same; ++k) same = load(to, k) == load(from, k) + (to - from) * shift;
      if (!same) break;
    }
    if (to - from >= 2) {
      s.periodFrom = from;
      s.periodTo = to;
      s.periodShift = shift;
      return;
    }
  }
}

void planColumns(const Steps& xs, int sourceWidth, int left, int right, StretchScratch& s) {
  const int n = right - left;
  const int pairs = (n + 1) / 2;
  s.loads.resize(2 * static_cast<size_t>(pairs));
  s.reaching.clear();
  s.pairs.resize(static_cast<size_t>(pairs + 1) / 2 * 2 * kPairBytes);
  for (int p = 0; p < pairs; ++p) {
    const int i = left + 2 * p;
    const std::array<Tap, 2> taps{tapAt(xs, i, sourceWidth), tapAt(xs, std::min(i + 1, right - 1), sourceWidth)};
    int32_t* loads = s.loads.data() + 2 * static_cast<size_t>(p);
    std::array<int, 2> base{};  // the pixel at byte 0 of each column's half of the vector
    if (sourceWidth < 2) {
      loads[0] = loads[1] = -1;
      s.reaching.push_back(p);
      continue;
    }
    const int one = std::min(taps[0].a, sourceWidth - 4);
    if (sourceWidth >= 4 && std::max(taps[0].b, taps[1].b) - one <= 3 && one >= 0) {
      loads[0] = one;
      loads[1] = -1;
      base = {one, one + 2};  // the second column's picks are counted from byte 8
    } else {
      loads[0] = std::min(taps[0].a, sourceWidth - 2);
      loads[1] = std::min(taps[1].a, sourceWidth - 2);
      base = {loads[0], loads[1]};
    }
    uint8_t* picks = s.pairs.data() + picksAt(p);
    uint8_t* weights = s.pairs.data() + weightsAt(p);
    for (size_t t = 0; t < 2; ++t) {
      for (int c = 0; c < 4; ++c) {
        const size_t k = 8 * t + 2 * static_cast<size_t>(c);
        picks[k] = static_cast<uint8_t>(8 * t + 4 * static_cast<size_t>(taps[t].a - base[t]) + static_cast<size_t>(c));
        // A whole position takes its pixel twice at half weight each: 256 fits no byte.
        const int w = taps[t].weight;
        const int second = w == 0 ? taps[t].a : taps[t].b;
        picks[k + 1] = static_cast<uint8_t>(8 * t + 4 * static_cast<size_t>(second - base[t]) + static_cast<size_t>(c));
        weights[k] = static_cast<uint8_t>(w == 0 ? 128 : 256 - w);
        weights[k + 1] = static_cast<uint8_t>(w == 0 ? 128 : w);
      }
    }
  }
  findPeriod(pairs, s);
}

#if TAVIMO_PICTURE_X86
// The source pixels of one pair of columns, as planned.
inline __m128i pairPixels(const uint8_t* src, const int32_t* loads) {
  if (loads[1] < 0) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + size_t{4} * loads[0]));
  return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + size_t{4} * loads[0])),
                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + size_t{4} * loads[1])));
}

// Pixels of the source are biased to signed bytes so that pmaddubsw takes the weights as
// its unsigned operand: (a - 128) * (256 - w) + (b - 128) * w never leaves 16 bits, and
// adding 128 * 256 back (modulo 2^16, plus half for rounding) gives the blend in 1/256ths
// exactly.
template <bool Biased>
[[gnu::target("ssse3")]] void filterPairsSsse3(const uint8_t* src, const StretchScratch& s, int p0, int p1,
                                               uint8_t* out) {
  const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i round = _mm_set1_epi16(static_cast<int16_t>(0x8080));
  for (int p = p0; p < p1; ++p) {
    const int32_t* loads = s.loads.data() + 2 * static_cast<size_t>(p);
    if (loads[0] < 0) continue;
    const uint8_t* plan = s.pairs.data();
    const __m128i v = _mm_xor_si128(pairPixels(src, loads), bias);
    const __m128i picked = _mm_shuffle_epi8(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(plan + picksAt(p))));
    const __m128i sums =
        _mm_maddubs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(plan + weightsAt(p))), picked);
    __m128i two;
    if constexpr (Biased) {
      two = _mm_srai_epi16(_mm_add_epi16(sums, _mm_set1_epi16(128)), 8);
      two = _mm_packs_epi16(two, two);
    } else {
      two = _mm_srli_epi16(_mm_add_epi16(sums, round), 8);
      two = _mm_packus_epi16(two, two);
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + size_t{8} * static_cast<size_t>(p)), two);
  }
}

// Two 16-byte values, one per lane.
[[gnu::target("avx2")]] inline __m256i lanes(__m128i a, __m128i b) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
}

// Pairs q and q + 1, one per lane, as 16-bit channels, biased.
[[gnu::target("avx2")]] inline __m256i filterTwoPairsAvx2(const uint8_t* src, const int32_t* loads,
                                                          const uint8_t* plan) {
  const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i v = lanes(pairPixels(src, loads), pairPixels(src, loads + 2));
  const __m256i picks = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plan));
  const __m256i weights = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plan + kPairBytes));
  const __m256i sums = _mm256_maddubs_epi16(weights, _mm256_shuffle_epi8(_mm256_xor_si256(v, bias), picks));
  return _mm256_srai_epi16(_mm256_add_epi16(sums, _mm256_set1_epi16(128)), 8);
}

[[gnu::target("avx2")]] void filterPairsAvx2(const uint8_t* src, const StretchScratch& s, int p0, int p1,
                                             uint8_t* out) {
  int p = p0;
  const int32_t* loads = s.loads.data();
  const int whole = s.reaching.empty() ? p1 : p0;  // a row too narrow for loads takes the pair by pair path
  for (; p + 4 <= whole; p += 4) {
    const uint8_t* plan = s.pairs.data() + picksAt(p);
    // Lanes hold pairs (p, p + 1) and (p + 2, p + 3); packing interleaves them by lane.
    const __m256i packed =
        _mm256_permute4x64_epi64(_mm256_packs_epi16(filterTwoPairsAvx2(src, loads + 2 * p, plan),
                                                    filterTwoPairsAvx2(src, loads + 2 * p + 4, plan + 2 * kPairBytes)),
                                 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + size_t{8} * static_cast<size_t>(p)), packed);
  }
  filterPairsSsse3<true>(src, s, p, p1, out);
}

// Pairs [4 periodFrom, 4 periodTo) of a periodic plan, biased: eight output columns a step.
[[gnu::target("avx2")]] void filterPeriodicAvx2(const uint8_t* src, const StretchScratch& s, uint8_t* out) {
  const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i round = _mm256_set1_epi16(128);
  const uint8_t* plan = s.pairs.data() + picksAt(4 * s.periodFrom);
  const __m256i picks01 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plan));
  const __m256i weights01 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plan + kPairBytes));
  const __m256i picks23 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plan + 2 * kPairBytes));
  const __m256i weights23 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plan + 3 * kPairBytes));
  const int32_t* loads = s.loads.data() + 8 * static_cast<size_t>(s.periodFrom);
  const uint8_t* at = src + ptrdiff_t{4} * loads[0];
  const ptrdiff_t o1 = ptrdiff_t{4} * (loads[2] - loads[0]);
  const ptrdiff_t o2 = ptrdiff_t{4} * (loads[4] - loads[0]);
  const ptrdiff_t o3 = ptrdiff_t{4} * (loads[6] - loads[0]);
  const ptrdiff_t step = ptrdiff_t{4} * s.periodShift;
  const auto part = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  uint8_t* o = out + size_t{32} * static_cast<size_t>(s.periodFrom);
  for (int g = s.periodFrom; g < s.periodTo; ++g, at += step, o += 32) {
    const __m256i a = _mm256_xor_si256(lanes(part(at), part(at + o1)), bias);
    const __m256i b = _mm256_xor_si256(lanes(part(at + o2), part(at + o3)), bias);
    const __m256i sa =
        _mm256_srai_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(weights01, _mm256_shuffle_epi8(a, picks01)), round), 8);
    const __m256i sb =
        _mm256_srai_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(weights23, _mm256_shuffle_epi8(b, picks23)), round), 8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_permute4x64_epi64(_mm256_packs_epi16(sa, sb), 0xD8));
  }
}

// The pixels of `out` before the first address that is a multiple of `bytes`, at most `n`:
// where whole vectors can be streamed from. An address off the pixels' own grid never gets there.
int pixelsToAligned(const uint8_t* out, uintptr_t bytes, int n) {
  const auto at = reinterpret_cast<uintptr_t>(out);
  if (at % 4 != 0) return n;
  return std::min(n, static_cast<int>((bytes - at % bytes) % bytes / 4));
}

// Rows `top` and `bottom` blended, opaque; `Biased` where they hold biased channels.
template <bool Biased>
[[gnu::target("avx2")]] void blendRowsAvx2(const uint8_t* top, const uint8_t* bottom, int weight, int n, uint8_t* out) {
  const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i round = _mm256_set1_epi16(static_cast<int16_t>(0x8080));
  const __m256i opaque = _mm256_set1_epi32(static_cast<int>(kOpaque));
  const __m256i weights = _mm256_set1_epi16(static_cast<int16_t>((weight << 8) | (256 - weight)));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + size_t{4} * i));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + size_t{4} * i));
    if constexpr (!Biased) {
      t = _mm256_xor_si256(t, bias);
      b = _mm256_xor_si256(b, bias);
    }
    const __m256i lo =
        _mm256_srli_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(weights, _mm256_unpacklo_epi8(t, b)), round), 8);
    const __m256i hi =
        _mm256_srli_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(weights, _mm256_unpackhi_epi8(t, b)), round), 8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + size_t{4} * i),
                        _mm256_or_si256(_mm256_packus_epi16(lo, hi), opaque));
  }
  const auto blend = Biased ? blendBiasedPixel : blendPixel;
  for (; i < n; ++i) store(out + size_t{4} * i, blend(top + size_t{4} * i, bottom + size_t{4} * i, weight) | kOpaque);
}

// As blendRowsAvx2, sixteen pixels at a time; `Stream` writes the vectors past the caches
// (see stretchShown).
template <bool Biased, bool Stream = false>
[[gnu::target("avx512f,avx512bw")]] void blendRowsAvx512(const uint8_t* top, const uint8_t* bottom, int weight, int n,
                                                         uint8_t* out) {
  const __m512i bias = _mm512_set1_epi8(static_cast<char>(0x80));
  const __m512i round = _mm512_set1_epi16(static_cast<int16_t>(0x8080));
  const __m512i opaque = _mm512_set1_epi32(static_cast<int>(kOpaque));
  const __m512i weights = _mm512_set1_epi16(static_cast<int16_t>((weight << 8) | (256 - weight)));
  int i = 0;
  if constexpr (Stream) {
    i = pixelsToAligned(out, 64, n);
    blendRowsAvx2<Biased>(top, bottom, weight, i, out);
  }
  for (; i + 16 <= n; i += 16) {
    __m512i t = _mm512_loadu_si512(top + size_t{4} * i);
    __m512i b = _mm512_loadu_si512(bottom + size_t{4} * i);
    if constexpr (!Biased) {
      t = _mm512_xor_si512(t, bias);
      b = _mm512_xor_si512(b, bias);
    }
    const __m512i lo =
        _mm512_srli_epi16(_mm512_add_epi16(_mm512_maddubs_epi16(weights, _mm512_unpacklo_epi8(t, b)), round), 8);
    const __m512i hi =
        _mm512_srli_epi16(_mm512_add_epi16(_mm512_maddubs_epi16(weights, _mm512_unpackhi_epi8(t, b)), round), 8);
    const __m512i v = _mm512_or_si512(_mm512_packus_epi16(lo, hi), opaque);
    if constexpr (Stream) {
      _mm512_stream_si512(reinterpret_cast<__m512i*>(out + size_t{4} * i), v);
    } else {
      _mm512_storeu_si512(out + size_t{4} * i, v);
    }
  }
  blendRowsAvx2<Biased>(top + size_t{4} * i, bottom + size_t{4} * i, weight, n - i, out + size_t{4} * i);
}

// A row of biased channels, plain again and opaque.
template <bool Stream = false>
[[gnu::target("avx2")]] void unbiasRowAvx2(const uint8_t* from, int n, uint8_t* out) {
  const __m256i bias = _mm256_set1_epi32(static_cast<int>(kBias));
  const __m256i opaque = _mm256_set1_epi32(static_cast<int>(kOpaque));
  int i = 0;
  if constexpr (Stream) {
    i = pixelsToAligned(out, 32, n);
    unbiasRowAvx2(from, i, out);
  }
  for (; i + 8 <= n; i += 8) {
    const __m256i v = _mm256_or_si256(
        _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + size_t{4} * i)), bias), opaque);
    auto* to = reinterpret_cast<__m256i*>(out + size_t{4} * i);
    if constexpr (Stream) {
      _mm256_stream_si256(to, v);
    } else {
      _mm256_storeu_si256(to, v);
    }
  }
  for (; i < n; ++i) store(out + size_t{4} * i, (load(from + size_t{4} * i) ^ kBias) | kOpaque);
}

#endif

// One source row's columns [left, right) filtered into `out` (2 pixels of room past them),
// biased where the AVX2 path is taken.
void filterRow(const uint8_t* src, const Steps& xs, int sourceWidth, int left, int right, const StretchScratch& s,
               const Paths& paths, uint8_t* out) {
  const int pairs = (right - left + 1) / 2;
#if TAVIMO_PICTURE_X86
  if (paths.avx2 && s.periodTo > s.periodFrom) {
    filterPairsAvx2(src, s, 0, 4 * s.periodFrom, out);
    filterPeriodicAvx2(src, s, out);
    filterPairsAvx2(src, s, 4 * s.periodTo, pairs, out);
  } else if (paths.avx2) {
    filterPairsAvx2(src, s, 0, pairs, out);
  } else if (paths.ssse3) {
    filterPairsSsse3<false>(src, s, 0, pairs, out);
  }
#endif
  const uint32_t bias = paths.avx2 ? kBias : 0;
  const auto sample = [&](int p) {
    for (int k = 0; k < 2; ++k) {
      const Tap t = tapAt(xs, std::min(left + 2 * p + k, right - 1), sourceWidth);
      store(
          out + size_t{4} * static_cast<size_t>(2 * p + k),
          blendPixel(src + size_t{4} * static_cast<size_t>(t.a), src + size_t{4} * static_cast<size_t>(t.b), t.weight) ^
              bias);
    }
  };
  if (paths.ssse3) {
    for (const int p : s.reaching) sample(p);
  } else {
    for (int p = 0; p < pairs; ++p) sample(p);
  }
}

// Biased rows come only from the AVX2 path; `stream` only on the AVX-512 one.
void blendRows(const uint8_t* top, const uint8_t* bottom, int weight, int n, uint8_t* out, const Paths& paths,
               bool biased, bool stream) {
#if TAVIMO_PICTURE_X86
  if (paths.avx512 && stream) {
    return biased ? blendRowsAvx512<true, true>(top, bottom, weight, n, out)
                  : blendRowsAvx512<false, true>(top, bottom, weight, n, out);
  }
  if (paths.avx512) {
    return biased ? blendRowsAvx512<true>(top, bottom, weight, n, out)
                  : blendRowsAvx512<false>(top, bottom, weight, n, out);
  }
  if (biased) return blendRowsAvx2<true>(top, bottom, weight, n, out);
  if (paths.avx2) return blendRowsAvx2<false>(top, bottom, weight, n, out);
#endif
  (void)paths;
  (void)biased;
  (void)stream;
  for (int i = 0; i < n; ++i)
    store(out + size_t{4} * i, blendPixel(top + size_t{4} * i, bottom + size_t{4} * i, weight) | kOpaque);
}

// ---- A turned picture's shown rows filtered straight from its stored rows ----

// Where shown rows are stored columns, a shown row's filter across its columns blends two
// stored rows: contiguous pixels, the same weight for all of them. Each output column's
// pair of stored rows is blended along a band of shown rows, and eight such columns are
// transposed into the band's rows at once; nothing is picked pixel by pixel.
void planTurnedColumns(const Layout& l, const Steps& xs, int left, int right, StretchScratch& s) {
  const auto n = static_cast<size_t>(right - left);
  s.columns.resize(2 * n);
  s.columnWeights.resize(n);
  const ptrdiff_t down = static_cast<ptrdiff_t>(l.iy) * static_cast<ptrdiff_t>(l.bytesPerRow);
  for (size_t c = 0; c < n; ++c) {
    const Tap t = tapAt(xs, left + static_cast<int>(c), l.width);
    // A whole position takes its pixel twice at half weight each: 256 fits no byte.
    const int second = t.weight == 0 ? t.a : t.b;
    s.columns[2 * c] = t.a * down;
    s.columns[2 * c + 1] = second * down;
    s.columnWeights[c] = static_cast<int16_t>(t.weight == 0 ? 0x8080 : (t.weight << 8) | (256 - t.weight));
  }
}

#if TAVIMO_PICTURE_X86
// Eight pixels along stored rows `a` and `b` blended, biased; `weights` the pair of bytes (for b, for a).
[[gnu::target("avx2")]] inline __m256i blendEight(const uint8_t* a, const uint8_t* b, __m256i weights) {
  const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i round = _mm256_set1_epi16(128);
  const __m256i t = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)), bias);
  const __m256i u = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)), bias);
  const __m256i lo =
      _mm256_srai_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(weights, _mm256_unpacklo_epi8(t, u)), round), 8);
  const __m256i hi =
      _mm256_srai_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(weights, _mm256_unpackhi_epi8(t, u)), round), 8);
  return _mm256_packs_epi16(lo, hi);
}

// Shown row j of output column `col` of the plan, biased, into its place in the row `outRow`.
void filterTurnedPixel(const Layout& l, const StretchScratch& s, int col, int j, uint8_t* outRow) {
  const auto k = static_cast<size_t>(col);
  // A whole position's pair is one pixel twice: any weight blends it to itself.
  const int weight = static_cast<uint16_t>(s.columnWeights[k]) >> 8;
  const uint8_t* origin = l.at(0, 0);
  const ptrdiff_t along = static_cast<ptrdiff_t>(l.jx) * 4;
  const uint8_t* a = origin + s.columns[2 * k] + j * along;
  const uint8_t* b = origin + s.columns[2 * k + 1] + j * along;
  store(outRow + 4 * k, blendPixel(a, b, weight) ^ kBias);
}

// Shown rows [first, end) filtered to output columns [0, n) of the plan into `out`, biased,
// rows `outBytesPerRow` apart; where eight rows or eight columns do not remain, the pixels left
// are blended one by one.
[[gnu::target("avx2")]] void filterTurnedAvx2(const Layout& l, const StretchScratch& s, int n, int first, int end,
                                              uint8_t* out, size_t outBytesPerRow) {
  const uint8_t* origin = l.at(0, 0);
  const ptrdiff_t along = static_cast<ptrdiff_t>(l.jx) * 4;
  const bool reversed = along < 0;
  const int j8 = first + (end - first) / 8 * 8;
  int c = 0;
  for (; c + 8 <= n; c += 8) {
    uint8_t* o = out + size_t{4} * static_cast<size_t>(c);
    for (int j = first; j < j8; j += 8, o += 8 * outBytesPerRow) {
      const ptrdiff_t at = (reversed ? j + 7 : j) * along;  // the lowest address of the eight
      __m256i r[8];
      for (size_t k = 0; k < 8; ++k) {
        const size_t col = static_cast<size_t>(c) + k;
        r[k] = blendEight(origin + s.columns[2 * col] + at, origin + s.columns[2 * col + 1] + at,
                          _mm256_set1_epi16(s.columnWeights[col]));
      }
      transposeEight(r, reversed, _mm256_setzero_si256(), o, outBytesPerRow);
    }
  }
  for (int j = j8; j < end; ++j) {
    for (int col = 0; col < c; ++col)
      filterTurnedPixel(l, s, col, j, out + static_cast<size_t>(j - first) * outBytesPerRow);
  }
  for (int col = c; col < n; ++col) {
    for (int j = first; j < end; ++j)
      filterTurnedPixel(l, s, col, j, out + static_cast<size_t>(j - first) * outBytesPerRow);
  }
}

[[gnu::target("avx512f,avx512bw")]] inline __m512i blendSixteen(const uint8_t* a, const uint8_t* b, __m512i weights) {
  const __m512i bias = _mm512_set1_epi8(static_cast<char>(0x80));
  const __m512i round = _mm512_set1_epi16(128);
  const __m512i t = _mm512_xor_si512(_mm512_loadu_si512(a), bias);
  const __m512i u = _mm512_xor_si512(_mm512_loadu_si512(b), bias);
  const __m512i lo =
      _mm512_srai_epi16(_mm512_add_epi16(_mm512_maddubs_epi16(weights, _mm512_unpacklo_epi8(t, u)), round), 8);
  const __m512i hi =
      _mm512_srai_epi16(_mm512_add_epi16(_mm512_maddubs_epi16(weights, _mm512_unpackhi_epi8(t, u)), round), 8);
  return _mm512_packs_epi16(lo, hi);
}

// As filterTurnedAvx2, each output column's blend sixteen shown rows at a time, its halves
// transposed eight by eight.
[[gnu::target("avx512f,avx512bw")]] void filterTurnedAvx512(const Layout& l, const StretchScratch& s, int n, int first,
                                                            int end, uint8_t* out, size_t outBytesPerRow) {
  const uint8_t* origin = l.at(0, 0);
  const ptrdiff_t along = static_cast<ptrdiff_t>(l.jx) * 4;
  const bool reversed = along < 0;
  const int j16 = first + (end - first) / 16 * 16;
  int c = 0;
  for (; c + 8 <= n; c += 8) {
    uint8_t* o = out + size_t{4} * static_cast<size_t>(c);
    for (int j = first; j < j16; j += 16, o += 16 * outBytesPerRow) {
      const ptrdiff_t at = (reversed ? j + 15 : j) * along;  // the lowest address of the sixteen
      __m256i low[8];
      __m256i high[8];
      for (size_t k = 0; k < 8; ++k) {
        const size_t col = static_cast<size_t>(c) + k;
        const __m512i v = blendSixteen(origin + s.columns[2 * col] + at, origin + s.columns[2 * col + 1] + at,
                                       _mm512_set1_epi16(s.columnWeights[col]));
        // Halves taken as the vector's own elements: the compiler's casts and extracts here
        // start from an undefined value, which its warnings take for an uninitialised one.
        low[k] = __builtin_shufflevector(v, v, 0, 1, 2, 3);
        high[k] = __builtin_shufflevector(v, v, 4, 5, 6, 7);
      }
      // The lower addresses hold the first eight rows, or where reversed the last eight.
      uint8_t* second = o + 8 * outBytesPerRow;
      transposeEight(low, reversed, _mm256_setzero_si256(), reversed ? second : o, outBytesPerRow);
      transposeEight(high, reversed, _mm256_setzero_si256(), reversed ? o : second, outBytesPerRow);
    }
  }
  if (j16 < end)
    filterTurnedAvx2(l, s, n, j16, end, out + static_cast<size_t>(j16 - first) * outBytesPerRow, outBytesPerRow);
  for (int col = c; col < n; ++col) {
    for (int j = first; j < j16; ++j)
      filterTurnedPixel(l, s, col, j, out + static_cast<size_t>(j - first) * outBytesPerRow);
  }
}
#endif

// Shown rows for the filter: a plain stored row is read where it is; any other is gathered,
// a strip of rows at a time, so that a turned picture is read along its stored rows.
class ShownRows {
 public:
  static constexpr int kStrip = 31;  // with the row after them, one band of the gather

  ShownRows(const Layout& layout, StretchScratch& s, const Paths& paths) : l_(layout), s_(s), paths_(paths) {}

  // Rows y and y + 1 (where there is one) stay readable until the next call.
  void hold(int y) {
    if (l_.plainRow(0) != nullptr) return;
    const int first = y / kStrip * kStrip;
    if (first == first_) return;
    first_ = first;
    const int end = std::min(first + kStrip + 1, l_.height);
    s_.strip.resize(size_t{4} * static_cast<size_t>(l_.width) * (kStrip + 1));
    gather(l_, 0, l_.width, first, end, s_.strip.data(), size_t{4} * static_cast<size_t>(l_.width), paths_);
  }

  const uint8_t* row(int y) const {
    if (const uint8_t* plain = l_.plainRow(y)) return plain;
    return s_.strip.data() + size_t{4} * static_cast<size_t>(l_.width) * static_cast<size_t>(y - first_);
  }

 private:
  const Layout& l_;
  StretchScratch& s_;
  const Paths& paths_;
  int first_ = -1;
};

}  // namespace

void stretchShown(const Image& image, QSize size, QRect area, uint8_t* out, qsizetype bytesPerRow,
                  StretchScratch& scratch, VectorPaths vectors) {
  area &= QRect(QPoint(0, 0), size);
  if (area.isEmpty() || image.bytes() == nullptr) return;
  const Layout l(image);
  const Paths paths = Paths::pick(vectors);
  const auto outRow = static_cast<size_t>(bytesPerRow);
  const int left = area.left();
  const int right = area.right() + 1;
  const int n = right - left;
  if (size == QSize(l.width, l.height)) {
    gather(l, left, right, area.top(), area.bottom() + 1, out, outRow, paths);
    return;
  }
  const Steps xs(l.width, size.width());
  const Steps ys(l.height, size.height());
  const bool columnsAsShown = size.width() == l.width;
  // Measured: up to a camera's usual sizes the blends of stored rows win; a picture of a
  // million and a half pixels and more, stretched, is filtered faster from rows turned first.
  constexpr int64_t kBlendedUpTo = int64_t{1} << 20;
  const bool turned =
      !l.rowsAreStoredRows() && !columnsAsShown && paths.avx2 && int64_t{l.width} * l.height <= kBlendedUpTo;
  // A band of a turned picture's filtered rows stays in the first-level cache while its
  // rows are blended: a wide picture is drawn as slices of columns, each its own bands.
  constexpr int kSlice = 256;
  if (turned && n > kSlice) {
    for (int x = left; x < right; x += kSlice) {
      const QRect slice(x, area.top(), std::min(kSlice, right - x), area.height());
      stretchShown(image, size, slice, out + size_t{4} * static_cast<size_t>(x - left), bytesPerRow, scratch, vectors);
    }
    return;
  }
  if (turned) {
    planTurnedColumns(l, xs, left, right, scratch);
  } else if (!columnsAsShown) {
    planColumns(xs, l.width, left, right, scratch);
  }
  const size_t slotBytes = size_t{4} * static_cast<size_t>(n + 8);
  scratch.rows.resize(2 * slotBytes);
  std::array<int, 2> held{-1, -1};
  ShownRows shown(l, scratch, paths);
  // A turned picture's filtered rows, a band of them at a time, `n` pixels a row: bands of
  // kBand rows from `phase` on (and one of the rows before it), each held with the row
  // before it, so that `holdBand(y)` holds rows y - 1 and y. The phase puts each band's
  // blocks of shown rows on whole vectors of stored pixels: a load across two cache lines
  // costs two. Sixteen-pixel loads are taken only where every stored row starts on a cache
  // line, so that all of them can.
  constexpr int kBand = 32;
  const bool wide = paths.avx512 && l.bytesPerRow % 64 == 0;
  const int block = wide ? 16 : 8;  // shown rows a vector of stored pixels holds
  const int phase = [&] {
    const auto at = reinterpret_cast<uintptr_t>(l.at(0, 0));
    if (at % 4 != 0) return 0;
    const auto x = static_cast<int>((at / 4) % static_cast<uintptr_t>(block));
    return l.jx < 0 ? (x + 1) % block : (block - x) % block;
  }();
  int bandFirst = -1;
  int bandEnd = -1;
  const size_t bandRowBytes = size_t{4} * static_cast<size_t>(n);
  const auto filterBand = [&](int first, int end, uint8_t* into) {
#if TAVIMO_PICTURE_X86
    if (wide) {
      filterTurnedAvx512(l, scratch, n, first, end, into, bandRowBytes);
    } else {
      filterTurnedAvx2(l, scratch, n, first, end, into, bandRowBytes);
    }
#else
    (void)first, (void)end, (void)into;
#endif
  };
  const auto holdBand = [&](int y) {
    const int first = y < phase ? 0 : std::min(phase + (y - phase) / kBand * kBand, l.height);
    if (first == bandFirst) return;
    const int end = std::min(first == 0 && phase > 0 ? phase : first + kBand, l.height);
    scratch.strip.resize(bandRowBytes * (kBand + 1));
    uint8_t* strip = scratch.strip.data();
    if (first > 0) {
      // The row before the band: the last row of the band before, where that was the one held.
      if (bandEnd == first) {
        std::memcpy(strip, strip + bandRowBytes * static_cast<size_t>(bandEnd - bandFirst), bandRowBytes);
      } else {
        filterBand(first - 1, first, strip);
      }
    }
    bandFirst = first;
    bandEnd = end;
    filterBand(first, end, strip + bandRowBytes);
  };
  const auto bandRow = [&](int y) {
    return scratch.strip.data() + bandRowBytes * static_cast<size_t>(y - bandFirst + 1);
  };
  const auto filtered = [&](int y) -> const uint8_t* {
    if (turned) return bandRow(y);
    if (columnsAsShown) return shown.row(y) + size_t{4} * static_cast<size_t>(left);
    uint8_t* slot = scratch.rows.data() + static_cast<size_t>(y & 1) * slotBytes;
    if (held[static_cast<size_t>(y & 1)] != y) {
      filterRow(shown.row(y), xs, l.width, left, right, scratch, paths, slot);
      held[static_cast<size_t>(y & 1)] = y;
    }
    return slot;
  };
  // Filtered rows are biased on the AVX2 path; shown rows read where they are are not.
  const bool biased = paths.avx2 && !columnsAsShown;
  // A picture bigger than a processor's share of its last-level cache is written past the
  // caches: its lines would be read in only to be overwritten, then pushed out again before
  // the window system reads the backing store. Measured on a 32 MB cache, a 1080p picture
  // drawn at 2x (25 MB) takes half the time streamed, while one of 5 MB takes longer
  // streamed than cached. The AVX2 path measured no faster streamed, so it keeps to the
  // caches. Decided on the whole picture, so that its slices and parts are written alike.
  constexpr int64_t kStreamFrom = int64_t{8} << 20;
  const bool stream = paths.avx512 && int64_t{4} * size.width() * size.height() >= kStreamFrom;
  for (int j = area.top(); j <= area.bottom(); ++j) {
    const Tap t = tapAt(ys, j, l.height);
    uint8_t* o = out + static_cast<size_t>(j - area.top()) * outRow;
    if (turned) {
      holdBand(t.b);
    } else {
      shown.hold(t.a);
    }
    if (t.weight == 0) {
#if TAVIMO_PICTURE_X86
      if (biased) {
        if (stream) {
          unbiasRowAvx2<true>(filtered(t.a), n, o);
        } else {
          unbiasRowAvx2(filtered(t.a), n, o);
        }
        continue;
      }
#endif
      copyOpaque(filtered(t.a), n, o, paths);
    } else {
      const uint8_t* top = filtered(t.a);
      blendRows(top, filtered(t.b), t.weight, n, o, paths, biased, stream);
    }
  }
#if TAVIMO_PICTURE_X86
  // Streamed stores are weakly ordered: they are all out before the picture is handed on.
  if (stream) _mm_sfence();
#endif
}

void UprightPicture::setImage(ImageRef image) {
  image_ = std::move(image);
  keptStale_ = true;
  if (!image_) kept_ = QImage();
}

const QImage& UprightPicture::keptAt(QSize size) {
  if (kept_.size() != size) {
    kept_ = QImage(size, QImage::Format_RGB32);
    keptStale_ = true;
  }
  if (keptStale_ && !kept_.isNull()) {
    stretchShown(*image_, size, QRect(QPoint(0, 0), size), kept_.bits(), kept_.bytesPerLine(), scratch_);
    keptStale_ = false;
  }
  return kept_;
}

namespace {

// The image in memory the painter draws into, where pixels written into it straight show
// exactly as the painter's own opaque copy would: no opacity, no blending mode that would
// mix them, a format of four bytes B, G, R, A.
QImage* writableTarget(QPainter& painter) {
  if (painter.opacity() != 1.0) return nullptr;
  const QPainter::CompositionMode mode = painter.compositionMode();
  if (mode != QPainter::CompositionMode_SourceOver && mode != QPainter::CompositionMode_Source) return nullptr;
  QPaintEngine* engine = painter.paintEngine();
  if (engine == nullptr || engine->type() != QPaintEngine::Raster) return nullptr;
  QPaintDevice* device = engine->paintDevice();
  if (device == nullptr || device->devType() != QInternal::Image) return nullptr;
  auto* image = static_cast<QImage*>(device);
  const QImage::Format format = image->format();
  if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
      format != QImage::Format_ARGB32_Premultiplied)
    return nullptr;
  // Writing into an image shared with a copy would detach it from what the painter draws on.
  if (image->isNull() || !image->isDetached()) return nullptr;
  return image;
}

bool whole(qreal v) { return std::abs(v - std::round(v)) < 1e-6; }

}  // namespace

void UprightPicture::draw(QPainter& painter, const QRectF& target) {
  if (!image_ || image_->bytes() == nullptr) return;
  // Points to device pixels, as this painter maps them (a widget rendered into an image of
  // another pixel ratio included); anything but a scale and a shift is left to the painter.
  const QTransform toDevice = painter.deviceTransform();
  if (toDevice.type() > QTransform::TxScale || toDevice.m11() <= 0 || toDevice.m22() <= 0) {
    const QImage& picture =
        keptAt(QSize(static_cast<int>(image_->displayWidth()), static_cast<int>(image_->displayHeight())));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, picture);
    return;
  }
  const QRectF onDevice = toDevice.mapRect(target);
  const QSize size(qRound(onDevice.width()), qRound(onDevice.height()));
  if (size.isEmpty()) return;
  QImage* screen = writableTarget(painter);
  if (screen != nullptr && whole(onDevice.left()) && whole(onDevice.top())) {
    const QPoint origin(qRound(onDevice.left()), qRound(onDevice.top()));
    QRegion visible = QRegion(QRect(origin, size)) & QRect(QPoint(0, 0), screen->size());
    const QRegion system = painter.paintEngine()->systemClip();
    if (!system.isEmpty()) visible &= system;
    if (painter.hasClipping()) visible &= toDevice.map(painter.clipRegion());
    for (const QRect& part : visible) {
      uint8_t* at = screen->scanLine(part.top()) + size_t{4} * static_cast<size_t>(part.left());
      stretchShown(*image_, size, part.translated(-origin), at, screen->bytesPerLine(), scratch_);
    }
    return;
  }
  // Device pixel for device pixel: an unfiltered copy of the kept picture.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  const QImage& shown = keptAt(size);
  if (shown.isNull()) return;
  if (toDevice.m11() == 1.0 && toDevice.m22() == 1.0) {
    painter.drawImage(target.topLeft(), shown);
    return;
  }
  painter.drawImage(target, shown);
}

}  // namespace tavimo
