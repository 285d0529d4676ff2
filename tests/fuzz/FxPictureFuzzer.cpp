// tavimo-fx's picture reader over any bytes: a PNG or JPEG picture, never another format,
// as a whole frame of the size the picture has,
// or a Failure that names the file and says what is wrong; never a crash, and never memory
// for a size the header only claims.

#include <QByteArray>
#include <cstdlib>

#include "tools/tavimo-fx/FrameFiles.h"
#include "tools/tavimo-fx/ToolFailure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavimo::fx;
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  try {
    const Picture picture = decodePicture(bytes, "fuzz.png");
    const Frame& f = picture.frame;
    if (f.width == 0 || f.height == 0 || f.bytesPerRow != f.width * 4 ||
        f.bytes.size() != size_t{f.bytesPerRow} * f.height || uint64_t{f.width} * f.height > kMaxPicturePixels ||
        (picture.format != "png" && picture.format != "jpeg")) {
      std::abort();
    }
  } catch (const Failure& failure) {
    if (failure.message.find("\"fuzz.png\"") == std::string::npos) std::abort();
  }
  return 0;
}
