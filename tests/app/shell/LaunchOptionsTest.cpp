/*
 * Gives parseLaunchOptions() argument lists and noDisplayMessage() made-up environments, and
 * compares the options or the error text that come back. Each parser test builds its own folder
 * under the temporary directory, with the process id in its name so that test processes running at
 * once do not share it, and removes it at the end. The files have to be on disk before the parser
 * is called, because it looks at a source while parsing. Refusals are matched by a fragment of
 * their text, which leaves the rest of the wording free.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "app/shell/LaunchOptions.h"

namespace tavimo {
namespace {

TEST(LaunchOptionsTest, ReadsEveryOption) {
  const auto dir = std::filesystem::temp_directory_path() / ("tavimo-options-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto picture = (dir / "in.png").string();
  // The stream is a temporary, so it is closed and its bytes are on disk when this statement ends,
  // before the parser looks.
  std::ofstream(picture, std::ios::binary) << "\x89PNG\r\n\x1a\n";  // told by its content

  // Both spellings are mixed on purpose: a value as the next argument and a value after "=".
  const ParsedLaunchOptions p = parseLaunchOptions(
      {"--demo", "--source", picture, "--preferences=" + (dir / "p.json").string(), "--idiom", "tablet", "--stats"});
  ASSERT_TRUE(p.ok()) << p.error;
  EXPECT_TRUE(p.options.demo);
  EXPECT_EQ(p.options.sourceFile, picture);
  EXPECT_EQ(p.options.preferencesFile, dir / "p.json");
  EXPECT_EQ(p.options.idiom, UserInterfaceIdiom::Pad);
  EXPECT_TRUE(p.options.stats);
  // An option that was not given stays nullopt, which keeps "not given" distinct from each real
  // size or shape.
  EXPECT_EQ(p.options.pictureSize, std::nullopt) << "the stored preference decides";
  EXPECT_EQ(p.options.shape, std::nullopt);
  const ParsedLaunchOptions formats = parseLaunchOptions({"--picture-size", "full", "--shape=landscape"});
  ASSERT_TRUE(formats.ok()) << formats.error;
  EXPECT_EQ(formats.options.pictureSize, PictureSize::Full);
  EXPECT_EQ(formats.options.shape, PictureShape::Landscape);
  EXPECT_EQ(parseLaunchOptions({"--picture-size=large"}).options.pictureSize, PictureSize::Large);
  EXPECT_EQ(parseLaunchOptions({"--picture-size", "standard"}).options.pictureSize, PictureSize::Standard);
  EXPECT_EQ(parseLaunchOptions({"--shape", "portrait"}).options.shape, PictureShape::Portrait);
  // Unlike the size and the shape, the idiom has a default of its own when the command line is
  // empty.
  EXPECT_EQ(parseLaunchOptions({}).options.idiom, UserInterfaceIdiom::Phone);
  EXPECT_TRUE(parseLaunchOptions({"--help"}).options.help);
  EXPECT_TRUE(parseLaunchOptions({"--version"}).options.version);
  std::filesystem::remove_all(dir);
}

TEST(LaunchOptionsTest, BadCommandLinesSayWhatIsWrong) {
  const auto dir = std::filesystem::temp_directory_path() / ("tavimo-bad-options-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // Opening the stream is enough to create the file, with no bytes in it.
  std::ofstream(dir / "empty.png");
  // Each case pairs the arguments with text the error must contain. An option at the end of the
  // line with its value left out gets the same hint as one with a wrong value, and "Full" shows
  // that values are matched by case.
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--frobnicate"}, "unknown option \"--frobnicate\""},
      {{"--idiom", "watch"}, "--idiom takes phone or tablet"},
      {{"--idiom"}, "--idiom takes phone or tablet"},
      {{"--picture-size", "huge"}, "--picture-size takes standard, large or full, not \"huge\""},
      {{"--picture-size"}, "--picture-size takes standard, large or full"},
      {{"--picture-size", "Full"}, "--picture-size takes"},
      {{"--shape", "square"}, "--shape takes portrait or landscape, not \"square\""},
      {{"--shape"}, "--shape takes portrait or landscape"},
      {{"--source"}, "--source needs"},
      {{"--source", (dir / "missing.png").string()}, "--source: there is no file"},
      {{"--source", dir.string()}, "is a folder"},
      {{"--source", (dir / "empty.png").string()}, "cannot be read (it is empty)"},
      {{"--preferences", dir.string()}, "is a folder"},
      {{"--demo=yes"}, "--demo takes no value"},
  };
  for (const auto& [arguments, message] : cases) {
    const ParsedLaunchOptions p = parseLaunchOptions(arguments);
    EXPECT_FALSE(p.ok()) << arguments.front();
    EXPECT_NE(p.error.find(message), std::string::npos) << p.error;
    // The fragment alone would also be found in a longer message, so the line count is checked
    // separately.
    EXPECT_EQ(p.error.find('\n'), std::string::npos) << "one line";
  }
  std::filesystem::remove_all(dir);
}

// A source is taken for what its content is, whatever its name says, and anything that is
// not a regular file is refused from its stat() alone: no check opens a FIFO or a device,
// so none can block.
TEST(LaunchOptionsTest, SourcesAreToldByTheirContentAndNoCheckBlocks) {
  const auto dir = std::filesystem::temp_directory_path() / ("tavimo-sources-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // Writes one file and hands back its path, so a row of the case table can create its file while
  // the table is being built; all of them exist before the first parse.
  const auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
  };
  // Nothing ever opens the other end, so a parser that opened this for reading would hang the test
  // rather than fail it.
  ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0600), 0);
  // The link has a video's name and leads to the FIFO, so the answer must come from the target and
  // not from the link or its name.
  std::filesystem::create_symlink(dir / "fifo.png", dir / "link-to-fifo.mp4");
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"><text>hi</text></svg>";
  struct Case {
    const char* name;
    std::string path;
    const char* says;  // empty: accepted
  };
  // Bytes with a NUL inside need the std::string constructor that takes a length: as a plain
  // literal, the MP4 row's "\0\0\0\x20" would end at its first byte and give an empty string.
  const Case cases[] = {
      {"PNG", write("a.png", std::string("\x89PNG\r\n\x1a\n", 8) + "rest"), ""},
      {"JPEG under another name", write("photo.dat", "\xff\xd8\xff\xe0rest"), ""},
      {"MP4", write("clip.mp4", std::string("\0\0\0\x20", 4) + "ftypisom"), ""},
      {"WebM", write("clip.webm", "\x1a\x45\xdf\xa3rest"), ""},
      {"text named .mp4", write("text.mp4", "just some text\n"), "is neither a PNG or JPEG picture nor a video"},
      {"SVG named .png", write("drawing.png", svg), "is neither a PNG or JPEG picture nor a video"},
      {"SVG", write("drawing.svg", svg), "is neither a PNG or JPEG picture nor a video"},
      {"GIF", write("anim.gif", "GIF89a\x01\0\x01\0"), "is neither a PNG or JPEG picture nor a video"},
      {"FIFO", (dir / "fifo.png").string(), "is a FIFO, not a file"},
      {"link to a FIFO", (dir / "link-to-fifo.mp4").string(), "is a FIFO, not a file"},
      {"device", "/dev/zero", "is a device, not a file"},
      {"terminal device", "/dev/tty", "is a device, not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedLaunchOptions p = parseLaunchOptions({"--source", c.path});
    // An empty text marks a case that must be accepted.
    if (*c.says == '\0') {
      EXPECT_TRUE(p.ok()) << p.error;
    } else {
      EXPECT_NE(p.error.find(c.says), std::string::npos) << p.error;
      // rfind() with position 0 can match only at the start, so this asks that the message open
      // with the option and a quote.
      EXPECT_EQ(p.error.rfind("--source: \"", 0), 0u) << p.error;
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(LaunchOptionsTest, WithoutADisplayTheLineSaysHowToStart) {
  struct Case {
    std::map<std::string, std::string> environment;
    bool refused;
  };
  // A variable that is set but empty counts as unset, and xcb without DISPLAY is refused just like
  // no setting at all. Either display variable is enough by itself, and offscreen needs neither.
  const Case cases[] = {
      {{}, true},
      {{{"DISPLAY", ""}}, true},
      {{{"QT_QPA_PLATFORM", "xcb"}}, true},
      {{{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", ":0"}}, false},
      {{{"DISPLAY", ":0"}}, false},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, false},
      {{{"QT_QPA_PLATFORM", "offscreen"}}, false},
  };
  for (const Case& c : cases) {
    // Stands in for getenv(): null for a name that is not set, otherwise a pointer into the case's
    // own map, which outlives the call.
    const auto line = noDisplayMessage([&](const char* name) -> const char* {
      const auto found = c.environment.find(name);
      return found == c.environment.end() ? nullptr : found->second.c_str();
    });
    EXPECT_EQ(line.has_value(), c.refused) << c.environment.size();
    if (line) {
      EXPECT_NE(line->find("xvfb-run"), std::string::npos) << *line;
      EXPECT_EQ(line->find('\n'), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace tavimo
