// tavimo-fx: runs any of the nine effects over image files or raw BGRA bytes, exactly as
// the app runs it over a camera frame.
//
//   tavimo-fx list
//   tavimo-fx apply EFFECT IN OUT [options]
//   tavimo-fx apply EFFECT IN... --out-dir DIR [options]

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/effects/Effects.h"
#include "app/effects/ImageProcessor.h"
#include "platform/core/Files.h"
#include "platform/core/Image.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "tools/tavimo-fx/FrameFiles.h"
#include "tools/tavimo-fx/SettingArguments.h"
#include "tools/tavimo-fx/ToolFailure.h"
#include "tools/tavimo-fx/VideoFiles.h"

namespace tavimo {
namespace {

using fx::Failure;
using fx::Frame;
using fx::inQuotes;
using fx::kExitFailure;
using fx::kExitUsage;
using fx::parseUnsigned;
using fx::RawGeometry;

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: tavimo-fx list\n"
    "       tavimo-fx apply EFFECT IN OUT [options]\n"
    "       tavimo-fx apply EFFECT IN... --out-dir DIR [options]\n"
    "IN is a PNG or JPEG picture, raw BGRA bytes with --raw, or a video (WebM, MP4, ...),\n"
    "whose result is WebM with the sound kept.\n"
    "options: [--set Key=Value]... [--frames N] [--raw WxH[:BPR]] [--orient 0|3|4|6] [--verbose]\n"
    "\n"
    "Pictures are PNG or JPEG files (told by their content), read upright as viewers show\n"
    "them. With --out-dir, each input is written into DIR under its own file name and in its\n"
    "own format; an output that would land on an input of the run is refused before anything\n"
    "is written. An input that fails is reported and the others are still written.\n"
    "--verbose also prints the effects' own diagnostic lines.\n"
    "Exit status: 0 when everything was written; 2 for bad arguments or an unreadable input;\n"
    "1 when an output could not be written. An existing output is replaced whole or not at\n"
    "all, and a failed run leaves no partial file.\n";

struct Options {
  std::string effect;
  std::vector<std::string> inputs;
  std::optional<std::string> output;  // the one output, without --out-dir
  std::optional<std::string> outDir;
  std::vector<std::string> settings;
  uint32_t frames = 1;
  std::optional<RawGeometry> raw;
  std::optional<int32_t> orientation;
  bool verbose = false;
};

Options parseApply(int argc, char** argv) {
  Options options;
  std::vector<std::string> positional;
  bool onlyPositional = false;
  for (int i = 2; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (onlyPositional || arg.rfind("--", 0) != 0) {
      positional.emplace_back(arg);
      continue;
    }
    if (arg == "--") {  // every later argument is a file name, even one that starts with --
      onlyPositional = true;
      continue;
    }
    std::string_view name = arg;
    std::optional<std::string_view> value;
    const size_t equals = arg.find('=');
    if (equals != std::string_view::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
    }
    const auto next = [&]() -> std::string_view {
      if (value) return *value;
      if (i + 1 >= argc) throw Failure{std::string(name) + " needs a value"};
      return argv[++i];
    };
    if (name == "--set") {
      options.settings.emplace_back(next());
    } else if (name == "--frames") {
      const std::string_view text = next();
      const auto n = parseUnsigned<uint32_t>(text);
      if (!n || *n == 0) throw Failure{"--frames takes a whole number of at least 1, not " + inQuotes(text)};
      options.frames = *n;
    } else if (name == "--raw") {
      options.raw = fx::parseRawGeometry(next());
    } else if (name == "--out-dir") {
      const std::string_view text = next();
      if (text.empty()) throw Failure{"--out-dir needs a folder"};
      options.outDir = std::string(text);
    } else if (name == "--verbose") {
      if (value) throw Failure{"--verbose takes no value"};
      options.verbose = true;
    } else if (name == "--orient") {
      const std::string_view text = next();
      if (text == "0")
        options.orientation = kImageOrientationUp;
      else if (text == "3")
        options.orientation = kImageOrientationRight;
      else if (text == "4")
        options.orientation = kImageOrientationUpMirrored;
      else if (text == "6")
        options.orientation = kImageOrientationLeftMirrored;
      else
        throw Failure{"--orient takes 0, 3, 4 or 6, not " + inQuotes(text)};
    } else {
      throw Failure{"unknown option " + inQuotes(arg)};
    }
  }
  if (options.outDir) {
    if (positional.size() < 2) {
      throw Failure{"apply with --out-dir takes EFFECT IN..., " + std::to_string(positional.size()) + " given"};
    }
    options.effect = positional[0];
    options.inputs.assign(positional.begin() + 1, positional.end());
  } else {
    if (positional.size() != 3) {
      throw Failure{"apply takes EFFECT IN OUT (or EFFECT IN... --out-dir DIR), " + std::to_string(positional.size()) +
                    " given"};
    }
    options.effect = positional[0];
    options.inputs = {positional[1]};
    options.output = positional[2];
  }
  return options;
}

// Standard error: the tool's own lines, and the effects' diagnostic lines only when asked
// for (--verbose). With several inputs on a terminal, one progress line is rewritten in
// place, which every other line interrupts cleanly.
class Reporter {
 public:
  Reporter(size_t total, bool verbose)
      : total_(total), verbose_(verbose), progress_(total > 1 && ::isatty(STDERR_FILENO) == 1) {
    setLogHook(
        [this](const std::string& line) {
          if (verbose_) say(line);
        },
        false);
    if (progress_) draw();
  }
  ~Reporter() {
    setLogHook(nullptr, true);
    if (progress_) std::fputs("\r\033[K", stderr);
  }
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

