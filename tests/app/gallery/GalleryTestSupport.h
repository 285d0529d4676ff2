#pragma once

#include <fcntl.h>
#include <gst/gst.h>
#include <sys/stat.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <ctime>

namespace tavimo::testing {

// A picture file of one colour, `w` x `h`.
inline QString writePicture(const QString& path, QColor colour, int w = 64, int h = 48) {
  QImage picture(w, h, QImage::Format_RGB32);
  picture.fill(colour);
  picture.save(path);
  return path;
}

// Sets a file's modification time to `seconds` after a fixed day, so listings have a known
// order however fast the test writes them.
inline void setModified(const QString& path, int seconds) {
  const timespec when{1'700'000'000 + seconds, 0};
  const timespec times[2] = {when, when};
  utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

// A file of a few bytes that is no picture and no video, whatever its name says.
inline QString writeJunk(const QString& path, const QByteArray& bytes = "not a picture") {
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(bytes);
  return path;
}

// A short real video (VP8 in WebM) of one colour, made with GStreamer.
inline bool writeVideo(const QString& path, int pattern = 0) {
  static const bool initialised = (gst_init(nullptr, nullptr), true);
  (void)initialised;
  const QByteArray launch =
      "videotestsrc num-buffers=6 pattern=" + QByteArray::number(pattern) +
      " ! video/x-raw,width=96,height=64,framerate=30/1 ! vp8enc ! webmmux ! filesink location=\"" +
      QFile::encodeName(path) + "\"";
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(launch.constData(), &error);
  if (error) {
    g_error_free(error);
    return false;
  }
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* end = gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND,
                                               static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  const bool ok = end && GST_MESSAGE_TYPE(end) == GST_MESSAGE_EOS;
  if (end) gst_message_unref(end);
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return ok;
}

}  // namespace tavimo::testing
