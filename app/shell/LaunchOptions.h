#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Device.h"

namespace tavimo {

// What the command line of `tavimo` asks for.
struct LaunchOptions {
  bool demo = false;
  std::optional<std::filesystem::path> sourceFile;
  std::optional<std::filesystem::path> preferencesFile;
  UserInterfaceIdiom idiom = UserInterfaceIdiom::Phone;
  bool stats = false;
  bool help = false;
  bool version = false;
};

// The result of reading the command line: the options, or the one line that says what is
// wrong with it.
struct ParsedLaunchOptions {
  LaunchOptions options;
  std::string error;
  bool ok() const { return error.empty(); }
};

// Reads the arguments after the program's name. `--source` must name a readable file;
// `--preferences` a file that may not exist yet, but whose folder can be made.
ParsedLaunchOptions parseLaunchOptions(const std::vector<std::string>& arguments);

// The text of --help.
std::string launchUsage();

}  // namespace tavimo
