/*
 * Takes one Key=Value argument, checks it against the known preference keys and writes it to the
 * store as the type that key is kept in. The key table joins the settings of the effects with the
 * app's own keys, and the kind found there picks the parser and the store call. An unknown key, a
 * malformed value or a date key throws a Failure before anything is stored.
 */
#include "SettingArguments.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/effects/Effects.h"
#include "platform/core/UserDefaults.h"
#include "tools/tavimo-fx/ToolFailure.h"

namespace tavimo::fx {
namespace {

// The preference keys, each with the kind it is stored as.
enum class Kind { Integer, Boolean, Float, String, Date };

struct KeyKind {
  std::string_view key;
  Kind kind;
};

// The keys of the app itself, which belong to no effect.
constexpr KeyKind kAppKeys[] = {
    {"cameraID", Kind::String},
    {"ScrollPage", Kind::Integer},
    {"reviewsAlertStartDate", Kind::Date},
    {"reviewsAlertBanned", Kind::Boolean},
    {"userDidRate", Kind::Boolean},
};

// String leaves the switch and shares the final return, which also covers a value outside the
// enum. No effect setting maps to Date.
Kind kindOf(SettingKind kind) {
  switch (kind) {
    case SettingKind::Integer:
      return Kind::Integer;
    case SettingKind::Boolean:
      return Kind::Boolean;
    case SettingKind::Float:
      return Kind::Float;
    case SettingKind::String:
      break;
  }
  return Kind::String;
}

// Every effect's settings, then the app's keys.
const std::vector<KeyKind>& allKeys() {
  // Built on the first call and never changed afterwards, so the pointers findKey returns into it
  // stay valid.
  static const std::vector<KeyKind> keys = [] {
    std::vector<KeyKind> all;
    for (const EffectDescriptor* effect : kEffects) {
      for (const EffectSetting& setting : effect->settings) all.push_back({setting.key, kindOf(setting.kind)});
    }
    all.insert(all.end(), std::begin(kAppKeys), std::end(kAppKeys));
    return all;
  }();
  return keys;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// A 32-bit signed integer, decimal or 0x-prefixed hexadecimal, with an optional sign.
std::optional<int32_t> parseInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // More than two characters are required, so a bare 0x is read as decimal and fails at the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // from_chars takes a minus sign itself, so without this check --5 and 0x-5 would pass as
  // numbers.
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  // 64 bits let 2147483648 be held before it is negated to the lowest 32-bit value. The range
  // check then refuses it without the minus, as it does 0xFFFFFFFF.
  int64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  const int64_t v = negative ? -magnitude : magnitude;
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(v);
}

std::optional<float> parseFloat(std::string_view text) {
  // from_chars does not accept a leading plus, so it is removed here.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  float v = 0.0f;
  if (text.empty()) return std::nullopt;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// Matches the exact case and returns null for an unknown key.
const KeyKind* findKey(std::string_view key) {
  for (const KeyKind& k : allKeys()) {
    if (k.key == key) return &k;
  }
  return nullptr;
}

}  // namespace

void applySetting(std::string_view setting, UserDefaults& store) {
  // The first equals sign splits the argument, so a value may contain more: a=b=c gives key a and
  // value b=c. An empty value gets through here and is judged by its kind.
  const size_t equals = setting.find('=');
  if (equals == std::string_view::npos || equals == 0) {
    throw Failure{"--set takes Key=Value, not " + inQuotes(setting)};
  }
  const std::string_view key = setting.substr(0, equals);
  const std::string_view text = setting.substr(equals + 1);
  const KeyKind* known = findKey(key);
  if (known == nullptr) {
    std::string message = "--set: unknown preference key " + inQuotes(key);
    // A key that differs only in case is suggested but not accepted, so a run never sets a key the
    // user did not write.
    for (const KeyKind& k : allKeys()) {
      if (sameIgnoringCase(k.key, key)) message += " (did you mean " + inQuotes(k.key) + "?)";
    }
    throw Failure{message};
  }
  const auto bad = [&](const char* expected) {
    return Failure{"--set: " + inQuotes(key) + " takes " + expected + ", not " + inQuotes(text)};
  };
  switch (known->kind) {
    case Kind::Integer: {
      const auto v = parseInteger(text);
      if (!v) throw bad("a 32-bit integer");
      store.setInteger(*v, key);
      break;
    }
    case Kind::Boolean:
      // Just these two lowercase words count; True, 1 and an empty value are refused.
      if (text == "true")
        store.setBool(true, key);
      else if (text == "false")
        store.setBool(false, key);
      else
        throw bad("true or false");
      break;
    case Kind::Float: {
      const auto v = parseFloat(text);
      if (!v) throw bad("a 32-bit float");
      store.setFloat(*v, key);
      break;
    }
    case Kind::String:
      // Stored as written, even when empty.
      store.setValue(std::string(text), key);
      break;
    // Date keys are in the table so that the user learns why they are refused, and not that they
    // are unknown.
    case Kind::Date:
      throw Failure{"--set: " + inQuotes(key) + " holds a date, which --set cannot write"};
  }
}

}  // namespace tavimo::fx
