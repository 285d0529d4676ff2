/*
 * Re-encodes a video with one effect run over its frames, using two GStreamer pipelines joined by
 * application code. applyToVideo prerolls the Decoder to learn the streams, the frame size and the
 * sound format, then hands it to a VideoRun, which builds the encoder to match. From there the
 * decoder's streaming threads do the work: each decoded sample is pulled in a callback, altered or
 * retimed, and pushed into the encoder, while the calling thread only watches both buses. The file
 * is written under a temporary name held by PendingOutput and renamed after the encoder has
 * stopped. The remaining functions decide from file names and leading bytes whether an input or
 * output counts as a video.
 */
#include "tools/tavimo-fx/VideoFiles.h"

#include <fcntl.h>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "app/effects/Effects.h"
#include "app/effects/ImageProcessor.h"
#include "platform/core/FileDescriptor.h"
#include "platform/core/Files.h"
#include "platform/core/Image.h"
#include "platform/media/MediaSupport.h"
#include "tools/tavimo-fx/ToolFailure.h"

namespace tavimo::fx {
namespace {

namespace fs = std::filesystem;

// The longest side of a frame taken, as for pictures: one 8192 x 8192 frame is 256 MiB.
constexpr uint32_t kMaxVideoSide = 8192;

// Only `text` is lowered, so `ending` must be given in lower case: "CLIP.WEBM" matches ".webm",
// but nothing would match ".WEBM". The length test comes first because the iterator arithmetic
// would otherwise step before the start of a short text.
bool endsWith(std::string_view text, std::string_view ending) {
  if (text.size() < ending.size()) return false;
  return std::equal(ending.begin(), ending.end(), text.end() - static_cast<std::ptrdiff_t>(ending.size()),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

template <typename T>
struct Unref {
  // Gives back one reference and nothing more; it does not change the element's state.
  void operator()(T* object) const { gst_object_unref(object); }
};
using Element = std::unique_ptr<GstElement, Unref<GstElement>>;

// The element comes back with a floating reference, which the bin takes over when the element is
// added. That is why callers keep plain pointers and do not unref them.
GstElement* make(const char* factory) {
  GstElement* element = gst_element_factory_make(factory, nullptr);
  if (element == nullptr) throw Failure{std::string("GStreamer's ") + factory + " is not installed", kExitFailure};
  return element;
}

// The first error on the bus, or none.
std::optional<std::string> busError(GstElement* pipeline) {
  GstBus* bus = gst_element_get_bus(pipeline);
  // The pop does not wait, and it discards messages of other types that lie ahead of the error.
  // The error itself is consumed too, so a second call does not report it again.
  GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
  gst_object_unref(bus);
  if (message == nullptr) return std::nullopt;
  GError* error = nullptr;
  gst_message_parse_error(message, &error, nullptr);
  // Copied into a string before g_clear_error frees the GError that owns the text.
  std::string text = error != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  gst_message_unref(message);
  return text;
}

// A stored time as time from the start of the video: containers may start their streams
// later than zero (an MP4 edit list), and the decoder's segment says by how much.
GstClockTime runningTime(GstSample* sample, GstClockTime time) {
  const GstSegment* segment = gst_sample_get_segment(sample);
  // With no segment or no timestamp there is nothing to convert, so the time passes through, the
  // "none" value included.
  if (segment == nullptr || !GST_CLOCK_TIME_IS_VALID(time)) return time;
  // For a segment at normal rate that starts at 2 s with base 0, a stored time of 5 s becomes 3 s.
  // A time outside the segment has no running time, and the stored one is then kept. Pictures and
  // sound both go through here, so they stay on one time scale.
  const guint64 running = gst_segment_to_running_time(segment, GST_FORMAT_TIME, time);
  return GST_CLOCK_TIME_IS_VALID(running) ? running : time;
}

// Decoding: the input's first video stream as BGRA frames and its first sound stream as raw
// samples, each into an appsink, with every other stream discarded.
struct Decoder {
  Element pipeline{gst_pipeline_new("decode")};
  // Stays null until padAdded meets a video stream; applyToVideo takes null after prerolling to
  // mean that the input has none.
  GstElement* frames = nullptr;  // owned by the pipeline
  GstElement* sound = nullptr;

  explicit Decoder(const std::string& path) {
    GstElement* source = make("filesrc");
    GstElement* decode = make("decodebin");
    g_object_set(source, "location", path.c_str(), nullptr);
    gst_bin_add_many(GST_BIN(pipeline.get()), source, decode, nullptr);
    gst_element_link(source, decode);
    // decodebin creates its pads only once it has seen the data, so the rest of the pipeline is
    // built in padAdded. The signal keeps this object's address, so a Decoder must stay where it
    // was constructed.
    g_signal_connect(decode, "pad-added", G_CALLBACK(&Decoder::padAdded), this);
  }

  // Links a new decoded stream: video and sound to their sinks the first time, the rest away.
  static void padAdded(GstElement* /*decode*/, GstPad* pad, Decoder* self) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    // Current caps exist only after negotiation; before that, the pad is asked what it could
    // produce. The media type in the first structure is enough to choose a branch.
    if (caps == nullptr) caps = gst_pad_query_caps(pad, nullptr);
    const char* kind = gst_structure_get_name(gst_caps_get_structure(caps, 0));
    // The null test makes the first stream of a kind win: a second video or sound stream falls
    // through to the fakesink.
    const bool video = g_str_has_prefix(kind, "video/") && self->frames == nullptr;
    const bool audio = g_str_has_prefix(kind, "audio/") && self->sound == nullptr;
    gst_caps_unref(caps);
    GstBin* bin = GST_BIN(self->pipeline.get());
    std::vector<GstElement*> chain;
    if (video) {
      GstElement* sink = gst_element_factory_make("appsink", "frames");
      GstCaps* bgra = gst_caps_from_string("video/x-raw,format=BGRA");
      // The caps on the sink force videoconvert to deliver BGRA, the layout that VideoRun::frame
      // copies. With sync off, frames come as fast as they are decoded rather than at playback
      // speed, and the limit of 4 makes decoding wait instead of piling up frames.
      g_object_set(sink, "caps", bgra, "sync", FALSE, "max-buffers", 4, nullptr);
      gst_caps_unref(bgra);
      chain = {gst_element_factory_make("videoconvert", nullptr), sink};
      self->frames = sink;
    } else if (audio) {
      GstElement* sink = gst_element_factory_make("appsink", "sound");
      g_object_set(sink, "sync", FALSE, "max-buffers", 64, nullptr);
      chain = {gst_element_factory_make("audioconvert", nullptr), gst_element_factory_make("audioresample", nullptr),
               sink};
      self->sound = sink;
    } else {
      // The stream still needs a consumer: a pad left unlinked would return a not-linked error to
      // the upstream elements.
      chain = {gst_element_factory_make("fakesink", nullptr)};
    }
    for (GstElement* e : chain) gst_bin_add(bin, e);
    for (size_t i = 1; i < chain.size(); ++i) gst_element_link(chain[i - 1], chain[i]);
    // Elements added to a pipeline that is already changing state do not follow it by themselves.
    // They are brought to its state before the decoder's pad is linked, so the first data meets
    // active elements.
    for (GstElement* e : chain) gst_element_sync_state_with_parent(e);
    GstPad* first = gst_element_get_static_pad(chain.front(), "sink");
    gst_pad_link(pad, first);
    gst_object_unref(first);
  }
};

// The replacement output: a temporary file beside the target that takes its name only once
// it is complete, and is removed otherwise.
class PendingOutput {
 public:
  explicit PendingOutput(const std::string& output) {
    int error = 0;
    // The resolved path is kept as the target, so that commit renames onto the file behind a link
    // rather than onto the link.
    const auto followed = files::followLinks(output, &error);
    if (!followed) throw Failure{"cannot write " + inQuotes(output) + ": " + files::errorText(error), kExitFailure};
    target_ = *followed;
    // The descriptor closes when the constructor ends; the file stays, and the encoder's filesink
    // opens it again by name.
    FileDescriptor fd(files::createUniqueTemporary(target_, &temporary_, 0644));
    if (fd.get() < 0) {
      throw Failure{"cannot write " + inQuotes(output) + ": " + files::errorText(errno), kExitFailure};
    }
  }
  ~PendingOutput() {
    // An empty name means that commit has already renamed the file, so there is nothing left to
    // remove.
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
  }
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  const fs::path& temporary() const { return temporary_; }
  // The order matters: the data is synced before the rename, so that after a crash the target's
  // name does not refer to contents that never reached the disk, and the folder is synced after it
  // to record the new name. If a step up to the rename fails, temporary_ keeps its value and the
  // destructor removes the file.
  void commit(const std::string& output) {
    FileDescriptor fd(::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC));
    int error = fd.get() < 0 || ::fsync(fd.get()) != 0 ? errno : 0;
    if (error == 0 && ::rename(temporary_.c_str(), target_.c_str()) != 0) error = errno;
    if (error != 0) throw Failure{"cannot write " + inQuotes(output) + ": " + files::errorText(error), kExitFailure};
    temporary_.clear();
    files::syncFolder(target_.parent_path());
  }

 private:
  fs::path target_;
  fs::path temporary_;
};

// The run over the frames: the decoder's sinks feed the encoder's sources on the decoder's
// streaming threads, each push waiting while the encoder is behind.
class VideoRun {
 public:
  // Both arguments are kept by reference and must outlive the run.
  VideoRun(const VideoJob& job, Decoder& decoder) : job_(job), decoder_(decoder) {}

