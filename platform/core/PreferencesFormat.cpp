#include "PreferencesFormat.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <variant>

namespace tavimo {
using json = nlohmann::json;

namespace {

constexpr const char* kFormatName = "tavimo-preferences";
constexpr int kFormatVersion = 1;
// The real file is three levels deep (document, values, entry); more is refused before the
// parser builds a tree as deep as the brackets go.
constexpr int kMaxNesting = 8;

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing past U+10FFFF.
bool isValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (s.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if (t < (k == 1 ? low : 0x80) || t > (k == 1 ? high : 0xBF)) return false;
    }
    i += length;
  }
  return true;
}

// JSON holds only Unicode text, but a camera's identifier (or any key or string) may be any
// bytes. Those are written as NUL, "hex:" and their bytes in hexadecimal; so is a string
// that itself starts with NUL, so that reading back is never ambiguous.
constexpr std::string_view kBytesPrefix{"\0hex:", 5};

std::string encodeString(const std::string& s) {
  if (isValidUtf8(s) && (s.empty() || s.front() != '\0')) return s;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(kBytesPrefix);
  out.reserve(kBytesPrefix.size() + 2 * s.size());
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decodeString(const std::string& s) {
  if (s.empty() || s.front() != '\0') return s;
  if (s.compare(0, kBytesPrefix.size(), kBytesPrefix) != 0 || (s.size() - kBytesPrefix.size()) % 2 != 0) {
    throw std::runtime_error("a string starts with NUL but is not written as bytes");
  }
  std::string out;
  out.reserve((s.size() - kBytesPrefix.size()) / 2);
  for (size_t i = kBytesPrefix.size(); i < s.size(); i += 2) {
    const int hi = hexDigit(s[i]);
    const int lo = hexDigit(s[i + 1]);
    if (hi < 0 || lo < 0)
      throw std::runtime_error("a string written as bytes holds a character that is not hexadecimal");
    out.push_back(static_cast<char>(hi << 4 | lo));
  }
  return out;
}

// Non-finite values have no JSON number; they are written as these strings.
json nonFiniteJson(double v) {
  if (std::isnan(v)) return "NaN";
  return v > 0 ? "Infinity" : "-Infinity";
}

std::optional<double> nonFiniteFromJson(const json& j) {
  if (!j.is_string()) return std::nullopt;
  const auto& s = j.get_ref<const std::string&>();
  if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (s == "Infinity") return std::numeric_limits<double>::infinity();
  if (s == "-Infinity") return -std::numeric_limits<double>::infinity();
  return std::nullopt;
}

json floatJson(float v) {
  if (!std::isfinite(v)) return nonFiniteJson(v);
  return static_cast<double>(v);  // a float widened to double prints and reads back exactly
}

float floatFromJson(const json& j) {
  if (j.is_number()) {
    const double v = j.get<double>();
    // A float that large would read as infinity, which the file would have spelt out.
    if (!(std::fabs(v) <= static_cast<double>(std::numeric_limits<float>::max()))) {
      throw std::runtime_error("a float value is out of range");
    }
    return static_cast<float>(v);
  }
  if (const auto v = nonFiniteFromJson(j)) return static_cast<float>(*v);
  throw std::runtime_error("a float value is not a number");
}

double dateFromJson(const json& j) {
  if (j.is_number()) return j.get<double>();
  if (const auto v = nonFiniteFromJson(j)) return *v;
  throw std::runtime_error("a date value is not a number");
}

// Integers, including unsigned ones that a plain conversion would wrap to negative values.
int64_t boundedInteger(const json& j, int64_t low, int64_t high, const char* what) {
  if (!j.is_number_integer()) throw std::runtime_error(std::string(what) + " is not an integer");
  if (j.is_number_unsigned()) {
    const auto u = j.get<uint64_t>();
    if (u > static_cast<uint64_t>(high)) throw std::runtime_error(std::string(what) + " is out of range");
    return static_cast<int64_t>(u);
  }
  const auto v = j.get<int64_t>();
  if (v < low || v > high) throw std::runtime_error(std::string(what) + " is out of range");
  return v;
}

int32_t int32FromJson(const json& j) {
  return static_cast<int32_t>(boundedInteger(j, INT32_MIN, INT32_MAX, "an integer value"));
}

// The parser builds a tree as deep as the brackets go; a depth past anything the format
// uses is refused before it starts.
void checkNesting(std::string_view text) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxNesting) throw std::runtime_error("nested deeper than preferences ever are");
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
}

