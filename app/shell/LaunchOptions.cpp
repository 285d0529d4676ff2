/*
 * Turns the command line into a LaunchOptions or a one-line error, and words the texts printed in
 * place of a normal start. parseLaunchOptions() walks the arguments once and stops at the first
 * error; the named files are looked at on disk only after the whole line has been read. An error
 * is a non-empty string throughout, so the checks return an empty one for success.
 * noDisplayMessage() reads the environment only through the function it is given.
 */
#include "LaunchOptions.h"

#include <system_error>

#include "app/browser/Keys.h"
#include "platform/core/MediaFile.h"

namespace tavimo {
namespace {

// Never blocks: a FIFO or a device is refused from its stat(), before anything opens it.
std::string checkSource(const std::filesystem::path& path) {
  const MediaProbe probe = probeMediaFile(path);
  std::string line = "--source: ";
  // A missing file gives: --source: there is no file "a.png". The other errors name the file
  // first: --source: "a.txt" is neither a PNG or JPEG picture nor a video.
  if (!probe.exists) return line.append("there is no file \"").append(path.string()).append("\"");
  line.append("\"").append(path.string()).append("\" ");
  if (!probe.ok()) return line.append(probe.problem);
  if (probe.kind == MediaKind::Other) return line.append("is neither a PNG or JPEG picture nor a video");
  return {};
}

std::string checkPreferences(const std::filesystem::path& path) {
  std::error_code ec;
  if (path.empty()) return "--preferences needs a file name";
  // The error_code form does not throw. A path that does not exist, or cannot be examined, counts
  // as no folder and passes.
  if (std::filesystem::is_directory(path, ec))
    return "--preferences: \"" + path.string() + "\" is a folder, not a file";
  return {};
}

}  // namespace

ParsedLaunchOptions parseLaunchOptions(const std::vector<std::string>& arguments) {
  ParsedLaunchOptions result;
  LaunchOptions& o = result.options;
  for (size_t i = 0; i < arguments.size(); ++i) {
    std::string arg = arguments[i];
    std::optional<std::string> inlineValue;
    if (arg.rfind("--", 0) == 0) {
      // The first = splits, so --source=a=b.png names the file a=b.png. A short option is not
      // split: -h=1 stays whole and ends as unknown.
      if (const size_t eq = arg.find('='); eq != std::string::npos) {
        inlineValue = arg.substr(eq + 1);
        arg.resize(eq);
      }
    }
    // Moves i on when the value is a separate argument, so that the loop does not read it again as
    // an option. For that reason an option may call this only once. The next argument is taken
    // whatever it looks like: after --source, --demo would be a file name.
    const auto value = [&]() -> std::optional<std::string> {
      if (inlineValue) return inlineValue;
      if (i + 1 < arguments.size()) return arguments[++i];
      return std::nullopt;
    };
    const auto pathValue = [&](std::optional<std::filesystem::path>& target, const char* missing) {
      const auto v = value();
      // --source= gives an empty value and a final --source gives none; both get the same message,
      // and target stays as it was.
      if (!v || v->empty()) {
        result.error = missing;
      } else {
        target = *v;
      }
    };
    const auto flag = [&](bool& target) {
      if (inlineValue) {
        result.error = arg + " takes no value";
        return;
      }
      target = true;
    };
    if (arg == "--demo") {
      flag(o.demo);
    } else if (arg == "--stats") {
      flag(o.stats);
    } else if (arg == "--help" || arg == "-h") {
      flag(o.help);
    } else if (arg == "--version") {
      flag(o.version);
    } else if (arg == "--source") {
      pathValue(o.sourceFile, "--source needs a picture or video file");
    } else if (arg == "--preferences") {
      pathValue(o.preferencesFile, "--preferences needs a file name");
    } else if (arg == "--idiom") {
      const auto v = value();
      // An absent value compares unequal to any text, so it falls through to the error, which then
      // leaves out the "not ..." part.
      if (v == "phone") {
        o.idiom = UserInterfaceIdiom::Phone;
      } else if (v == "tablet") {
        o.idiom = UserInterfaceIdiom::Pad;
      } else {
        result.error = "--idiom takes phone or tablet" + (v ? ", not \"" + *v + "\"" : std::string());
      }
    } else if (arg == "--picture-size") {
      const auto v = value();
      o.pictureSize = v ? pictureSizeNamed(*v) : std::nullopt;
      if (!o.pictureSize)
        result.error = "--picture-size takes standard, large or full" + (v ? ", not \"" + *v + "\"" : std::string());
    } else if (arg == "--shape") {
      const auto v = value();
      o.shape = v ? pictureShapeNamed(*v) : std::nullopt;
      if (!o.shape) result.error = "--shape takes portrait or landscape" + (v ? ", not \"" + *v + "\"" : std::string());
    } else {
      // The argument as typed, with any =value; i has not moved on this path.
      result.error = "unknown option \"" + arguments[i] + "\" (try --help)";
    }
    if (!result.ok()) return result;
  }
  // No file is checked for these two, so --help --source gone.png still shows the help. An unknown
  // option beside --help has already returned as an error.
  if (o.help || o.version) return result;
  if (o.sourceFile) result.error = checkSource(*o.sourceFile);
  if (result.ok() && o.preferencesFile) result.error = checkPreferences(*o.preferencesFile);
  return result;
}

std::optional<std::string> noDisplayMessage(const std::function<const char*(const char*)>& environment) {
  const auto set = [&](const char* name) {
    const char* value = environment(name);
    return value != nullptr && *value != '\0';
  };
  const char* platform = environment("QT_QPA_PLATFORM");
  // Unset and empty are treated alike, as a desktop platform. The names are matched by their
  // beginning, so wayland-egl counts as wayland.
  const std::string_view chosen = platform != nullptr ? platform : "";
  // Another platform (offscreen, vnc, ...) needs no display; the desktop ones need theirs.
  const bool desktop = chosen.empty() || chosen.rfind("xcb", 0) == 0 || chosen.rfind("wayland", 0) == 0;
  if (!desktop || set("DISPLAY") || set("WAYLAND_DISPLAY")) return std::nullopt;
  return noDisplayLine();
}

std::string noDisplayLine() {
  return "tavimo: no display; start it on a virtual one with: xvfb-run -a -s '-screen 0 1280x1024x24' tavimo";
}

std::string launchUsage() {
  return "Usage: tavimo [OPTION]...\n"
         "The camera through nine live effects. Swipe (or Left/Right) to change the effect.\n"
         "\n"
         "  --demo               add the two demo cameras (used anyway when there is no camera)\n"
         "  --source FILE        film a PNG or JPEG picture or a video file, played in a loop\n"
         "  --preferences FILE   keep the settings in FILE instead of the usual place\n"
         "  --idiom phone|tablet a phone-sized window (the default) or a tablet-sized one\n"
         "  --picture-size standard|large|full\n"
         "                       frames of 480x360, 960x720 or the camera's largest up to 1440x1080,\n"
         "                       for this run (Preferences keep the choice)\n"
         "  --shape portrait|landscape\n"
         "                       portrait pages (the default) or the picture as the camera films it\n"
         "  --stats              print frame rates, effect time and CPU use once a second\n"
         "  --help               show this text\n"
         "  --version            show the version\n"
         "\n" +
         keysForHelp();
}

}  // namespace tavimo