  // Expects a decoder that has prerolled in PAUSED, with `width` and `height` taken from its first
  // frame. `soundCaps` may be null for a result without sound, and its reference stays with the
  // caller. The call returns when the encoder has finished the file, or throws the first failure
  // recorded.
  void encodeInto(const fs::path& path, uint32_t width, uint32_t height, GstCaps* soundCaps, uint64_t total) {
    total_ = total;
    width_ = width;
    height_ = height;
    const Size size{static_cast<float>(width), static_cast<float>(height)};
    // The globals are set for the decoded size before the effect is made, the same order as for
    // pictures. Effects see frames as stored; turning them for display comes afterwards, in
    // frame().
    ImageProcessor::initGlobalsWithSize(size);
    processor_ = makeEffect(job_.effect, size);
    uprightWidth_ = width;
    uprightHeight_ = height;
    if (job_.orientation && *job_.orientation != kImageOrientationUp &&
        *job_.orientation != kImageOrientationUpMirrored) {
      // The orientations that reach this line lie on their side: a stored 1920 x 1080 frame is
      // encoded as 1080 x 1920. The encoder's caps and the output buffer size both rely on these
      // swapped values.
      std::swap(uprightWidth_, uprightHeight_);
    }

    encoder_.reset(gst_pipeline_new("encode"));
    GstBin* bin = GST_BIN(encoder_.get());
    video_ = make("appsrc");
    // The 30/1 rate is nominal. Actual timing comes from the timestamps that frame() puts on each
    // buffer, so an input at another rate keeps its speed.
    GstCaps* caps = gst_caps_new_simple(
        "video/x-raw", "format", G_TYPE_STRING, "BGRA", "width", G_TYPE_INT, static_cast<int>(uprightWidth_), "height",
        G_TYPE_INT, static_cast<int>(uprightHeight_), "framerate", GST_TYPE_FRACTION, 30, 1, nullptr);
    // Room for two frames, 16,588,800 bytes at 1920 x 1080. Once it is full, a push blocks, which
    // in turn holds back the decoder and bounds the memory used.
    g_object_set(video_, "caps", caps, "format", GST_FORMAT_TIME, "block", TRUE, "max-bytes",
                 guint64{uprightWidth_} * uprightHeight_ * 4 * 2, nullptr);
    gst_caps_unref(caps);
    GstElement* convert = make("videoconvert");
    GstElement* encode = make("vp8enc");
    // A file is made once and watched many times: quality over speed, within real time.
    const uint64_t bits = uint64_t{width} * height * 30 * 2;
    // The target is 60 bits per pixel per second: 640 x 360 gives 13,824,000, while 1920 x 1080
    // would give 124,416,000 and is capped at 100,000,000. The cap is applied in 64 bits before
    // the cast, because 8192 x 8192 would give about 4.03 billion, more than an int holds.
    g_object_set(encode, "deadline", gint64{1}, "cpu-used", 4, "threads", 1, "lag-in-frames", 0, "target-bitrate",
                 static_cast<int>(std::min<uint64_t>(bits, 100'000'000)), "max-quantizer", 24, nullptr);
    // The muxer interleaves by time and may hold one stream while it waits for the other. A queue
    // on each branch gives it a thread and a buffer of its own, so one waiting stream does not
    // stall the other.
    GstElement* videoQueue = make("queue");
    GstElement* mux = make("webmmux");
    GstElement* sink = make("filesink");
    g_object_set(sink, "location", path.c_str(), nullptr);
    gst_bin_add_many(bin, video_, convert, encode, videoQueue, mux, sink, nullptr);
    if (!gst_element_link_many(video_, convert, encode, videoQueue, mux, sink, nullptr)) {
      throw Failure{"the video encoder cannot take these frames", kExitFailure};
    }
    if (soundCaps != nullptr) {
      sound_ = make("appsrc");
      // The caps are those of the decoder's first sound sample, so the pushed buffers are
      // described as they really are; audioconvert and audioresample then adapt them to what
      // opusenc accepts.
      g_object_set(sound_, "caps", soundCaps, "format", GST_FORMAT_TIME, "block", TRUE, "max-bytes", guint64{1} << 20,
                   nullptr);
      GstElement* soundConvert = make("audioconvert");
      GstElement* resample = make("audioresample");
      GstElement* opus = make("opusenc");
      GstElement* soundQueue = make("queue");
      g_object_set(opus, "bitrate", 128000, nullptr);
      gst_bin_add_many(bin, sound_, soundConvert, resample, opus, soundQueue, nullptr);
      if (!gst_element_link_many(sound_, soundConvert, resample, opus, soundQueue, mux, nullptr)) {
        throw Failure{"the sound encoder cannot take the input's sound", kExitFailure};
      }
    }
    GstAppSinkCallbacks frameCallbacks{};
    frameCallbacks.new_sample = &VideoRun::onFrame;
    frameCallbacks.eos = &VideoRun::onFramesEnd;
    // The appsink copies the callback table, so the local may go out of scope, but `this` must
    // remain valid while the decoder runs.
    gst_app_sink_set_callbacks(GST_APP_SINK(decoder_.frames), &frameCallbacks, this, nullptr);
    if (sound_ != nullptr) {
      GstAppSinkCallbacks soundCallbacks{};
      soundCallbacks.new_sample = &VideoRun::onSound;
      soundCallbacks.eos = &VideoRun::onSoundEnd;
      gst_app_sink_set_callbacks(GST_APP_SINK(decoder_.sound), &soundCallbacks, this, nullptr);
    }
    // The encoder starts first, so that its sources are running when the decoder delivers a frame.
    // Only an outright failure counts here: the filesink cannot preroll before data arrives, so an
    // asynchronous change is the normal answer.
    if (gst_element_set_state(encoder_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      const auto why = busError(encoder_.get());
      throw Failure{"cannot write " + inQuotes(job_.output) + ": " + why.value_or("the encoder did not start"),
                    kExitFailure};
    }
    gst_element_set_state(decoder_.pipeline.get(), GST_STATE_PLAYING);
    waitForTheEnd();
    gst_element_set_state(decoder_.pipeline.get(), GST_STATE_NULL);
    gst_element_set_state(encoder_.get(), GST_STATE_NULL);
    // Both pipelines are at NULL by now, so no streaming thread is left that could still call
    // fail().
    if (failure_) throw *failure_;
  }

 private:
  // Both pipelines' buses until the encoder's end of stream, or the first error on either.
  void waitForTheEnd() {
    GstBus* decodeBus = gst_element_get_bus(decoder_.pipeline.get());
    GstBus* encodeBus = gst_element_get_bus(encoder_.get());
    const auto types = static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS);
    for (bool done = false; !done;) {
      for (GstBus* bus : {decodeBus, encodeBus}) {
        // Each wait is limited to 20 ms, so both buses are served in turn and a failure recorded
        // by a callback is noticed even when no message arrives.
        GstMessage* message = gst_bus_timed_pop_filtered(bus, 20 * GST_MSECOND, types);
        if (message == nullptr) continue;
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
          GError* error = nullptr;
          gchar* debug = nullptr;
          gst_message_parse_error(message, &error, &debug);
          const bool reading = bus == decodeBus;
          std::string text = error != nullptr ? error->message : "unknown error";
          int code = 0;
          // GStreamer's own message for a failed write is generic, so the system error is
          // recovered by searching the debug text for the system's wording of a few known codes.
          // The explicit no-space code overrides whatever the search found.
          if (!reading && error != nullptr && error->domain == GST_RESOURCE_ERROR) {
            for (const int known : {ENOSPC, EDQUOT, EFBIG, EIO, EROFS}) {
              if (debug != nullptr && std::strstr(debug, g_strerror(known)) != nullptr) code = known;
            }
            if (error->code == GST_RESOURCE_ERROR_NO_SPACE_LEFT) code = ENOSPC;
          }
          if (code != 0) text = media::reasonForError(code);
          g_clear_error(&error);
          g_free(debug);
          fail(reading ? Failure{"cannot read " + inQuotes(job_.input) + ": " + text}
                       : Failure{"cannot write " + inQuotes(job_.output) + ": " + text, kExitFailure});
          done = true;
        } else if (bus == encodeBus) {
          // Only the encoder's end of stream finishes the run. The decoder's merely means that the
          // last frames have been handed over; the encoder may still be working through them, and
          // its file is not complete yet.
          done = true;
        }
        gst_message_unref(message);
        if (done) break;
      }
      std::lock_guard lock(mutex_);
      if (failure_) done = true;
    }
    gst_object_unref(decodeBus);
    gst_object_unref(encodeBus);
  }

