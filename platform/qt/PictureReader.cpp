#include "PictureReader.h"

#include <QImageReader>
#include <mutex>

#include "platform/core/MediaFile.h"

namespace tavimo {

PictureReader::Result PictureReader::read(QIODevice& device) {
  static std::once_flag limitSet;
  // Qt's own limit counts the bytes of its decoding format, up to 8 a pixel (16-bit PNGs);
  // the header check below is what bounds memory in pixels.
  std::call_once(limitSet, [] { QImageReader::setAllocationLimit(static_cast<int>(kMaxPixels * 8 / (1024 * 1024))); });

  Result result;
  const QByteArray head = device.peek(static_cast<qint64>(kMediaHeadBytes));
  if (head.isEmpty()) {
    result.error = device.atEnd() ? "the file is empty" : device.errorString().toStdString();
    return result;
  }
  const MediaKind kind = mediaKindOf(std::string_view(head.constData(), static_cast<size_t>(head.size())));
  if (!isPicture(kind)) {
    result.error = "it is not a PNG or JPEG picture";
    return result;
  }
  result.format = kind == MediaKind::Png ? QByteArray("png") : QByteArray("jpeg");
  QImageReader reader(&device, result.format);
  reader.setAutoDetectImageFormat(false);  // the handler of the format named, and only it
  reader.setAutoTransform(true);
  const QSize claimed = reader.size();
  if (claimed.isValid() && uint64_t(claimed.width()) * uint64_t(claimed.height()) > kMaxPixels) {
    result.error = "it is " + std::to_string(claimed.width()) + "x" + std::to_string(claimed.height()) +
                   " pixels, more than the 64 megapixels (8192x8192) taken";
    return result;
  }
  QImage image = reader.read();
  if (image.isNull()) {
    result.error = reader.errorString().toStdString();
    return result;
  }
  if (uint64_t(image.width()) * uint64_t(image.height()) > kMaxPixels) {
    result.error = "it is larger than the 64 megapixels (8192x8192) taken";
    return result;
  }
  result.image = std::move(image);
  return result;
}

}  // namespace tavimo
