#pragma once

#include <string>
#include <string_view>

namespace tavimo::fx {

inline constexpr int kExitFailure = 1;  // an output could not be written
inline constexpr int kExitUsage = 2;    // bad arguments or an unreadable input

// A failure that ends the run (or, with several inputs, that input's part of it): the
// message is printed as one line, prefixed with the tool's name, and nothing is written.
struct Failure {
  std::string message;
  int status = kExitUsage;
};

// The text in double quotes, as file names and arguments are shown in messages.
inline std::string inQuotes(std::string_view s) {
  std::string quoted;
  quoted.reserve(s.size() + 2);
  quoted.append(1, '"').append(s).append(1, '"');
  return quoted;
}

}  // namespace tavimo::fx
