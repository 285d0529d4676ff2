#include "platform/media/GstVideoRecorder.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "platform/core/Log.h"
#include "platform/media/MediaSupport.h"

namespace tavimo::media {
namespace {

// Frames waiting in front of the encoder beyond these are dropped: a frame that arrives
// while the encoder is still behind would only make the video lag the camera further.
constexpr guint64 kMaxWaitingFrames = 4;
// Matroska clusters are closed at least this often, so a killed recording loses no more.
constexpr gint64 kMaxClusterNanos = 1'000'000'000;
constexpr auto kEndTimeout = std::chrono::seconds(5);

std::string videoCaps(uint32_t width, uint32_t height, uint32_t framesPerSecond) {
  return "video/x-raw,format=BGRA,width=" + std::to_string(width) + ",height=" + std::to_string(height) +
         ",framerate=" + std::to_string(framesPerSecond) + "/1,pixel-aspect-ratio=1/1";
}

void setCaps(GstElement* source, const std::string& text) {
  GstCaps* caps = gst_caps_from_string(text.c_str());
  gst_app_src_set_caps(GST_APP_SRC(source), caps);
  gst_caps_unref(caps);
}

// Only fixed texts go into the description; the file's path is set as a property.
std::string pipelineDescription(const RecordingSettings& settings, bool sound) {
  // About 0.8 bits per pixel: the fine detail of a camera picture through an effect stays
  // sharp at 30 fps (a 360 x 480 video takes about 4 Mbit/s).
  const uint64_t bitsPerSecond = uint64_t{settings.width} * settings.height * settings.framesPerSecond * 8 / 10;
  // One encoder thread at the fastest real-time setting: libvpx's worker threads wait for
  // each other by spinning, which on two busy cores costs several times the frame itself.
  std::string description =
      "appsrc name=video format=time is-live=true do-timestamp=false stream-type=stream"
      " ! videoconvert ! videoscale"
      " ! video/x-raw,format=I420,pixel-aspect-ratio=1/1,width=" +
      std::to_string(settings.width) + ",height=" + std::to_string(settings.height) +
      " ! queue max-size-buffers=3 max-size-bytes=0 max-size-time=0"
      " ! vp8enc deadline=1 cpu-used=16 lag-in-frames=0 threads=1 keyframe-max-dist=60 max-quantizer=40 "
      "target-bitrate=" +
      std::to_string(bitsPerSecond) +
      " ! queue ! webmmux name=mux max-cluster-duration=" + std::to_string(kMaxClusterNanos) +
      " ! filesink name=sink buffer-mode=unbuffered async=false";
  if (sound) {
    description += settings.sound == SoundSource::TestTone
                       ? " audiotestsrc name=sound is-live=true wave=sine freq=440 volume=0.2"
                       : " autoaudiosrc name=sound";
    // The sound waits here while the first frame is on its way; it never holds up the input.
    description +=
        " ! queue leaky=downstream max-size-time=3000000000 max-size-buffers=0 max-size-bytes=0"
        " ! audioconvert ! audioresample ! opusenc bitrate=96000 ! queue ! mux.";
  }
  return description;
}

}  // namespace

GstVideoRecorder::~GstVideoRecorder() { stop(); }

bool GstVideoRecorder::start(const RecordingSettings& settings, std::string* error) {
  stop();
  if (!initializeMedia()) {
    *error = "GStreamer could not start";
    return false;
  }
  if (const auto missing = missingRecordingElements(); !missing.empty()) {
    *error = "this needs " + missing.front();
    return false;
  }
  bool sound = settings.sound != SoundSource::None;
  if (settings.sound == SoundSource::DefaultInput && !hasSoundInput()) {
    Log("Recording: no sound input was found; the video is recorded without sound");
    sound = false;
  }

  std::lock_guard lock(mutex_);
  GError* parseError = nullptr;
  GstElement* pipeline = gst_parse_launch(pipelineDescription(settings, sound).c_str(), &parseError);
  if (pipeline == nullptr || parseError != nullptr) {
    *error = std::string("the recording could not be set up: ") +
             (parseError != nullptr ? parseError->message : "no reason given");
    g_clear_error(&parseError);
    if (pipeline != nullptr) gst_object_unref(pipeline);
    return false;
  }
  pipeline_ = pipeline;
  videoSource_ = gst_bin_get_by_name(GST_BIN(pipeline), "video");
  soundSource_ = sound ? gst_bin_get_by_name(GST_BIN(pipeline), "sound") : nullptr;
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  g_object_set(sink, "location", settings.path.c_str(), nullptr);
  gst_object_unref(sink);
  sourceWidth_ = settings.width;
  sourceHeight_ = settings.height;
  setCaps(videoSource_, videoCaps(settings.width, settings.height, settings.framesPerSecond));
  firstFrameTime_.reset();
  lastTimestamp_.reset();
  {
    std::lock_guard endLock(endMutex_);
    endOfStream_ = failed_ = stopping_ = false;
  }

  if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    GstBus* bus = gst_element_get_bus(pipeline_);
    GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    *error = message != nullptr ? reasonOf(message) : "the recording could not start";
    if (message != nullptr) gst_message_unref(message);
    gst_object_unref(bus);
    teardown();
    return false;
  }
  sound_.store(sound, std::memory_order_relaxed);
  recorded_ = 0;
  dropped_ = 0;
  busRunning_ = true;
  busThread_ = std::thread(&GstVideoRecorder::watchBus, this);
  recording_.store(true, std::memory_order_release);
  return true;
}

