/*
 * Checks the effects that map each pixel's colour on its own: X-Ray, Black & White, Sepia and
 * Colors. A frame of known bytes goes through an effect, which changes it in place, and the result
 * is compared with stated colours, while the fourth byte of each pixel must stay as it was. Colors
 * also takes three amounts from the stored defaults, so those tests write the defaults before the
 * effect runs. Further tests cover row padding, incomplete last pixels and empty frames.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/effects/ColorAdditionProcessor.h"
#include "app/effects/GreyscaleProcessor.h"
#include "app/effects/NegativeProcessor.h"
#include "app/effects/SepiaProcessor.h"
#include "tests/app/effects/EffectTestSupport.h"

namespace tavimo {
namespace {

using test::EffectTest;
using test::Frame;

// The fields follow the byte order of a pixel in memory; the fourth byte is checked separately.
struct Bgr {
  uint8_t b, g, r;
  friend bool operator==(const Bgr&, const Bgr&) = default;
};

// The unary plus turns the bytes into ints, which would otherwise be printed as characters.
void PrintTo(const Bgr& c, std::ostream* os) { *os << "(B " << +c.b << ", G " << +c.g << ", R " << +c.r << ")"; }

std::unique_ptr<ImageProcessor> colourMap(const std::string& name) {
  if (name == "xray") return std::make_unique<NegativeProcessor>(Size{});
  if (name == "bw") return std::make_unique<GreyscaleProcessor>(Size{});
  if (name == "sepia") return std::make_unique<SepiaProcessor>(Size{});
  return std::make_unique<ColorAdditionProcessor>(Size{});
}

struct ColourCase {
  const char* effect;
  Bgr in;
  Bgr out;
  // The order is the reverse of Bgr's: {-1, 30, -50} on {100, 100, 100} takes 50 from blue, adds
  // 30 to green and takes 1 from red, giving {50, 130, 99}.
  std::array<int32_t, 3> amounts{};  // red, green, blue, for Colors
};

class ColourMapTest : public EffectTest {};

TEST_F(ColourMapTest, MapsTheStatedColours) {
  // X-Ray is 255 minus the value, so 128 becomes 127. For Black & White the three pure colours
  // give 53 + 181 + 17 = 251 but white gives 252, which fits dropping the fraction once, after the
  // sum. Sepia and Colors stop at the ends of the range: 200 + 150 gives 255.
  const ColourCase cases[] = {
      {"xray", {0, 0, 0}, {255, 255, 255}},
      {"xray", {1, 128, 254}, {254, 127, 1}},
      {"bw", {255, 255, 255}, {252, 252, 252}},
      {"bw", {128, 128, 128}, {126, 126, 126}},
      {"bw", {0, 0, 255}, {53, 53, 53}},
      {"bw", {0, 255, 0}, {181, 181, 181}},
      {"bw", {255, 0, 0}, {17, 17, 17}},
      {"sepia", {0, 0, 0}, {0, 0, 0}},
      {"sepia", {255, 255, 255}, {238, 255, 255}},
      {"sepia", {128, 128, 128}, {119, 153, 172}},
      {"sepia", {0, 255, 0}, {136, 174, 196}},
      {"colors", {10, 20, 30}, {10, 20, 30}, {0, 0, 0}},
      {"colors", {0, 0, 200}, {0, 0, 255}, {150, 0, 0}},
      {"colors", {255, 7, 0}, {0, 0, 0}, {-255, -255, -255}},
      {"colors", {100, 100, 100}, {50, 130, 99}, {-1, 30, -50}},
      // Amounts at the limits of the store's integers saturate instead of overflowing.
      {"colors",
       {0, 128, 255},
       {1, 0, 255},
       {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(), 1}},
  };
  for (const ColourCase& c : cases) {
    // Stored before the effect is made, whose constructor fills in its own amounts for keys that
    // are absent.
    defaults().setInteger(c.amounts[0], "Color_Red");
    defaults().setInteger(c.amounts[1], "Color_Green");
    defaults().setInteger(c.amounts[2], "Color_Blue");
    auto effect = colourMap(c.effect);
    Frame f(3, 2);
    f.fill(c.in.b, c.in.g, c.in.r, 77);
    const Frame before = f;
    f.through(*effect);
    for (uint32_t y = 0; y < f.height; ++y) {
      for (uint32_t x = 0; x < f.width; ++x) {
        const uint8_t* p = f.at(x, y);
        EXPECT_EQ((Bgr{p[0], p[1], p[2]}), c.out) << c.effect << " at " << x << "," << y;
      }
    }
    EXPECT_TRUE(test::alphaUnchanged(before, f)) << c.effect;
  }
}

// The walk covers the whole buffer by 4-byte steps, row padding included, whatever the width.
TEST_F(ColourMapTest, WalksTheWholeBufferIncludingPadding) {
  for (const char* name : {"xray", "bw", "sepia", "colors"}) {
    auto effect = colourMap(name);
    Frame f(3, 2, 20);  // two pixels' worth of padding at the end of each row
    // Green is the byte to watch because it moves under each effect: X-Ray turns 200 into 55, and
    // Colors takes it to 255.
    f.fill(10, 200, 60, 9);
    f.through(*effect);
    for (size_t o = 0; o < f.bytes.size(); o += 4) {
      EXPECT_NE(f.bytes[o + 1], 200) << name << " left byte " << o + 1 << " alone";
      EXPECT_EQ(f.bytes[o + 3], 9) << name << " wrote the fourth byte at " << o + 3;
    }
  }
}

// With a bytesPerRow that is not a multiple of 4 the last pixel of the walk may start less
// than 3 bytes before the end; it must not be read or written past the buffer. The buffer
// here is exactly height x bytesPerRow bytes, so a stray access shows under the sanitizers
// as well as in the bytes.
TEST_F(ColourMapTest, NeverReachesPastTheEndOfTheBuffer) {
  struct Case {
    uint32_t bytesPerRow;
    size_t untouchedFrom;  // bytes of the last, incomplete pixel
  };
  // Pixels start at 0, 4 and 8. With 10 bytes the last one has only bytes 8 and 9 and is left
  // alone; with 11 it has its three colour bytes and is mapped although the fourth is missing, so
  // the limit of 12 lies past the end.
  for (const Case c : {Case{10, 8}, Case{9, 8}, Case{11, 12}, Case{5, 4}}) {
    for (const char* name : {"xray", "bw", "sepia", "colors"}) {
      auto effect = colourMap(name);
      std::vector<uint8_t> bytes(c.bytesPerRow, 100);
      // The width says one pixel, yet further ones are expected to change: the walk goes by
      // bytesPerRow.
      effect->processPixels(bytes.data(), 1, 1, c.bytesPerRow);
      for (size_t o = 0; o < bytes.size(); ++o) {
        const bool colourByte = o % 4 != 3 && o < c.untouchedFrom;
        EXPECT_EQ(bytes[o] != 100, colourByte) << name << " bytesPerRow " << c.bytesPerRow << " byte " << o;
      }
    }
  }
}

TEST_F(ColourMapTest, EmptyFramesAreLeftAlone) {
  for (const char* name : {"xray", "bw", "sepia", "colors"}) {
    auto effect = colourMap(name);
    std::vector<uint8_t> bytes(16, 42);
    // A height of 0 and a bytesPerRow of 0 each make the length 0, whatever the width says. The
    // null pointer comes with zero sizes only.
    effect->processPixels(bytes.data(), 4, 0, 16);
    effect->processPixels(bytes.data(), 4, 1, 0);
    effect->processPixels(nullptr, 0, 0, 0);
    EXPECT_EQ(bytes, std::vector<uint8_t>(16, 42)) << name;
  }
}

TEST_F(ColourMapTest, XRayTwiceGivesBackTheFrame) {
  NegativeProcessor effect(Size{});
  Frame f = test::indexCoded(17, 11, 17 * 4 + 8);
  const Frame before = f;
  // 255 - (255 - v) is v again, so the whole buffer must match, padding and fourth bytes included.
  f.through(effect).through(effect);
  EXPECT_EQ(f.bytes, before.bytes);
}

TEST_F(ColourMapTest, ColorsReadsItsAmountsForEveryFrame) {
  ColorAdditionProcessor effect(Size{});
  Frame f(2, 2);
  f.fill(100, 100, 100);
  f.through(effect);  // defaults: red +150, green +150, blue +50
  EXPECT_EQ((Bgr{f.at(1, 1)[0], f.at(1, 1)[1], f.at(1, 1)[2]}), (Bgr{150, 250, 250}));
  defaults().setInteger(-100, "Color_Green");
  // Filled again because the first pass changed the frame in place. The same effect object must
  // now use the new amount: 100 - 100 = 0 for green.
  f.fill(100, 100, 100);
  f.through(effect);
  EXPECT_EQ((Bgr{f.at(0, 0)[0], f.at(0, 0)[1], f.at(0, 0)[2]}), (Bgr{150, 0, 250}));
}

TEST_F(ColourMapTest, ColorsStoresDefaultsOnlyForAbsentKeys) {
  { ColorAdditionProcessor first(Size{}); }
  EXPECT_EQ(defaults().integerForKey("Color_Red"), 150);
  EXPECT_EQ(defaults().integerForKey("Color_Green"), 150);
  EXPECT_EQ(defaults().integerForKey("Color_Blue"), 50);
  // Looks at the stored object itself, to see that the key is present and holds an integer rather
  // than something converted on reading.
  ASSERT_TRUE(defaults().objectForKey("Color_Blue").has_value());
  EXPECT_EQ(kindOf(*defaults().objectForKey("Color_Blue")), ValueKind::Integer);

  defaults().setInteger(-20, "Color_Red");
  defaults().setInteger(999, "Color_Green");  // outside the slider's range: still the user's
  ColorAdditionProcessor second(Size{});
  EXPECT_EQ(defaults().integerForKey("Color_Red"), -20);
  EXPECT_EQ(defaults().integerForKey("Color_Green"), 999);
  EXPECT_EQ(defaults().integerForKey("Color_Blue"), 50);
}

TEST_F(ColourMapTest, NamesAreTheDisplayNames) {
  EXPECT_EQ(NegativeProcessor(Size{}).processorName(), "X-Ray");
  EXPECT_EQ(GreyscaleProcessor(Size{}).processorName(), "Black & White");
  EXPECT_EQ(SepiaProcessor(Size{}).processorName(), "Sepia");
  EXPECT_EQ(ColorAdditionProcessor(Size{}).processorName(), "Colors");
}

}  // namespace
}  // namespace tavimo
