#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "app/effects/JitterProcessor.h"
#include "app/effects/MoireProcessor.h"
#include "platform/core/Log.h"
#include "tests/app/effects/EffectTestSupport.h"

namespace tavimo {
namespace {

using test::EffectTest;
using test::Frame;
using test::indexCoded;
using test::Position;
using test::sourceOf;

class FingerprintTest : public EffectTest {};

struct WaveCase {
  float degree;
  int32_t dx, dy;        // the pixel, relative to the centre
  int32_t fromX, fromY;  // where it takes its colour from, relative to the centre
};

TEST_F(FingerprintTest, FetchesAlongTheDiagonalByTheWave) {
  // 480 x 360: centre (240, 180).
  const WaveCase cases[] = {
      {1.0f, 0, 0, 0, 0},                           // the centre keeps its colour
      {2.0f, 0, 0, 0, 0},      {1.0f, 1, 0, 1, 0},  // V = 0
      {1.0f, 3, 4, 3, 4},                           // V = -2: keeps its colour
      {1.0f, 60, 20, 122, 82},                      // V = 62
      {2.0f, 10, 0, 14, 4},                         // atan2(dx, dy), not atan2(dy, dx) ...
      {2.0f, 0, 10, 9, 19},                         // ... tells these two apart
  };
  for (const WaveCase& c : cases) {
    defaults().setFloat(c.degree, "Moire_Degree");
    MoireProcessor effect(Size{});
    Frame f = indexCoded(480, 360);
    f.through(effect);
    EXPECT_EQ(sourceOf(f, 240 + c.dx, 180 + c.dy), (Position(240 + c.fromX, 180 + c.fromY)))
        << "degree " << c.degree << " at centre + (" << c.dx << ", " << c.dy << ")";
  }
}

TEST_F(FingerprintTest, RecalculatesOnlyWhenTheDegreeOrTheSizeChanges) {
  LogCapture log;
  MoireProcessor effect(Size{});
  EXPECT_EQ(defaults().floatForKey("Moire_Degree"), 1.0f);
  Frame f = indexCoded(48, 36);
  f.through(effect);
  f = indexCoded(48, 36);
  const Frame first = f;
  f.through(effect);
  EXPECT_EQ(log.count("Calculating for Moire (fDegree: 1.000000)"), 1u);

  defaults().setFloat(3.0f, "Moire_Degree");
  f = indexCoded(48, 36);
  f.through(effect);
  f = indexCoded(48, 36);
  f.through(effect);
  EXPECT_EQ(log.count("Calculating for Moire (fDegree: 3.000000)"), 1u);
  EXPECT_EQ(log.countPrefix("Calculating for Moire"), 2u);

  // A frame of another size gets a pattern of its own, the same as a fresh effect's.
  Frame small = indexCoded(7, 5);
  small.through(effect);
  EXPECT_EQ(log.countPrefix("Calculating for Moire"), 3u);
  MoireProcessor fresh(Size{});
  Frame expected = indexCoded(7, 5);
  EXPECT_EQ(small.bytes, expected.through(fresh).bytes);
}

TEST_F(FingerprintTest, ADegreeOfZeroOnTheFirstFrameStillBuildsThePattern) {
  defaults().setFloat(0.0f, "Moire_Degree");
  LogCapture log;
  MoireProcessor effect(Size{});
  Frame f = indexCoded(30, 20);
  const Frame before = f;
  f.through(effect);
  EXPECT_EQ(log.count("Calculating for Moire (fDegree: 0.000000)"), 1u);
  // k = 0 gives V = trunc(r sin(atan2(dx, dy))), about dx: the right half moves.
  EXPECT_NE(f.bytes, before.bytes);
  EXPECT_EQ(sourceOf(f, 15, 10), (Position{15, 10}));
  EXPECT_TRUE(test::alphaUnchanged(before, f));
}

// A degree that is not a number gives no displacement anywhere rather than an undefined
// conversion.
TEST_F(FingerprintTest, ADegreeThatIsNotANumberMovesNothing) {
  for (const float k : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    defaults().setFloat(k, "Moire_Degree");
    MoireProcessor effect(Size{});
    const Frame before = indexCoded(16, 12);
    Frame f = before;
    EXPECT_EQ(f.through(effect).bytes, before.bytes) << k;
  }
}

class JittersTest : public EffectTest {};

TEST_F(JittersTest, FetchesFromWithinTenPixelsAndNeverFromTheFirstColumnOrRow) {
  JitterProcessor effect(Size{});
  for (int frame = 0; frame < 20; ++frame) {
    const Frame before = indexCoded(41, 37);
    Frame f = before;
    f.through(effect);
    for (uint32_t y = 0; y < f.height; ++y) {
      for (uint32_t x = 0; x < f.width; ++x) {
        const auto [sx, sy] = sourceOf(f, x, y);
        ASSERT_LE(std::abs(int(sx) - int(x)), 10) << x << "," << y;
        ASSERT_LE(std::abs(int(sy) - int(y)), 10) << x << "," << y;
        // A displacement toward column 0 or row 0 becomes 0.
        if (sx != x) {
          ASSERT_GE(sx, 1u) << x << "," << y;
        }
        if (sy != y) {
          ASSERT_GE(sy, 1u) << x << "," << y;
        }
      }
    }
    ASSERT_TRUE(test::alphaUnchanged(before, f));
  }
}

TEST_F(JittersTest, TremblesOnAStillFrame) {
  JitterProcessor effect(Size{});
  Frame a = indexCoded(40, 30);
  Frame b = indexCoded(40, 30);
  EXPECT_NE(a.through(effect).bytes, b.through(effect).bytes);
}

// 642 draws a frame, whatever its size, so that frame n of a process can be reproduced.
TEST_F(JittersTest, DrawsSixHundredAndFortyTwoNumbersAFrame) {
  JitterProcessor effect(Size{});
  for (const auto& [w, h] : {std::pair<uint32_t, uint32_t>{40, 30}, {0, 0}, {1, 1}, {3, 500}}) {
    srandom(7);
    Frame f = indexCoded(w, h);
    f.through(effect);
    const long next = random();
    srandom(7);
    for (int i = 0; i < 642; ++i) random();
    EXPECT_EQ(next, random()) << w << "x" << h;
  }
}

TEST(DisplacementNames, AreTheDisplayNames) {
  UserDefaults::setStandardUserDefaults(UserDefaults::inMemory());
  EXPECT_EQ(MoireProcessor(Size{}).processorName(), "Fingerprint");
  EXPECT_EQ(JitterProcessor(Size{}).processorName(), "The Jitters");
}

}  // namespace
}  // namespace tavimo
