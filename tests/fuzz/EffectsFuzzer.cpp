// Every effect's processPixels over any geometry and any stored settings: empty frames,
// one pixel, odd sizes, padded rows (by any number of bytes), rows shorter than the width,
// and frames of 4 GiB or more that the effects which copy the frame must refuse untouched.
// The frame is exactly height x bytesPerRow bytes, so AddressSanitizer reports any read or
// write past it.

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/effects/Effects.h"
#include "app/effects/ImageProcessor.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "tests/fuzz/FuzzInput.h"

namespace tavimo {
namespace {

// The keys the effects read on every frame: every setting but a colour's name, which only
// the colour list reads.
const std::vector<std::string_view>& frameKeys() {
  static const std::vector<std::string_view> keys = [] {
    std::vector<std::string_view> all;
    for (const EffectDescriptor* effect : kEffects) {
      for (const EffectSetting& setting : effect->settings) {
        if (setting.control != SettingControl::ColourList) all.push_back(setting.key);
      }
    }
    return all;
  }();
  return keys;
}

// Strings that read as numbers in various ways, and some that do not.
constexpr const char* kTexts[] = {"",    "12",  "-3",  "0x10", "1e9",        "-1e40",
                                  "nan", "inf", "YES", "no",   "2147483648", " 7"};

void storeSetting(fuzz::FuzzInput& in, UserDefaults& store, std::string_view key) {
  switch (in.below(7)) {
    case 0:
      break;  // left as it was
    case 1:
      store.setInteger(in.take<int32_t>(), key);
      break;
    case 2:
      // Small values matter most (block sizes, thresholds): mostly those.
      store.setInteger(static_cast<int32_t>(in.take<int8_t>()), key);
      break;
    case 3:
      store.setFloat(in.take<float>(), key);
      break;
    case 4:
      store.setBool(in.flag(), key);
      break;
    case 5:
      store.setValue(kTexts[in.below(std::size(kTexts))], key);
      break;
    default:
      store.setObject(Number{in.take<int32_t>()}, key);
      break;
  }
}

struct Geometry {
  uint32_t width;
  uint32_t height;
  uint32_t bytesPerRow;
  bool huge;  // height x bytesPerRow is 4 GiB or more: no buffer can be given
};

Geometry geometryFrom(fuzz::FuzzInput& in, bool copiesTheFrame) {
  const uint32_t kind = in.below(copiesTheFrame ? 4 : 3);
  if (kind == 0) {  // small, padded by 0 to 16 bytes
    const uint32_t w = in.below(65);
    const uint32_t h = in.below(65);
    return {w, h, w * 4 + in.below(17), false};
  }
  if (kind == 1) {  // rows shorter than the width: not a frame, but a block of that size
    const uint32_t w = 1 + in.below(64);
    const uint32_t h = in.below(33);
    return {w, h, in.below(w * 4), false};
  }
  if (kind == 2) {  // up to 256 K pixels in any shape
    const uint32_t w = 1 + in.below(2048);
    const uint32_t h = 1 + in.below((1u << 18) / w);
    return {w, h, w * 4 + in.below(64), false};
  }
  // 4 GiB or more, mostly padding, so that any table an effect builds stays small.
  const uint32_t w = 1 + in.below(16);
  const uint32_t h = 2 + in.below(16);
  const uint64_t minimum = (uint64_t{1} << 32) / h + 1;
  const uint64_t bpr = minimum + in.below(1024);
  return {w, h, static_cast<uint32_t>(bpr < UINT32_MAX ? bpr : UINT32_MAX), true};
}

// No effect may touch a frame it must refuse; any access here faults.
uint8_t* untouchable() {
  static uint8_t* page = [] {
    void* p = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    return static_cast<uint8_t*>(p);
  }();
  return page;
}

}  // namespace
}  // namespace tavimo

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavimo;
  static UserDefaults& store = []() -> UserDefaults& {
    setLogHook([](const std::string&) {}, false);
    UserDefaults::setStandardUserDefaults(UserDefaults::inMemory());
    // A row-offset table as a camera would leave it, so frames of its width use it.
    ImageProcessor::initGlobalsWithSize(Size{32.0f, 4096.0f});
    return UserDefaults::standardUserDefaults();
  }();

  fuzz::FuzzInput in(data, size);
  const size_t index = in.below(kEffectCount);
  // The colour-map effects walk every byte of any frame by design; the others copy the
  // frame first and must refuse one whose size does not fit the copy's 32-bit count.
  const std::string_view name = kEffects[index]->name;
  const bool copiesTheFrame = name != "xray" && name != "bw" && name != "sepia" && name != "colors";
  for (const std::string_view key : frameKeys()) storeSetting(in, store, key);
  const Geometry g = geometryFrom(in, copiesTheFrame);
  const auto effect = makeEffect(index, Size{static_cast<float>(g.width), static_cast<float>(g.height)});

  std::vector<uint8_t> frame;
  uint8_t* pixels = untouchable();
  if (!g.huge) {
    frame.resize(size_t{g.height} * g.bytesPerRow);
    const std::string_view fill = in.rest();
    for (size_t i = 0; i < frame.size(); ++i)
      frame[i] = fill.empty() ? uint8_t(i * 131) : uint8_t(fill[i % fill.size()]);
    // An empty block still gets a pointer that may not be read.
    pixels = frame.empty() ? untouchable() : frame.data();
  }
  // Twice, with a setting changed in between, as live frames and settings interleave.
  effect->processPixels(pixels, g.width, g.height, g.bytesPerRow);
  store.setFloat(store.floatForKey("Moire_Degree") + 1.0f, "Moire_Degree");
  effect->processPixels(pixels, g.width, g.height, g.bytesPerRow);
  return 0;
}
