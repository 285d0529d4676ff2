#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string_view>

#include "app/effects/ImageProcessor.h"

namespace tavimo {

// The nine effects, in the order of the strip, by a short name for command lines and the
// display name that processorName() gives.
struct EffectName {
  std::string_view shortName;
  std::string_view displayName;
};

inline constexpr std::array<EffectName, 9> kEffectNames{{
    {"xray", "X-Ray"},
    {"pixels", "Pixels"},
    {"bw", "Black & White"},
    {"fingerprint", "Fingerprint"},
    {"sepia", "Sepia"},
    {"jitters", "The Jitters"},
    {"bulge", "Bulge"},
    {"outline", "Outline"},
    {"colors", "Colors"},
}};

// Position in kEffectNames of the effect with this short or display name, in any case.
std::optional<size_t> effectIndex(std::string_view name);

// A new effect (which stores its defaults, as creating any effect does), or null for a name
// that is none of the nine.
std::unique_ptr<ImageProcessor> makeEffect(std::string_view name, Size size);
std::unique_ptr<ImageProcessor> makeEffect(size_t index, Size size);

}  // namespace tavimo
