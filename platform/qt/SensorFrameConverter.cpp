#include "SensorFrameConverter.h"

#include <libyuv.h>

#include <algorithm>
#include <cstring>

#include "platform/camera/DemoScene.h"

namespace tavimo {
namespace {

using Format = QVideoFrameFormat::PixelFormat;

const libyuv::YuvConstants* matrixFor(QVideoFrameFormat::ColorSpace space, QVideoFrameFormat::ColorRange range) {
  const bool full = range == QVideoFrameFormat::ColorRange_Full;
  switch (space) {
    case QVideoFrameFormat::ColorSpace_BT709:
      return full ? &libyuv::kYuvF709Constants : &libyuv::kYuvH709Constants;
    case QVideoFrameFormat::ColorSpace_BT2020:
      return full ? &libyuv::kYuvV2020Constants : &libyuv::kYuv2020Constants;
    default:
      return full ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants;
  }
}

bool isRgb32(Format format) {
  switch (format) {
    case Format::Format_BGRA8888:
    case Format::Format_BGRA8888_Premultiplied:
    case Format::Format_BGRX8888:
    case Format::Format_ARGB8888:
    case Format::Format_ARGB8888_Premultiplied:
    case Format::Format_XRGB8888:
    case Format::Format_RGBA8888:
    case Format::Format_RGBX8888:
    case Format::Format_ABGR8888:
    case Format::Format_XBGR8888:
      return true;
    default:
      return false;
  }
}

// A plane holds `rows` rows of at least `rowBytes` bytes, `stride` apart.
bool planeFits(const MappedVideoFrame& f, int plane, int rows, int rowBytes) {
  const int stride = f.strides[plane];
  if (f.planes[plane] == nullptr || stride < rowBytes || rows <= 0) return false;
  return static_cast<size_t>(stride) * static_cast<size_t>(rows - 1) + static_cast<size_t>(rowBytes) <= f.sizes[plane];
}

bool planesFit(const MappedVideoFrame& f) {
  const int w = f.width;
  const int h = f.height;
  const int halfW = (w + 1) / 2;
  const int halfH = (h + 1) / 2;
  switch (f.format) {
    case Format::Format_YUV420P:
    case Format::Format_YV12:
      return planeFits(f, 0, h, w) && planeFits(f, 1, halfH, halfW) && planeFits(f, 2, halfH, halfW);
    case Format::Format_YUV422P:
      return planeFits(f, 0, h, w) && planeFits(f, 1, h, halfW) && planeFits(f, 2, h, halfW);
    case Format::Format_NV12:
    case Format::Format_NV21:
      return planeFits(f, 0, h, w) && planeFits(f, 1, halfH, 2 * halfW);
    case Format::Format_YUYV:
    case Format::Format_UYVY:
      return planeFits(f, 0, h, 4 * halfW);
    case Format::Format_Y8:
      return planeFits(f, 0, h, w);
    default:
      return isRgb32(f.format) && planeFits(f, 0, h, 4 * w);
  }
}

// The byte of (col, row) in one of the frame's planes.
const uint8_t* planeAt(const MappedVideoFrame& f, int plane, int col, int row, int bytesPerPixel) {
  const auto p = static_cast<size_t>(plane);
  return f.planes[p] + static_cast<ptrdiff_t>(row) * f.strides[p] + static_cast<ptrdiff_t>(col) * bytesPerPixel;
}

// Converts the region (x, y, w, h) of the frame, x and y even, into BGRA at `dst`.
bool toBgra(const MappedVideoFrame& f, int x, int y, int w, int h, uint8_t* dst, int dstStride) {
  const int* s = f.strides.data();
  const libyuv::YuvConstants* matrix = matrixFor(f.colorSpace, f.colorRange);
  auto at = [&](int plane, int col, int row, int bytesPerPixel) { return planeAt(f, plane, col, row, bytesPerPixel); };
  int r = -1;
  switch (f.format) {
    case Format::Format_YUV420P:
      r = libyuv::I420ToARGBMatrix(at(0, x, y, 1), s[0], at(1, x / 2, y / 2, 1), s[1], at(2, x / 2, y / 2, 1), s[2],
                                   dst, dstStride, matrix, w, h);
      break;
    case Format::Format_YV12:  // V before U
      r = libyuv::I420ToARGBMatrix(at(0, x, y, 1), s[0], at(2, x / 2, y / 2, 1), s[2], at(1, x / 2, y / 2, 1), s[1],
                                   dst, dstStride, matrix, w, h);
      break;
    case Format::Format_YUV422P:
      r = libyuv::I422ToARGBMatrix(at(0, x, y, 1), s[0], at(1, x / 2, y, 1), s[1], at(2, x / 2, y, 1), s[2], dst,
                                   dstStride, matrix, w, h);
      break;
    case Format::Format_NV12:
      r = libyuv::NV12ToARGBMatrix(at(0, x, y, 1), s[0], at(1, x, y / 2, 1), s[1], dst, dstStride, matrix, w, h);
      break;
    case Format::Format_NV21:
      r = libyuv::NV21ToARGBMatrix(at(0, x, y, 1), s[0], at(1, x, y / 2, 1), s[1], dst, dstStride, matrix, w, h);
      break;
    case Format::Format_YUYV:
      r = libyuv::YUY2ToARGB(at(0, x, y, 2), s[0], dst, dstStride, w, h);
      break;
    case Format::Format_UYVY:
      r = libyuv::UYVYToARGB(at(0, x, y, 2), s[0], dst, dstStride, w, h);
      break;
    case Format::Format_Y8:
      r = libyuv::I400ToARGB(at(0, x, y, 1), s[0], dst, dstStride, w, h);
      break;
    // libyuv names 32-bit formats by the word, Qt by the bytes: libyuv's ARGB is the bytes
    // B, G, R, A.
    case Format::Format_BGRA8888:
    case Format::Format_BGRA8888_Premultiplied:
    case Format::Format_BGRX8888:
      r = libyuv::ARGBCopy(at(0, x, y, 4), s[0], dst, dstStride, w, h);
      break;
    case Format::Format_ARGB8888:
    case Format::Format_ARGB8888_Premultiplied:
    case Format::Format_XRGB8888:
      r = libyuv::BGRAToARGB(at(0, x, y, 4), s[0], dst, dstStride, w, h);
      break;
    case Format::Format_RGBA8888:
    case Format::Format_RGBX8888:
      r = libyuv::ABGRToARGB(at(0, x, y, 4), s[0], dst, dstStride, w, h);
      break;
    case Format::Format_ABGR8888:
    case Format::Format_XBGR8888:
      r = libyuv::RGBAToARGB(at(0, x, y, 4), s[0], dst, dstStride, w, h);
      break;
    default:
      return false;
  }
  return r == 0;
}

bool isFourTwoZero(Format format) {
  return format == Format::Format_YUV420P || format == Format::Format_YV12 || format == Format::Format_NV12 ||
         format == Format::Format_NV21;
}

// The region (x, y, w, h) of a 4:2:0 frame (isFourTwoZero; x, y, w and h even) turned by
// `mode` and converted into BGRA at `dst`. The planes are turned before the conversion: 1.5
// bytes a pixel to move instead of 4, and the same pixels, since a turn keeps every 2 x 2
// block of luma on its own chroma sample.
bool turnedPlanesToBgra(const MappedVideoFrame& f, int x, int y, int w, int h, libyuv::RotationMode mode,
                        std::vector<uint8_t>& scratch, uint8_t* dst, int dstStride) {
  const bool quarter = mode == libyuv::kRotate90 || mode == libyuv::kRotate270;
  const int tw = quarter ? h : w;
  const int th = quarter ? w : h;
  const int cw = tw / 2;
  const size_t lumaBytes = static_cast<size_t>(tw) * static_cast<size_t>(th);
  const size_t chromaBytes = static_cast<size_t>(cw) * static_cast<size_t>(th / 2);
  scratch.resize(lumaBytes + 2 * chromaBytes);
  uint8_t* const ty = scratch.data();
  uint8_t* const tu = ty + lumaBytes;
  uint8_t* const tv = tu + chromaBytes;
  const int* s = f.strides.data();
  const uint8_t* luma = planeAt(f, 0, x, y, 1);
  int r = -1;
  switch (f.format) {
    case Format::Format_YUV420P:
    case Format::Format_YV12: {  // YV12 has V before U
      const bool yv12 = f.format == Format::Format_YV12;
      r = libyuv::I420Rotate(luma, s[0], planeAt(f, yv12 ? 2 : 1, x / 2, y / 2, 1), s[yv12 ? 2 : 1],
                             planeAt(f, yv12 ? 1 : 2, x / 2, y / 2, 1), s[yv12 ? 1 : 2], ty, tw, tu, cw, tv, cw, w, h,
                             mode);
      break;
    }
    case Format::Format_NV12:
    case Format::Format_NV21: {  // NV21 interleaves V before U
      const bool nv21 = f.format == Format::Format_NV21;
      r = libyuv::NV12ToI420Rotate(luma, s[0], planeAt(f, 1, x, y / 2, 1), s[1], ty, tw, nv21 ? tv : tu, cw,
                                   nv21 ? tu : tv, cw, w, h, mode);
      break;
    }
    default:
      return false;
  }
  return r == 0 && libyuv::I420ToARGBMatrix(ty, tw, tu, cw, tv, cw, dst, dstStride,
                                            matrixFor(f.colorSpace, f.colorRange), tw, th) == 0;
}

// Turns a packed BGRA picture by `mode`. The sensor's quarter turn counter-clockwise, the
// one every portrait frame takes, goes through the tiled transpose the demo scene uses,
// several times quicker than libyuv's ARGB rotation; the other turns (a source's own
// rotation) are libyuv's.
bool rotate(const uint8_t* src, int srcW, int srcH, uint8_t* dst, int dstStride, libyuv::RotationMode mode) {
  if (mode == libyuv::kRotate270) {
    sensorLayoutFromUpright(src, static_cast<uint32_t>(4 * srcW), static_cast<uint32_t>(srcW),
                            static_cast<uint32_t>(srcH), dst, static_cast<uint32_t>(dstStride));
    return true;
  }
  return libyuv::ARGBRotate(src, 4 * srcW, dst, dstStride, srcW, srcH, mode) == 0;
}

void makeOpaque(PixelBuffer& out) {
  for (uint32_t row = 0; row < out.height(); ++row) {
    uint8_t* p = out.baseAddress() + size_t{row} * out.bytesPerRow();
    // Whole words, so the loop vectorises; the fourth byte is the word's top byte.
    for (uint32_t x = 0; x < out.width(); ++x, p += 4) {
      uint32_t word;
      std::memcpy(&word, p, 4);
      word |= 0xFF000000u;
      std::memcpy(p, &word, 4);
    }
  }
}

int uprightRotation(int rotation) { return rotation % 90 == 0 ? ((rotation % 360) + 360) % 360 : 0; }

}  // namespace

SensorFrameConverter::SensorFrameConverter(VideoDimensions frameSize)
    : request_{frameSize, false, FrameLayout::Sensor} {}

SensorFrameConverter::SensorFrameConverter(const FrameRequest& request) : request_(request) {}

VideoDimensions SensorFrameConverter::frameSizeForPicture(int width, int height, int rotation) const {
  const int r = uprightRotation(rotation);
  const bool quarter = r == 90 || r == 270;
  return frameSizeFor(request_, quarter ? VideoDimensions{height, width} : VideoDimensions{width, height});
}

bool SensorFrameConverter::convertsDirectly(QVideoFrameFormat::PixelFormat format) {
  switch (format) {
    case Format::Format_YUV420P:
    case Format::Format_YV12:
    case Format::Format_YUV422P:
    case Format::Format_NV12:
    case Format::Format_NV21:
    case Format::Format_YUYV:
    case Format::Format_UYVY:
    case Format::Format_Y8:
      return true;
    default:
      return isRgb32(format);
  }
}

bool SensorFrameConverter::convert(const MappedVideoFrame& frame, PixelBuffer& out) {
  if (frame.width < 2 || frame.height < 2 || !convertsDirectly(frame.format) || !planesFit(frame)) return false;
  const VideoDimensions outSize = frameSizeForPicture(frame.width, frame.height, frame.rotation);
  const int outW = outSize.width;
  const int outH = outSize.height;
  if (out.width() != static_cast<uint32_t>(outW) || out.height() != static_cast<uint32_t>(outH) ||
      out.baseAddress() == nullptr || outW < 2 || outH < 2) {
    return false;
  }

  // The upright picture, and the part of it that fills the frame's upright shape (3:4
  // portrait in the sensor's layout, 4:3 as filmed).
  const bool sensor = request_.layout == FrameLayout::Sensor;
  const int64_t shapeW = sensor ? outH : outW;
  const int64_t shapeH = sensor ? outW : outH;
  const int rotation = uprightRotation(frame.rotation);
  const bool quarter = rotation == 90 || rotation == 270;
  const int64_t uprightW = quarter ? frame.height : frame.width;
  const int64_t uprightH = quarter ? frame.width : frame.height;
  int64_t cropW = uprightW;
  int64_t cropH = uprightH;
  if (uprightW * shapeH > uprightH * shapeW) {
    cropW = uprightH * shapeW / shapeH;
  } else {
    cropH = uprightW * shapeH / shapeW;
  }
  // The same region in the frame's own rows and columns, even-sized and on even
  // coordinates so subsampled chroma lines up.
  const int srcW = std::max(2, static_cast<int>(quarter ? cropH : cropW) & ~1);
  const int srcH = std::max(2, static_cast<int>(quarter ? cropW : cropH) & ~1);
  const int srcX = ((frame.width - srcW) / 2) & ~1;
  const int srcY = ((frame.height - srcH) / 2) & ~1;

  // In the sensor's layout the frame is the upright picture turned counter-clockwise, which
  // is the source region turned by its own rotation and then by 270 degrees; as filmed it is
  // the upright picture itself.
  const int turn = sensor ? (rotation + 270) % 360 : rotation;
  const bool turned = turn == 90 || turn == 270;
  const int scaledW = turned ? outH : outW;
  const int scaledH = turned ? outW : outH;
  const auto mode = static_cast<libyuv::RotationMode>(turn);
  uint8_t* dst = out.baseAddress();
  const auto dstStride = static_cast<int>(out.bytesPerRow());

  const bool scale = srcW != scaledW || srcH != scaledH;

  bool ok = false;
  if (!scale && turn == 0) {
    ok = toBgra(frame, srcX, srcY, srcW, srcH, dst, dstStride);
  } else if (!scale && isFourTwoZero(frame.format)) {
    ok = turnedPlanesToBgra(frame, srcX, srcY, srcW, srcH, mode, cropped_, dst, dstStride);
  } else {
    cropped_.resize(size_t{4} * static_cast<size_t>(srcW) * static_cast<size_t>(srcH));
    if (!toBgra(frame, srcX, srcY, srcW, srcH, cropped_.data(), 4 * srcW)) return false;
    if (!scale) {
      ok = rotate(cropped_.data(), srcW, srcH, dst, dstStride, mode);
    } else if (turn == 0) {
      ok = libyuv::ARGBScale(cropped_.data(), 4 * srcW, srcW, srcH, dst, dstStride, scaledW, scaledH,
                             libyuv::kFilterBox) == 0;
    } else {
      scaled_.resize(size_t{4} * static_cast<size_t>(scaledW) * static_cast<size_t>(scaledH));
      ok = libyuv::ARGBScale(cropped_.data(), 4 * srcW, srcW, srcH, scaled_.data(), 4 * scaledW, scaledW, scaledH,
                             libyuv::kFilterBox) == 0 &&
           rotate(scaled_.data(), scaledW, scaledH, dst, dstStride, mode);
    }
  }
  // Camera frames are opaque, but 32-bit sources may carry any fourth byte and scaling
  // rounds an averaged 255 down.
  if (ok && (scale || isRgb32(frame.format))) makeOpaque(out);
  return ok;
}

bool SensorFrameConverter::convert(const QImage& image, PixelBuffer& out, int rotation) {
  if (image.isNull()) return false;
  const QImage bgra = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
                          ? image
                          : image.convertToFormat(QImage::Format_RGB32);
  MappedVideoFrame frame;
  frame.format = Format::Format_BGRX8888;  // what Format_RGB32 is in memory on little-endian machines
  frame.width = bgra.width();
  frame.height = bgra.height();
  frame.planes[0] = bgra.constBits();
  frame.strides[0] = static_cast<int>(bgra.bytesPerLine());
  frame.sizes[0] = static_cast<size_t>(bgra.sizeInBytes());
  frame.rotation = rotation;
  return convert(frame, out);
}

bool SensorFrameConverter::convert(const QVideoFrame& input, PixelBuffer& out) {
  QVideoFrame frame(input);
  if (!frame.isValid()) return false;
  const int rotation = static_cast<int>(frame.rotationAngle());
  const QVideoFrameFormat::PixelFormat format = frame.pixelFormat();
  if (format == Format::Format_Jpeg) {
    if (!frame.map(QVideoFrame::ReadOnly)) return false;
    const QImage decoded = QImage::fromData(frame.bits(0), frame.mappedBytes(0));
    frame.unmap();
    return convert(decoded, out, rotation);
  }
  if (convertsDirectly(format) && frame.map(QVideoFrame::ReadOnly)) {
    MappedVideoFrame mapped;
    mapped.format = format;
    mapped.width = frame.width();
    mapped.height = frame.height();
    for (int plane = 0; plane < std::min(frame.planeCount(), 3); ++plane) {
      mapped.planes[plane] = frame.bits(plane);
      mapped.strides[plane] = frame.bytesPerLine(plane);
      mapped.sizes[plane] = static_cast<size_t>(std::max(frame.mappedBytes(plane), 0));
    }
    const QVideoFrameFormat surface = frame.surfaceFormat();
    mapped.colorSpace = surface.colorSpace();
    mapped.colorRange = surface.colorRange();
    mapped.rotation = rotation;
    const bool ok = convert(mapped, out);
    frame.unmap();
    if (ok) return true;
  }
  // toImage() has already turned the picture upright.
  return convert(frame.toImage(), out, 0);
}

std::shared_ptr<PixelBuffer> SensorFrameConverter::convert(const QVideoFrame& frame) {
  const VideoDimensions size =
      frameSizeForPicture(frame.width(), frame.height(), static_cast<int>(frame.rotationAngle()));
  std::shared_ptr<PixelBuffer> out =
      frames_.take(static_cast<uint32_t>(size.width), static_cast<uint32_t>(size.height));
  if (!out || !convert(frame, *out)) return nullptr;
  return out;
}

}  // namespace tavimo
