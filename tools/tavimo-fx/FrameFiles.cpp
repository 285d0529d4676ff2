/*
 * Turns raw pixel bytes and PNG or JPEG files into frames of 32-bit B, G, R, A pixels, and encodes
 * such pixels as a picture again. Each reader of a path loads the file under a size limit and
 * hands the bytes to a function that works on memory alone, so bytes from elsewhere can take the
 * same route. Sizes are worked out in 64 bits and checked before a frame is allocated. While a
 * codec runs, its messages are collected through process-wide state (Qt's message handler and the
 * standard error descriptor), so two decodes or encodes must not overlap. Trouble leaves as a
 * thrown Failure that names the path or the argument.
 */
#include "FrameFiles.h"

#include <sys/mman.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QString>
#include <QtGlobal>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>

#include "platform/core/Files.h"
#include "platform/qt/PictureReader.h"
#include "tools/tavimo-fx/ToolFailure.h"

namespace tavimo::fx {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The sizes must be compared first, since std::equal reads as many characters of b as a has.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string geometryText(RawGeometry g) {
  return std::to_string(g.width) + "x" + std::to_string(g.height) + ":" + std::to_string(g.bytesPerRow);
}

// The frame's byte count must fit the effects' 32-bit sizes.
void checkFrameSize(uint64_t bytes, const std::string& what) {
  // A 32768 x 32768 frame with unpadded rows is exactly 2^32 bytes, one more than the limit, and
  // is refused.
  if (bytes > std::numeric_limits<uint32_t>::max()) throw Failure{what + " is 4 GiB or larger, which no effect takes"};
}

// Qt's image codecs report trouble (a truncated JPEG, a bad PNG chunk) only as log messages,
// and some still hand back a picture; libpng also prints its errors straight to standard
// error. While one of these lives, both are collected instead of shown, so that the caller
// can fail with what they say. The tool decodes on one thread, so nothing else is lost.
class DecoderMessages {
 public:
  DecoderMessages() {
    {
      std::lock_guard lock(mutex());
      // The list is static and outlives each object, so what an earlier decode said must be
      // dropped here or it would be blamed on this one.
      messages().clear();
    }
    previous_ = qInstallMessageHandler(&collect);
    // Text already buffered belongs to the real standard error and has to leave before the
    // descriptor is switched.
    std::fflush(stderr);
    // A file in memory takes whatever is written, where a pipe that nobody drains would block the
    // decoder once full.
    captured_ = ::memfd_create("decoder-messages", MFD_CLOEXEC);
    // Without the memory file or the duplicate, standard error stays as it was and only Qt's
    // messages are collected.
    saved_ = captured_ >= 0 ? ::dup(STDERR_FILENO) : -1;
    if (saved_ < 0 || ::dup2(captured_, STDERR_FILENO) < 0) restore();
  }
  // Standard error gets its own target back before the captured file is closed, and the earlier
  // handler returns last.
  ~DecoderMessages() {
    restore();
    if (captured_ >= 0) ::close(captured_);
    qInstallMessageHandler(previous_);
  }
  // A copy would restore and close the same descriptors a second time.
  DecoderMessages(const DecoderMessages&) = delete;
  DecoderMessages& operator=(const DecoderMessages&) = delete;

  // The first thing any decoder said, without its library's prefix.
  std::optional<std::string> first() {
    {
      std::lock_guard lock(mutex());
      // Qt's messages come before text written straight to standard error, whichever was said
      // first.
      if (!messages().empty()) return messages().front();
    }
    std::fflush(stderr);
    if (captured_ < 0) return std::nullopt;
    char text[512];
    // Standard error shares this descriptor's file position. pread leaves it alone, so later
    // output is still appended and first() can be called again.
    const ssize_t n = ::pread(captured_, text, sizeof text, 0);
    if (n <= 0) return std::nullopt;
    std::string line(text, static_cast<size_t>(n));
    line = line.substr(0, line.find('\n'));
    return withoutPrefix(std::move(line));
  }