json documentOf(const std::map<std::string, Value, std::less<>>& values) {
  json entries = json::object();
  for (const auto& [key, value] : values) {
    json v;
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, bool>)
            v = x;
          else if constexpr (std::is_same_v<T, std::string>)
            v = encodeString(x);
          else if constexpr (std::is_same_v<T, float>)
            v = floatJson(x);
          else if constexpr (std::is_same_v<T, Date>)
            v = std::isfinite(x.timeIntervalSince1970()) ? json(x.timeIntervalSince1970())
                                                         : nonFiniteJson(x.timeIntervalSince1970());
          else
            v = x.value;
        },
        value);
    entries[encodeString(key)] = json{{"kind", kindName(kindOf(value))}, {"value", std::move(v)}};
  }
  return json{{"format", kFormatName}, {"version", kFormatVersion}, {"values", std::move(entries)}};
}

}  // namespace

std::string serializePreferences(const std::map<std::string, Value, std::less<>>& values) {
  return documentOf(values).dump(2) + "\n";
}

std::optional<std::string> serializePreferencesWithinLimit(const std::map<std::string, Value, std::less<>>& values) {
  const json document = documentOf(values);
  std::string text = document.dump(2) + "\n";
  if (text.size() <= kMaxPreferencesBytes) return text;
  // Indentation costs a few bytes per entry, which many small entries add up past the limit.
  text = document.dump() + "\n";
  if (text.size() <= kMaxPreferencesBytes) return text;
  return std::nullopt;
}

std::map<std::string, Value, std::less<>> parsePreferences(std::string_view text) {
  if (text.size() > kMaxPreferencesBytes) throw std::runtime_error("larger than preferences ever are");
  checkNesting(text);
  json document;
  try {
    document = json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {
    throw std::runtime_error(std::string("not valid JSON (") + e.what() + ")");
  }
  try {
    const auto format = document.is_object() ? document.find("format") : document.end();
    if (format == document.end() || !format->is_string() || format->get_ref<const std::string&>() != kFormatName) {
      throw std::runtime_error("not a preferences document");
    }
    const auto version = document.find("version");
    if (version == document.end() || !version->is_number_integer() ||
        boundedInteger(*version, 1, kFormatVersion, "the version") < 1) {
      throw std::runtime_error("unknown preferences version");
    }
    const auto entries = document.find("values");
    if (entries == document.end() || !entries->is_object()) throw std::runtime_error("no values");
    std::map<std::string, Value, std::less<>> values;
    for (const auto& item : entries->items()) {
      const std::string& name = item.key();
      const json& entry = item.value();
      std::string key = decodeString(name);
      // Shown in reasons as written in the file, which is always printable.
      const auto bad = [&](const char* what) { return std::runtime_error("entry \"" + name + "\" " + what); };
      if (!entry.is_object()) throw bad("is malformed");
      const auto kind = entry.find("kind");
      const auto v = entry.find("value");
      if (kind == entry.end() || v == entry.end() || !kind->is_string()) throw bad("is malformed");
      const std::string& k = kind->get_ref<const std::string&>();
      Value value;
      if (k == "integer")
        value = int32FromJson(*v);
      else if (k == "number")
        value = Number{int32FromJson(*v)};
      else if (k == "boolean" && v->is_boolean())
        value = v->get<bool>();
      else if (k == "float")
        value = floatFromJson(*v);
      else if (k == "string" && v->is_string())
        value = decodeString(v->get_ref<const std::string&>());
      else if (k == "date")
        value = Date(dateFromJson(*v));
      else
        throw bad("has a bad kind or value");
      // Two names that stand for the same key (plain and written as bytes) are a file that
      // was edited by hand, and which one to believe cannot be told.
      if (!values.emplace(std::move(key), std::move(value)).second) throw bad("names a key twice");
    }
    return values;
  } catch (const json::exception& e) {
    throw std::runtime_error(std::string("malformed (") + e.what() + ")");
  }
}

std::string printableKey(std::string_view key) {
  std::string encoded = encodeString(std::string(key));
  bool printable = encoded.empty() || encoded.front() != '\0';
  for (const char c : encoded) printable = printable && static_cast<unsigned char>(c) >= 0x20 && c != 0x7f;
  if (printable) return encoded;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "hex:";
  for (const char c : key) {
    out.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
    out.push_back(kDigits[static_cast<unsigned char>(c) & 0xF]);
  }
  return out;
}

}  // namespace tavimo
