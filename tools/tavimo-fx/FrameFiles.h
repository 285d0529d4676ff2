#pragma once

#include <QByteArray>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/qt/PictureReader.h"

namespace tavimo::fx {

// Whole-text parse of an unsigned decimal number.
template <typename T>
std::optional<T> parseUnsigned(std::string_view text) {
  T v{};
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// --raw WxH[:BPR].
struct RawGeometry {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bytesPerRow = 0;
};

// A frame of 32-bit B, G, R, A pixels.
struct Frame {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bytesPerRow = 0;
  std::vector<uint8_t> bytes;
};

// The largest picture read, in pixels, as the app reads them: a run holds a few copies of
// a frame of it. A header that claims more is refused before anything is decoded.
inline constexpr uint64_t kMaxPicturePixels = PictureReader::kMaxPixels;
// Compressed files larger than this are not pictures this tool takes.
inline constexpr size_t kMaxPictureFileBytes = size_t{1} << 30;

// Parses WxH or WxH:BPR; throws Failure.
RawGeometry parseRawGeometry(std::string_view text);

// The frame held in the raw bytes of `path`, which must be exactly bytesPerRow x height
// long; throws Failure naming `path`.
Frame frameFromRaw(std::string&& bytes, RawGeometry geometry, const std::string& path);
Frame readRawFrame(const std::string& path, RawGeometry geometry);

struct Picture {
  Frame frame;
  QByteArray format;  // "png" or "jpeg"
};

// The PNG or JPEG picture encoded in `bytes`, upright and decoded whole, as PictureReader
// reads it: any other format, a decoder that warns (a truncated or corrupt file) or stops
// short is a failure, as is a picture larger than kMaxPicturePixels.
// The decoder's own messages are never printed; the Failure says what was wrong with `path`.
Picture decodePicture(const QByteArray& bytes, const std::string& path);
Picture readPicture(const std::string& path);

// "png" or "jpeg" for a file name ending in .png, .jpg or .jpeg (in any case); none otherwise.
std::optional<QByteArray> pictureFormatOfName(std::string_view path);

// The frame's pixels (the fourth byte ignored) encoded as a PNG or JPEG file; throws Failure.
QByteArray encodePicture(const uint8_t* bytes, uint32_t width, uint32_t height, uint32_t bytesPerRow,
                         const QByteArray& format, const std::string& path);

}  // namespace tavimo::fx
