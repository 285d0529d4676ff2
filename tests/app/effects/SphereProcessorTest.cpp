#include <gtest/gtest.h>

#include "app/effects/SphereProcessor.h"
#include "platform/core/Log.h"
#include "tests/app/effects/EffectTestSupport.h"

namespace tavimo {
namespace {

using test::EffectTest;
using test::Frame;
using test::indexCoded;
using test::Position;
using test::sourceOf;

class BulgeTest : public EffectTest {};

struct SphereCase {
  uint32_t width, height;
  Position pixel;
  Position from;
};

TEST_F(BulgeTest, ShowsTheSourceAtTheSquaredDistance) {
  const SphereCase cases[] = {
      // 480 x 360: centre (240, 180), R = 240.
      {480, 360, {240, 180}, {240, 180}},
      {480, 360, {360, 180}, {300, 180}},
      {480, 360, {240, 0}, {240, 45}},
      {480, 360, {100, 100}, {145, 126}},
      {480, 360, {479, 180}, {478, 180}},
      {480, 360, {0, 180}, {0, 0}},  // the source column would be 0
      {480, 360, {0, 0}, {0, 0}},    // sources beyond the frame
      {480, 360, {479, 0}, {0, 0}},
      {480, 360, {0, 359}, {0, 0}},
      {480, 360, {479, 359}, {0, 0}},
      // 360 x 480: R = 240 again, from the height.
      {360, 480, {180, 240}, {180, 240}},
      {360, 480, {300, 240}, {240, 240}},
      {360, 480, {180, 479}, {180, 478}},
      {360, 480, {180, 0}, {0, 0}},  // the source row would be 0
  };
  for (const SphereCase& c : cases) {
    SphereProcessor effect(Size{});
    const Frame before = indexCoded(c.width, c.height);
    Frame f = before;
    f.through(effect);
    EXPECT_EQ(sourceOf(f, c.pixel.first, c.pixel.second), c.from)
        << c.width << "x" << c.height << " at " << c.pixel.first << "," << c.pixel.second;
    EXPECT_TRUE(test::alphaUnchanged(before, f));
  }
}

TEST_F(BulgeTest, CalculatesOnceAndAgainOnlyForAnotherSize) {
  LogCapture log;
  SphereProcessor effect(Size{});
  Frame f = indexCoded(48, 36);
  f.through(effect);
  const Frame first = f;
  f = indexCoded(48, 36);
  f.through(effect);
  EXPECT_EQ(f.bytes, first.bytes);
  EXPECT_EQ(log.count("Done calculating sphere"), 1u);

  // A frame of another size gets a mapping of its own, the same as a fresh effect's.
  Frame other = indexCoded(36, 48);
  other.through(effect);
  EXPECT_EQ(log.count("Done calculating sphere"), 2u);
  SphereProcessor fresh(Size{});
  Frame expected = indexCoded(36, 48);
  EXPECT_EQ(other.bytes, expected.through(fresh).bytes);
}

// R is 0 for a single pixel, so its source would be 0 / 0; tiny frames must come out as
// defined pixels, with no undefined conversion.
TEST_F(BulgeTest, TinyFramesAreDefined) {
  SphereProcessor effect(Size{});
  Frame one = indexCoded(1, 1);
  EXPECT_EQ(one.through(effect).bytes, indexCoded(1, 1).bytes);

  struct Tiny {
    uint32_t w, h;
  };
  for (const Tiny t : {Tiny{2, 9}, Tiny{9, 2}, Tiny{1, 5}, Tiny{3, 3}}) {
    SphereProcessor e(Size{});
    Frame f = indexCoded(t.w, t.h);
    f.through(e);
    // The centre keeps its colour unless it lies on the first column; every pixel shows a
    // pixel of the frame.
    const Position centre{t.w / 2, t.h / 2};
    EXPECT_EQ(sourceOf(f, centre.first, centre.second), (t.w > 1 ? centre : Position{0, 0})) << t.w << "x" << t.h;
    for (uint32_t y = 0; y < t.h; ++y) {
      for (uint32_t x = 0; x < t.w; ++x) {
        const auto [sx, sy] = sourceOf(f, x, y);
        EXPECT_TRUE(sx < t.w && sy < t.h) << t.w << "x" << t.h << " at " << x << "," << y;
      }
    }
  }
  EXPECT_EQ(effect.processorName(), "Bulge");
}

}  // namespace
}  // namespace tavimo