  // A line of its own, such as a failure.
  void say(const std::string& line) {
    if (progress_) std::fputs("\r\033[K", stderr);
    std::fprintf(stderr, "%s\n", line.c_str());
    if (progress_) draw();
  }
  void finished() {
    ++done_;
    if (progress_) draw();
  }

 private:
  void draw() {
    std::fprintf(stderr, "\r\033[Ktavimo-fx: %zu/%zu done", done_, total_);
    std::fflush(stderr);
  }

  size_t total_;
  size_t done_ = 0;
  bool verbose_;
  bool progress_;
};

// Replaces `path` whole or not at all, and says why not.
void writeFile(const std::string& path, std::string_view bytes) {
  const files::WriteResult result = files::replaceFileContents(path, bytes);
  if (!result.ok) throw Failure{"cannot write " + inQuotes(path) + ": " + result.error, kExitFailure};
}

void writeOutput(const Options& options, const Frame& frame, const std::string& path, const QByteArray* format) {
  const uint8_t* bytes = frame.bytes.data();
  uint32_t width = frame.width;
  uint32_t height = frame.height;
  uint32_t bytesPerRow = frame.bytesPerRow;
  std::vector<uint8_t> upright;
  if (options.orientation) {
    const ImageRef image =
        Image::create(frame.bytes.data(), frame.width, frame.height, frame.bytesPerRow, 1.0, *options.orientation);
    if (!image) throw Failure{"not enough memory for the picture as shown", kExitFailure};
    upright = image->uprightPixels();
    bytes = upright.data();
    width = image->displayWidth();
    height = image->displayHeight();
    bytesPerRow = width * 4;
  }
  if (format == nullptr) {
    writeFile(path, std::string_view(reinterpret_cast<const char*>(bytes), size_t{bytesPerRow} * height));
  } else {
    const QByteArray encoded = fx::encodePicture(bytes, width, height, bytesPerRow, *format, path);
    writeFile(path, std::string_view(encoded.constData(), static_cast<size_t>(encoded.size())));
  }
}

// Where an input's result goes with --out-dir: the input's own name in the folder (a
// video's with the ending .webm, the only kind written).
std::string outputPathFor(const Options& options, const std::string& input) {
  if (!options.raw && fx::looksLikeVideo(input)) return fx::videoOutputPath(*options.outDir, input);
  return (fs::path(*options.outDir) / fs::path(input).filename()).string();
}

// The file a path names once links are followed, where there is one.
std::optional<std::pair<dev_t, ino_t>> fileIdentity(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return std::pair{info.st_dev, info.st_ino};
}

std::string normalPath(const std::string& path) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(path, ec);
  if (ec) canonical = fs::absolute(path, ec).lexically_normal();
  return canonical.string();
}

// Decided for every input before anything is written: its output, or why it gets none.
// An output never lands on an input of the run, its own included, whether it names the
// same path, a link to it or another name of the same file; nor where an earlier input's
// output goes.
struct Plan {
  std::string output;
  std::optional<Failure> refused;
};

std::vector<Plan> planOutputs(const Options& options) {
  std::set<std::pair<dev_t, ino_t>> inputFiles;
  std::set<std::string> inputPaths;
  for (const std::string& input : options.inputs) {
    if (const auto id = fileIdentity(input)) inputFiles.insert(*id);
    inputPaths.insert(normalPath(input));
  }
  std::vector<Plan> plans;
  std::set<std::string> taken;
  for (const std::string& input : options.inputs) {
    Plan plan{outputPathFor(options, input), std::nullopt};
    const std::string normal = normalPath(plan.output);
    const auto id = fileIdentity(plan.output);
    if (inputPaths.count(normal) > 0 || (id && inputFiles.count(*id) > 0)) {
      plan.refused = Failure{"input " + inQuotes(input) + " would be written to " + inQuotes(plan.output) +
                             ", which is an input of this run; nothing written for it"};
    } else if (!taken.insert(normal).second ||
               (id && !taken.insert(std::to_string(id->first) + ":" + std::to_string(id->second)).second)) {
      plan.refused = Failure{"input " + inQuotes(input) + " would be written to " + inQuotes(plan.output) +
                             ", where another input of this run goes; nothing written for it"};
    }
    plans.push_back(std::move(plan));
  }
  return plans;
}

// One input through the effect into its output.
void applyToInput(const Options& options, size_t effect, const std::string& input, const std::string& output) {
  // Each input starts from the state of a fresh run: its own effect object, and the C
  // library's generator at its unseeded start, so that its output is what a run over that
  // input alone would give.
  ::srandom(1);
  const bool video = !options.raw && fx::looksLikeVideo(input);
  if (video || (!options.raw && fx::isVideoOutputName(output))) {
    fx::checkVideoRun(options.frames, video, input, output);
    fx::applyToVideo(fx::VideoJob{effect, options.orientation, input, output, fx::videoProgress(input)});
    return;
  }
  Frame frame;
  std::optional<QByteArray> format;
  if (options.raw) {
    frame = fx::readRawFrame(input, *options.raw);
  } else {
    fx::Picture picture = fx::readPicture(input);
    frame = std::move(picture.frame);
    // The output's name tells its format; a name that does not (only with --out-dir, an
    // input's own name) gets the input's.
    format = fx::pictureFormatOfName(output).value_or(picture.format);
  }

  // As the capture session does once the camera runs: row offsets for frames of this size.
  const Size size{static_cast<float>(frame.width), static_cast<float>(frame.height)};
  ImageProcessor::initGlobalsWithSize(size);
  const auto processor = makeEffect(effect, size);
  const std::vector<uint8_t> original = options.frames > 1 ? frame.bytes : std::vector<uint8_t>();
  for (uint32_t n = 0; n < options.frames; ++n) {
    if (n > 0) frame.bytes = original;
    processor->processPixels(frame.bytes.data(), frame.width, frame.height, frame.bytesPerRow);
  }
  writeOutput(options, frame, output, format ? &*format : nullptr);
}

int apply(int argc, char** argv) {
  const Options options = parseApply(argc, argv);
  const auto index = effectIndex(options.effect);
  if (!index) throw Failure{"unknown effect " + inQuotes(options.effect) + " (tavimo-fx list shows the nine)"};
  if (options.output && !options.raw && !fx::pictureFormatOfName(*options.output) &&
      !fx::isVideoOutputName(*options.output)) {
    throw Failure{"cannot tell the picture format of " + inQuotes(*options.output) +
                  ": name it .png, .jpg or .jpeg (.webm for a video), or give --raw"};
  }
  if (options.outDir) {
    std::error_code ec;
    if (!fs::is_directory(*options.outDir, ec))
      throw Failure{"--out-dir " + inQuotes(*options.outDir) + " is not a folder"};
  }
  // Settings go in before the effect exists, so that it stores defaults only for the rest.
  for (const std::string& setting : options.settings) fx::applySetting(setting, UserDefaults::standardUserDefaults());

  Reporter reporter(options.inputs.size(), options.verbose);
  if (!options.outDir) {
    // One input and the output named for it: writing over the input itself is asked for
    // by name, and the file is replaced whole.
    applyToInput(options, *index, options.inputs.front(), *options.output);
    return 0;
  }
  const std::vector<Plan> plans = planOutputs(options);
  int status = 0;
  size_t failed = 0;
  for (size_t i = 0; i < options.inputs.size(); ++i) {
    const std::string& input = options.inputs[i];
    try {
      if (plans[i].refused) throw *plans[i].refused;
      applyToInput(options, *index, input, plans[i].output);
    } catch (const Failure& failure) {
      reporter.say("tavimo-fx: " + failure.message);
      status = std::max(status, failure.status);
      ++failed;
    } catch (const std::bad_alloc&) {
      reporter.say("tavimo-fx: not enough memory for " + inQuotes(input));
      status = std::max(status, kExitFailure);
      ++failed;
    } catch (const std::exception& e) {
      reporter.say("tavimo-fx: " + inQuotes(input) + ": " + e.what());
      status = std::max(status, kExitFailure);
      ++failed;
    }
    reporter.finished();
  }
  if (failed > 0 && options.inputs.size() > 1) {
    reporter.say("tavimo-fx: " + std::to_string(failed) + " of " + std::to_string(options.inputs.size()) +
                 " inputs failed; the others were written");
  }
  return status;
}

std::string valueText(const Value& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>) {
          return v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, int32_t>) {
          return std::to_string(v);
        } else if constexpr (std::is_same_v<T, Number>) {
          return std::to_string(v.value);
        } else if constexpr (std::is_same_v<T, float>) {
          char buffer[32];
          const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
          return std::string(buffer, result.ptr);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return v;
        } else {
          return std::to_string(v.timeIntervalSince1970());
        }
      },
      value);
}

