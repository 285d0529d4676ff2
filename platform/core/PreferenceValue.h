#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "Clock.h"

namespace tavimo {

// An integer held as an object (as the colour list stores packed colours); it reads back
// through integerForKey like an integer but keeps its own kind in the file.
struct Number {
  int32_t value = 0;
  friend bool operator==(const Number&, const Number&) = default;
};

// One stored value; the alternative is the value's kind.
using Value = std::variant<int32_t, bool, float, std::string, Date, Number>;

enum class ValueKind { Integer, Boolean, Float, String, Date, Number };
ValueKind kindOf(const Value& value);
const char* kindName(ValueKind kind);

// A value read as another kind, as the store's typed reads give it: floats truncate toward
// zero and saturate, text is read as a number or a yes/no, and a date reads as 0, false,
// 0.0 and none.
int32_t integerValue(const Value& value);
bool boolValue(const Value& value);
float floatValue(const Value& value);
std::optional<std::string> stringValue(const Value& value);

}  // namespace tavimo
