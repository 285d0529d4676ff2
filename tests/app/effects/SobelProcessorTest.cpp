#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "app/effects/PixelateProcessor.h"
#include "app/effects/SobelProcessor.h"
#include "platform/core/Log.h"
#include "tests/app/effects/EffectTestSupport.h"

namespace tavimo {
namespace {

using test::EffectTest;
using test::Frame;

constexpr uint32_t kWhite = 0x00FFFFFF;
constexpr uint32_t kBlack = 0;

class OutlineTest : public EffectTest {};

TEST_F(OutlineTest, AFlatFrameBecomesBackgroundInsideItsBorder) {
  SobelProcessor effect(Size{});
  Frame f(6, 5);
  f.fill(40, 90, 200, 255);
  const Frame before = f;
  f.through(effect);
  for (uint32_t y = 0; y < f.height; ++y) {
    for (uint32_t x = 0; x < f.width; ++x) {
      const bool border = x == 0 || y == 0 || x + 1 == f.width || y + 1 == f.height;
      EXPECT_EQ(f.word(x, y), border ? before.word(x, y) : kWhite) << x << "," << y;
    }
  }
}

// A vertical step between two flat areas: the two columns next to the step see
// gx = 4 x (difference of grey levels), gy = 0; with the default threshold 115 the square
// 13225 must be exceeded.
struct StepCase {
  uint8_t left[3];  // blue, green, red
  uint8_t right[3];
  bool edge;
};

TEST_F(OutlineTest, DrawsStepsSteeperThanTheThreshold) {
  const StepCase cases[] = {
      {{0, 0, 0}, {29, 29, 29}, true},    // 116^2 = 13456 > 13225
      {{0, 0, 0}, {28, 28, 28}, false},   // 112^2 = 12544
      {{100, 0, 0}, {129, 0, 0}, false},  // grey 33 against 43: a difference of 10
      {{0, 0, 2}, {29, 29, 29}, true},    // (0 + 0 + 2) / 3 is grey level 0
      {{0, 0, 3}, {29, 29, 29}, false},   // grey level 1: a difference of 28
      {{29, 29, 29}, {0, 0, 0}, true},    // the sign of the step does not matter
  };
  for (const StepCase& c : cases) {
    SobelProcessor effect(Size{});
    Frame f(8, 5);
    for (uint32_t y = 0; y < 5; ++y) {
      for (uint32_t x = 0; x < 8; ++x) {
        const uint8_t* v = x < 4 ? c.left : c.right;
        f.set(x, y, v[0], v[1], v[2]);
      }
    }
    f.through(effect);
    for (uint32_t y = 1; y < 4; ++y) {
      for (uint32_t x = 1; x < 7; ++x) {
        const bool nextToStep = x == 3 || x == 4;
        EXPECT_EQ(f.word(x, y), c.edge && nextToStep ? kBlack : kWhite)
            << +c.left[0] << "/" << +c.right[0] << " at " << x << "," << y;
      }
    }
  }
}

TEST_F(OutlineTest, WritesTheStoredColoursAsWholeWords) {
  defaults().setInteger(16711680, "Sobel_ForegroundColorValue");  // red
  defaults().setInteger(0x123456, "Sobel_BackgroundColorValue");
  SobelProcessor effect(Size{});
  Frame f(6, 3);
  f.fill(0, 0, 0, 99);
  for (uint32_t y = 0; y < 3; ++y) f.set(5, y, 255, 255, 255);
  f.through(effect);
  const uint8_t* edge = f.at(4, 1);
  EXPECT_EQ(std::vector<uint8_t>(edge, edge + 4), (std::vector<uint8_t>{0, 0, 255, 0}));
  const uint8_t* flat = f.at(1, 1);
  EXPECT_EQ(std::vector<uint8_t>(flat, flat + 4), (std::vector<uint8_t>{0x56, 0x34, 0x12, 0}));
}

TEST_F(OutlineTest, WritesOnlyInsideTheBorder) {
  struct Case {
    uint32_t w, h;
    size_t written;
  };
  for (const Case c : {Case{3, 3, 1}, Case{2, 9, 0}, Case{9, 2, 0}, Case{1, 1, 0}, Case{3, 4, 2}}) {
    SobelProcessor effect(Size{});
    Frame f(c.w, c.h);
    f.fill(1, 2, 3, 4);
    f.through(effect);
    size_t written = 0;
    for (uint32_t y = 0; y < c.h; ++y)
      for (uint32_t x = 0; x < c.w; ++x) written += f.word(x, y) == kWhite;
    EXPECT_EQ(written, c.written) << c.w << "x" << c.h;
  }
}

TEST_F(OutlineTest, ReadsTheThresholdForEveryFrame) {
  SobelProcessor effect(Size{});
  auto steps = [&] {
    Frame f(6, 3);
    f.fill(0, 0, 0);
    for (uint32_t y = 0; y < 3; ++y)
      for (uint32_t x = 3; x < 6; ++x) f.set(x, y, 20, 20, 20);  // gx = 80
    f.through(effect);
    return f.word(2, 1);
  };
  EXPECT_EQ(steps(), kWhite);
  defaults().setInteger(79, "Sobel_Threshold");
  EXPECT_EQ(steps(), kBlack);
  EXPECT_EQ(steps(), kBlack);
  defaults().setInteger(80, "Sobel_Threshold");
  EXPECT_EQ(steps(), kWhite);
}

// A threshold beyond 65535 squares past 32 bits; it must admit no edge at all, not wrap
// round to a small square (65536^2 would wrap to 0 and make every slope an edge).
TEST_F(OutlineTest, HugeThresholdsNeverWrap) {
  for (const int32_t t : {65536, 70000, 2147483647}) {
    defaults().setInteger(t, "Sobel_Threshold");
    SobelProcessor effect(Size{});
    Frame f(5, 3);
    f.fill(0, 0, 0);
    f.set(4, 1, 255, 255, 255);
    f.through(effect);
    EXPECT_EQ(f.word(3, 1), kWhite) << t;
  }
}

// The effect reads its frames through a copy of its own, apart from the one that the
// displacement effects share.
TEST_F(OutlineTest, KeepsAFrameCopyOfItsOwn) {
  LogCapture log;
  PixelateProcessor pixels(Size{});
  SobelProcessor outline(Size{});
  SobelProcessor another(Size{});
  Frame f(8, 8);
  f.through(pixels);
  EXPECT_EQ(log.count("Allocating offest buffer"), 1u);
  f.through(outline);
  EXPECT_EQ(log.count("Allocating offest buffer"), 2u);
  f.through(another).through(pixels);
  EXPECT_EQ(log.count("Allocating offest buffer"), 2u);
  Frame g(8, 9);
  g.through(outline);
  EXPECT_EQ(log.count("Allocating offest buffer"), 3u);
}

// Rows are addressed as packed; a block whose rows are shorter than 4 x width bytes is not
// a frame the effect can read, and is left alone.
TEST_F(OutlineTest, RowsShorterThanTheWidthAreLeftAlone) {
  SobelProcessor effect(Size{});
  std::vector<uint8_t> bytes(5 * 15, 7);
  const auto before = bytes;
  effect.processPixels(bytes.data(), 5, 5, 15);
  EXPECT_EQ(bytes, before);
}

TEST_F(OutlineTest, StoresDefaultsOnlyForAbsentKeys) {
  defaults().setObject(Value(std::string("Red")), "Sobel_ForegroundColor");
  defaults().setObject(Value(Number{16711680}), "Sobel_ForegroundColorValue");
  defaults().setInteger(30, "Sobel_Threshold");
  SobelProcessor effect(Size{});
  EXPECT_EQ(defaults().stringForKey("Sobel_ForegroundColor"), "Red");
  EXPECT_EQ(defaults().integerForKey("Sobel_ForegroundColorValue"), 16711680);
  EXPECT_EQ(defaults().integerForKey("Sobel_Threshold"), 30);
  EXPECT_EQ(defaults().stringForKey("Sobel_BackgroundColor"), "White");
  EXPECT_EQ(defaults().integerForKey("Sobel_BackgroundColorValue"), 16777215);
  EXPECT_EQ(effect.processorName(), "Outline");
}

// The row-offset table holds single-precision products. Built for 4097 x 4098 frames, its
// last entry, 4097 x 4097 = 16785409, rounds to 16785408; reading the last row through it
// would shift that row by a pixel.
TEST_F(OutlineTest, RowStartsPastTwoToTheTwentyFourAreExact) {
  constexpr uint32_t w = 4097;
  constexpr uint32_t h = 4098;
  ImageProcessor::initGlobalsWithSize(Size{float(w), float(h)});
  ASSERT_NE(ImageProcessor::yOffsetForRow(h - 1), (h - 1) * w) << "the table no longer rounds; pick another size";
  SobelProcessor effect(Size{});
  Frame f(w, h);
  f.fill(0, 0, 0);
  f.set(5, h - 1, 255, 255, 255);
  f.through(effect);
  std::set<uint32_t> edges;
  for (uint32_t x = 1; x + 1 < w; ++x) {
    if (f.word(x, h - 2) == kBlack) edges.insert(x);
  }
  EXPECT_EQ(edges, (std::set<uint32_t>{4, 5, 6}));
}

}  // namespace
}  // namespace tavimo
