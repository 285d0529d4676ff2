#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QTransform>
#include <cstdint>

namespace tavimo::testing {

// A JPEG as a phone writes it: the pixels as the sensor saw them, `upright` turned a quarter
// counter-clockwise, and the EXIF orientation 6 that says to turn them a quarter clockwise
// to stand upright.
inline QByteArray sidewaysJpegOf(const QImage& upright) {
  const QImage sideways = upright.transformed(QTransform().rotate(-90)).convertToFormat(QImage::Format_RGB32);
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  sideways.save(&buffer, "JPEG", 95);
  QByteArray exif("Exif\0\0", 6);
  exif += QByteArray("II*\0\x08\0\0\0", 8);           // little-endian TIFF, first IFD at 8
  exif += QByteArray("\x01\0", 2);                    // one entry
  exif += QByteArray("\x12\x01\x03\0\x01\0\0\0", 8);  // Orientation, SHORT, count 1
  exif += QByteArray("\x06\0\0\0", 4);                // 6, padded
  exif += QByteArray("\0\0\0\0", 4);                  // no next IFD
  QByteArray segment("\xff\xe1", 2);
  segment += char((exif.size() + 2) >> 8);
  segment += char((exif.size() + 2) & 0xff);
  return jpeg.left(2) + segment + exif + jpeg.mid(2);
}

}  // namespace tavimo::testing
