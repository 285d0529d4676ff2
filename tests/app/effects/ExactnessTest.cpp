// The effects' fast paths (vector code at every instruction-set level, integer tables,
// block fills, threads) against the straightforward reference of ReferenceEffects.h, byte
// for byte: every colour for the colour maps, random frames, sizes, row paddings and stored
// values for the others.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/effects/EffectThreadPool.h"
#include "app/effects/Effects.h"
#include "app/effects/SimdLevel.h"
#include "platform/core/Log.h"
#include "tests/app/effects/EffectTestSupport.h"
#include "tests/app/effects/ReferenceEffects.h"

namespace tavimo {
namespace {

using effects::SimdLevel;
using test::EffectTest;
using test::Frame;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Instrumented builds check every 13th colour (a stride prime to every vector width and to
// 256, so each byte value still meets every lane), and frames large enough for the pool with
// one set of stored values, to stay within a few seconds.
constexpr uint32_t kColourStride = 13;
constexpr size_t kStoredSetsOnLargeFrames = 1;
#else
constexpr uint32_t kColourStride = 1;
constexpr size_t kStoredSetsOnLargeFrames = 2;
#endif

// The levels this processor runs, widest first; each test puts the cap back.
std::vector<SimdLevel> levels() {
  std::vector<SimdLevel> all;
  for (int l = static_cast<int>(effects::detectedSimdLevel()); l >= 0; --l) all.push_back(static_cast<SimdLevel>(l));
  return all;
}

struct LevelCap {
  explicit LevelCap(SimdLevel level) { effects::limitSimdLevel(level); }
  ~LevelCap() { effects::limitSimdLevel(SimdLevel::Avx2); }
};

const char* levelName(SimdLevel level) {
  switch (level) {
    case SimdLevel::Avx2:
      return "AVX2";
    case SimdLevel::Sse2:
      return "SSE2";
    case SimdLevel::Scalar:
      return "scalar";
  }
  return "?";
}

// Every colour (or every kColourStride-th), each with its own fourth byte, in one buffer
// split over the pool like any large frame.
std::vector<uint8_t> allColours() {
  const size_t count = ((size_t{1} << 24) + kColourStride - 1) / kColourStride;
  std::vector<uint8_t> bytes(count * 4);
  for (size_t i = 0; i < count; ++i) {
    const auto c = static_cast<uint32_t>(i * kColourStride);
    bytes[i * 4] = static_cast<uint8_t>(c);
    bytes[i * 4 + 1] = static_cast<uint8_t>(c >> 8);
    bytes[i * 4 + 2] = static_cast<uint8_t>(c >> 16);
    bytes[i * 4 + 3] = static_cast<uint8_t>(c * 7);
  }
  return bytes;
}

class ExactnessTest : public EffectTest {};

// The colour maps' references over a buffer; Colors adds the amounts.
void colourMapReference(std::string_view name, uint8_t* p, size_t n, int32_t red, int32_t green, int32_t blue) {
  if (name == "xray") reference::xrayBytes(p, n);
  if (name == "bw") reference::blackAndWhiteBytes(p, n);
  if (name == "sepia") reference::sepiaBytes(p, n);
  if (name == "colors") reference::colorsBytes(p, n, red, green, blue);
}

struct ColourMapCase {
  const char* name;
  int32_t red, green, blue;  // amounts, for Colors
};

TEST_F(ExactnessTest, ColourMapsMatchTheirArithmeticOnEveryColour) {
  const std::vector<uint8_t> colours = allColours();
  const ColourMapCase cases[] = {
      {"xray", 0, 0, 0},
      {"bw", 0, 0, 0},
      {"sepia", 0, 0, 0},
      {"colors", 150, 150, 50},
      {"colors", -255, 0, 255},
      {"colors", -1, 77, -128},
      {"colors", std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 300},
  };
  for (const ColourMapCase& c : cases) {
    defaults().setInteger(c.red, "Color_Red");
    defaults().setInteger(c.green, "Color_Green");
    defaults().setInteger(c.blue, "Color_Blue");
    std::vector<uint8_t> expected = colours;
    const std::string name = c.name;
    colourMapReference(name, expected.data(), expected.size(), c.red, c.green, c.blue);
    const auto effect = makeEffect(name, Size{});
    for (const SimdLevel level : levels()) {
      LevelCap cap(level);
      std::vector<uint8_t> got = colours;
      effect->processPixels(got.data(), 4096, static_cast<uint32_t>(got.size() / 4096 / 4),
                            4096 * 4);  // whole rows of 4096 pixels
      const size_t rows = got.size() / (4096 * 4);
      // The last, incomplete row is done on its own, as a one-row frame.
      effect->processPixels(got.data() + rows * 4096 * 4, 4096, 1, static_cast<uint32_t>(got.size() - rows * 4096 * 4));
      size_t wrong = 0;
      for (size_t i = 0; i < got.size(); i += 4) {
        if (std::memcmp(&got[i], &expected[i], 4) != 0 && ++wrong <= 3) {
          ADD_FAILURE() << name << " at " << levelName(level) << " on colour 0x" << std::hex << (i / 4 * kColourStride);
        }
      }
      EXPECT_EQ(wrong, 0u) << name << " at " << levelName(level);
    }
  }
}

// Buffers that start off any alignment, end in a pixel of only three bytes, or are too
// short for one vector: the vector loops' heads and tails.
TEST_F(ExactnessTest, ColourMapsMatchOnEveryStartAndLength) {
  std::vector<uint8_t> noise(4096 + 64);
  uint32_t s = 99;
  for (uint8_t& b : noise) b = static_cast<uint8_t>((s = s * 1664525u + 1013904223u) >> 24);
  for (const char* name : {"xray", "bw", "sepia", "colors"}) {
    const auto effect = makeEffect(name, Size{});
    for (const SimdLevel level : levels()) {
      LevelCap cap(level);
      for (size_t start = 0; start < 5; ++start) {
        for (const size_t length : {size_t{3}, size_t{7}, size_t{31}, size_t{63}, size_t{67}, size_t{4095}}) {
          std::vector<uint8_t> got = noise;
          std::vector<uint8_t> expected = noise;
          uint8_t* p = expected.data() + start;
          colourMapReference(name, p, length, 150, 150, 50);
          effect->processPixels(got.data() + start, 1, 1, static_cast<uint32_t>(length));
          ASSERT_EQ(got, expected) << name << " at " << levelName(level) << ", start " << start << ", length "
                                   << length;
        }
      }
    }
  }
}

// A frame of random bytes, padding included.
Frame randomFrame(uint32_t w, uint32_t h, uint32_t bpr, uint32_t seed) {
  Frame f(w, h, bpr);
  uint32_t s = seed * 2654435761u + 1;
  for (uint8_t& b : f.bytes) b = static_cast<uint8_t>((s = s * 1664525u + 1013904223u) >> 24);
  // Some flat areas and steps, so that Outline draws edges and blocks repeat colours.
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      if ((x / 5 + y / 7 + seed) % 3 == 0) f.set(x, y, 200, 30, uint8_t(seed));
    }
  }
  return f;
}

struct Geometry {
  uint32_t width, height, padding;  // padding: bytes past 4 x width in each row
};

// Odd sizes, sizes that are not a multiple of any vector width, one-pixel lines, rows padded
// by whole pixels and by stray bytes (rows that start off word alignment), heights whose
// walk for The Jitters repeats every 1, 2, 4 or 8 pixels (320, 480, 400, 360), every 16, 32
// or 5 (540, 810, 768: Full portrait frames) or not soon, and frames of the camera's size
// and more. Walks of 8, 16 and 32 pixels go by planes from 57 pixels across: rows just
// narrower and just wider, rows that end inside a block, rows wide enough for runs that
// reach no edge, and 1080 rows.
const Geometry kGeometries[] = {
    {1, 1, 0},     {2, 9, 0},    {9, 2, 3},     {3, 3, 0},     {7, 5, 8},     {17, 13, 0},   {33, 31, 1},
    {64, 3, 0},    {50, 70, 4},  {97, 41, 12},  {1, 40, 2},    {40, 1, 0},    {37, 320, 3},  {45, 480, 8},
    {56, 360, 0},  {57, 360, 3}, {121, 360, 4}, {61, 1080, 1}, {480, 360, 0}, {457, 360, 0}, {513, 389, 5},
    {900, 400, 0}, {61, 540, 0}, {70, 810, 4},  {43, 768, 0},  {56, 540, 0},  {203, 540, 3}, {301, 810, 0},
};

struct StoredValues {
  int32_t pixelSize;
  bool grid;
  float degree;
  int32_t threshold;
  uint32_t background, foreground;
};

const StoredValues kStored[] = {
    {10, false, 1.0f, 115, 0x00FFFFFF, 0},
    {3, true, 2.0f, 0, 0x12345678, 0xFFFFFFFF},
    {1, false, 0.0f, 40, 0xFF00FF00u, 0x000000FF},
    {7, true, -3.25f, 65536, 0, 1},
    {25, false, 0.37f, -5, 0xABCDEF01u, 0x10203040},
    {std::numeric_limits<int32_t>::max(), true, 1e6f, std::numeric_limits<int32_t>::max(), 1, 2},
    {0, false, std::numeric_limits<float>::quiet_NaN(), 1, 3, 4},
    {1, true, std::numeric_limits<float>::infinity(), 300, 5, 6},
};

void store(UserDefaults& d, const StoredValues& v) {
  d.setInteger(v.pixelSize, "Pixel_PixelSize");
  d.setBool(v.grid, "Pixel_EnableGrid");
  d.setFloat(v.degree, "Moire_Degree");
  d.setInteger(v.threshold, "Sobel_Threshold");
  d.setInteger(static_cast<int32_t>(v.background), "Sobel_BackgroundColorValue");
  d.setInteger(static_cast<int32_t>(v.foreground), "Sobel_ForegroundColorValue");
}

// Each effect's reference by the effect's name, with the stored values it reads (Colors
// keeps its defaults).
using Reference = void (*)(Frame& f, const StoredValues& v);
const std::map<std::string_view, Reference> kReferences{
    {"xray", [](Frame& f, const StoredValues&) { reference::xray(f); }},
    {"bw", [](Frame& f, const StoredValues&) { reference::blackAndWhite(f); }},
    {"sepia", [](Frame& f, const StoredValues&) { reference::sepia(f); }},
    {"colors", [](Frame& f, const StoredValues&) { reference::colors(f, 150, 150, 50); }},
    {"pixels", [](Frame& f, const StoredValues& v) { reference::pixels(f, v.pixelSize, v.grid); }},
    {"fingerprint", [](Frame& f, const StoredValues& v) { reference::fingerprint(f, v.degree); }},
    {"jitters", [](Frame& f, const StoredValues&) { reference::jitters(f); }},
    {"bulge", [](Frame& f, const StoredValues&) { reference::bulge(f); }},
    {"outline",
     [](Frame& f, const StoredValues& v) { reference::outline(f, v.threshold, v.background, v.foreground); }},
};

void applyReference(std::string_view name, Frame& f, const StoredValues& v) {
  const auto found = kReferences.find(name);
  ASSERT_NE(found, kReferences.end()) << "no reference for " << name;
  found->second(f, v);
}

// Every effect, on frames of every geometry, with every set of stored values, at every level
// and both on the calling thread alone and split over the pool. The Jitters draws from the
// C library's random(), so reference and effect start from one seed.
TEST_F(ExactnessTest, EveryEffectMatchesItsReference) {
  LogCapture quiet;
  ImageProcessor::initGlobalsWithSize(Size{480, 360});
  for (size_t e = 0; e < kEffectCount; ++e) makeEffect(e, Size{});  // defaults of the other keys
  for (size_t s = 0; s < std::size(kStored); ++s) {
    const StoredValues& values = kStored[s];
    store(defaults(), values);
    for (const Geometry& g : kGeometries) {
      // Frames large enough for the pool with the first sets of stored values only: their
      // references are slow.
      if (g.width * g.height > 100000 && s >= kStoredSetsOnLargeFrames) continue;
      const Frame input = randomFrame(g.width, g.height, g.width * 4 + g.padding, g.width * 31 + s);
      for (size_t e = 0; e < kEffectCount; ++e) {
        const std::string_view name = kEffects[e]->name;
        Frame expected = input;
        srandom(static_cast<unsigned>(s + 1));
        applyReference(name, expected, values);
        // One object for all levels, so tables made once are reused as in the app.
        const auto effect = makeEffect(e, Size{});
        for (const SimdLevel level : levels()) {
          for (const bool threads : {true, false}) {
            LevelCap cap(level);
            std::optional<EffectThreadPool::SerialScope> serial;
            if (!threads) serial.emplace();
            Frame got = input;
            srandom(static_cast<unsigned>(s + 1));
            got.through(*effect);
            ASSERT_EQ(got.bytes, expected.bytes)
                << name << " on " << g.width << "x" << g.height << " + " << g.padding << " with stored values #" << s
                << " at " << levelName(level) << (threads ? " with threads" : " on one thread");
          }
        }
      }
    }
  }
}

// The frame path hands each effect the camera's block and the working copy's: what the
// effect writes there is what it gives the same frame in place, at every level, on one
// thread and on the pool, with rows padded by stray bytes; the camera's block is left as it
// was, and the working copy's earlier bytes play no part. The last four are packed and
// large enough to split: The Jitters by its table of sources (768 rows) and by planes of
// walks of 16, 8 and 32 pixels (540, 360 and 810 rows).
TEST_F(ExactnessTest, EveryEffectFromTheCamerasBlockMatchesItInPlace) {
  LogCapture quiet;
  for (size_t e = 0; e < kEffectCount; ++e) makeEffect(e, Size{});
  store(defaults(), kStored[1]);
  const Geometry geometries[] = {{1, 1, 0},      {33, 31, 1},    {97, 41, 3},    {480, 360, 0},  {700, 600, 0},
                                 {1030, 521, 7}, {1030, 768, 0}, {1030, 540, 0}, {1461, 360, 0}, {700, 810, 0}};
  for (const Geometry& g : geometries) {
    const Frame camera = randomFrame(g.width, g.height, g.width * 4 + g.padding, g.width + 5);
    std::vector<std::unique_ptr<ImageProcessor>> effects;
    effects.push_back(std::make_unique<ImageProcessor>(Size{}));
    for (size_t e = 0; e < kEffectCount; ++e) effects.push_back(makeEffect(e, Size{}));
    for (const auto& effect : effects) {
      for (const SimdLevel level : levels()) {
        for (const bool threads : {true, false}) {
          LevelCap cap(level);
          std::optional<EffectThreadPool::SerialScope> serial;
          if (!threads) serial.emplace();
          Frame inPlace = camera;
          srandom(7);
          inPlace.through(*effect);
          Frame from = camera;
          Frame working(g.width, g.height, camera.bytesPerRow);
          std::fill(working.bytes.begin(), working.bytes.end(), uint8_t{0xCD});
          srandom(7);
          effect->processPixelsFrom(from.bytes.data(), working.bytes.data(), g.width, g.height, camera.bytesPerRow);
          ASSERT_EQ(working.bytes, inPlace.bytes)
              << effect->processorName() << " on " << g.width << "x" << g.height << " + " << g.padding << " at "
              << levelName(level) << (threads ? " with threads" : " on one thread");
          ASSERT_EQ(from.bytes, camera.bytes) << effect->processorName() << " wrote into the camera's block";
        }
      }
    }
  }
}

// Frames large enough to be split over the pool (Fingerprint only splits past four million
// pixels, with a copy first) give what the same effect gives on one thread, which the
// tests above hold to the reference. Some rows are padded by stray bytes.
TEST_F(ExactnessTest, FramesSplitOverThePoolMatchTheCallingThreadAlone) {
  LogCapture quiet;
  for (size_t e = 0; e < kEffectCount; ++e) makeEffect(e, Size{});
  store(defaults(), kStored[1]);
  const Frame large = randomFrame(1030, 521, 1030 * 4 + 3, 17);
  const Frame huge = randomFrame(2048, 2049, 2048 * 4 + 3, 18);
  // The Jitters also by planes (a walk of 8 pixels), each piece with a ring of its own.
  const Frame planes = randomFrame(1461, 360, 1461 * 4 + 3, 19);
  for (size_t e = 0; e < kEffectCount; ++e) {
    const std::string_view name = kEffects[e]->name;
    std::vector<const Frame*> inputs{name == "fingerprint" ? &huge : &large};
    if (name == "jitters") inputs.push_back(&planes);
    const auto effect = makeEffect(e, Size{});
    for (const Frame* input : inputs) {
      Frame alone = *input;
      {
        EffectThreadPool::SerialScope serial;
        srandom(3);
        alone.through(*effect);
      }
      Frame split = *input;
      srandom(3);
      split.through(*effect);
      ASSERT_EQ(split.bytes, alone.bytes) << name << " on " << input->width << "x" << input->height;
    }
  }
}

// A padded frame holds the same pixels as a packed one: every effect must give the packed
// frame's pixels, and the displacement effects and Outline must leave the padding as it was.
// The colour maps walk the whole buffer by 4-byte steps, padding included, so they see the
// packed pixels only where the padding is whole pixels.
TEST_F(ExactnessTest, PaddedRowsGiveThePackedFramesPixels) {
  LogCapture quiet;
  for (size_t e = 0; e < kEffectCount; ++e) makeEffect(e, Size{});
  for (const uint32_t padding : {4u, 20u, 3u}) {
    const uint32_t w = 64;
    const uint32_t h = 48;
    const Frame packed = randomFrame(w, h, w * 4, 5);
    Frame padded(w, h, w * 4 + padding);
    for (size_t o = 0; o < padded.bytes.size(); ++o) padded.bytes[o] = static_cast<uint8_t>(o * 13 + 7);
    for (uint32_t y = 0; y < h; ++y) std::memcpy(padded.at(0, y), packed.at(0, y), w * 4);
    for (size_t e = 0; e < kEffectCount; ++e) {
      const std::string_view name = kEffects[e]->name;
      const bool colourMap = name == "xray" || name == "bw" || name == "sepia" || name == "colors";
      if (colourMap && padding % 4 != 0) continue;
      Frame a = packed;
      Frame b = padded;
      srandom(11);
      a.through(*makeEffect(e, Size{}));
      srandom(11);
      b.through(*makeEffect(e, Size{}));
      for (uint32_t y = 0; y < h; ++y) {
        ASSERT_EQ(std::memcmp(a.at(0, y), b.at(0, y), w * 4), 0) << name << " row " << y << " padding " << padding;
        if (!colourMap) {
          ASSERT_EQ(std::memcmp(b.at(w, y), padded.at(w, y), padding), 0) << name << " wrote the padding of row " << y;
        }
      }
    }
  }
}

// A frame too large for the caches, worked on one thread, is written by another road (the
// fourth byte from the copy, streaming stores from an aligned point of each row on): packed,
// with rows padded by whole pixels so the rows start at every alignment, and by stray bytes.
TEST_F(ExactnessTest, LargeFramesOnOneThreadMatchTheReference) {
  LogCapture quiet;
  EffectThreadPool::SerialScope serial;
  for (const uint32_t padding : {0u, 4u, 12u, 3u}) {
    const Frame input = randomFrame(1920, 1080, 1920 * 4 + padding, 23 + padding);
    Frame expected = input;
    reference::bulge(expected);
    const auto effect = makeEffect("bulge", Size{});
    for (const SimdLevel level : levels()) {
      LevelCap cap(level);
      Frame got = input;
      got.through(*effect);
      ASSERT_EQ(got.bytes, expected.bytes) << "bulge with padding " << padding << " at " << levelName(level);
    }
  }
}

// The tables worked out without the trigonometry must agree with it everywhere: a full
// camera frame in both layouts and a large one, and the wave at degrees from tiny to large.
TEST_F(ExactnessTest, FingerprintAndBulgeTablesMatchAtFullSize) {
  LogCapture quiet;
  struct Case {
    const char* name;
    uint32_t w, h;
    float degree;
  };
  const Case cases[] = {
      {"bulge", 360, 480, 0},
      {"bulge", 480, 360, 0},
      {"bulge", 1920, 1080, 0},
      {"fingerprint", 360, 480, 1.0f},
      {"fingerprint", 1920, 1080, 1.0f},
      {"fingerprint", 480, 360, 2.0f},
      {"fingerprint", 480, 360, 0.001f},
      {"fingerprint", 480, 360, -3.5f},
      {"fingerprint", 480, 360, 1000.0f},
  };
  for (const Case& c : cases) {
    StoredValues values = kStored[0];
    values.degree = c.degree;
    defaults().setFloat(c.degree, "Moire_Degree");
    const Frame input = test::indexCoded(c.w, c.h);
    Frame expected = input;
    applyReference(c.name, expected, values);
    Frame got = input;
    got.through(*makeEffect(c.name, Size{}));
    ASSERT_EQ(got.bytes, expected.bytes) << c.name << " on " << c.w << "x" << c.h << " at degree " << c.degree;
  }
}

// The tables of Fingerprint and Bulge are worked out by the level's own rows too: a new
// object at every level, on camera frames in both layouts, an odd size and a large one.
TEST_F(ExactnessTest, TablesMatchAtEveryLevel) {
  LogCapture quiet;
  for (const char* name : {"bulge", "fingerprint"}) {
    for (const float degree : {1.0f, 2.0f, -0.37f}) {
      if (name == std::string_view("bulge") && degree != 1.0f) continue;
      StoredValues values = kStored[0];
      values.degree = degree;
      defaults().setFloat(degree, "Moire_Degree");
      for (const auto& [w, h] : {std::pair{360u, 480u}, {480u, 360u}, {513u, 389u}, {7u, 5u}, {1920u, 1080u}}) {
        const Frame input = test::indexCoded(w, h);
        Frame expected = input;
        applyReference(name, expected, values);
        for (const SimdLevel level : levels()) {
          LevelCap cap(level);
          Frame got = input;
          got.through(*makeEffect(name, Size{}));
          ASSERT_EQ(got.bytes, expected.bytes)
              << name << " on " << w << "x" << h << " at degree " << degree << " at " << levelName(level);
        }
      }
    }
  }
}

}  // namespace
}  // namespace tavimo
