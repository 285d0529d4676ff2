/*
 * Prepares GStreamer and answers what a recorder has to know before and after it runs. The two
 * queries on installed elements and sound inputs call initializeMedia() first, so callers need no
 * order of their own. The errno texts stand apart and use no GStreamer state.
 */
#include "platform/media/MediaSupport.h"

#include <gst/gst.h>

#include <cerrno>
#include <mutex>

#include "platform/core/Files.h"
#include "platform/core/Log.h"

namespace tavimo::media {

bool initializeMedia() {
  static std::once_flag once;
  static bool started = false;
  // Callers that arrive during the first attempt wait here for its result. A failure is remembered
  // too: later calls return false without trying or logging again.
  std::call_once(once, [] {
    GError* error = nullptr;
    // gst_init() would end the process on failure; this form reports it instead.
    started = gst_init_check(nullptr, nullptr, &error) != FALSE;
    if (!started) {
      Log("GStreamer could not start: %s", error != nullptr ? error->message : "no reason given");
      g_clear_error(&error);
    }
  });
  return started;
}

std::vector<std::string> missingRecordingElements() {
  struct Needed {
    const char* element;
    const char* what;
  };
  // Named by what a user installs to get them.
  static constexpr Needed kNeeded[] = {
      {"appsrc", "appsrc (gstreamer1.0-plugins-base)"},
      {"videoconvert", "videoconvert (gstreamer1.0-plugins-base)"},
      {"videoscale", "videoscale (gstreamer1.0-plugins-base)"},
      {"vp8enc", "the VP8 encoder vp8enc (gstreamer1.0-plugins-good)"},
      {"webmmux", "the WebM writer webmmux (gstreamer1.0-plugins-good)"},
      {"filesink", "filesink (GStreamer)"},
  };
  std::vector<std::string> missing;
  if (!initializeMedia()) return {"GStreamer (libgstreamer1.0-0)"};
  // The result keeps the table's order, and GstVideoRecorder::start() names only its first entry.
  for (const Needed& needed : kNeeded) {
    if (GstElementFactory* factory = gst_element_factory_find(needed.element)) {
      gst_object_unref(factory);
    } else {
      missing.emplace_back(needed.what);
    }
  }
  return missing;
}

bool hasSoundInput() {
  if (!initializeMedia()) return false;
  GstDeviceMonitor* monitor = gst_device_monitor_new();
  gst_device_monitor_add_filter(monitor, "Audio/Source", nullptr);
  bool found = false;
  if (gst_device_monitor_start(monitor)) {
    GList* devices = gst_device_monitor_get_devices(monitor);
    // An empty device list is a null pointer, which g_list_free_full() accepts.
    found = devices != nullptr;
    g_list_free_full(devices, gst_object_unref);
    gst_device_monitor_stop(monitor);
  }
  gst_object_unref(monitor);
  return found;
}

std::string reasonForError(int error) {
  switch (error) {
    case ENOSPC:
    // A used-up quota reads the same to the user as a full disk.
    case EDQUOT:
      return "the disk is full";
    case EFBIG:
      return "the file has grown as large as this disk or system allows";
    case EACCES:
    case EPERM:
      return "the folder is not writable";
    case EROFS:
      return "the disk is read-only";
    case ENOENT:
    case ENOTDIR:
      return "the folder does not exist and cannot be made";
    case EIO:
      return "the disk reported an error";
    default:
      return files::errorText(error);
  }
}

}  // namespace tavimo::media