 private:
  // saved_ is set only while standard error may be diverted; resetting it to -1 makes a second
  // call do nothing.
  void restore() {
    if (saved_ < 0) return;
    // Flushing before the switch sends buffered decoder text to the capture and not to the user.
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  static std::string withoutPrefix(std::string text) {
    // The library's own prefix says nothing to a user who asked for a picture.
    for (const char* prefix : {"libpng error: ", "libpng warning: "}) {
      if (text.rfind(prefix, 0) == 0) text.erase(0, std::strlen(prefix));
    }
    return text;
  }
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& messages() {
    static std::vector<std::string> m;
    return m;
  }
  // The handler has to be a plain function, hence the static list. The message type is ignored, so
  // even a debug message counts as something the decoder said. Qt may call from any thread, hence
  // the lock.
  static void collect(QtMsgType /*type*/, const QMessageLogContext& /*context*/, const QString& message) {
    std::lock_guard lock(mutex());
    messages().push_back(withoutPrefix(message.toStdString()));
  }

  QtMessageHandler previous_ = nullptr;
  int captured_ = -1;
  int saved_ = -1;
};

}  // namespace

RawGeometry parseRawGeometry(std::string_view text) {
  const auto bad = [&](const std::string& why) {
    return Failure{"--raw takes WxH or WxH:BPR" + why + ", not " + inQuotes(text)};
  };
  const size_t x = text.find('x');
  if (x == std::string_view::npos) throw bad("");
  const size_t colon = text.find(':', x);
  const auto w = parseUnsigned<uint32_t>(text.substr(0, x));
  // For 320x240:1280, x is 3 and colon is 7, so the height is the 7 - 3 - 1 = 3 characters 240.
  // Without a colon, npos takes the rest of the text.
  const auto h = parseUnsigned<uint32_t>(text.substr(x + 1, colon == std::string_view::npos ? colon : colon - x - 1));
  if (!w || !h || *w == 0 || *h == 0) throw bad(" with W and H at least 1");
  // Keeps W * 4 below from wrapping in 32 bits: the largest W let through is 2^30 - 1.
  if (*w > std::numeric_limits<uint32_t>::max() / 4) throw bad(" with W below 2^30");
  RawGeometry g{*w, *h, *w * 4};
  if (colon != std::string_view::npos) {
    const auto bpr = parseUnsigned<uint32_t>(text.substr(colon + 1));
    // Rows may be padded but not shorter than their pixels: 320 wide needs at least 1280.
    if (!bpr || *bpr < g.bytesPerRow) throw bad(" with BPR at least 4 x W");
    g.bytesPerRow = *bpr;
  }
  return g;
}

Frame frameFromRaw(std::string&& bytes, RawGeometry geometry, const std::string& path) {
  const uint64_t expected = uint64_t{geometry.bytesPerRow} * geometry.height;
  checkFrameSize(expected, "a " + geometryText(geometry) + " frame");
  if (bytes.size() != expected) {
    throw Failure{"raw input " + inQuotes(path) + " has " + std::to_string(bytes.size()) + " bytes, but " +
                  geometryText(geometry) + " needs " + std::to_string(expected)};
  }
  // The frame gets its own copy; the string is then emptied at once so that two copies of a large
  // frame do not stay in memory.
  Frame frame{geometry.width, geometry.height, geometry.bytesPerRow, std::vector<uint8_t>(bytes.begin(), bytes.end())};
  bytes.clear();
  bytes.shrink_to_fit();
  return frame;
}

Frame readRawFrame(const std::string& path, RawGeometry geometry) {
  const uint64_t expected = uint64_t{geometry.bytesPerRow} * geometry.height;
  // Checked before the file is opened, so an impossible geometry is refused whatever the path
  // holds. A file that is too short is caught later, in frameFromRaw.
  checkFrameSize(expected, "a " + geometryText(geometry) + " frame");
  // One byte more than a frame is enough to tell a file that is too long, without reading
  // a huge one whole.
  files::ReadResult file = files::readWholeFile(path, static_cast<size_t>(expected));
  if (!file.exists) throw Failure{"cannot read " + inQuotes(path) + ": " + files::errorText(ENOENT)};
  if (file.error == EFBIG) {
    throw Failure{"raw input " + inQuotes(path) + " is longer than the " + std::to_string(expected) + " bytes that " +
                  geometryText(geometry) + " needs"};
  }
  if (file.error != 0) throw Failure{"cannot read " + inQuotes(path) + ": " + files::errorText(file.error)};
  return frameFromRaw(std::move(file.bytes), geometry, path);
}

Picture decodePicture(const QByteArray& bytes, const std::string& path) {
  const auto bad = [&](const std::string& why) { return Failure{"cannot read image " + inQuotes(path) + ": " + why}; };
  if (bytes.isEmpty()) throw bad("the file is empty");

  // Must exist before the decoder starts and until the last first() below, or messages would go to
  // the user and a damaged picture would pass.
  DecoderMessages messages;
  QByteArray data = bytes;  // shares the bytes; QBuffer needs a QByteArray it may point at
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  PictureReader::Result read = PictureReader::read(buffer);
  // What the codec said is preferred; the reader's own error is used when it said nothing.
  if (!read.ok()) throw bad(messages.first().value_or(read.error));
  // A decoder that had to warn did not read the whole picture as it was made.
  if (const auto warning = messages.first()) throw bad(*warning);
  QImage image = std::move(read.image);
  const QByteArray format = read.format;

  // RGB32 words are 0xffRRGGBB, which little-endian memory holds as B, G, R, A.
  image = image.convertToFormat(QImage::Format_RGB32);
  // Running out of memory is not the input's fault, so this one carries kExitFailure.
  if (image.isNull()) throw Failure{"not enough memory for image " + inQuotes(path), kExitFailure};
  const auto width = static_cast<uint32_t>(image.width());
  const auto height = static_cast<uint32_t>(image.height());
  checkFrameSize(uint64_t{width} * 4 * height, "image " + inQuotes(path));
  Frame frame{width, height, width * 4, std::vector<uint8_t>(size_t{width} * 4 * height)};
  // Copied row by row because the image's rows may be spaced differently from the frame's unpadded
  // ones.
  for (uint32_t y = 0; y < height; ++y) {
    std::memcpy(frame.bytes.data() + size_t{y} * frame.bytesPerRow, image.constScanLine(static_cast<int>(y)),
                frame.bytesPerRow);
  }
  return Picture{std::move(frame), format};
}

Picture readPicture(const std::string& path) {
  const auto bad = [&](const std::string& why) { return Failure{"cannot read image " + inQuotes(path) + ": " + why}; };
  files::ReadResult file = files::readWholeFile(path, kMaxPictureFileBytes);
  if (!file.exists) throw bad(files::errorText(ENOENT));
  if (file.error == EFBIG) throw bad("the file is larger than the 1 GiB this tool reads");
  if (file.error != 0) throw bad(files::errorText(file.error));
  // The array points into file.bytes without copying, so file must outlive the decode; the
  // returned Picture holds its own pixels.
  const QByteArray bytes = QByteArray::fromRawData(file.bytes.data(), static_cast<qsizetype>(file.bytes.size()));
  return decodePicture(bytes, path);
}

std::optional<QByteArray> pictureFormatOfName(std::string_view path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  // A dot in a folder name is no suffix: in dir.png/frame the dot comes before the last slash, so
  // there is no format.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::nullopt;
  const std::string_view suffix = path.substr(dot + 1);
  if (sameIgnoringCase(suffix, "png")) return QByteArray("png");
  if (sameIgnoringCase(suffix, "jpg") || sameIgnoringCase(suffix, "jpeg")) return QByteArray("jpeg");
  return std::nullopt;
}

QByteArray encodePicture(const uint8_t* bytes, uint32_t width, uint32_t height, uint32_t bytesPerRow,
                         const QByteArray& format, const std::string& path) {
  // The image wraps the caller's pixels without copying them, so they must stay in place until the
  // write is done.
  const QImage image(bytes, static_cast<int>(width), static_cast<int>(height), static_cast<qsizetype>(bytesPerRow),
                     QImage::Format_RGB32);
  DecoderMessages messages;
  QByteArray encoded;
  QBuffer buffer(&encoded);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  // Set for JPEG alone; PNG keeps the writer's default.
  if (format == "jpeg") writer.setQuality(95);
  if (!writer.write(image)) {
    throw Failure{
        "cannot write " + inQuotes(path) + ": " + messages.first().value_or(writer.errorString().toStdString()),
        kExitFailure};
  }
  return encoded;
}

}  // namespace tavimo::fx
