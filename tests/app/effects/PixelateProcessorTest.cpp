/*
 * Checks the block effect by recording where each pixel's colour came from rather than comparing
 * finished pictures. Settings go into the defaults store, the effect processes an index-coded
 * frame, and sourceOf turns an output pixel back into the position it was fetched from.
 * Constructing the effect fills in absent keys, while processing reads the store again, so a
 * setting may change before or after construction.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "app/effects/PixelateProcessor.h"
#include "tests/app/effects/EffectTestSupport.h"

namespace tavimo {
namespace {

using test::EffectTest;
using test::Frame;
using test::indexCoded;
using test::sourceOf;

class PixelateTest : public EffectTest {};

// Where each column and each row takes its colour from; the two are independent.
struct BlockCase {
  uint32_t width, height;
  int32_t pixelSize;
  bool grid;
  std::vector<uint32_t> columns;  // source column of each column
  std::vector<uint32_t> rows;     // source row of each row
};

// The expected sources for an axis on which nothing moves.
std::vector<uint32_t> ownLines(uint32_t n) {
  std::vector<uint32_t> v(n);
  for (uint32_t i = 0; i < n; ++i) v[i] = i;
  return v;
}

TEST_F(PixelateTest, FetchesEveryPixelFromTheNextBlock) {
  std::vector<uint32_t> wide(480);
  // Column 465 reads from (46 + 1) x 10 = 470, while columns 470 to 479 would need column 480 and
  // keep their own.
  for (uint32_t x = 0; x < 480; ++x) wide[x] = x < 470 ? (x / 10 + 1) * 10 : x;  // 480 lies outside
  const BlockCase cases[] = {
      {7, 5, 3, false, {3, 3, 3, 6, 6, 6, 6}, {3, 3, 3, 3, 4}},
      {7, 5, 3, true, {0, 3, 3, 0, 6, 6, 0}, {0, 3, 3, 0, 4}},
      {480, 3, 10, false, wide, ownLines(3)},             // lower than a block: no vertical blocks
      {4, 6, 5, false, ownLines(4), {5, 5, 5, 5, 5, 5}},  // narrower than a block
      {3, 3, 1, false, {1, 2, 2}, {1, 2, 2}},
      {3, 3, 1, true, {0, 0, 0}, {0, 0, 0}},
      {5, 4, std::numeric_limits<int32_t>::max(), false, ownLines(5), ownLines(4)},
      {5, 4, std::numeric_limits<int32_t>::max(), true, {0, 1, 2, 3, 4}, {0, 1, 2, 3}},
  };
  for (const BlockCase& c : cases) {
    defaults().setInteger(c.pixelSize, "Pixel_PixelSize");
    defaults().setBool(c.grid, "Pixel_EnableGrid");
    PixelateProcessor effect(Size{});
    const Frame before = indexCoded(c.width, c.height);
    Frame f = before;
    f.through(effect);
    for (uint32_t y = 0; y < c.height; ++y) {
      for (uint32_t x = 0; x < c.width; ++x) {
        EXPECT_EQ(sourceOf(f, x, y), (test::Position{c.columns[x], c.rows[y]}))
            << c.width << "x" << c.height << " p " << c.pixelSize << " grid " << c.grid << " at " << x << "," << y;
      }
    }
    EXPECT_TRUE(test::alphaUnchanged(before, f));
  }
}

// A block size below 1 has no blocks: the frame is left as it came (and nothing divides by
// zero).
TEST_F(PixelateTest, BlockSizeBelowOneLeavesTheFrameUnchanged) {
  // The smallest int32_t has no positive counterpart, so taking an absolute value first would
  // overflow.
  for (const int32_t p : {0, -1, -25, std::numeric_limits<int32_t>::min()}) {
    for (const bool grid : {false, true}) {
      defaults().setInteger(p, "Pixel_PixelSize");
      defaults().setBool(grid, "Pixel_EnableGrid");
      PixelateProcessor effect(Size{});
      const Frame before = indexCoded(9, 7);
      Frame f = before;
      EXPECT_EQ(f.through(effect).bytes, before.bytes) << "p " << p << " grid " << grid;
    }
  }
}

TEST_F(PixelateTest, ReadsTheStoreForEveryFrame) {
  PixelateProcessor effect(Size{});
  EXPECT_EQ(defaults().integerForKey("Pixel_PixelSize"), 10);
  // Checking that the key exists shows that the false read next is a stored value, not a missing
  // one.
  ASSERT_TRUE(defaults().objectForKey("Pixel_EnableGrid").has_value());
  EXPECT_FALSE(defaults().boolForKey("Pixel_EnableGrid"));

  Frame f = indexCoded(7, 5);
  f.through(effect);  // blocks of 10: nothing to fetch
  EXPECT_EQ(f.bytes, indexCoded(7, 5).bytes);

  defaults().setInteger(3, "Pixel_PixelSize");
  // Processing works in place, so each step needs a fresh frame; otherwise the codes would already
  // be displaced.
  f = indexCoded(7, 5);
  f.through(effect);
  EXPECT_EQ(sourceOf(f, 1, 1), (test::Position{3, 3}));

  defaults().setBool(true, "Pixel_EnableGrid");
  f = indexCoded(7, 5);
  f.through(effect);
  // The grid decides this pixel: 3 is a multiple of 3 on both axes, giving (0, 0). Without the
  // grid it would read (6, 3), since row 6 is outside a height of 5.
  EXPECT_EQ(sourceOf(f, 3, 3), (test::Position{0, 0}));
}

TEST_F(PixelateTest, DefaultsAreStoredOnlyForAbsentKeys) {
  defaults().setInteger(40, "Pixel_PixelSize");  // outside the slider's range: still the user's
  PixelateProcessor effect(Size{});
  EXPECT_EQ(defaults().integerForKey("Pixel_PixelSize"), 40);
  EXPECT_FALSE(defaults().boolForKey("Pixel_EnableGrid"));
  defaults().setBool(true, "Pixel_EnableGrid");
  // A second construction must find the stored true and keep it, not put the default false back.
  PixelateProcessor again(Size{});
  EXPECT_TRUE(defaults().boolForKey("Pixel_EnableGrid"));
  EXPECT_EQ(effect.processorName(), "Pixels");
}

}  // namespace
}  // namespace tavimo
