#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <variant>

#include "app/effects/ImageProcessor.h"

namespace tavimo {

// The kind a setting is stored as in the preferences store.
enum class SettingKind : uint8_t { Integer, Boolean, Float, String };

// How the settings screen shows a setting: not at all, as a slider over the setting's range,
// as a switch, or as a row that opens the colour list, which writes the colour's name under
// the setting's key and its packed value under `pairedKey`.
enum class SettingControl : uint8_t { None, Slider, Switch, ColourList };

// One preference an effect reads, with what it stores on first launch.
struct EffectSetting {
  std::string_view key;
  SettingKind kind;
  std::variant<int32_t, bool, float, std::string_view> defaultValue;
  SettingControl control = SettingControl::None;
  // The row's label on the settings screen, in the section named by the effect's title.
  std::string_view label = {};
  // A slider's limits; a stored value outside them is still the user's and is kept.
  float minimum = 0.0f;
  float maximum = 0.0f;
  std::string_view pairedKey = {};
};

// Everything the app, the tool and the tests know of one effect: the short name command lines
// use, the title that processorName() gives and the strip shows, how to make one, and its
// settings in the order of their rows.
struct EffectDescriptor {
  std::string_view name;
  std::string_view title;
  std::unique_ptr<ImageProcessor> (*make)(Size size);
  std::span<const EffectSetting> settings;
};

// The factory of a descriptor: a new effect of type T.
template <typename T>
std::unique_ptr<ImageProcessor> makeProcessor(Size size) {
  return std::make_unique<T>(size);
}

}  // namespace tavimo
