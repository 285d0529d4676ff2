// The command-line tool, run as its own process, against a plain per-pixel reading of every
// effect.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/tavimo-fx/ReferenceEffects.h"

extern char** environ;

namespace tavimo {
namespace {

namespace fs = std::filesystem;
using reference::RawFrame;

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
  size_t errLines() const {
    size_t n = 0;
    for (char c : err) n += c == '\n';
    return n;
  }
};

std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> readBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tavimo-fx-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    home_ = dir_ / "home";
    fs::create_directories(home_);
  }
  void TearDown() override {
    // The tool must never reach the user's preferences, whatever it was asked to do.
    EXPECT_TRUE(fs::is_empty(home_)) << "something was written under the home folder";
    fs::remove_all(dir_);
  }

  fs::path path(const std::string& name) const { return dir_ / name; }

  // Runs tavimo-fx with `args`; HOME and XDG_CONFIG_HOME point into the test's folder.
  ToolRun run(const std::vector<std::string>& args) const {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "HOME=", 5) != 0 && std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0) env.emplace_back(*e);
    }
    env.push_back("HOME=" + home_.string());
    env.push_back("XDG_CONFIG_HOME=" + (home_ / ".config").string());
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv{TAVIMO_FX_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argvp;
    argvp.reserve(argv.size() + 1);
    for (auto& a : argv) argvp.push_back(a.data());
    argvp.push_back(nullptr);

    const fs::path outPath = dir_ / "stdout.txt";
    const fs::path errPath = dir_ / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    ToolRun result;
    if (posix_spawn(&pid, argvp[0], &actions, nullptr, argvp.data(), envp.data()) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = readText(outPath);
    result.err = readText(errPath);
    fs::remove(outPath);
    fs::remove(errPath);
    return result;
  }

  fs::path dir_;
  fs::path home_;
};

// A frame with flat areas, gradients, hard edges and noise, padding bytes included.
RawFrame makeFrame(uint32_t w, uint32_t h, uint32_t bpr, uint32_t seed) {
  RawFrame f{w, h, bpr, std::vector<uint8_t>(size_t{bpr} * h)};
  uint32_t s = seed * 2654435761u + 12345u;
  for (auto& b : f.bytes) {
    s = s * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(s >> 24);
  }
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &f.bytes[(size_t{y} * w + x) * 4];
      switch ((x / 5 + y / 4) % 4) {
        case 0:  // gradient
          p[0] = uint8_t(x * 9);
          p[1] = uint8_t(y * 7);
          p[2] = uint8_t(x * 3 + y * 5);
          break;
        case 1:  // flat
          p[0] = 40;
          p[1] = 180;
          p[2] = 230;
          break;
        case 2:  // black and white stripes: edges
          p[0] = p[1] = p[2] = (x + y) % 3 == 0 ? 255 : 0;
          break;
        default:  // noise, as filled
          break;
      }
    }
  }
  return f;
}

struct Geometry {
  uint32_t w, h, bpr;
};

// Odd sizes, the smallest frames, padded rows (also a bytesPerRow that is not a multiple of
// 4) and the camera's frame in both layouts.
const Geometry kGeometries[] = {
    {7, 5, 28},    {3, 3, 12}, {2, 9, 8},        {1, 1, 4},        {64, 48, 268},
    {37, 23, 152}, {9, 7, 39}, {480, 360, 1920}, {360, 480, 1440},
};

struct Config {
  const char* name;
  std::string effect;
  std::vector<std::string> options;
  std::function<void(RawFrame&)> reference;
};

void PrintTo(const Config& c, std::ostream* os) { *os << c.name; }

class ReferenceTest : public ToolTest, public ::testing::WithParamInterface<Config> {};

