// tavimo-fx: runs any of the nine effects over an image file or raw BGRA bytes, exactly as
// the app runs it over a camera frame.
//
//   tavimo-fx list
//   tavimo-fx apply EFFECT IN OUT [--set Key=Value]... [--frames N] [--raw WxH[:BPR]] [--orient 0|3|6]

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QString>
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "app/effects/Effects.h"
#include "app/effects/ImageProcessor.h"
#include "platform/core/Image.h"
#include "platform/core/UserDefaults.h"

namespace tavimo {
namespace {

constexpr int kExitFailure = 1;  // the output could not be written
constexpr int kExitUsage = 2;    // bad arguments or unreadable input

constexpr const char* kUsage =
    "usage: tavimo-fx list\n"
    "       tavimo-fx apply EFFECT IN OUT [--set Key=Value]... [--frames N] [--raw WxH[:BPR]] [--orient 0|3|6]\n";

// A failure that ends the run: the message is printed as one line, prefixed with the tool's
// name, and nothing is written.
struct Failure {
  std::string message;
  int status = kExitUsage;
};

// The preference keys, each with the kind it is stored as.
enum class Kind { Integer, Boolean, Float, String, Date };

struct KeyKind {
  std::string_view key;
  Kind kind;
};

constexpr KeyKind kKeys[] = {
    {"Pixel_PixelSize", Kind::Integer},
    {"Pixel_EnableGrid", Kind::Boolean},
    {"Color_Red", Kind::Integer},
    {"Color_Green", Kind::Integer},
    {"Color_Blue", Kind::Integer},
    {"Moire_Degree", Kind::Float},
    {"Sobel_Threshold", Kind::Integer},
    {"Sobel_ForegroundColor", Kind::String},
    {"Sobel_ForegroundColorValue", Kind::Integer},
    {"Sobel_BackgroundColor", Kind::String},
    {"Sobel_BackgroundColorValue", Kind::Integer},
    {"cameraID", Kind::String},
    {"ScrollPage", Kind::Integer},
    {"reviewsAlertStartDate", Kind::Date},
    {"reviewsAlertBanned", Kind::Boolean},
    {"userDidRate", Kind::Boolean},
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string inQuotes(std::string_view s) {
  std::string quoted;
  quoted.reserve(s.size() + 2);
  quoted.append(1, '"').append(s).append(1, '"');
  return quoted;
}

// Whole-text parse of an unsigned decimal number.
template <typename T>
std::optional<T> parseUnsigned(std::string_view text) {
  T v{};
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// A 32-bit signed integer, decimal or 0x-prefixed hexadecimal, with an optional sign.
std::optional<int32_t> parseInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  int64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  const int64_t v = negative ? -magnitude : magnitude;
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(v);
}

std::optional<float> parseFloat(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  float v = 0.0f;
  if (text.empty()) return std::nullopt;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

const KeyKind* findKey(std::string_view key) {
  for (const KeyKind& k : kKeys) {
    if (k.key == key) return &k;
  }
  return nullptr;
}

// --set Key=Value into the (private) standard store.
void applySetting(std::string_view setting) {
  const size_t equals = setting.find('=');
  if (equals == std::string_view::npos || equals == 0) {
    throw Failure{"--set takes Key=Value, not " + inQuotes(setting)};
  }
  const std::string_view key = setting.substr(0, equals);
  const std::string_view text = setting.substr(equals + 1);
  const KeyKind* known = findKey(key);
  if (known == nullptr) {
    std::string message = "--set: unknown preference key " + inQuotes(key);
    for (const KeyKind& k : kKeys) {
      if (sameIgnoringCase(k.key, key)) message += " (did you mean " + inQuotes(k.key) + "?)";
    }
    throw Failure{message};
  }
  UserDefaults& defaults = UserDefaults::standardUserDefaults();
  const auto bad = [&](const char* expected) {
    return Failure{"--set: " + inQuotes(key) + " takes " + expected + ", not " + inQuotes(text)};
  };
  switch (known->kind) {
    case Kind::Integer: {
      const auto v = parseInteger(text);
      if (!v) throw bad("a 32-bit integer");
      defaults.setInteger(*v, key);
      break;
    }
    case Kind::Boolean:
      if (text == "true")
        defaults.setBool(true, key);
      else if (text == "false")
        defaults.setBool(false, key);
      else
        throw bad("true or false");
      break;
    case Kind::Float: {
      const auto v = parseFloat(text);
      if (!v) throw bad("a 32-bit float");
      defaults.setFloat(*v, key);
      break;
    }
    case Kind::String:
      defaults.setValue(std::string(text), key);
      break;
    case Kind::Date:
      throw Failure{"--set: " + inQuotes(key) + " holds a date, which --set cannot write"};
  }
}

struct RawGeometry {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bytesPerRow = 0;
};

RawGeometry parseRaw(std::string_view text) {
  const auto bad = [&](const std::string& why) {
    return Failure{"--raw takes WxH or WxH:BPR" + why + ", not " + inQuotes(text)};
  };
  const size_t x = text.find('x');
  if (x == std::string_view::npos) throw bad("");
  const size_t colon = text.find(':', x);
  const auto w = parseUnsigned<uint32_t>(text.substr(0, x));
  const auto h = parseUnsigned<uint32_t>(text.substr(x + 1, colon == std::string_view::npos ? colon : colon - x - 1));
  if (!w || !h || *w == 0 || *h == 0) throw bad(" with W and H at least 1");
  if (*w > std::numeric_limits<uint32_t>::max() / 4) throw bad(" with W below 2^30");
  RawGeometry g{*w, *h, *w * 4};
  if (colon != std::string_view::npos) {
    const auto bpr = parseUnsigned<uint32_t>(text.substr(colon + 1));
    if (!bpr || *bpr < g.bytesPerRow) throw bad(" with BPR at least 4 x W");
    g.bytesPerRow = *bpr;
  }
  return g;
}

struct Options {
  std::string effect;
  std::string input;
  std::string output;
  std::vector<std::string> settings;
  uint32_t frames = 1;
  std::optional<RawGeometry> raw;
  std::optional<int32_t> orientation;
};

Options parseApply(int argc, char** argv) {
  Options options;
  std::vector<std::string> positional;
  for (int i = 2; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string_view name = arg;
    std::optional<std::string_view> value;
    if (arg.rfind("--", 0) == 0) {
      const size_t equals = arg.find('=');
      if (equals != std::string_view::npos) {
        name = arg.substr(0, equals);
        value = arg.substr(equals + 1);
      }
    } else {
      positional.emplace_back(arg);
      continue;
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
      options.raw = parseRaw(next());
    } else if (name == "--orient") {
      const std::string_view text = next();
      if (text == "0")
        options.orientation = kImageOrientationUp;
      else if (text == "3")
        options.orientation = kImageOrientationRight;
      else if (text == "6")
        options.orientation = kImageOrientationLeftMirrored;
      else
        throw Failure{"--orient takes 0, 3 or 6, not " + inQuotes(text)};
    } else {
      throw Failure{"unknown option " + inQuotes(arg)};
    }
  }
  if (positional.size() != 3) {
    throw Failure{"apply takes EFFECT IN OUT, " + std::to_string(positional.size()) + " given"};
  }
  options.effect = positional[0];
  options.input = positional[1];
  options.output = positional[2];
  return options;
}

// A frame of 32-bit B, G, R, A pixels.
struct Frame {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bytesPerRow = 0;
  std::vector<uint8_t> bytes;
};

// The frame's byte count must fit the effects' 32-bit sizes.
void checkFrameSize(uint64_t bytes, const std::string& what) {
  if (bytes > std::numeric_limits<uint32_t>::max()) throw Failure{what + " is 4 GiB or larger, which no effect takes"};
}

Frame readRaw(const std::string& path, RawGeometry geometry) {
  const uint64_t expected = uint64_t{geometry.bytesPerRow} * geometry.height;
  checkFrameSize(expected, "a " + std::to_string(geometry.width) + "x" + std::to_string(geometry.height) + ":" +
                               std::to_string(geometry.bytesPerRow) + " frame");
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) {
    throw Failure{"cannot read " + inQuotes(path) + ": " + file.errorString().toStdString()};
  }
  if (static_cast<uint64_t>(file.size()) != expected) {
    throw Failure{"raw input " + inQuotes(path) + " has " + std::to_string(file.size()) + " bytes, but " +
                  std::to_string(geometry.width) + "x" + std::to_string(geometry.height) + ":" +
                  std::to_string(geometry.bytesPerRow) + " needs " + std::to_string(expected)};
  }
  Frame frame{geometry.width, geometry.height, geometry.bytesPerRow, std::vector<uint8_t>(expected)};
  if (file.read(reinterpret_cast<char*>(frame.bytes.data()), static_cast<qint64>(expected)) !=
      static_cast<qint64>(expected)) {
    throw Failure{"cannot read " + inQuotes(path) + ": " + file.errorString().toStdString()};
  }
  return frame;
}

Frame readPicture(const std::string& path) {
  QImageReader reader(QString::fromStdString(path));
  QImage image = reader.read();
  if (image.isNull()) {
    throw Failure{"cannot read image " + inQuotes(path) + ": " + reader.errorString().toStdString()};
  }
  // RGB32 words are 0xffRRGGBB, which little-endian memory holds as B, G, R, A.
  image = image.convertToFormat(QImage::Format_RGB32);
  const auto width = static_cast<uint32_t>(image.width());
  const auto height = static_cast<uint32_t>(image.height());
  checkFrameSize(uint64_t{width} * 4 * height, "image " + inQuotes(path));
  Frame frame{width, height, width * 4, std::vector<uint8_t>(size_t{width} * 4 * height)};
  for (uint32_t y = 0; y < height; ++y) {
    std::memcpy(frame.bytes.data() + size_t{y} * frame.bytesPerRow, image.constScanLine(static_cast<int>(y)),
                frame.bytesPerRow);
  }
  return frame;
}

// The picture format for an output file name, or none.
std::optional<QByteArray> pictureFormat(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
  const std::string_view suffix = std::string_view(path).substr(dot + 1);
  if (sameIgnoringCase(suffix, "png")) return QByteArray("png");
  if (sameIgnoringCase(suffix, "jpg") || sameIgnoringCase(suffix, "jpeg")) return QByteArray("jpeg");
  return std::nullopt;
}

// Written beside the destination and renamed over it once complete, so a failure never
// leaves a partial file.
void writeOutput(const Options& options, const Frame& frame) {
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

  QSaveFile file(QString::fromStdString(options.output));
  if (!file.open(QIODevice::WriteOnly)) {
    throw Failure{"cannot write " + inQuotes(options.output) + ": " + file.errorString().toStdString(), kExitFailure};
  }
  bool written = false;
  if (options.raw) {
    const qint64 size = qint64{bytesPerRow} * height;
    written = file.write(reinterpret_cast<const char*>(bytes), size) == size;
  } else {
    const QImage image(bytes, static_cast<int>(width), static_cast<int>(height), static_cast<qsizetype>(bytesPerRow),
                       QImage::Format_RGB32);
    QImageWriter writer(&file, *pictureFormat(options.output));
    if (writer.format() == "jpeg") writer.setQuality(95);
    written = writer.write(image);
    if (!written) {
      file.cancelWriting();
      throw Failure{"cannot write " + inQuotes(options.output) + ": " + writer.errorString().toStdString(),
                    kExitFailure};
    }
  }
  if (!written || !file.commit()) {
    throw Failure{"cannot write " + inQuotes(options.output) + ": " + file.errorString().toStdString(), kExitFailure};
  }
}

int apply(int argc, char** argv) {
  const Options options = parseApply(argc, argv);
  const auto index = effectIndex(options.effect);
  if (!index) throw Failure{"unknown effect " + inQuotes(options.effect) + " (tavimo-fx list shows the nine)"};
  if (!options.raw && !pictureFormat(options.output)) {
    throw Failure{"cannot tell the picture format of " + inQuotes(options.output) +
                  ": name it .png, .jpg or .jpeg, or give --raw"};
  }
  // Settings go in before the effect exists, so that it stores defaults only for the rest.
  for (const std::string& setting : options.settings) applySetting(setting);

  const Frame input = options.raw ? readRaw(options.input, *options.raw) : readPicture(options.input);
  // As the capture session does once the camera runs: row offsets for frames of this size.
  ImageProcessor::initGlobalsWithSize(Size{static_cast<float>(input.width), static_cast<float>(input.height)});
  const auto effect = makeEffect(*index, Size{static_cast<float>(input.width), static_cast<float>(input.height)});

  Frame frame = input;
  for (uint32_t n = 0; n < options.frames; ++n) {
    if (n > 0) frame.bytes = input.bytes;
    effect->processPixels(frame.bytes.data(), frame.width, frame.height, frame.bytesPerRow);
  }
  writeOutput(options, frame);
  return 0;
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
  for (size_t i = 0; i < kEffectNames.size(); ++i) {
    UserDefaults::setStandardUserDefaults(UserDefaults::inMemory());
    makeEffect(i, Size{});
    std::string line = std::string(kEffectNames[i].shortName) + "\t" + std::string(kEffectNames[i].displayName);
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
  try {
    return tavimo::run(argc, argv);
  } catch (const tavimo::Failure& failure) {
    std::fprintf(stderr, "tavimo-fx: %s\n", failure.message.c_str());
    return failure.status;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "tavimo-fx: not enough memory\n");
    return tavimo::kExitFailure;
  }
}
