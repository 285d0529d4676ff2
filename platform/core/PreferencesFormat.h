#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "PreferenceValue.h"

namespace tavimo {

// The preferences file's format: a JSON document naming its format and version, with each
// value and its kind. JSON holds only Unicode text, so keys and strings that are not valid
// UTF-8 (or that start with a NUL character) are written as a NUL, "hex:" and their bytes
// in hexadecimal, which parsing undoes; any other value is written as is.

// The largest file that is read: the real file is a few kilobytes, and this leaves room for
// growth and hand edits while refusing a file that would take gigabytes to parse. Nothing
// the store writes is ever larger.
inline constexpr size_t kMaxPreferencesBytes = 4 << 20;

// The document, indented for a reader. Throws only when memory runs out.
std::string serializePreferences(const std::map<std::string, Value, std::less<>>& values);
// What the store writes: the indented document, or the same document without indentation
// when that would be larger than kMaxPreferencesBytes; none when even that is larger, as it
// could not be read back.
std::optional<std::string> serializePreferencesWithinLimit(const std::map<std::string, Value, std::less<>>& values);
// Throws std::runtime_error with a reason when `text` is not a preferences document: not
// JSON, another document or version, nested deeper or larger than the format ever is, or a
// value outside its kind's range. Nothing is read partly.
std::map<std::string, Value, std::less<>> parsePreferences(std::string_view text);

// A key as it can be shown in a log line: as it is when it is printable UTF-8, else "hex:"
// and its bytes in hexadecimal.
std::string printableKey(std::string_view key);

}  // namespace tavimo
