#pragma once

#include <array>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/effects/ColorAdditionProcessor.h"
#include "app/effects/EffectDescriptor.h"
#include "app/effects/GreyscaleProcessor.h"
#include "app/effects/ImageProcessor.h"
#include "app/effects/JitterProcessor.h"
#include "app/effects/MoireProcessor.h"
#include "app/effects/NegativeProcessor.h"
#include "app/effects/PixelateProcessor.h"
#include "app/effects/SepiaProcessor.h"
#include "app/effects/SobelProcessor.h"
#include "app/effects/SphereProcessor.h"

namespace tavimo {

// Every effect, in the order of the strip. Everything that lists effects or their settings
// (the strip, the overview, the settings screen, tavimo-fx, the tests) is derived from here.
inline constexpr const EffectDescriptor* kEffects[] = {
    &NegativeProcessor::descriptor, &PixelateProcessor::descriptor, &GreyscaleProcessor::descriptor,
    &MoireProcessor::descriptor,    &SepiaProcessor::descriptor,    &JitterProcessor::descriptor,
    &SphereProcessor::descriptor,   &SobelProcessor::descriptor,    &ColorAdditionProcessor::descriptor,
};
inline constexpr size_t kEffectCount = std::size(kEffects);

// Position in kEffects of the effect with this short name or title, in any case.
std::optional<size_t> effectIndex(std::string_view name);

// A new effect (which stores its defaults, as creating any effect does), or null for a name
// or position that is none of the effects.
std::unique_ptr<ImageProcessor> makeEffect(std::string_view name, Size size);
std::unique_ptr<ImageProcessor> makeEffect(size_t index, Size size);

// The strip's pages: every effect in order, with a copy of the last one before the first and
// of the first after the last, so a swipe past either end can wrap around unseen.
inline constexpr size_t kStripPageCount = kEffectCount + 2;
constexpr std::array<size_t, kStripPageCount> stripPageEffects() {
  std::array<size_t, kStripPageCount> pages{};
  pages.front() = kEffectCount - 1;
  for (size_t k = 0; k < kEffectCount; ++k) pages[k + 1] = k;
  pages.back() = 0;
  return pages;
}

// The settings screen's sections: one for each effect with a setting shown there, titled by
// the effect, its rows in the order of the effect's settings.
struct SettingsSection {
  std::string_view title;
  std::vector<const EffectSetting*> rows;
};
std::vector<SettingsSection> settingsSections();

}  // namespace tavimo