  void fail(Failure failure) {
    std::lock_guard lock(mutex_);
    // The first failure wins. A callback records its specific reason before it returns an error to
    // GStreamer, so the general stream error that follows does not replace it.
    if (!failure_) failure_ = std::move(failure);
  }

  static GstFlowReturn onFrame(GstAppSink* sink, gpointer self) { return static_cast<VideoRun*>(self)->frame(sink); }
  static GstFlowReturn onSound(GstAppSink* sink, gpointer self) {
    auto* run = static_cast<VideoRun*>(self);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (sample == nullptr) return GST_FLOW_EOS;
    // The sample still holds the buffer, so it is shared, and make_writable yields a separate
    // buffer whose timestamp can be changed. The sample must live until the next line, which reads
    // its segment.
    GstBuffer* buffer = gst_buffer_make_writable(gst_buffer_ref(gst_sample_get_buffer(sample)));
    GST_BUFFER_PTS(buffer) = runningTime(sample, GST_BUFFER_PTS(buffer));
    gst_sample_unref(sample);
    // The push takes over the buffer's reference. Its result goes back to the decoder, which stops
    // sending when the encoder no longer accepts data.
    return gst_app_src_push_buffer(GST_APP_SRC(run->sound_), buffer);
  }
  static void onFramesEnd(GstAppSink* /*sink*/, gpointer self) {
    // Passing the end on lets the encoder drain. With sound present, the muxer closes the file
    // only after both sources have ended.
    gst_app_src_end_of_stream(GST_APP_SRC(static_cast<VideoRun*>(self)->video_));
  }
  static void onSoundEnd(GstAppSink* /*sink*/, gpointer self) {
    gst_app_src_end_of_stream(GST_APP_SRC(static_cast<VideoRun*>(self)->sound_));
  }

