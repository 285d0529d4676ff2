#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <cstdint>
#include <string>

namespace tavimo {

// Reads pictures the one way every part of Tavimo does (the app's `--source` and
// tavimo-fx alike): PNG and JPEG only, told by their content, never by a name and never
// through whatever other image plugins Qt happens to have (an SVG could draw text through
// fonts or pull in other files by reference); upright as viewers show them, turned by the
// EXIF orientation a camera recorded; and no larger than kMaxPixels, refused from the
// header before a pixel is decoded.
class PictureReader {
 public:
  // 64 megapixels (8192 x 8192): one frame of it is 256 MiB.
  static constexpr uint64_t kMaxPixels = uint64_t{1} << 26;

  struct Result {
    QImage image;       // null on failure
    QByteArray format;  // "png" or "jpeg"
    std::string error;  // on failure, what is wrong with the picture, in plain words
    bool ok() const { return !image.isNull(); }
  };

  // Decodes the picture that `device` (open for reading) holds.
  static Result read(QIODevice& device);
};

}  // namespace tavimo