// Every effect with its names and the keys (with defaults) it stores when created.
int list() {
  for (size_t i = 0; i < kEffectCount; ++i) {
    UserDefaults::setStandardUserDefaults(UserDefaults::inMemory());
    makeEffect(i, Size{});
    std::string line = std::string(kEffects[i]->name) + "\t" + std::string(kEffects[i]->title);
    for (const auto& [key, value] : UserDefaults::standardUserDefaults().dictionaryRepresentation()) {
      line += "\t" + key + "=" + valueText(value);
    }
    std::printf("%s\n", line.c_str());
  }
  return 0;
}

int run(int argc, char** argv) {
  // The user's own preferences are never opened: every run has a private, empty store.
  UserDefaults::setStandardUserDefaults(UserDefaults::inMemory());
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "list") {
    if (argc > 2) throw Failure{"list takes no arguments"};
    return list();
  }
  if (command == "apply") return apply(argc, argv);
  throw Failure{(command.empty() ? std::string("no command given") : "unknown command " + inQuotes(command)) +
                "; tavimo-fx --help shows the usage"};
}

}  // namespace
}  // namespace tavimo

int main(int argc, char** argv) {
  // A FIFO whose reader goes away must fail the write, not kill the tool silently.
  ::signal(SIGPIPE, SIG_IGN);
  try {
    return tavimo::run(argc, argv);
  } catch (const tavimo::fx::Failure& failure) {
    std::fprintf(stderr, "tavimo-fx: %s\n", failure.message.c_str());
    return failure.status;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "tavimo-fx: not enough memory\n");
    return tavimo::fx::kExitFailure;
  } catch (const std::exception& e) {
    // Nothing was promised to have been written; say so rather than end without a word.
    std::fprintf(stderr, "tavimo-fx: %s\n", e.what());
    return tavimo::fx::kExitFailure;
  }
}
