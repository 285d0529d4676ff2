#pragma once

#include <QImage>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/camera/CaptureDevice.h"
#include "platform/camera/FrameRequest.h"
#include "platform/camera/PixelBuffer.h"
#include "platform/camera/PixelBufferPool.h"

namespace tavimo {

// A video frame's bytes as mapped: up to three planes with their strides and sizes.
struct MappedVideoFrame {
  QVideoFrameFormat::PixelFormat format = QVideoFrameFormat::Format_Invalid;
  int width = 0;
  int height = 0;
  std::array<const uint8_t*, 3> planes{};
  std::array<int, 3> strides{};
  std::array<size_t, 3> sizes{};
  QVideoFrameFormat::ColorSpace colorSpace = QVideoFrameFormat::ColorSpace_BT601;
  QVideoFrameFormat::ColorRange colorRange = QVideoFrameFormat::ColorRange_Video;
  // Clockwise quarter turns, in degrees, that make the picture stand upright.
  int rotation = 0;
};

// Turns a picture from a webcam, a video or a still into a camera frame as a FrameRequest
// asks: the picture is centre-cropped to the frame's upright shape, scaled to fill the frame
// and converted to BGRA. In the sensor's layout (3:4 portrait pictures) the frame is the
// upright picture turned a quarter turn counter-clockwise, so a back camera's orientation
// shows it upright and any other shows it mirrored; as filmed (4:3 landscape) it is not
// turned. Keeps scratch memory between frames: use one converter per thread.
class SensorFrameConverter {
 public:
  explicit SensorFrameConverter(VideoDimensions frameSize = kMediumPresetDimensions);
  explicit SensorFrameConverter(const FrameRequest& request);

  // The request's frame size, or its bound when the frame follows the picture's size.
  VideoDimensions frameSize() const { return request_.size; }
  const FrameRequest& request() const { return request_; }
  // The frame made from a picture of `width` x `height` turned clockwise by `rotation`
  // degrees to stand upright.
  VideoDimensions frameSizeForPicture(int width, int height, int rotation = 0) const;
  // Whether frames of `format` are converted without going through a QImage first.
  static bool convertsDirectly(QVideoFrameFormat::PixelFormat format);

  // Each conversion writes `out`, which must have frameSizeForPicture() of the picture; false (with `out` untouched)
  // for a format it cannot read, a frame smaller than 2 x 2 or planes too short for the
  // frame's size.
  bool convert(const MappedVideoFrame& frame, PixelBuffer& out);
  bool convert(const QImage& image, PixelBuffer& out, int rotation = 0);
  // Maps the frame itself and honours its rotation; JPEG frames are decoded, formats
  // without a direct path go through QVideoFrame::toImage. Qt's mirror flag is not
  // applied: the camera's position decides what is mirrored.
  bool convert(const QVideoFrame& frame, PixelBuffer& out);
  // The same into a frame of the converter's own pool (a conversion writes every byte);
  // null when the frame cannot be converted.
  std::shared_ptr<PixelBuffer> convert(const QVideoFrame& frame);

 private:
  FrameRequest request_;
  std::vector<uint8_t> cropped_;
  std::vector<uint8_t> scaled_;
  PixelBufferPool frames_;
};

}  // namespace tavimo
