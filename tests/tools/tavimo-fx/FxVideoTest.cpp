// The command-line tool over video files, run as its own process; FFmpeg's programs make the
// inputs and read the results, so nothing of the tool's own reading is trusted.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/platform/media/VideoProbe.h"

namespace tavimo {
namespace {

namespace fs = std::filesystem;
using testing::decodeVideo;
using testing::psnr;
using testing::runProgram;

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;

struct ToolRun {
  int status = -1;
  std::string output;  // standard output and standard error
};

class FxVideoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps runs at the same time apart; clearing the folder first removes what an
    // ended process with the same id may have left.
    dir_ = fs::temp_directory_path() / ("tavimo-fx-video-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // One second of a moving test picture with a tone, as WebM and as MP4 (H.264, AAC).
    int status = 0;
    runProgram({"ffmpeg",
                "-v",
                "error",
                "-y",
                "-f",
                "lavfi",
                "-i",
                "testsrc2=size=320x240:rate=30",
                "-f",
                "lavfi",
                "-i",
                "sine=frequency=300:sample_rate=48000",
                "-t",
                "1",
                "-c:v",
                "libvpx",
                "-b:v",
                "4M",
                "-c:a",
                "libopus",
                (dir_ / "in.webm").string()},
               &status);
    ASSERT_EQ(status, 0);
    // The MP4 is made from the WebM just written, so both hold the same scene, and the check above
    // has to pass before this can run.
    runProgram({"ffmpeg", "-v", "error", "-y", "-i", (dir_ / "in.webm").string(), "-c:v", "libx264", "-crf", "12",
                "-pix_fmt", "yuv420p", "-c:a", "aac", (dir_ / "in.mp4").string()},
               &status);
    ASSERT_EQ(status, 0);
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static ToolRun tool(std::vector<std::string> args) {
    args.insert(args.begin(), TAVIMO_FX_PATH);
    ToolRun run;
    run.output = runProgram(args, &run.status, true);
    return run;
  }
  static fs::path path(const std::string& name) { return dir_ / name; }

  static fs::path dir_;
};

fs::path FxVideoTest::dir_;

// The effect on decoded frame n, as the tool gives it for that one picture: with --frames,
// frame n of a fresh run, which is what a video's frame n must be.
std::vector<uint8_t> expectedFrame(const std::vector<uint8_t>& input, const std::string& effect, size_t n,
                                   const fs::path& scratch) {
  // Both scratch names are reused from call to call, so calls must not overlap.
  const fs::path in = scratch / "frame.raw";
  const fs::path out = scratch / "frame-out.raw";
  // The stream is a temporary that closes at the end of this statement, so the bytes are in the
  // file before the tool opens it.
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(input.data()), std::streamsize(input.size()));
  int status = 0;
  // n counts from 0 and --frames from 1, so n = 17 asks for 18 frames.
  runProgram({TAVIMO_FX_PATH, "apply", effect, in.string(), out.string(), "--raw",
              std::to_string(kWidth) + "x" + std::to_string(kHeight), "--frames", std::to_string(n + 1)},
             &status);
  std::ifstream read(out, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(read), {});
}

TEST_F(FxVideoTest, EveryFrameIsTheEffectOnTheDecodedInputFrameAndTheSoundIsKept) {
  for (const auto& [effect, input] : std::vector<std::pair<std::string, std::string>>{
           {"sepia", "in.webm"}, {"jitters", "in.webm"}, {"pixels", "in.mp4"}, {"The Jitters", "in.mp4"}}) {
    SCOPED_TRACE(effect + " over " + input);
    // The cases share one output name, so from the second on the tool has to replace an existing
    // result.
    const fs::path out = path("out.webm");
    const ToolRun run = tool({"apply", effect, path(input).string(), out.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    const auto in = decodeVideo(path(input));
    const auto result = decodeVideo(out);
    ASSERT_TRUE(result.readable);
    EXPECT_EQ(result.videoCodec, "vp8");
    EXPECT_EQ(result.soundCodec, "opus");
    EXPECT_NEAR(result.soundSeconds, in.soundSeconds, 0.05);
    EXPECT_EQ(result.width, kWidth);
    EXPECT_EQ(result.height, kHeight);
    // These two checks end the test on a mismatch, because the loops below index the result by the
    // input's counts.
    ASSERT_EQ(result.frames.size(), in.frames.size());
    ASSERT_EQ(result.frameTimes.size(), in.frameTimes.size());
    for (size_t i = 0; i < in.frameTimes.size(); ++i) {
      // At 30 frames a second, frame 1 falls at 33.33 ms and is stored as 33, off by 0.33 ms; the
      // limit leaves room for a whole millisecond.
      EXPECT_NEAR(result.frameTimes[i], in.frameTimes[i], 0.0011);  // WebM keeps milliseconds
    }
    // Frames 0 and 1 show whether an effect that changes from frame to frame starts at the right
    // one; the last, 29 for this input, shows that it still keeps step at the end.
    for (const size_t n : {size_t{0}, size_t{1}, size_t{17}, in.frames.size() - 1}) {
      const auto expected = expectedFrame(in.frames[n], effect, n, dir_);
      ASSERT_EQ(expected.size(), result.frames[n].size());
      // The result went through lossy VP8 and the expected frame did not, so the two are compared
      // by PSNR and not byte for byte.
      EXPECT_GE(psnr(result.frames[n].data(), expected.data(), size_t{kWidth} * kHeight), 30.0) << "frame " << n;
    }
  }
}

TEST_F(FxVideoTest, OrientAndOutDirFollowThePictureRules) {
  // The result takes the input's name with .webm, so in.mp4 would land on the shared in.webm if it
  // went to the suite's own folder.
  const fs::path folder = path("results");
  fs::create_directories(folder);
  const ToolRun run = tool({"apply", "bw", path("in.mp4").string(), "--out-dir", folder.string(), "--orient", "3"});
  ASSERT_EQ(run.status, 0) << run.output;
  const auto result = decodeVideo(folder / "in.webm", false);
  EXPECT_EQ(result.width, kHeight);  // turned a quarter, as shown
  EXPECT_EQ(result.height, kWidth);
  // One second at 30 frames a second: turning the picture must neither drop nor repeat a frame.
  EXPECT_EQ(result.frameTimes.size(), 30u);
}

TEST_F(FxVideoTest, BadVideoRunsSayWhyInOneLineAndLeaveTheOutputAsItWas) {
  {
    std::ifstream whole(path("in.webm"), std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(whole), {});
    std::ofstream(path("cut.webm"), std::ios::binary) << bytes.substr(0, 60);
    // The length 12 is needed because the text starts with zero bytes, where a plain C string
    // would end. The literal is split because \x18 followed directly by f would be read as one
    // longer hex escape.
    std::ofstream(path("noise.mp4"), std::ios::binary) << std::string(
                                                              "\0\0\0\x18"
                                                              "ftypmp42",
                                                              12)
                                                       << std::string(4000, '\x55');
  }
  int status = 0;
  runProgram({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine", "-t", "0.5", path("sound.webm").string()},
             &status);
  ASSERT_EQ(status, 0);
  // This plays an earlier result; its text shows after each case whether the failed run touched
  // it.
  std::ofstream(path("kept.webm")) << "kept";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  // Messages are compared as prefixes, so those ending in a colon leave the reason open. Unusable
  // inputs and arguments give status 2, an output that cannot be written gives 1.
  const std::vector<Case> cases = {
      {{"cut.webm", "kept.webm"}, 2, "tavimo-fx: cannot read \"" + path("cut.webm").string() + "\": "},
      {{"noise.mp4", "kept.webm"}, 2, "tavimo-fx: cannot read \"" + path("noise.mp4").string() + "\": "},
      {{"sound.webm", "kept.webm"},
       2,
       "tavimo-fx: cannot read \"" + path("sound.webm").string() + "\": it has no video"},
      {{"in.webm", "kept.png"}, 2, "tavimo-fx: a video's result is WebM: name \"" + path("kept.png").string() + "\""},
      {{"in.webm", "kept.webm", "--frames", "3"}, 2, "tavimo-fx: --frames is for pictures"},
      {{"missing.webm", "kept.webm"}, 2, "tavimo-fx: cannot read \"" + path("missing.webm").string() + "\": "},
      {{"in.webm", "no-such-folder/out.webm"},
       1,
       "tavimo-fx: cannot write \"" + path("no-such-folder/out.webm").string()},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"apply", "sepia"};
    // Options and numbers pass unchanged and other words become paths in the suite's folder:
    // --frames and 3 stay, cut.webm gets the folder in front. A file name used here must therefore
    // not start with a digit.
    for (const std::string& a : c.args)
      args.push_back(a.rfind("--", 0) == 0 || std::isdigit(a[0]) ? a : path(a).string());
    const ToolRun run = tool(args);
    SCOPED_TRACE(run.output);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.output.rfind(c.message, 0), 0u);
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1);
    std::ifstream kept(path("kept.webm"));
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "kept");
  }
  // Nothing half-written is left beside the outputs.
  for (const auto& entry : fs::directory_iterator(dir_)) {
    // The trailing dot matters: kept.webm itself does not match, while a name such as
    // kept.webm.tmp does.
    EXPECT_EQ(entry.path().filename().string().find("kept.webm."), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace tavimo