bool GstVideoRecorder::appendFrame(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow,
                                   double cameraTime) {
  if (!isRecording()) return false;
  std::lock_guard lock(mutex_);
  if (pipeline_ == nullptr || !isRecording() || width == 0 || height == 0 || bytesPerRow < width * 4) return false;
  if (gst_app_src_get_current_level_buffers(GST_APP_SRC(videoSource_)) >= kMaxWaitingFrames) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  // The camera's clock sets each frame's time, so the video plays at the real speed where
  // frames were dropped; the first frame sits at the running time it arrived at, which is
  // where the sound of that moment is.
  if (!firstFrameTime_) {
    firstFrameTime_ = cameraTime;
    GstClock* clock = gst_element_get_clock(pipeline_);
    if (clock != nullptr) {
      const GstClockTime now = gst_clock_get_time(clock);
      const GstClockTime base = gst_element_get_base_time(pipeline_);
      firstFrameRunningTime_ = now > base ? now - base : 0;
      gst_object_unref(clock);
    } else {
      firstFrameRunningTime_ = 0;
    }
  }
  const double since = cameraTime - *firstFrameTime_;
  if (since < 0) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  const uint64_t timestamp = firstFrameRunningTime_ + static_cast<uint64_t>(since * 1e9);
  if (lastTimestamp_ && timestamp <= *lastTimestamp_) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  if (width != sourceWidth_ || height != sourceHeight_) {
    // The scaler in front of the encoder brings a frame of another size to the recording's.
    setCaps(videoSource_, videoCaps(width, height, 30));
    sourceWidth_ = width;
    sourceHeight_ = height;
  }
  const size_t rowBytes = size_t{width} * 4;
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, rowBytes * height, nullptr);
  if (buffer == nullptr) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  GstMapInfo map;
  gst_buffer_map(buffer, &map, GST_MAP_WRITE);
  for (uint32_t y = 0; y < height; ++y)
    std::memcpy(map.data + y * rowBytes, pixels + size_t{y} * bytesPerRow, rowBytes);
  gst_buffer_unmap(buffer, &map);
  GST_BUFFER_PTS(buffer) = timestamp;
  if (gst_app_src_push_buffer(GST_APP_SRC(videoSource_), buffer) != GST_FLOW_OK) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  lastTimestamp_ = timestamp;
  recorded_.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void GstVideoRecorder::stop() {
  const bool wasRecording = recording_.exchange(false, std::memory_order_acq_rel);
  std::lock_guard lock(mutex_);
  if (pipeline_ == nullptr) return;
  std::unique_lock endLock(endMutex_);
  stopping_ = true;
  if (wasRecording && !failed_) {
    // Both streams end, the writer closes the last cluster and writes the duration and the
    // index; only then is the file complete.
    endLock.unlock();
    gst_app_src_end_of_stream(GST_APP_SRC(videoSource_));
    if (soundSource_ != nullptr) gst_element_send_event(soundSource_, gst_event_new_eos());
    endLock.lock();
    if (!ended_.wait_for(endLock, kEndTimeout, [this] { return endOfStream_ || failed_; })) {
      Log("Recording: the file did not end in time; it is closed as written so far");
    }
  }
  endLock.unlock();
  teardown();
}

void GstVideoRecorder::teardown() {
  gst_element_set_state(pipeline_, GST_STATE_NULL);
  busRunning_ = false;
  if (busThread_.joinable()) busThread_.join();
  if (soundSource_ != nullptr) gst_object_unref(soundSource_);
  gst_object_unref(videoSource_);
  gst_object_unref(pipeline_);
  pipeline_ = videoSource_ = soundSource_ = nullptr;
}

RecorderStats GstVideoRecorder::takeStats() {
  return RecorderStats{recorded_.exchange(0, std::memory_order_relaxed),
                       dropped_.exchange(0, std::memory_order_relaxed)};
}

void GstVideoRecorder::setFailureHandler(FailureHandler handler) {
  std::lock_guard endLock(endMutex_);
  failureHandler_ = std::move(handler);
}

void GstVideoRecorder::watchBus() {
  GstBus* bus = gst_element_get_bus(pipeline_);
  while (busRunning_) {
    GstMessage* message = gst_bus_timed_pop_filtered(bus, 100 * GST_MSECOND,
                                                     static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
    if (message == nullptr) continue;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
      std::lock_guard endLock(endMutex_);
      endOfStream_ = true;
      ended_.notify_all();
    } else {
      const std::string reason = reasonOf(message);
      FailureHandler handler;
      {
        std::lock_guard endLock(endMutex_);
        const bool first = !failed_;
        failed_ = true;
        ended_.notify_all();
        if (first && !stopping_) handler = failureHandler_;
      }
      recording_.store(false, std::memory_order_release);
      Log("Recording stopped: %s", reason.c_str());
      if (handler) handler(reason);
    }
    gst_message_unref(message);
  }
  gst_object_unref(bus);
}

std::string GstVideoRecorder::reasonOf(GstMessage* message) {
  GError* error = nullptr;
  gchar* debug = nullptr;
  gst_message_parse_error(message, &error, &debug);
  std::string reason = error != nullptr ? error->message : "the recording failed";
  if (error != nullptr && error->domain == GST_RESOURCE_ERROR) {
    if (error->code == GST_RESOURCE_ERROR_NO_SPACE_LEFT) {
      reason = reasonForError(ENOSPC);
    } else {
      // The sink's details carry the system's words for the errno; name it plainly.
      for (const int known : {ENOSPC, EDQUOT, EFBIG, EACCES, EPERM, EROFS, ENOENT, EIO}) {
        if (debug != nullptr && std::strstr(debug, g_strerror(known)) != nullptr) {
          reason = reasonForError(known);
          break;
        }
      }
    }
  }
  g_clear_error(&error);
  g_free(debug);
  return reason;
}

}  // namespace tavimo::media
