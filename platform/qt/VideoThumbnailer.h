#pragma once

#include <QImage>
#include <QString>

namespace tavimo {

// A picture of a video for its thumbnail: the first frame GStreamer decodes, upright and in
// the video's own shape. Blocking; meant for a worker thread.
class VideoThumbnailer {
 public:
  // Null when the file is no video GStreamer can decode, or it takes longer than `timeoutMs`.
  static QImage firstFrame(const QString& path, int timeoutMs = 5000);
};

}  // namespace tavimo
