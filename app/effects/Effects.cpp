#include "Effects.h"

#include <algorithm>

#include "app/effects/ColorAdditionProcessor.h"
#include "app/effects/GreyscaleProcessor.h"
#include "app/effects/JitterProcessor.h"
#include "app/effects/MoireProcessor.h"
#include "app/effects/NegativeProcessor.h"
#include "app/effects/PixelateProcessor.h"
#include "app/effects/SepiaProcessor.h"
#include "app/effects/SobelProcessor.h"
#include "app/effects/SphereProcessor.h"

namespace tavimo {
namespace {

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

std::optional<size_t> effectIndex(std::string_view name) {
  for (size_t i = 0; i < kEffectNames.size(); ++i) {
    if (sameIgnoringCase(name, kEffectNames[i].shortName) || sameIgnoringCase(name, kEffectNames[i].displayName)) {
      return i;
    }
  }
  return std::nullopt;
}

std::unique_ptr<ImageProcessor> makeEffect(size_t index, Size size) {
  switch (index) {
    case 0:
      return std::make_unique<NegativeProcessor>(size);
    case 1:
      return std::make_unique<PixelateProcessor>(size);
    case 2:
      return std::make_unique<GreyscaleProcessor>(size);
    case 3:
      return std::make_unique<MoireProcessor>(size);
    case 4:
      return std::make_unique<SepiaProcessor>(size);
    case 5:
      return std::make_unique<JitterProcessor>(size);
    case 6:
      return std::make_unique<SphereProcessor>(size);
    case 7:
      return std::make_unique<SobelProcessor>(size);
    case 8:
      return std::make_unique<ColorAdditionProcessor>(size);
    default:
      return nullptr;
  }
}

std::unique_ptr<ImageProcessor> makeEffect(std::string_view name, Size size) {
  const auto index = effectIndex(name);
  return index ? makeEffect(*index, size) : nullptr;
}

}  // namespace tavimo
