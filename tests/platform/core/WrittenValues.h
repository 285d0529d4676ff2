#pragma once

// The values the kill tests' writers store: one key of each kind shared by every writer,
// and a counter of each writer's own, all derived from (run, child, round) so that a value
// read back tells exactly which save it came from.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/core/UserDefaults.h"

namespace tavimo {

struct Origin {
  int run = 0;
  int child = 0;
  int round = 0;
};

inline constexpr int kMaxRounds = 1 << 18;
inline const char* const kSharedKeys[] = {"integer", "boolean", "float", "string", "date", "number"};

inline std::string childKey(int child) { return "counter-" + std::to_string(child); }

inline std::map<std::string, Value> writtenValues(int run, int child, int round) {
  round %= kMaxRounds;
  const int32_t code = (run << 19) | (child << 18) | round;
  return {
      {"integer", Value(code)},
      {"boolean", Value(round % 2 == 1)},
      {"float", Value(static_cast<float>(run) * 1024.0f + static_cast<float>(child) * 512.0f +
                      static_cast<float>(round % 512) + 0.25f)},
      // A camera's identifier may be any bytes: one that is not UTF-8.
      {"string", Value("camera\xff\xfe" + std::to_string(code))},
      {"date", Value(Date(1766385000.5 + code))},
      {"number", Value(Number{-code})},
      {childKey(child), Value(code)},
  };
}

// The save a value comes from, read off the value itself; none for a value that no writer
// stores under `key` (and for booleans, which cannot tell).
inline std::optional<Origin> originOf(const std::string& key, const Value& value) {
  int64_t code = -1;
  if (const auto* i = std::get_if<int32_t>(&value)) code = *i;
  if (const auto* n = std::get_if<Number>(&value)) code = -int64_t{n->value};
  if (const auto* d = std::get_if<Date>(&value)) code = static_cast<int64_t>(d->timeIntervalSince1970() - 1766385000.5);
  if (const auto* s = std::get_if<std::string>(&value); s && s->rfind("camera\xff\xfe", 0) == 0) {
    code = std::atoll(s->c_str() + 8);
  }
  if (const auto* f = std::get_if<float>(&value)) {
    const auto t = static_cast<int64_t>(*f - 0.25f);
    code = (t / 1024) << 19 | ((t % 1024) / 512) << 18 | (t % 512);
  }
  if (code < 0 || code > INT32_MAX) return std::nullopt;
  const Origin origin{static_cast<int>(code >> 19), static_cast<int>((code >> 18) & 1),
                      static_cast<int>(code % kMaxRounds)};
  const auto values = writtenValues(origin.run, origin.child, origin.round);
  const auto it = values.find(key);
  if (it == values.end() || !(it->second == value)) return std::nullopt;
  return origin;
}

}  // namespace tavimo