TEST_P(ReferenceTest, OutputMatchesThePerPixelReadingOfTheEffect) {
  const Config& c = GetParam();
  uint32_t seed = 1;
  for (const Geometry& g : kGeometries) {
    const RawFrame input = makeFrame(g.w, g.h, g.bpr, seed++);
    writeBytes(path("in.raw"), input.bytes);
    std::vector<std::string> args{"apply",
                                  c.effect,
                                  path("in.raw").string(),
                                  path("out.raw").string(),
                                  "--raw",
                                  std::to_string(g.w) + "x" + std::to_string(g.h) + ":" + std::to_string(g.bpr)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    RawFrame expected = input;
    c.reference(expected);
    const std::vector<uint8_t> out = readBytes(path("out.raw"));
    ASSERT_EQ(out.size(), expected.bytes.size());
    size_t wrong = 0;
    for (size_t o = 0; o < out.size(); ++o) {
      if (out[o] != expected.bytes[o] && ++wrong <= 3) {
        ADD_FAILURE() << g.w << "x" << g.h << ":" << g.bpr << " byte " << o << " (pixel " << o / 4 << ") is " << +out[o]
                      << ", expected " << +expected.bytes[o];
      }
    }
    ASSERT_EQ(wrong, 0u) << g.w << "x" << g.h << ":" << g.bpr;
  }
}

using namespace reference;

INSTANTIATE_TEST_SUITE_P(
    Effects, ReferenceTest,
    ::testing::Values(
        Config{"xray", "xray", {}, xray}, Config{"bw", "Black & White", {}, blackAndWhite},
        Config{"sepia", "SEPIA", {}, sepia},
        Config{"colors", "colors", {}, [](RawFrame& f) { colors(f, 150, 150, 50); }},
        Config{"colorsSet",
               "Colors",
               {"--set", "Color_Red=-100", "--set", "Color_Green=30", "--set=Color_Blue=-255"},
               [](RawFrame& f) { colors(f, -100, 30, -255); }},
        Config{"pixels", "pixels", {}, [](RawFrame& f) { pixels(f, 10, false); }},
        Config{"pixelsGrid",
               "Pixels",
               {"--set", "Pixel_PixelSize=3", "--set", "Pixel_EnableGrid=true"},
               [](RawFrame& f) { pixels(f, 3, true); }},
        Config{"pixelsTwo", "pixels", {"--set", "Pixel_PixelSize=2"}, [](RawFrame& f) { pixels(f, 2, false); }},
        Config{"fingerprint", "fingerprint", {}, [](RawFrame& f) { fingerprint(f, 1.0f); }},
        Config{"fingerprintTwo",
               "Fingerprint",
               {"--set", "Moire_Degree=2", "--frames", "2"},
               [](RawFrame& f) { fingerprint(f, 2.0f); }},
        Config{"fingerprintFraction",
               "fingerprint",
               {"--set", "Moire_Degree=0.35"},
               [](RawFrame& f) { fingerprint(f, 0.35f); }},
        Config{"jitters", "jitters", {}, [](RawFrame& f) { jitters(f, 1); }},
        Config{"jittersFrameFive", "The Jitters", {"--frames", "5"}, [](RawFrame& f) { jitters(f, 5); }},
        Config{"bulge", "bulge", {"--frames", "3"}, bulge},
        Config{"outline", "outline", {}, [](RawFrame& f) { outline(f, 115, 0x000000, 0xFFFFFF); }},
        Config{"outlineSet",
               "Outline",
               {"--set", "Sobel_Threshold=40", "--set", "Sobel_ForegroundColorValue=16711680", "--set",
                "Sobel_BackgroundColorValue=0x00FF00", "--set", "Sobel_ForegroundColor=Red"},
               [](RawFrame& f) { outline(f, 40, 0xFF0000, 0x00FF00); }}),
    [](const ::testing::TestParamInfo<Config>& info) { return std::string(info.param.name); });

// --- Pictures.

QImage pictureOf(const RawFrame& f) {
  QImage image(int(f.width), int(f.height), QImage::Format_RGB32);
  for (uint32_t y = 0; y < f.height; ++y) {
    std::memcpy(image.scanLine(int(y)), &f.bytes[size_t{y} * f.bytesPerRow], size_t{f.width} * 4);
  }
  return image;
}

// Blue, green and red of every pixel; pictures carry no fourth byte.
std::vector<uint8_t> colourBytes(const QImage& picture) {
  const QImage image = picture.convertToFormat(QImage::Format_RGB32);
  std::vector<uint8_t> out;
  for (int y = 0; y < image.height(); ++y) {
    const uchar* line = image.constScanLine(y);
    for (int x = 0; x < image.width(); ++x) out.insert(out.end(), line + x * 4, line + x * 4 + 3);
  }
  return out;
}

std::vector<uint8_t> colourBytes(const RawFrame& f) {
  std::vector<uint8_t> out;
  for (uint32_t y = 0; y < f.height; ++y) {
    for (uint32_t x = 0; x < f.width; ++x) {
      const uint8_t* p = &f.bytes[(size_t{y} * f.width + x) * 4];
      out.insert(out.end(), p, p + 3);
    }
  }
  return out;
}

// The frame with every fourth byte 255, as a picture read back gives it.
RawFrame opaque(RawFrame f) {
  for (size_t o = 3; o < f.bytes.size(); o += 4) f.bytes[o] = 255;
  return f;
}

TEST_F(ToolTest, ReadsAndWritesPngPictures) {
  const RawFrame input = opaque(makeFrame(40, 30, 160, 7));
  ASSERT_TRUE(pictureOf(input).save(QString::fromStdString(path("in.png").string()), "PNG"));
  struct Case {
    std::string effect;
    std::function<void(RawFrame&)> reference;
  };
  const Case cases[] = {
      {"sepia", sepia}, {"outline", [](RawFrame& f) { outline(f, 115, 0, 0xFFFFFF); }}, {"bulge", bulge}};
  for (const Case& c : cases) {
    const ToolRun r = run({"apply", c.effect, path("in.png").string(), path("out.png").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    RawFrame expected = input;
    c.reference(expected);
    const QImage out(QString::fromStdString(path("out.png").string()));
    ASSERT_EQ(out.size(), QSize(40, 30)) << c.effect;
    EXPECT_EQ(colourBytes(out), colourBytes(expected)) << c.effect;
  }
  EXPECT_EQ(run({"apply", "xray", path("in.png").string(), path("out.jpeg").string()}).status, 0);
  EXPECT_EQ(QImage(QString::fromStdString(path("out.jpeg").string())).size(), QSize(40, 30));
}

// The effects' log lines go to standard error; nothing else is said on success.
TEST_F(ToolTest, EffectLogLinesGoToStandardError) {
  writeBytes(path("in.raw"), makeFrame(8, 6, 32, 1).bytes);
  const ToolRun r = run({"apply", "bulge", path("in.raw").string(), path("out.raw").string(), "--raw", "8x6"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Done calculating sphere\nAllocating offest buffer\n");
  EXPECT_EQ(r.out, "");
}

// With --orient the output is the picture as shown: orientation 3 turns it a quarter
// clockwise, 6 transposes it; without, it is the processed buffer itself. The picture is
// made from the frame buffer's own rows, bytesPerRow apart.
TEST_F(ToolTest, OrientWritesThePictureAsShown) {
  const RawFrame input = opaque(makeFrame(7, 5, 36, 3));
  writeBytes(path("in.raw"), input.bytes);
  ASSERT_TRUE(pictureOf(input).save(QString::fromStdString(path("in.png").string())));
  RawFrame processed = input;
  xray(processed);
  struct Case {
    const char* orient;
    std::function<std::pair<uint32_t, uint32_t>(uint32_t i, uint32_t j)> stored;  // of shown (i, j)
  };
  const Case cases[] = {{"3",
                         [](uint32_t i, uint32_t j) {
                           return std::pair{j, 5 - 1 - i};
                         }},
                        {"6",
                         [](uint32_t i, uint32_t j) {
                           return std::pair{j, i};
                         }},
                        {"0", [](uint32_t i, uint32_t j) {
                           return std::pair{i, j};
                         }}};
  for (const Case& c : cases) {
    const bool turned = std::string(c.orient) != "0";
    const uint32_t shownW = turned ? 5 : 7;
    const uint32_t shownH = turned ? 7 : 5;
    std::vector<uint8_t> expected;
    for (uint32_t j = 0; j < shownH; ++j) {
      for (uint32_t i = 0; i < shownW; ++i) {
        const auto [x, y] = c.stored(i, j);
        const uint8_t* p = &processed.bytes[size_t{y} * 36 + size_t{x} * 4];
        expected.insert(expected.end(), {p[0], p[1], p[2], 255});
      }
    }
    ToolRun r = run(
        {"apply", "xray", path("in.raw").string(), path("out.raw").string(), "--raw", "7x5:36", "--orient", c.orient});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readBytes(path("out.raw")), expected) << "orientation " << c.orient;

    r = run({"apply", "xray", path("in.png").string(), path("out.png").string(), "--orient", c.orient});
    ASSERT_EQ(r.status, 0) << r.err;
    const QImage shown(QString::fromStdString(path("out.png").string()));
    ASSERT_EQ(shown.size(), QSize(int(shownW), int(shownH))) << "orientation " << c.orient;
    EXPECT_EQ(colourBytes(shown), colourBytes(RawFrame{shownW, shownH, shownW * 4, expected}))
        << "orientation " << c.orient;
  }
}

TEST_F(ToolTest, ListsTheNineEffects) {
  const ToolRun r = run({"list"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::vector<std::string> names;
  for (std::string line; std::getline(lines, line);) names.push_back(line.substr(0, line.find('\t')));
  EXPECT_EQ(names, (std::vector<std::string>{"xray", "pixels", "bw", "fingerprint", "sepia", "jitters", "bulge",
                                             "outline", "colors"}));
  EXPECT_NE(r.out.find("pixels\tPixels\t"), std::string::npos);
  EXPECT_NE(r.out.find("Sobel_Threshold=115"), std::string::npos);
}

// Every failure is one line on standard error, exit status 2, and no output: neither a new
// file nor a change to one that was there.
TEST_F(ToolTest, BadRunsSayWhyAndWriteNothing) {
  writeBytes(path("in.raw"), makeFrame(4, 4, 16, 1).bytes);
  ASSERT_TRUE(pictureOf(opaque(makeFrame(4, 4, 16, 1))).save(QString::fromStdString(path("in.png").string())));
  writeBytes(path("garbage.png"), std::vector<uint8_t>(100, 'x'));
  const std::string in = path("in.raw").string();
  const std::string png = path("in.png").string();
  const std::string out = path("out.raw").string();
  const std::string outPng = path("out.png").string();
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"blur"},
      {"list", "extra"},
      {"apply"},
      {"apply", "xray", in},
      {"apply", "xray", in, out, "more"},
      {"apply", "sharpen", in, out, "--raw", "4x4"},
      {"apply", "xray", in, out, "--raw"},
      {"apply", "xray", in, out, "--raw", "4x5"},     // 64 bytes, not 80
      {"apply", "xray", in, out, "--raw", "4x4:15"},  // fewer than 4 x W bytes a row
      {"apply", "xray", in, out, "--raw", "0x4"},
      {"apply", "xray", in, out, "--raw", "4by4"},
      {"apply", "xray", in, out, "--raw", "4x4:"},
      {"apply", "xray", in, out, "--raw", "-4x4"},
      {"apply", "xray", in, out, "--raw", "4x4", "--frames", "0"},
      {"apply", "xray", in, out, "--raw", "4x4", "--frames", "two"},
      {"apply", "xray", in, out, "--raw", "4x4", "--orient", "1"},
      {"apply", "xray", in, out, "--raw", "4x4", "--colour"},
      {"apply", "xray", in, out, "--raw", "4x4", "--set", "Nonsense=1"},
      {"apply", "xray", in, out, "--raw", "4x4", "--set", "pixel_pixelsize=4"},
      {"apply", "xray", in, out, "--raw", "4x4", "--set", "Pixel_PixelSize"},
      {"apply", "xray", in, out, "--raw", "4x4", "--set", "=4"},
      {"apply", "pixels", in, out, "--raw", "4x4", "--set", "Pixel_PixelSize=ten"},
      {"apply", "pixels", in, out, "--raw", "4x4", "--set", "Pixel_PixelSize=2.5"},
      {"apply", "pixels", in, out, "--raw", "4x4", "--set", "Pixel_PixelSize=3000000000"},
      {"apply", "pixels", in, out, "--raw", "4x4", "--set", "Pixel_EnableGrid=yes"},
      {"apply", "fingerprint", in, out, "--raw", "4x4", "--set", "Moire_Degree=1.5x"},
      {"apply", "fingerprint", in, out, "--raw", "4x4", "--set", "Moire_Degree="},
      {"apply", "xray", in, out, "--raw", "4x4", "--set", "reviewsAlertStartDate=0"},
      {"apply", "xray", path("missing.raw").string(), out, "--raw", "4x4"},
      {"apply", "xray", path("missing.png").string(), outPng},
      {"apply", "xray", path("garbage.png").string(), outPng},
      {"apply", "xray", png, path("out.gif").string()},
      {"apply", "xray", png, path("out").string()},
  };
  writeBytes(path("out.raw"), {1, 2, 3});
  for (const auto& args : cases) {
    std::string shown;
    for (const auto& a : args) shown += " " + a;
    const ToolRun r = run(args);
    EXPECT_EQ(r.status, 2) << shown;
    EXPECT_EQ(r.errLines(), 1u) << shown << "\n" << r.err;
    EXPECT_EQ(r.err.rfind("tavimo-fx: ", 0), 0u) << shown << "\n" << r.err;
    EXPECT_EQ(readBytes(path("out.raw")), (std::vector<uint8_t>{1, 2, 3})) << shown;
    EXPECT_FALSE(fs::exists(path("out.png")) || fs::exists(path("out.gif")) || fs::exists(path("out"))) << shown;
  }
  // Nothing but the files the test made is left behind: no temporary output files either.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 5);
}

TEST_F(ToolTest, AnOutputThatCannotBeWrittenFailsCleanly) {
  writeBytes(path("in.raw"), makeFrame(4, 4, 16, 1).bytes);
  const ToolRun r =
      run({"apply", "xray", path("in.raw").string(), path("no/such/folder/out.raw").string(), "--raw", "4x4"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.errLines(), 1u) << r.err;
  EXPECT_FALSE(fs::exists(path("no")));
}

// Settings given on the command line are the effect's; those not given take the effect's
// defaults, and a later --set of the same key wins.
TEST_F(ToolTest, SettingsOverrideDefaultsAndTheLastOneWins) {
  const RawFrame input = makeFrame(12, 9, 48, 5);
  writeBytes(path("in.raw"), input.bytes);
  const ToolRun r = run({"apply", "colors", path("in.raw").string(), path("out.raw").string(), "--raw", "12x9", "--set",
                         "Color_Red=7", "--set", "Color_Red=-7", "--set", "Color_Green=+0x10"});
  ASSERT_EQ(r.status, 0) << r.err;
  RawFrame expected = input;
  colors(expected, -7, 16, 50);
  EXPECT_EQ(readBytes(path("out.raw")), expected.bytes);
}

}  // namespace
}  // namespace tavimo
