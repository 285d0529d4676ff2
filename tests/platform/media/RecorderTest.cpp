/*
 * Records short videos, decodes the finished files and compares their size, frame times and pixels
 * with what was sent in. Demo pictures are rendered from a frame number, so a time read back from
 * a file, multiplied by 30, tells which picture to render again for the comparison. Some tests
 * drive a recorder in this process, calling start, appendFrame and stop before they read the
 * counts and decode the file. The tests about a killed process and a size limit start a separate
 * writer program and follow its progress through a pipe. Each test works in a folder of its own,
 * emptied before it and removed after it.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/camera/DemoScene.h"
#include "platform/media/GstVideoRecorder.h"
#include "platform/media/MediaSupport.h"
#include "platform/media/RecordingFile.h"
#include "tests/platform/media/VideoProbe.h"

namespace tavimo::media {
namespace {

namespace fs = std::filesystem;
using testing::decodeVideo;
using testing::psnr;

constexpr uint32_t kWidth = DemoScene::kUprightWidth;
constexpr uint32_t kHeight = DemoScene::kUprightHeight;

// The comparisons render a frame a second time from its number, so they rely on the same k giving
// the same picture.
std::vector<uint8_t> demoFrame(uint64_t k) {
  std::vector<uint8_t> pixels(size_t{kWidth} * kHeight * 4);
  DemoScene::renderUpright(k, DemoScene::Variant::Back, pixels.data(), kWidth * 4);
  return pixels;
}

// Each pixel of `pixels` as a factor x factor block.
std::vector<uint8_t> enlarged(const std::vector<uint8_t>& pixels, uint32_t factor) {
  std::vector<uint8_t> big(pixels.size() * factor * factor);
  const uint32_t w = kWidth * factor;
  for (uint32_t y = 0; y < kHeight * factor; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      // Dividing the target position by factor finds the source pixel: with factor 2, target (5,
      // 3) copies source (2, 1), four bytes at index (kWidth + 2) * 4.
      std::copy_n(&pixels[(size_t{y / factor} * kWidth + x / factor) * 4], 4, &big[(size_t{y} * w + x) * 4]);
    }
  }
  return big;
}

class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep test processes running side by side out of each
    // other's folders.
    dir_ = fs::temp_directory_path() / ("tavimo-recorder-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // A fatal failure here skips the test's body, so a machine without the needed elements names
    // the first one instead of failing later in an obscure way.
    ASSERT_TRUE(missingRecordingElements().empty()) << missingRecordingElements().front();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The path is the same on each call within a test, which is why a test can call this again after
  // stop to find the file it recorded.
  RecordingSettings settings(SoundSource sound = SoundSource::None) const {
    RecordingSettings s;
    s.path = dir_ / "video.webm";
    s.sound = sound;
    return s;
  }

  fs::path dir_;
};

TEST_F(RecorderTest, ThreeSecondsOfTheDemoCameraDecodeAtThirtyFramesASecondWithSound) {
  GstVideoRecorder recorder;
  std::string error;
  ASSERT_TRUE(recorder.start(settings(SoundSource::TestTone), &error)) << error;
  EXPECT_TRUE(recorder.recordsSound());
  const auto begin = std::chrono::steady_clock::now();
  constexpr uint64_t kFrames = 90;
  for (uint64_t k = 0; k < kFrames; ++k) {
    // Each deadline is counted from begin, so time spent rendering does not add up. Multiplying
    // before dividing keeps the rounding below a microsecond: frame 89 is due at 2966666, where 89
    // steps of 33333 would give 2966637.
    std::this_thread::sleep_until(begin + std::chrono::microseconds(k * 1'000'000 / 30));
    const auto frame = demoFrame(k);
    recorder.appendFrame(frame.data(), kWidth, kHeight, kWidth * 4, 100.0 + double(k) / 30);
  }
  // Measured before stop, so the time needed to finish the file is not included.
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  recorder.stop();
  const RecorderStats stats = recorder.takeStats();
  EXPECT_EQ(stats.recorded + stats.dropped, kFrames);
  EXPECT_FALSE(recorder.isRecording());

  const auto video = decodeVideo(settings().path);
  ASSERT_TRUE(video.readable);
  EXPECT_EQ(video.videoCodec, "vp8");
  EXPECT_EQ(video.soundCodec, "opus");
  EXPECT_EQ(video.width, kWidth);
  EXPECT_EQ(video.height, kHeight);
  // The loop below indexes both lists by the same i, so a wrong length must end the test here.
  ASSERT_EQ(video.frames.size(), stats.recorded);
  ASSERT_EQ(video.frameTimes.size(), stats.recorded);
  ASSERT_GT(stats.recorded, kFrames * 9 / 10);
  // The camera's clock sets the times: 89 frame intervals of a thirtieth of a second.
  EXPECT_NEAR(video.frameTimes.back() - video.frameTimes.front(), 89.0 / 30, 0.05);
  // The sound runs on the real clock, from about the start to the stop; a loaded machine
  // may start the input a little late, never run it longer.
  EXPECT_GT(video.soundSeconds, elapsed * 0.7);
  EXPECT_LT(video.soundSeconds, elapsed + 0.5);
  for (size_t i = 0; i < video.frames.size(); ++i) {
    // Dropped frames leave gaps, so the frame number comes from the time and not from i. Rounding
    // absorbs coarse file times: 0.067 s gives 2.01, frame 2. Numbers count from the first
    // recorded frame, which must therefore be frame 0.
    const auto k = static_cast<uint64_t>(std::lround((video.frameTimes[i] - video.frameTimes.front()) * 30));
    const auto expected = demoFrame(k);
    EXPECT_GE(psnr(video.frames[i].data(), expected.data(), size_t{kWidth} * kHeight), 30.0) << "frame " << k;
  }
}

TEST_F(RecorderTest, FramesOfAnotherSizeAreScaledToTheRecordingsSize) {
  GstVideoRecorder recorder;
  std::string error;
  ASSERT_TRUE(recorder.start(settings(), &error)) << error;
  const auto frame = demoFrame(7);
  const auto doubled = enlarged(frame, 2);
  // An even grey stays the same grey however it is scaled, so one byte is enough to check it
  // later.
  std::vector<uint8_t> small(size_t{kWidth / 2} * (kHeight / 2) * 4, 0x80);
  uint32_t sent = 0;
  double time = 0;
  const auto offer = [&](const std::vector<uint8_t>& pixels, uint32_t w, uint32_t h) {
    // Offered until taken: this test is about sizes, not about dropping.
    while (!recorder.appendFrame(pixels.data(), w, h, w * 4, time)) {
      // Time moves on after a refusal too, because a frame whose time does not advance would be
      // refused again.
      time += 1.0 / 30;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    time += 1.0 / 30;
    ++sent;
  };
  for (int i = 0; i < 5; ++i) offer(frame, kWidth, kHeight);
  for (int i = 0; i < 5; ++i) offer(doubled, kWidth * 2, kHeight * 2);
  for (int i = 0; i < 5; ++i) offer(small, kWidth / 2, kHeight / 2);
  recorder.stop();

  const auto video = decodeVideo(settings().path);
  ASSERT_TRUE(video.readable);
  EXPECT_EQ(video.width, kWidth);
  EXPECT_EQ(video.height, kHeight);
  ASSERT_EQ(video.frames.size(), sent);
  // The doubled picture is brought back to the recording's size, near the original.
  EXPECT_GE(psnr(video.frames[9].data(), frame.data(), size_t{kWidth} * kHeight), 30.0);
  // Frames 0 to 4 are plain, 5 to 9 doubled and 10 to 14 small, so 9 and 14 are the last of their
  // groups.
  EXPECT_NEAR(video.frames[14][0], 0x80, 4);
}

TEST_F(RecorderTest, FramesTheEncoderIsNotReadyForAreDroppedAndCounted) {
  RecordingSettings large = settings();
  large.width = 1080;
  large.height = 1440;
  GstVideoRecorder recorder;
  std::string error;
  ASSERT_TRUE(recorder.start(large, &error)) << error;
  const auto picture = enlarged(demoFrame(3), 3);
  constexpr uint32_t kOffered = 60;
  uint32_t taken = 0;
  for (uint32_t k = 0; k < kOffered; ++k) {
    // There is no pause between frames, so they arrive faster than the encoder can take them.
    taken += recorder.appendFrame(picture.data(), kWidth * 3, kHeight * 3, kWidth * 12, double(k) / 30) ? 1 : 0;
  }
  // A frame whose time does not move forward cannot be shown and is dropped too.
  EXPECT_FALSE(recorder.appendFrame(picture.data(), kWidth * 3, kHeight * 3, kWidth * 12, 0.5));
  recorder.stop();
  const RecorderStats stats = recorder.takeStats();
  EXPECT_EQ(stats.recorded, taken);
  EXPECT_EQ(stats.recorded + stats.dropped, kOffered + 1);
  // The frame with the backward time accounts for one drop, so more than one means that the pace
  // caused drops as well.
  EXPECT_GT(stats.dropped, 1u);
  const auto video = decodeVideo(large.path, false);
  EXPECT_EQ(video.frameTimes.size(), stats.recorded);
  // The time 9.0 lies ahead of all the others, so only the stop can be the reason for this
  // refusal.
  EXPECT_FALSE(recorder.appendFrame(picture.data(), kWidth * 3, kHeight * 3, kWidth * 12, 9.0));
}

TEST_F(RecorderTest, AFileThatCannotBeWrittenIsRefusedWithTheReason) {
  RecordingSettings nowhere = settings();
  nowhere.path = dir_ / "missing" / "video.webm";
  GstVideoRecorder recorder;
  std::string error;
  EXPECT_FALSE(recorder.start(nowhere, &error));
  EXPECT_EQ(error, "the folder does not exist and cannot be made");
  EXPECT_FALSE(recorder.isRecording());

  // The recording's folder under a file: it cannot be made.
  {
    // A plain file in the parent's place stops the folder from being made even for a user whom
    // permissions would not hold back.
    std::FILE* f = std::fopen((dir_ / "file").c_str(), "w");
    std::fclose(f);
  }
  int code = 0;
  EXPECT_EQ(RecordingFile::create(dir_ / "file" / "Tavimo", "Tavimo_x", &code), nullptr);
  EXPECT_EQ(reasonForError(code), "the folder does not exist and cannot be made");
}

// The writer's standard output, line by line, until it ends.
struct Writer {
  pid_t pid = -1;
  std::FILE* out = nullptr;

  Writer(const fs::path& folder, const std::vector<std::string>& args) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::dup2(pipeFds[1], STDOUT_FILENO);
      ::close(pipeFds[0]);
      ::close(pipeFds[1]);
      // argv holds pointers into these strings, so the vector must be complete before they are
      // collected and must live until execv.
      std::vector<std::string> all{TAVIMO_RECORDING_WRITER, folder.string()};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(pipeFds[1]);
    // With the parent's copy of the write end closed, reading ends once the writer is gone; an
    // open copy would keep line() waiting forever.
    out = ::fdopen(pipeFds[0], "r");
  }
  // The read end is closed first, so a writer that is still printing cannot block on a full pipe
  // while waitpid waits for it.
  ~Writer() {
    if (out != nullptr) std::fclose(out);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
  }
  // Text longer than 511 characters comes back in several pieces, and only the piece that ends the
  // line loses its newline.
  bool line(std::string* text) {
    char buffer[512];
    if (std::fgets(buffer, sizeof buffer, out) == nullptr) return false;
    *text = buffer;
    if (!text->empty() && text->back() == '\n') text->pop_back();
    return true;
  }
};

TEST_F(RecorderTest, AKilledRecordingKeepsAllButItsLastTwoSecondsUnderAClearName) {
  for (const long killAt : {60L, 75L, 100L}) {
    SCOPED_TRACE("killed after frame " + std::to_string(killAt));
    long last = -1;
    {
      Writer writer(dir_, {"tone", "0"});
      // A failed pipe or fork leaves pid at -1, and then there is nothing to read or kill.
      ASSERT_GT(writer.pid, 0);
      std::string text;
      while (writer.line(&text)) {
        // Reading goes on after the kill, since lines already in the pipe still arrive. So last
        // may pass killAt, and it ends as the furthest frame the writer reported.
        if (std::sscanf(text.c_str(), "frame %ld", &last) == 1 && last == killAt) {
          ::kill(writer.pid, SIGKILL);
        }
      }
    }
    ASSERT_GE(last, killAt);
    // The writer has been waited for when its block ended, so nothing is still writing to the
    // file.
    const auto kept = RecordingFile::keepInterrupted(dir_);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0].filename().string().find(" (interrupted).webm"), std::string::npos) << kept[0];
    const auto video = decodeVideo(kept[0]);
    ASSERT_TRUE(video.readable);
    // Everything up to two seconds (60 frames) before the last frame offered.
    ASSERT_GE(static_cast<long>(video.frames.size()), last - 60);
    // The last picture kept must match the frame its time points to, so the end of the cut file is
    // checked for content and not just for length.
    const auto k = static_cast<uint64_t>(std::lround((video.frameTimes.back() - video.frameTimes.front()) * 30));
    EXPECT_GE(psnr(video.frames.back().data(), demoFrame(k).data(), size_t{kWidth} * kHeight), 30.0);
    // Moves this round's result aside, because the next round expects to find exactly one
    // interrupted recording.
    fs::rename(kept[0], dir_ / ("checked-" + std::to_string(killAt) + ".webm"));
  }
}

TEST_F(RecorderTest, AFullDiskStopsTheRecordingWithTheReasonAndKeepsItPlayable) {
  std::vector<std::string> lines;
  {
    // Ten seconds of frames, in at most 300 KB.
    Writer writer(dir_, {"tone", "300", "300000"});
    std::string text;
    while (writer.line(&text)) lines.push_back(text);
  }
  std::string failure;
  std::string file;
  for (const std::string& l : lines) {
    // rfind from position 0 matches only at the start of the line, and substr then skips the
    // prefix, 8 characters here and 5 for the file's name.
    if (l.rfind("failed: ", 0) == 0) failure = l.substr(8);
    if (l.rfind("file ", 0) == 0) file = l.substr(5);
  }
  EXPECT_EQ(failure, "the file has grown as large as this disk or system allows");
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.find("(recording)"), std::string::npos) << file;
  EXPECT_LE(fs::file_size(file), 300000u);
  const auto video = decodeVideo(file, false);
  ASSERT_TRUE(video.readable);
  // A file can be readable and yet hold almost nothing, so a minimum of frames is asked for as
  // well.
  EXPECT_GT(video.frameTimes.size(), 10u);
}

}  // namespace
}  // namespace tavimo::media
