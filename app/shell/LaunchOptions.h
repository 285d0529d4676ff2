#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/capture/PictureFormat.h"
#include "platform/core/Device.h"

namespace tavimo {

// What the command line of `tavimo` asks for.
struct LaunchOptions {
  bool demo = false;
  std::optional<std::filesystem::path> sourceFile;
  std::optional<std::filesystem::path> preferencesFile;
  UserInterfaceIdiom idiom = UserInterfaceIdiom::Phone;
  // For this run only; absent, the stored preferences decide.
  std::optional<PictureSize> pictureSize;
  std::optional<PictureShape> shape;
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

// Reads the arguments after the program's name. `--source` must name a regular file that
// holds a PNG or JPEG picture or a video, told by its content; `--preferences` a file that
// may not exist yet, but whose folder can be made.
ParsedLaunchOptions parseLaunchOptions(const std::vector<std::string>& arguments);

// The one line to print instead of starting, when the environment (read through
// `environment`, as getenv) leaves Qt no display to open; none when there is one.
std::optional<std::string> noDisplayMessage(const std::function<const char*(const char*)>& environment);
// That line, also for a display that is named but cannot be opened.
std::string noDisplayLine();

// The text of --help.
std::string launchUsage();

}  // namespace tavimo
