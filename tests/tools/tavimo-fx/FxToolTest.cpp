// The command-line tool, run as its own process, against a plain per-pixel reading of every
// effect.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/effects/ReferenceEffects.h"
#include "tests/platform/qt/ExifJpeg.h"

extern char** environ;

namespace tavimo {
namespace {

namespace fs = std::filesystem;

// A raw frame as the tool reads and writes it.
struct RawFrame {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bytesPerRow = 0;
  std::vector<uint8_t> bytes;
};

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

  // How a run is set up beyond its arguments.
  struct Setting {
    rlim_t maxFileBytes = RLIM_INFINITY;  // a full disk, as far as the tool can tell
    rlim_t maxMemoryBytes = RLIM_INFINITY;
    bool asOrdinaryUser = false;  // so that permissions apply when the tests run as root
    int standardError = -1;       // a descriptor for standard error instead of a file
    std::string program = TAVIMO_FX_PATH;
  };

  // Runs tavimo-fx with `args`; HOME and XDG_CONFIG_HOME point into the test's folder.
  ToolRun run(const std::vector<std::string>& args) const { return run(args, Setting{}); }
  ToolRun run(const std::vector<std::string>& args, const Setting& setting) const {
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

    std::vector<std::string> argv{setting.program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argvp;
    argvp.reserve(argv.size() + 1);
    for (auto& a : argv) argvp.push_back(a.data());
    argvp.push_back(nullptr);

    // Outside the test's folder, so that a run's own files never show among its outputs.
    const fs::path outPath = dir_.parent_path() / (dir_.filename().string() + "-stdout.txt");
    const fs::path errPath = dir_.parent_path() / (dir_.filename().string() + "-stderr.txt");
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ToolRun result;
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Only async-signal-safe calls from here to the exec.
      ::dup2(out, STDOUT_FILENO);
      ::dup2(setting.standardError >= 0 ? setting.standardError : err, STDERR_FILENO);
      ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
      const rlimit files{setting.maxFileBytes, setting.maxFileBytes};
      const rlimit memory{setting.maxMemoryBytes, setting.maxMemoryBytes};
      if (setting.maxFileBytes != RLIM_INFINITY) ::setrlimit(RLIMIT_FSIZE, &files);
      if (setting.maxMemoryBytes != RLIM_INFINITY) ::setrlimit(RLIMIT_AS, &memory);
      if (setting.asOrdinaryUser && ::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(126);
      ::execve(argvp[0], argvp.data(), envp.data());
      _exit(127);
    }
    if (pid > 0) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ::close(out);
    ::close(err);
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
        Config{"xray", "xray", {}, xray<RawFrame>}, Config{"bw", "Black & White", {}, blackAndWhite<RawFrame>},
        Config{"sepia", "SEPIA", {}, sepia<RawFrame>},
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
        Config{"jitters", "jitters", {}, [](RawFrame& f) { jittersFrame(f, 1); }},
        Config{"jittersFrameFive", "The Jitters", {"--frames", "5"}, [](RawFrame& f) { jittersFrame(f, 5); }},
        Config{"bulge", "bulge", {"--frames", "3"}, bulge<RawFrame>},
        Config{"outline", "outline", {}, [](RawFrame& f) { outline(f, 115, 0xFFFFFF, 0x000000); }},
        Config{"outlineSet",
               "Outline",
               {"--set", "Sobel_Threshold=40", "--set", "Sobel_ForegroundColorValue=16711680", "--set",
                "Sobel_BackgroundColorValue=0x00FF00", "--set", "Sobel_ForegroundColor=Red"},
               [](RawFrame& f) { outline(f, 40, 0x00FF00, 0xFF0000); }}),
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
  const Case cases[] = {{"sepia", sepia<RawFrame>},
                        {"outline", [](RawFrame& f) { outline(f, 115, 0xFFFFFF, 0); }},
                        {"bulge", bulge<RawFrame>}};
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

// Standard error carries the tool's own lines only; the effects' diagnostic lines come
// with --verbose. Nothing else is said on success.
TEST_F(ToolTest, TheEffectsDiagnosticLinesShowOnlyWithVerbose) {
  writeBytes(path("in.raw"), makeFrame(8, 6, 32, 1).bytes);
  const std::vector<std::string> args{"apply", "bulge", path("in.raw").string(), path("out.raw").string(),
                                      "--raw", "8x6"};
  ToolRun r = run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  std::vector<std::string> verbose = args;
  verbose.emplace_back("--verbose");
  r = run(verbose);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Done calculating sphere\nAllocating offest buffer\n");
  EXPECT_EQ(r.out, "");
}

// With --orient the output is the picture as shown: orientation 3 turns it a quarter
// clockwise, 6 transposes it, 4 mirrors it left to right; without, it is the processed buffer itself. The picture is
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
                        {"4",
                         [](uint32_t i, uint32_t j) {
                           return std::pair{7 - 1 - i, j};
                         }},
                        {"0", [](uint32_t i, uint32_t j) {
                           return std::pair{i, j};
                         }}};
  for (const Case& c : cases) {
    const bool turned = std::string(c.orient) == "3" || std::string(c.orient) == "6";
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

// --- Hostile files, and outputs that cannot take a file.

// Every entry of a folder, with its kind and (for files) its bytes: what "nothing changed"
// means.
std::map<std::string, std::string> folderContents(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::directory_iterator(dir)) {
    const auto type = fs::symlink_status(e.path()).type();
    std::string content = std::to_string(static_cast<int>(type)) + ":";
    if (type == fs::file_type::regular) content += readText(e.path());
    entries[e.path().filename().string()] = content;
  }
  return entries;
}

bool underSanitizers() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#else
  return false;
#endif
}

// A PNG and a JPEG with enough detail to be cut anywhere inside their picture data.
void makePictures(const fs::path& png, const fs::path& jpeg) {
  const QImage image = pictureOf(opaque(makeFrame(96, 64, 384, 11)));
  ASSERT_TRUE(image.save(QString::fromStdString(png.string()), "PNG"));
  ASSERT_TRUE(image.save(QString::fromStdString(jpeg.string()), "JPEG", 90));
}

std::string pngClaiming(uint32_t width, uint32_t height) {
  const auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  const auto chunk = [&](const std::string& type, const std::string& data) {
    const std::string body = type + data;
    uint32_t crc = 0xFFFFFFFFu;  // the CRC-32 that PNG chunks carry
    for (const char c : body) {
      crc ^= static_cast<uint8_t>(c);
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return be32(static_cast<uint32_t>(data.size())) + body + be32(~crc);
  };
  const std::string header = be32(width) + be32(height) + std::string{8, 2, 0, 0, 0};
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", std::string(16, '\0')) +
         chunk("IEND", "");
}

// Each hostile input or output gives one clear line and its exit status (2 for what cannot
// be read, 1 for what cannot be written), in bounded memory; the input is never damaged and
// no output, partial or temporary, is left.
TEST_F(ToolTest, HostileFilesAndOutputsGiveOneClearLineAndDamageNothing) {
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_all);
  fs::permissions(home_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_all);
  makePictures(path("in.png"), path("in.jpg"));
  const std::string png = readText(path("in.png"));
  const std::string jpeg = readText(path("in.jpg"));
  const auto write = [&](const char* name, const std::string& bytes) {
    std::ofstream(path(name), std::ios::binary) << bytes;
  };
  write("truncated.png", png.substr(0, png.size() / 2));
  std::string corrupt = png;
  for (size_t i = 100; i < 140; ++i) corrupt[i] = static_cast<char>(~corrupt[i]);
  write("corrupt.png", corrupt);
  write("truncated.jpg", jpeg.substr(0, jpeg.size() / 2));
  std::string corruptJpeg = jpeg;
  corruptJpeg.insert(jpeg.size() / 2, "\xff\xd0\xff\xd5garbage");  // stray restart markers
  write("corrupt.jpg", corruptJpeg);
  write("empty.png", "");
  write("huge.png", pngClaiming(100000, 100000));
  fs::create_directory(path("folder.png"));
  // Formats outside PNG and JPEG are refused by their content, before any decoder sees
  // them: an SVG could draw text through fonts or pull in other files, even a FIFO.
  ASSERT_EQ(::mkfifo(path("never-written").c_str(), 0600), 0);
  write("text.svg",
        "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'><text x='2' y='20'>hi</text></svg>");
  write("href.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'><image href='" +
                        path("never-written").string() + "' width='40' height='30'/></svg>");
  write("svg.png", readText(path("text.svg")));
  write("text.png", "just some text\n");
  ASSERT_TRUE(pictureOf(opaque(makeFrame(20, 30, 80, 4))).save(QString::fromStdString(path("in.bmp").string()), "BMP"));
  writeBytes(path("in.raw"), makeFrame(4, 4, 16, 1).bytes);
  write("out.png", "previous output");
  fs::create_directory(path("locked"));
  fs::permissions(path("locked"),
                  fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec);
  ASSERT_EQ(::mkfifo(path("fifo.png").c_str(), 0666), 0);
  // A node of its own for the full device (as /dev/full), so that a tool that wrongly
  // replaced it would replace only this one.
  const bool haveDevice = ::mknod(path("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0 &&
                          ::access(path("full").c_str(), W_OK) == 0 && [&] {
                            const int fd = ::open(path("full").c_str(), O_WRONLY | O_CLOEXEC);
                            if (fd >= 0) ::close(fd);
                            return fd >= 0;
                          }();
  if (!haveDevice) fs::remove(path("full"));

  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string says;  // part of the one line
    Setting setting;
  };
  const std::string in = path("in.png").string();
  const std::string out = path("out.png").string();
  const std::string raw = path("in.raw").string();
  Setting diskFull;
  diskFull.maxFileBytes = 4096;
  Setting readOnly;
  readOnly.asOrdinaryUser = true;
  // The ordinary user runs a copy in the test's folder: the build may sit in a folder that
  // only its owner may enter.
  readOnly.program = path("tavimo-fx").string();
  fs::copy_file(TAVIMO_FX_PATH, readOnly.program);
  const Case cases[] = {
      {"truncated PNG", {"apply", "sepia", path("truncated.png").string(), out}, 2, "truncated.png", {}},
      {"corrupt PNG", {"apply", "sepia", path("corrupt.png").string(), out}, 2, "corrupt.png", {}},
      {"truncated JPEG", {"apply", "sepia", path("truncated.jpg").string(), out}, 2, "truncated.jpg\": ", {}},
      {"corrupt JPEG", {"apply", "sepia", path("corrupt.jpg").string(), out}, 2, "corrupt.jpg\": ", {}},
      {"zero bytes", {"apply", "sepia", path("empty.png").string(), out}, 2, "empty", {}},
      {"a folder as input", {"apply", "sepia", path("folder.png").string(), out}, 2, "Is a directory", {}},
      {"SVG with text", {"apply", "sepia", path("text.svg").string(), out}, 2, "not a PNG or JPEG picture", {}},
      {"SVG with an external image", {"apply", "sepia", path("href.svg").string(), out}, 2, "not a PNG or JPEG", {}},
      {"SVG named .png", {"apply", "sepia", path("svg.png").string(), out}, 2, "not a PNG or JPEG picture", {}},
      {"text named .png", {"apply", "sepia", path("text.png").string(), out}, 2, "not a PNG or JPEG picture", {}},
      {"a BMP picture", {"apply", "sepia", path("in.bmp").string(), out}, 2, "not a PNG or JPEG picture", {}},
      {"a header claiming 100000 x 100000", {"apply", "sepia", path("huge.png").string(), out}, 2, "100000x100000", {}},
      {"raw size of 4 GiB", {"apply", "xray", raw, out, "--raw", "65536x65536"}, 2, "4 GiB", {}},
      {"raw size that overflows 32 bits", {"apply", "xray", raw, out, "--raw", "3x1431655766"}, 2, "4 GiB", {}},
      {"raw row length that overflows", {"apply", "xray", raw, out, "--raw", "2x3:4294967295"}, 2, "4 GiB", {}},
      {"raw file longer than its size", {"apply", "xray", raw, out, "--raw", "2x2"}, 2, "longer than the 16 bytes", {}},
      {"missing folder", {"apply", "sepia", in, path("no/such/out.png").string()}, 1, "No such file or directory", {}},
      {"read-only folder", {"apply", "sepia", in, path("locked/out.png").string()}, 1, "Permission denied", readOnly},
      {"a folder as output", {"apply", "sepia", in, path("folder.png").string()}, 1, "Is a directory", {}},
      {"a device that is full",
       {"apply", "xray", raw, path("full").string(), "--raw", "4x4"},
       1,
       "No space left on device",
       {}},
      {"a FIFO nobody reads", {"apply", "sepia", in, path("fifo.png").string()}, 1, "no program is reading", {}},
      {"disk full, over an old output", {"apply", "sepia", in, out}, 1, "File too large", diskFull},
      {"disk full, over the input itself", {"apply", "sepia", in, in}, 1, "File too large", diskFull},
  };
  const auto before = folderContents(dir_);
  for (const Case& c : cases) {
    if (std::string(c.name) == "a device that is full" && !haveDevice) {
      std::cout << "skipped \"" << c.name
                << "\": no device node can be made here (needs root, a mount without nodev)\n";
      continue;
    }
    Setting setting = c.setting;
    // Bounded memory: no hostile file may make the tool reach for more than this. (The
    // sanitizers reserve vast address ranges of their own, so only plain builds can say.)
    if (!underSanitizers()) setting.maxMemoryBytes = rlim_t{1} << 30;
    const ToolRun r = run(c.args, setting);
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
    EXPECT_EQ(r.errLines(), 1u) << c.name << "\n" << r.err;
    EXPECT_EQ(r.err.rfind("tavimo-fx: ", 0), 0u) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << "\n" << r.err;
    EXPECT_EQ(folderContents(dir_), before) << c.name;
  }
  if (haveDevice) {
    EXPECT_TRUE(fs::is_character_file(path("full")));
  }
  fs::permissions(path("locked"), fs::perms::owner_all);
}

// An output path that names a FIFO or a symbolic link: the FIFO gets the picture through it
// and stays a FIFO; the link is followed to the file it names, which is replaced whole.
TEST_F(ToolTest, FifosGetThePictureAndLinksAreFollowed) {
  makePictures(path("in.png"), path("in.jpg"));
  ASSERT_EQ(run({"apply", "sepia", path("in.png").string(), path("expected.png").string()}).status, 0);
  const std::string expected = readText(path("expected.png"));

  ASSERT_EQ(::mkfifo(path("fifo.png").c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = readText(path("fifo.png")); });
  // The tool may start before the reader opens its end; it then fails cleanly, so try again.
  ToolRun r;
  for (int attempt = 0; attempt < 100; ++attempt) {
    r = run({"apply", "sepia", path("in.png").string(), path("fifo.png").string()});
    if (r.status == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  reader.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(received, expected);
  EXPECT_TRUE(fs::is_fifo(path("fifo.png")));

  fs::create_directory(path("pictures"));
  std::ofstream(path("pictures/shown.png")) << "old";
  fs::create_symlink("pictures/shown.png", path("link.png"));
  fs::create_symlink("pictures/new.png", path("dangling.png"));
  ASSERT_EQ(run({"apply", "sepia", path("in.png").string(), path("link.png").string()}).status, 0);
  ASSERT_EQ(run({"apply", "sepia", path("in.png").string(), path("dangling.png").string()}).status, 0);
  EXPECT_TRUE(fs::is_symlink(path("link.png")));
  EXPECT_TRUE(fs::is_symlink(path("dangling.png")));
  EXPECT_EQ(readText(path("pictures/shown.png")), expected);
  EXPECT_EQ(readText(path("pictures/new.png")), expected);
}

TEST_F(ToolTest, WritingOverTheInputReplacesItWithTheResult) {
  makePictures(path("in.png"), path("in.jpg"));
  ASSERT_EQ(run({"apply", "bulge", path("in.png").string(), path("expected.png").string()}).status, 0);
  const ToolRun r = run({"apply", "bulge", path("in.png").string(), path("in.png").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readText(path("in.png")), readText(path("expected.png")));
}

// --- Several inputs at once.

// Each output is exactly what a run over that input alone writes (even The Jitters, which
// draws random numbers), under the input's own name and in its own format.
TEST_F(ToolTest, SeveralInputsGoIntoAFolderAsSingleRunsWouldWriteThem) {
  makePictures(path("a.png"), path("b.jpg"));
  fs::copy_file(path("a.png"), path("c"));  // a PNG without a suffix
  fs::create_directory(path("out"));
  fs::create_directory(path("one"));
  for (const char* effect : {"jitters", "outline"}) {
    SCOPED_TRACE(effect);
    const ToolRun r = run({"apply", effect, path("a.png").string(), path("b.jpg").string(), path("c").string(),
                           "--out-dir", path("out").string(), "--frames", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("done"), std::string::npos) << "only a terminal gets a progress line";
    struct Expected {
      const char* input;
      const char* written;  // its name in the folder
      const char* alone;    // the output of a run over it alone, which must name a format
    };
    for (const Expected& e :
         {Expected{"a.png", "a.png", "a.png"}, Expected{"b.jpg", "b.jpg", "b.jpg"}, Expected{"c", "c", "c.png"}}) {
      const ToolRun alone =
          run({"apply", effect, path(e.input).string(), path("one/" + std::string(e.alone)).string(), "--frames", "2"});
      ASSERT_EQ(alone.status, 0) << alone.err;
      ASSERT_TRUE(fs::exists(path("out/" + std::string(e.written)))) << e.written;
      EXPECT_EQ(readText(path("out/" + std::string(e.written))), readText(path("one/" + std::string(e.alone))))
          << e.input;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(path("out")), fs::directory_iterator()), 3);
  }
  // Raw inputs give raw outputs of the same names.
  writeBytes(path("x.raw"), makeFrame(6, 5, 28, 1).bytes);
  writeBytes(path("y.raw"), makeFrame(6, 5, 28, 2).bytes);
  ASSERT_EQ(run({"apply", "pixels", path("x.raw").string(), path("y.raw").string(), "--out-dir", path("out").string(),
                 "--raw", "6x5:28"})
                .status,
            0);
  for (const char* name : {"x.raw", "y.raw"}) {
    ASSERT_EQ(run({"apply", "pixels", path(name).string(), path("one.raw").string(), "--raw", "6x5:28"}).status, 0);
    EXPECT_EQ(readBytes(path("out/" + std::string(name))), readBytes(path("one.raw"))) << name;
  }
}

// One input that cannot be read or written is reported on a line of its own; the others
// are still written, and the exit status is the worst of the failures.
TEST_F(ToolTest, AFailingInputIsReportedAndTheOthersAreStillWritten) {
  makePictures(path("good.png"), path("good.jpg"));
  writeBytes(path("bad.png"), std::vector<uint8_t>(100, 'x'));
  fs::create_directory(path("elsewhere"));
  fs::copy_file(path("good.png"), path("elsewhere/good.png"));
  fs::create_directory(path("out"));
  fs::create_directory(path("out/good.jpg"));  // a folder where that output would go

  ToolRun r = run({"apply", "sepia", path("good.png").string(), path("bad.png").string(), path("good.jpg").string(),
                   path("elsewhere/good.png").string(), "--out-dir", path("out").string()});
  EXPECT_EQ(r.status, 2) << r.err;
  std::istringstream lines(r.err);
  std::vector<std::string> said;
  for (std::string line; std::getline(lines, line);) said.push_back(line);
  ASSERT_EQ(said.size(), 4u) << r.err;
  EXPECT_NE(said[0].find("bad.png"), std::string::npos) << said[0];
  EXPECT_NE(said[1].find("good.jpg\": Is a directory"), std::string::npos) << said[1];
  EXPECT_NE(said[2].find("elsewhere/good.png"), std::string::npos) << said[2];  // same output name as good.png
  EXPECT_EQ(said[3], "tavimo-fx: 3 of 4 inputs failed; the others were written");
  ASSERT_EQ(run({"apply", "sepia", path("good.png").string(), path("alone.png").string()}).status, 0);
  EXPECT_EQ(readText(path("out/good.png")), readText(path("alone.png")));
  EXPECT_TRUE(fs::is_directory(path("out/good.jpg")));
  EXPECT_EQ(std::distance(fs::directory_iterator(path("out")), fs::directory_iterator()), 2);

  // A failed write alone gives status 1.
  r = run({"apply", "sepia", path("good.png").string(), path("good.jpg").string(), "--out-dir", path("out").string()});
  EXPECT_EQ(r.status, 1) << r.err;
}

// An output never lands on an input of the run, by its path, a link or another name of the
// same file, and that is known before anything is written: a later input is never
// destroyed by an earlier one's result. The inputs that collide get one line each and are
// not written; the others are.
TEST_F(ToolTest, NoOutputIsWrittenOverAnInputOfTheRun) {
  makePictures(path("pictures.png"), path("pictures.jpg"));
  const std::string png = readText(path("pictures.png"));
  const std::string jpeg = readText(path("pictures.jpg"));
  struct Case {
    const char* name;
    std::function<void()> arrange;  // in a fresh folder
    std::vector<std::string> inputs;
    std::vector<std::string> refused;  // inputs that get no output
    std::vector<std::string> written;  // outputs that must exist, relative to "out"
  };
  const auto folders = [&] {
    fs::remove_all(path("a"));
    fs::remove_all(path("out"));
    fs::create_directory(path("a"));
    fs::create_directory(path("out"));
    std::ofstream(path("a/x.png"), std::ios::binary) << png;
    std::ofstream(path("a/y.jpg"), std::ios::binary) << jpeg;
  };
  const Case cases[] = {
      {"a later input by the same path",
       [&] { std::ofstream(path("out/x.png"), std::ios::binary) << png; },
       {"a/x.png", "out/x.png", "a/y.jpg"},
       {"a/x.png", "out/x.png"},
       {"y.jpg"}},
      {"the inputs' own folder", [] {}, {"a/x.png", "a/y.jpg"}, {"a/x.png", "a/y.jpg"}, {}},
      {"a symbolic link to an input",
       [&] { fs::create_symlink(path("a/x.png"), path("out/x.png")); },
       {"a/x.png", "a/y.jpg"},
       {"a/x.png"},
       {"y.jpg"}},
      {"a hard link to an input",
       [&] { fs::create_hard_link(path("a/y.jpg"), path("out/y.jpg")); },
       {"a/x.png", "a/y.jpg"},
       {"a/y.jpg"},
       {"x.png"}},
      {"a hard link to a later input",
       [&] { fs::create_hard_link(path("a/y.jpg"), path("out/x.png")); },
       {"a/x.png", "a/y.jpg"},
       {"a/x.png"},
       {"y.jpg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folders();
    c.arrange();
    const std::string outDir =
        c.name == std::string("the inputs' own folder") ? path("a").string() : path("out").string();
    std::vector<std::string> args{"apply", "sepia"};
    for (const std::string& input : c.inputs) args.push_back(path(input).string());
    args.insert(args.end(), {"--out-dir", outDir});
    const auto inputsBefore = folderContents(path("a"));
    const ToolRun r = run(args);
    EXPECT_EQ(r.status, 2) << r.err;
    for (const std::string& input : c.refused) {
      EXPECT_NE(r.err.find("input \"" + path(input).string() + "\" would be written to"), std::string::npos) << r.err;
    }
    EXPECT_EQ(r.errLines(), c.refused.size() + 1) << r.err;  // and the count of failures
    // Every input is as it was, whatever name it has.
    EXPECT_EQ(folderContents(path("a")), inputsBefore);
    if (fs::exists(path("out/x.png")) && std::find(c.inputs.begin(), c.inputs.end(), "out/x.png") != c.inputs.end()) {
      EXPECT_EQ(readText(path("out/x.png")), png);
    }
    for (const std::string& output : c.written) EXPECT_TRUE(fs::exists(path("out/" + output))) << output;
  }
  // Named by hand, one input and its output may be one file: it is replaced whole.
  ASSERT_EQ(run({"apply", "sepia", path("pictures.png").string(), path("pictures.png").string()}).status, 0);
}

// Pictures are read upright, as viewers show them: a JPEG's EXIF orientation is applied,
// as the app's --source applies it.
TEST_F(ToolTest, AJpegWithAnExifOrientationIsReadUpright) {
  const QImage upright = pictureOf(opaque(makeFrame(48, 32, 192, 5)));
  const QByteArray sideways = testing::sidewaysJpegOf(upright);
  std::ofstream(path("phone.jpg"), std::ios::binary) << sideways.toStdString();
  const ToolRun r = run({"apply", "xray", path("phone.jpg").string(), path("out.png").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(QImage(QString::fromStdString(path("out.png").string())).size(), QSize(48, 32));
}

// On a terminal, a run over several inputs keeps one progress line up to date.
TEST_F(ToolTest, ATerminalShowsProgress) {
  makePictures(path("a.png"), path("b.jpg"));
  fs::create_directory(path("out"));
  int terminal = -1;
  int user = -1;
  ASSERT_EQ(::openpty(&terminal, &user, nullptr, nullptr, nullptr), 0);
  Setting setting;
  setting.standardError = user;
  const ToolRun r = run(
      {"apply", "bulge", path("a.png").string(), path("b.jpg").string(), "--out-dir", path("out").string()}, setting);
  ::close(user);
  std::string shown;
  char buffer[4096];
  for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<size_t>(n));
  ::close(terminal);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(shown.find("tavimo-fx: 1/2 done"), std::string::npos) << shown;
  EXPECT_NE(shown.find("tavimo-fx: 2/2 done"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("sphere"), std::string::npos) << "the effects' own lines break no progress line";
  EXPECT_EQ(shown.substr(shown.size() - 4), "\r\033[K") << "the line is cleared at the end";
}

}  // namespace
}  // namespace tavimo
