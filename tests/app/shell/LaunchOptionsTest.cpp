#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/shell/LaunchOptions.h"

namespace tavimo {
namespace {

TEST(LaunchOptionsTest, ReadsEveryOption) {
  const auto dir = std::filesystem::temp_directory_path() / ("tavimo-options-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto picture = (dir / "in.png").string();
  std::ofstream(picture) << "not empty";

  const ParsedLaunchOptions p = parseLaunchOptions(
      {"--demo", "--source", picture, "--preferences=" + (dir / "p.json").string(), "--idiom", "tablet", "--stats"});
  ASSERT_TRUE(p.ok()) << p.error;
  EXPECT_TRUE(p.options.demo);
  EXPECT_EQ(p.options.sourceFile, picture);
  EXPECT_EQ(p.options.preferencesFile, dir / "p.json");
  EXPECT_EQ(p.options.idiom, UserInterfaceIdiom::Pad);
  EXPECT_TRUE(p.options.stats);
  EXPECT_EQ(parseLaunchOptions({}).options.idiom, UserInterfaceIdiom::Phone);
  EXPECT_TRUE(parseLaunchOptions({"--help"}).options.help);
  EXPECT_TRUE(parseLaunchOptions({"--version"}).options.version);
  std::filesystem::remove_all(dir);
}

TEST(LaunchOptionsTest, BadCommandLinesSayWhatIsWrong) {
  const auto dir = std::filesystem::temp_directory_path() / ("tavimo-bad-options-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "empty.png");
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--frobnicate"}, "unknown option \"--frobnicate\""},
      {{"--idiom", "watch"}, "--idiom takes phone or tablet"},
      {{"--idiom"}, "--idiom takes phone or tablet"},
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
    EXPECT_EQ(p.error.find('\n'), std::string::npos) << "one line";
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavimo
