#pragma once

#include <string_view>

namespace tavimo {
class UserDefaults;
}

namespace tavimo::fx {

// Applies one --set Key=Value to `store`: the key must be one of the app's preference keys,
// and the value is parsed by that key's kind (a 32-bit integer in decimal or 0x hexadecimal,
// true or false, a 32-bit float, or any string). Throws Failure, changing nothing, when the
// setting is malformed.
void applySetting(std::string_view setting, UserDefaults& store);

}  // namespace tavimo::fx
