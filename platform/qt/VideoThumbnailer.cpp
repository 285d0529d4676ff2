/*
 * Decodes a file just far enough to have one frame and copies that frame into a QImage. The
 * pipeline is only brought to PAUSED, which makes the app sink hold its first frame without
 * playing on. The bus then tells success from failure, and each failure along the way returns a
 * null image.
 */
#include "VideoThumbnailer.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <QFile>
#include <cstring>
#include <memory>
#include <mutex>

namespace tavimo {

namespace {

// GStreamer wants an element in the NULL state before its last reference goes, so the order here
// matters. It covers every return path.
struct ElementUnref {
  void operator()(GstElement* element) const {
    gst_element_set_state(element, GST_STATE_NULL);
    gst_object_unref(element);
  }
};
using Pipeline = std::unique_ptr<GstElement, ElementUnref>;

}  // namespace

QImage VideoThumbnailer::firstFrame(const QString& path, int timeoutMs) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { gst_init(nullptr, nullptr); });

  GError* error = nullptr;
  // BGRx has the byte order of Format_RGB32 on a little-endian machine, so rows can be copied
  // without conversion.
  Pipeline pipeline(
      gst_parse_launch("filesrc name=source ! decodebin ! videoconvert ! video/x-raw,format=BGRx ! "
                       "appsink name=sink sync=false max-buffers=1",
                       &error));
  if (error) {
    g_error_free(error);
    return {};
  }
  if (!pipeline) return {};
  GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline.get()), "source");
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink");
  // filesrc takes a file name in the file system's own bytes, so no name is ever re-encoded.
  g_object_set(source, "location", QFile::encodeName(path).constData(), nullptr);
  gst_object_unref(source);

  QImage frame;
  bool prerolled = false;
  if (gst_element_set_state(pipeline.get(), GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE) {
    // The bus says at once when the file is no video, where the sink would wait the whole time.
    GstBus* bus = gst_element_get_bus(pipeline.get());
    // The timeout is in nanoseconds: 5000 ms becomes 5,000,000,000. A null message means it ran
    // out.
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, GstClockTime(timeoutMs) * GST_MSECOND,
        static_cast<GstMessageType>(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
    prerolled = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_ASYNC_DONE;
    if (message) gst_message_unref(message);
    gst_object_unref(bus);
  }
  if (prerolled) {
    // ASYNC_DONE means the frame is already waiting, so a timeout of 0 is enough.
    GstSample* sample = gst_app_sink_try_pull_preroll(GST_APP_SINK(sink), 0);
    if (sample) {
      GstVideoInfo info;
      GstBuffer* buffer = gst_sample_get_buffer(sample);
      GstMapInfo map;
      if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) && buffer &&
          gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        const int width = GST_VIDEO_INFO_WIDTH(&info);
        const int height = GST_VIDEO_INFO_HEIGHT(&info);
        const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
        // The copy below reads up to stride * height bytes, so a smaller buffer is refused.
        if (width > 0 && height > 0 && static_cast<gsize>(stride) * height <= map.size) {
          frame = QImage(width, height, QImage::Format_RGB32);
          // Row by row, because the stride of the buffer and that of the QImage may differ.
          for (int y = 0; y < height; ++y)
            std::memcpy(frame.scanLine(y), map.data + static_cast<gsize>(y) * stride, static_cast<size_t>(width) * 4);
        }
        gst_buffer_unmap(buffer, &map);
      }
      gst_sample_unref(sample);
    }
  }
  gst_object_unref(sink);
  return frame;
}

}  // namespace tavimo
