/*
 * Finds effects in kEffects by name or position, creates them through their descriptors, and
 * gathers their settings into sections. A name is first turned into a position, so both makeEffect
 * forms share one bounds check and give null when nothing matches.
 */
#include "Effects.h"

#include <algorithm>

namespace tavimo {
namespace {

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // Sizes are compared first because std::equal reads b for the whole length of a.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

std::optional<size_t> effectIndex(std::string_view name) {
  for (size_t i = 0; i < kEffectCount; ++i) {
    if (sameIgnoringCase(name, kEffects[i]->name) || sameIgnoringCase(name, kEffects[i]->title)) return i;
  }
  return std::nullopt;
}

std::unique_ptr<ImageProcessor> makeEffect(size_t index, Size size) {
  return index < kEffectCount ? kEffects[index]->make(size) : nullptr;
}

std::unique_ptr<ImageProcessor> makeEffect(std::string_view name, Size size) {
  const auto index = effectIndex(name);
  // Tests whether a position was found, not its value, since position 0 is an effect too.
  return index ? makeEffect(*index, size) : nullptr;
}

std::vector<SettingsSection> settingsSections() {
  std::vector<SettingsSection> sections;
  for (const EffectDescriptor* effect : kEffects) {
    SettingsSection section{effect->title, {}};
    for (const EffectSetting& setting : effect->settings) {
      // Rows point at the descriptor's own settings, not at copies.
      if (setting.control != SettingControl::None) section.rows.push_back(&setting);
    }
    if (!section.rows.empty()) sections.push_back(std::move(section));
  }
  return sections;
}

}  // namespace tavimo
