/*
 * Checks RecordingFile against a real temporary folder: which names it picks around files already
 * there, what becomes of recordings left unfinished, and which folder it uses by default. The
 * fixture makes an empty folder for a test and removes it afterwards. The naming tests put other
 * files in it first and then compare the whole set of names, so a lost, renamed or extra file
 * fails as well.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "platform/media/RecordingFile.h"

namespace tavimo::media {
namespace {

namespace fs = std::filesystem;

class RecordingFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep runs side by side out of each other's folder.
    dir_ = fs::temp_directory_path() / ("tavimo-recording-file-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::set<std::string> names() const {
    std::set<std::string> all;
    for (const auto& e : fs::directory_iterator(dir_)) all.insert(e.path().filename().string());
    return all;
  }
  void touch(const std::string& name, const std::string& text) const { std::ofstream(dir_ / name) << text; }

  fs::path dir_;
};

TEST_F(RecordingFileTest, NamesAreByDateAndNeverReplaceAFile) {
  EXPECT_EQ(RecordingFile::newBaseName().rfind("Tavimo_20", 0), 0u);
  EXPECT_EQ(RecordingFile::newBaseName().size(), std::string("Tavimo_2026-12-25_17-40-00").size());
  touch("Tavimo_x.webm", "theirs");
  int error = 0;
  auto first = RecordingFile::create(dir_, "Tavimo_x", &error);
  auto second = RecordingFile::create(dir_, "Tavimo_x", &error);
  ASSERT_TRUE(first && second);
  // The finished Tavimo_x.webm does not block the "(recording)" name, but the first recording
  // blocks it for the second, which gets "-2".
  EXPECT_EQ(first->path().filename(), "Tavimo_x (recording).webm");
  EXPECT_EQ(second->path().filename(), "Tavimo_x-2 (recording).webm");
  EXPECT_EQ(first->finish().filename(), "Tavimo_x-2.webm");  // Tavimo_x.webm is taken
  // The second recording is already called Tavimo_x-2, and the first has just taken
  // Tavimo_x-2.webm, so another "-2" is added. Finishing them in the other order would give other
  // names.
  EXPECT_EQ(second->finish().filename(), "Tavimo_x-2-2.webm");
  EXPECT_EQ(names(), (std::set<std::string>{"Tavimo_x.webm", "Tavimo_x-2.webm", "Tavimo_x-2-2.webm"}));
  std::ifstream in(dir_ / "Tavimo_x.webm");
  std::string text;
  in >> text;
  EXPECT_EQ(text, "theirs");
}

TEST_F(RecordingFileTest, LeftRecordingsAreKeptUnderAClearNameAndRunningOnesAreLeftAlone) {
  int error = 0;
  auto running = RecordingFile::create(dir_, "Tavimo_run", &error);
  ASSERT_TRUE(running);
  touch("Tavimo_left (recording).webm", "left");
  touch("Tavimo_left (interrupted).webm", "an earlier one");
  touch("notes.txt", "not ours");
  // `running` still holds its recording here, which is what sets it apart from the left one.
  const auto kept = RecordingFile::keepInterrupted(dir_);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].filename(), "Tavimo_left-2 (interrupted).webm");
  EXPECT_EQ(names(), (std::set<std::string>{"Tavimo_run (recording).webm", "Tavimo_left (interrupted).webm",
                                            "Tavimo_left-2 (interrupted).webm", "notes.txt"}));
  EXPECT_TRUE(RecordingFile::keepInterrupted(dir_ / "missing").empty());
}

TEST_F(RecordingFileTest, TheFolderIsTheDesktopsVideosFolder) {
  const char* savedVideos = std::getenv("XDG_VIDEOS_DIR");
  ::setenv("XDG_VIDEOS_DIR", (dir_ / "Films").c_str(), 1);
  EXPECT_EQ(RecordingFile::defaultFolder(), dir_ / "Films" / "Tavimo");
  ::unsetenv("XDG_VIDEOS_DIR");
  ::setenv("HOME", dir_.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  EXPECT_EQ(RecordingFile::defaultFolder(), dir_ / "Videos" / "Tavimo");
  fs::create_directories(dir_ / "config");
  std::ofstream(dir_ / "config" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                       "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n";
  // $HOME inside the file is expanded, and the file wins over the Videos fallback checked above.
  EXPECT_EQ(RecordingFile::defaultFolder(), dir_ / "Filme" / "Tavimo");
  if (savedVideos != nullptr) ::setenv("XDG_VIDEOS_DIR", savedVideos, 1);
}

}  // namespace
}  // namespace tavimo::media
