#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace tavimo {

// Every key the app answers, in the order a user meets them: the one list that --help
// prints and that the README's key table must match.
struct KeyUse {
  std::string_view keys;
  std::string_view action;
};

inline constexpr std::array<KeyUse, 13> kKeys{{
    {"Left / Right", "the previous / next effect (the same road as a swipe; every press is one page)"},
    {"Space", "the shutter"},
    {"Shift+Space", "the shutter after a count of 3, 2, 1"},
    {"C", "switch to the next camera"},
    {"K", "the list of cameras; the one you choose is used back on the picture"},
    {"G", "all nine effects at once; G again closes the grid"},
    {"Arrows, Enter", "in the grid: move to an effect and switch to it"},
    {"Ctrl+,", "the settings (Done or Escape goes back)"},
    {"P", "the gallery of the pictures and videos taken"},
    {"R", "start or stop recording a video of what the picture shows"},
    {"F11", "full screen and back (also in the main menu)"},
    {"Escape", "close a menu or a screen that was opened over the main screen; else leave full screen"},
    {"Ctrl+Q", "quit (closing the window, SIGTERM and SIGINT quit the same way)"},
}};

// The keys as --help lists them: one line each, the actions in one column.
inline std::string keysForHelp() {
  std::string text = "Keys:\n";
  for (const KeyUse& k : kKeys) {
    std::string line = "  ";
    line.append(k.keys);
    line.resize(std::max<size_t>(line.size() + 1, 23), ' ');
    text.append(line).append(k.action).append("\n");
  }
  return text;
}

}  // namespace tavimo
