/*
 * Checks the effect factory, the preference values that constructing effects leaves behind, and
 * the pixel output of effects run from several threads at once. The tests walk the effect table by
 * index, so an effect added to it is covered without a new case. Constructing an effect writes its
 * missing defaults into the store that the fixture empties for each test, which is why tests
 * create effects before they set values of their own. The threaded test computes its expected
 * bytes one call at a time first, then compares each concurrent result with them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/effects/Effects.h"
#include "tests/app/effects/EffectTestSupport.h"

namespace tavimo {
namespace {

using test::EffectTest;
using test::Frame;

class EffectsTest : public EffectTest {};

TEST_F(EffectsTest, MakesEachEffectByEitherNameInAnyCase) {
  for (const EffectDescriptor* descriptor : kEffects) {
    std::string upper(descriptor->title);
    // toupper is undefined for negative values other than EOF, so a char that may be signed goes
    // through unsigned char first.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& spelling : {std::string(descriptor->name), std::string(descriptor->title), upper}) {
      const auto effect = makeEffect(spelling, Size{360, 480});
      ASSERT_NE(effect, nullptr) << spelling;
      EXPECT_EQ(effect->processorName(), descriptor->title) << spelling;
      EXPECT_EQ(effect->size(), (Size{360, 480}));
    }
  }
  EXPECT_EQ(effectIndex("the jitters"), 5u);
  // Near misses must fail: a trailing space, a missing final letter and the empty string all give
  // null rather than the closest effect.
  for (const char* unknown : {"", "x-ray ", "Base Processor", "jitter", "colours"}) {
    EXPECT_EQ(makeEffect(unknown, Size{}), nullptr) << unknown;
  }
}

TEST_F(EffectsTest, CreatingEveryEffectStoresTheElevenDefaults) {
  for (size_t i = 0; i < kEffectCount; ++i) makeEffect(i, Size{});
  const auto stored = defaults().dictionaryRepresentation();
  // The whole map is compared, so a surplus key or a value stored under another type fails as well
  // as a wrong number.
  const std::map<std::string, Value, std::less<>> expected{
      {"Pixel_PixelSize", int32_t{10}},
      {"Pixel_EnableGrid", false},
      {"Color_Red", int32_t{150}},
      {"Color_Green", int32_t{150}},
      {"Color_Blue", int32_t{50}},
      {"Moire_Degree", 1.0f},
      {"Sobel_Threshold", int32_t{115}},
      {"Sobel_ForegroundColor", std::string("Black")},
      {"Sobel_ForegroundColorValue", int32_t{0}},
      {"Sobel_BackgroundColor", std::string("White")},
      {"Sobel_BackgroundColorValue", int32_t{16777215}},
  };
  EXPECT_EQ(stored, expected);
}

TEST_F(EffectsTest, CreatingThemAgainKeepsTheUsersValues) {
  for (size_t i = 0; i < kEffectCount; ++i) makeEffect(i, Size{});
  defaults().setInteger(25, "Pixel_PixelSize");
  defaults().setBool(true, "Pixel_EnableGrid");
  defaults().setInteger(-255, "Color_Red");
  defaults().setFloat(4.0f, "Moire_Degree");
  defaults().setInteger(200, "Sobel_Threshold");
  defaults().setObject(Value(std::string("Green")), "Sobel_BackgroundColor");
  defaults().setObject(Value(Number{0x00FF00}), "Sobel_BackgroundColorValue");
  const auto before = defaults().dictionaryRepresentation();
  for (size_t i = 0; i < kEffectCount; ++i) makeEffect(i, Size{});
  EXPECT_EQ(defaults().dictionaryRepresentation(), before);
}

// A colourful frame with flat areas, gradients and noise, so that every effect changes it.
Frame pattern(uint32_t w, uint32_t h, uint32_t seed) {
  // Eight bytes of padding per row make bytesPerRow differ from 4 x width, so the two can't be
  // confused unnoticed.
  Frame f(w, h, w * 4 + 8);
  uint32_t s = seed;
  for (size_t o = 0; o < f.bytes.size(); ++o) {
    // The unsigned product wraps modulo 2^32, so a seed gives the same frame on each run. The top
    // byte is used because the low bits of such a generator repeat after short periods.
    s = s * 1664525u + 1013904223u;
    f.bytes[o] = static_cast<uint8_t>(s >> 24);
  }
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      // Cells are 16 pixels square. Pixel (20, 40) has 1 + 2 = 3, remainder 0, and gets the
      // gradient (60, 80, 60); cells with remainder 2 keep the noise. set() leaves the fourth byte
      // random.
      if ((x / 16 + y / 16) % 3 == 0) f.set(x, y, uint8_t(x * 3), uint8_t(y * 2), uint8_t(x + y));
      if ((x / 16 + y / 16) % 3 == 1) f.set(x, y, 30, 160, 220);
    }
  }
  return f;
}

// Live frames and a still run on one effect object at once, on two threads, as when the
// strip is dragged while the camera runs; stills alternate between the live size and
// another, so the effects with tables recalculate while the other thread uses them. A second
// object of the same effect runs beside them, sharing the process-wide frame copies. Every
// result must be the one a lone call gives.
TEST_F(EffectsTest, OneObjectServesLiveFramesAndStillsAtOnce) {
  for (size_t i = 0; i < kEffectCount; ++i) makeEffect(i, Size{});  // defaults in place first
  defaults().setInteger(4, "Pixel_PixelSize");
  defaults().setBool(true, "Pixel_EnableGrid");
  defaults().setInteger(40, "Sobel_Threshold");
  ImageProcessor::initGlobalsWithSize(Size{160, 120});

  const Frame live = pattern(160, 120, 1);
  const Frame stills[2] = {pattern(160, 120, 2), pattern(90, 70, 3)};
  for (size_t e = 0; e < kEffectCount; ++e) {
    // The jitters draws from the process-wide random(), so its bytes differ between runs. It still
    // runs on all three threads, because through() is evaluated before this flag; only its
    // mismatches go uncounted.
    const bool deterministic = kEffects[e]->name != "jitters";
    auto expect = [&](const Frame& in) {
      Frame out = in;
      // The auto return type copies the bytes out before the local frame is destroyed.
      return out.through(*makeEffect(e, Size{})).bytes;
    };
    const auto liveExpected = expect(live);
    const std::vector<uint8_t> stillExpected[2] = {expect(stills[0]), expect(stills[1])};

    auto shared = makeEffect(e, Size{});
    auto other = makeEffect(e, Size{});
    std::atomic<int> wrong{0};
    constexpr int kRounds = 12;
    std::thread camera([&] {
      for (int n = 0; n < kRounds; ++n) {
        Frame f = live;
        if (f.through(*shared).bytes != liveExpected && deterministic) ++wrong;
      }
    });
    std::thread still([&] {
      for (int n = 0; n < kRounds; ++n) {
        Frame f = stills[n % 2];
        if (f.through(*shared).bytes != stillExpected[n % 2] && deterministic) ++wrong;
      }
    });
    std::thread neighbour([&] {
      for (int n = 0; n < kRounds; ++n) {
        // Starts on the opposite still from the thread above: at n = 0 this one takes 90 x 70
        // while that one takes 160 x 120. Nothing keeps the two in step afterwards.
        Frame f = stills[(n + 1) % 2];
        if (f.through(*other).bytes != stillExpected[(n + 1) % 2] && deterministic) ++wrong;
      }
    });
    // The threads hold references to this iteration's locals, so all three must end before the
    // count is read and the effects are destroyed.
    camera.join();
    still.join();
    neighbour.join();
    EXPECT_EQ(wrong.load(), 0) << kEffects[e]->title;
  }
}

}  // namespace
}  // namespace tavimo