  // Runs on the decoder's video streaming thread, one frame at a time, so working_ and done_ need
  // no lock.
  GstFlowReturn frame(GstAppSink* sink) {
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (sample == nullptr) return GST_FLOW_EOS;
    GstVideoInfo info;
    GstVideoFrame mapped;
    GstBuffer* in = gst_sample_get_buffer(sample);
    // The encoder's caps and the effect were both set up for one frame size, so a frame of another
    // size ends the run. Mapping comes last in the condition, so a rejected size leaves nothing
    // mapped.
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) ||
        GST_VIDEO_INFO_WIDTH(&info) != static_cast<int>(width_) ||
        GST_VIDEO_INFO_HEIGHT(&info) != static_cast<int>(height_) ||
        !gst_video_frame_map(&mapped, &info, in, GST_MAP_READ)) {
      gst_sample_unref(sample);
      fail(Failure{"cannot read " + inQuotes(job_.input) + ": its frame size changes within the video"});
      return GST_FLOW_ERROR;
    }
    // The effect works in place on a packed copy, as on a camera frame.
    const uint32_t bytesPerRow = width_ * 4;
    working_.resize(size_t{bytesPerRow} * height_);
    const auto* pixels = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, 0));
    const auto stride = static_cast<size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, 0));
    // Rows are copied one by one because the decoder's stride may be wider than width * 4, while
    // the effect and the output buffer get rows without padding.
    for (uint32_t y = 0; y < height_; ++y)
      std::memcpy(&working_[y * size_t{bytesPerRow}], pixels + y * stride, bytesPerRow);
    gst_video_frame_unmap(&mapped);
    // Read before the sample is released, since the buffer and the segment belong to it.
    const GstClockTime time = runningTime(sample, GST_BUFFER_PTS(in));
    const GstClockTime duration = GST_BUFFER_DURATION(in);
    gst_sample_unref(sample);

    processor_->processPixels(working_.data(), width_, height_, bytesPerRow);
    const uint8_t* result = working_.data();
    std::vector<uint8_t> upright;
    if (job_.orientation && *job_.orientation != kImageOrientationUp) {
      const ImageRef image = Image::create(working_.data(), width_, height_, bytesPerRow, 1.0, *job_.orientation);
      if (!image) {
        fail(Failure{"not enough memory for the picture as shown", kExitFailure});
        return GST_FLOW_ERROR;
      }
      // Held in a vector declared outside the block, because `result` points into it until the
      // output buffer has been made.
      upright = image->uprightPixels();
      result = upright.data();
    }
    // The encoder reads the buffer later, on other threads, while working_ is overwritten by the
    // next frame; hence the copy.
    GstBuffer* out = gst_buffer_new_memdup(result, size_t{uprightWidth_} * uprightHeight_ * 4);
    GST_BUFFER_PTS(out) = time;
    GST_BUFFER_DURATION(out) = duration;
    // Blocks while the source's two-frame allowance is used up, and takes over the reference to
    // `out`.
    const GstFlowReturn pushed = gst_app_src_push_buffer(GST_APP_SRC(video_), out);
    ++done_;
    if (job_.progress) job_.progress(done_, total_);
    return pushed;
  }

  const VideoJob& job_;
  Decoder& decoder_;
  Element encoder_{nullptr};
  GstElement* video_ = nullptr;  // owned by the encoder
  GstElement* sound_ = nullptr;
  std::unique_ptr<ImageProcessor> processor_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t uprightWidth_ = 0;
  uint32_t uprightHeight_ = 0;
  // Kept between frames so that its memory is reused.
  std::vector<uint8_t> working_;
  uint64_t done_ = 0;
  uint64_t total_ = 0;
  // Guards failure_, which the streaming threads set and the waiting thread polls.
  std::mutex mutex_;
  std::optional<Failure> failure_;
};

}  // namespace

