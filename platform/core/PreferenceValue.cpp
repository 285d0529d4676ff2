/*
 * Converts a stored value to the type a caller asks for, without ever reporting an error: what
 * cannot be converted becomes zero, false or no string. Each typed read visits the variant with
 * one lambda per kind, and text goes through the small parsers above them. Those skip leading
 * blanks and ignore whatever follows the part they understand.
 */
#include "PreferenceValue.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace tavimo {
namespace {

// One function per kind, for std::visit.
template <typename... Conversions>
struct PerKind : Conversions... {
  using Conversions::operator()...;
};
template <typename... Conversions>
PerKind(Conversions...) -> PerKind<Conversions...>;

// The range is tested before the cast, which is undefined for a value that does not fit, and NaN
// before that, since it fails every comparison. So -2.9 gives -2 and 3e9 gives 2147483647.
int32_t saturatingInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);  // truncation toward zero
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) s.remove_prefix(1);
  return s;
}

int32_t integerFromText(std::string_view text) {
  text = trimmed(text);
  // from_chars takes a minus sign but no plus.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int64_t v = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), v);
  // Past 64 bits v is left unset, so the sign is taken from the text. A number such as 3000000000
  // still fits in v and is clamped below.
  if (result.ec == std::errc::result_out_of_range) return text.front() == '-' ? INT32_MIN : INT32_MAX;
  if (result.ec != std::errc()) return 0;
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

float floatFromText(std::string_view text) {
  // strtof needs a terminated string, which a view does not promise.
  const std::string s(trimmed(text));
  char* end = nullptr;
  const float v = std::strtof(s.c_str(), &end);
  return end == s.c_str() ? 0.0f : v;
}

// The first letter alone decides for yes and true. Anything else counts as an integer, so "-1" is
// true, while "no" and "0.5" both give 0 and are false.
bool boolFromText(std::string_view text) {
  text = trimmed(text);
  if (text.empty()) return false;
  const char c = text.front();
  if (c == 'Y' || c == 'y' || c == 'T' || c == 't') return true;
  return integerFromText(text) != 0;
}

// Gives the shortest text that reads back as the same float, so 0.1f becomes "0.1". to_chars
// writes no terminator; result.ptr marks the end.
std::string floatText(float v) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, result.ptr);
}

}  // namespace

// Relies on ValueKind listing the kinds in the same order as the alternatives of Value; a change
// to one must be made in the other.
ValueKind kindOf(const Value& value) { return static_cast<ValueKind>(value.index()); }

// These names are written to the preferences file and compared when it is parsed, so changing one
// makes existing files unreadable.
const char* kindName(ValueKind kind) {
  switch (kind) {
    case ValueKind::Integer:
      return "integer";
    case ValueKind::Boolean:
      return "boolean";
    case ValueKind::Float:
      return "float";
    case ValueKind::String:
      return "string";
    case ValueKind::Date:
      return "date";
    case ValueKind::Number:
      return "number";
  }
  return "?";
}

int32_t integerValue(const Value& value) {
  return std::visit(
      PerKind{[](int32_t x) { return x; }, [](bool x) { return x ? 1 : 0; }, [](float x) { return saturatingInt(x); },
              [](const std::string& x) { return integerFromText(x); }, [](Date) { return 0; },
              [](Number x) { return x.value; }},
      value);
}

bool boolValue(const Value& value) {
  return std::visit(PerKind{[](int32_t x) { return x != 0; }, [](bool x) { return x; },
                            [](float x) { return x != 0.0f; }, [](const std::string& x) { return boolFromText(x); },
                            [](Date) { return false; }, [](Number x) { return x.value != 0; }},
                    value);
}

float floatValue(const Value& value) {
  return std::visit(PerKind{[](int32_t x) { return static_cast<float>(x); }, [](bool x) { return x ? 1.0f : 0.0f; },
                            [](float x) { return x; }, [](const std::string& x) { return floatFromText(x); },
                            [](Date) { return 0.0f; }, [](Number x) { return static_cast<float>(x.value); }},
                    value);
}

std::optional<std::string> stringValue(const Value& value) {
  using Text = std::optional<std::string>;
  // visit needs the same return type from every lambda, hence the explicit Text on each.
  return std::visit(
      PerKind{[](int32_t x) -> Text { return std::to_string(x); },
              [](bool x) -> Text { return std::string(x ? "1" : "0"); }, [](float x) -> Text { return floatText(x); },
              [](const std::string& x) -> Text { return x; }, [](Date) -> Text { return std::nullopt; },
              [](Number x) -> Text { return std::to_string(x.value); }},
      value);
}

}  // namespace tavimo