bool looksLikeVideo(const std::string& path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return false;
  std::array<unsigned char, 12> head{};
  // A file shorter than 12 bytes is not a video: the furthest mark tested, "AVI " at offset 8,
  // ends at byte 12.
  if (::read(fd.get(), head.data(), head.size()) != static_cast<ssize_t>(head.size())) return false;
  const auto at = [&](size_t offset, std::string_view text) {
    return std::memcmp(head.data() + offset, text.data(), text.size()) == 0;
  };
  // "ftyp" is looked for at offset 4 because the box's size comes first, and RIFF needs the second
  // mark because WAV files start with it too. The last signature begins with zero bytes, so its
  // length is given: taken as a plain C string it would be empty and match every file.
  return at(0, "\x1a\x45\xdf\xa3") || at(4, "ftyp") || (at(0, "RIFF") && at(8, "AVI ")) || at(0, "OggS") ||
         at(0, std::string_view("\x00\x00\x01\xba", 4));
}

void checkVideoRun(uint32_t frames, bool video, const std::string& input, const std::optional<std::string>& output) {
  if (!video) {
    // This branch always throws; the open only decides which message is given, so that a missing
    // or unreadable file is not called "not a video".
    FileDescriptor fd(::open(input.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) throw Failure{"cannot read " + inQuotes(input) + ": " + files::errorText(errno)};
    throw Failure{inQuotes(input) + " is not a video; only a video's result is written as .webm or .mkv"};
  }
  if (frames > 1) throw Failure{"--frames is for pictures: a video runs its own frames through one effect"};
  if (output && !isVideoOutputName(*output)) {
    throw Failure{"a video's result is WebM: name " + inQuotes(*output) + " .webm or .mkv"};
  }
}

std::function<void(uint64_t, uint64_t)> videoProgress(const std::string& input) {
  // An empty function, which VideoRun tests for before calling.
  if (::isatty(STDERR_FILENO) != 1) return {};
  const std::string name = fs::path(input).filename().string();
  return [name](uint64_t done, uint64_t total) {
    // Redraws at every tenth frame and at the expected last one. The total is an estimate, so the
    // exact match may not occur. The name is captured by copy because the function outlives this
    // call.
    if (done % 10 != 0 && done != total) return;
    if (total > 0) {
      std::fprintf(stderr, "\r\033[Ktavimo-fx: %s: frame %llu of about %llu", name.c_str(),
                   static_cast<unsigned long long>(done), static_cast<unsigned long long>(total));
    } else {
      std::fprintf(stderr, "\r\033[Ktavimo-fx: %s: frame %llu", name.c_str(), static_cast<unsigned long long>(done));
    }
    std::fflush(stderr);
  };
}

bool isVideoOutputName(std::string_view path) { return endsWith(path, ".webm") || endsWith(path, ".mkv"); }

std::string videoOutputPath(const std::string& folder, const std::string& input) {
  fs::path name = fs::path(input).filename();
  // Only the last ending is replaced: "trip.day1.mp4" becomes "trip.day1.webm". Inputs such as
  // a.mp4 and a.avi therefore get the same name, and planOutputs refuses the later one.
  name.replace_extension(".webm");
  return (fs::path(folder) / name).string();
}

void applyToVideo(const VideoJob& job) {
  if (!media::initializeMedia())
    throw Failure{"GStreamer, which reads and writes videos, could not start", kExitFailure};
  Decoder decoder(job.input);
  // Prerolling finds the streams and the frame size before anything is encoded.
  gst_element_set_state(decoder.pipeline.get(), GST_STATE_PAUSED);
  // Waits at most 30 seconds for the first data to reach the sinks. A timeout is not a failure in
  // itself; what matters next is whether a video stream has been found.
  const GstStateChangeReturn state = gst_element_get_state(decoder.pipeline.get(), nullptr, nullptr, 30 * GST_SECOND);
  if (state == GST_STATE_CHANGE_FAILURE || decoder.frames == nullptr) {
    // The error is fetched before the pipeline goes to NULL, because that change flushes the bus
    // and would lose it.
    const auto why = busError(decoder.pipeline.get());
    gst_element_set_state(decoder.pipeline.get(), GST_STATE_NULL);
    throw Failure{"cannot read " + inQuotes(job.input) + ": " +
                  (decoder.frames == nullptr && !why ? std::string("it has no video") : why.value_or("not a video"))};
  }
  // Looking at the preroll sample does not use it up: the same frame is delivered again as the
  // first one once the pipeline plays, so the result does not lack it.
  GstSample* first = gst_app_sink_pull_preroll(GST_APP_SINK(decoder.frames));
  GstVideoInfo info;
  const bool known = first != nullptr && gst_video_info_from_caps(&info, gst_sample_get_caps(first));
  if (first != nullptr) gst_sample_unref(first);
  if (!known || GST_VIDEO_INFO_WIDTH(&info) <= 0 || GST_VIDEO_INFO_HEIGHT(&info) <= 0 ||
      GST_VIDEO_INFO_WIDTH(&info) > static_cast<int>(kMaxVideoSide) ||
      GST_VIDEO_INFO_HEIGHT(&info) > static_cast<int>(kMaxVideoSide)) {
    gst_element_set_state(decoder.pipeline.get(), GST_STATE_NULL);
    throw Failure{"cannot read " + inQuotes(job.input) + ": no frame of a size this tool takes (at most 8192 x 8192)"};
  }
  GstCaps* soundCaps = nullptr;
  if (decoder.sound != nullptr) {
    if (GstSample* sample = gst_app_sink_pull_preroll(GST_APP_SINK(decoder.sound))) {
      // Copied because the sample that owns the caps is released on the next line. If no sample
      // arrives, soundCaps stays null and the result is made without sound.
      soundCaps = gst_caps_copy(gst_sample_get_caps(sample));
      gst_sample_unref(sample);
    }
  }
  gint64 nanos = 0;
  uint64_t total = 0;
  if (gst_element_query_duration(decoder.pipeline.get(), GST_FORMAT_TIME, &nanos) && nanos > 0 &&
      GST_VIDEO_INFO_FPS_D(&info) > 0) {
    // Duration times frame rate, rounded down: 10 s at 30000/1001 gives 299. The scaling function
    // keeps the intermediate product from overflowing 64 bits. When the duration or the rate is
    // unknown the total stays 0, which the progress line shows as a plain count.
    total =
        static_cast<uint64_t>(gst_util_uint64_scale(static_cast<guint64>(nanos), GST_VIDEO_INFO_FPS_N(&info),
                                                    GST_SECOND * static_cast<guint64>(GST_VIDEO_INFO_FPS_D(&info))));
  }
  // Created only after the input has been accepted, so a refused input leaves no temporary file.
  // Any exception from here on removes the file through the destructor.
  PendingOutput output(job.output);
  VideoRun run(job, decoder);
  try {
    run.encodeInto(output.temporary(), static_cast<uint32_t>(GST_VIDEO_INFO_WIDTH(&info)),
                   static_cast<uint32_t>(GST_VIDEO_INFO_HEIGHT(&info)), soundCaps, total);
  } catch (...) {
    // The caps are a plain reference without an owner object, so they are released on this path as
    // well as on the normal one.
    if (soundCaps != nullptr) gst_caps_unref(soundCaps);
    throw;
  }
  if (soundCaps != nullptr) gst_caps_unref(soundCaps);
  if (job.progress) std::fputs("\r\033[K", stderr);
  // Reached only when encodeInto returned normally, with the encoder stopped and its filesink
  // closed, so the file being renamed is complete.
  output.commit(job.output);
}

}  // namespace tavimo::fx
