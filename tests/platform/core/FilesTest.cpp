#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/core/FileDescriptor.h"
#include "platform/core/Files.h"
#include "tests/platform/core/FileTestSupport.h"

namespace tavimo {
namespace {

namespace fs = std::filesystem;

using testing::readFile;
using testing::writeFile;

// Each program's folders by its own prefix, so a leftover says which test left it.
struct TempDir : testing::TempDir {
  TempDir() : testing::TempDir("tavimo-files") {}
};

size_t entries(const fs::path& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// Any name a file may have can be replaced, and the temporary never outlives the write.
TEST(FilesTest, NamesOfEveryLegalLengthAreReplacedAndCreated) {
  for (const size_t length : {size_t{1}, size_t{200}, size_t{244}, size_t{245}, size_t{250}, size_t{255}}) {
    SCOPED_TRACE(length);
    TempDir dir;
    const fs::path file = dir.path() / std::string(length, 'n');
    const files::WriteResult created = files::replaceFileContents(file, "first");
    ASSERT_TRUE(created.ok) << created.error;
    const files::WriteResult replaced = files::replaceFileContents(file, "second");
    ASSERT_TRUE(replaced.ok) << replaced.error;
    EXPECT_EQ(readFile(file), "second");
    EXPECT_EQ(entries(dir.path()), 1u);

    // The temporary's name is recognised as this file's, and as no other long name's.
    fs::path temporary;
    FileDescriptor fd(files::createUniqueTemporary(file, &temporary, 0600));
    ASSERT_GE(fd.get(), 0);
    EXPECT_LE(temporary.filename().string().size(), 255u);
    EXPECT_TRUE(files::isTemporaryNameOf(file, temporary.filename().string()));
    std::string other(length, 'n');
    other.back() = 'o';
    EXPECT_FALSE(files::isTemporaryNameOf(dir.path() / other, temporary.filename().string()));
  }
}

// A replaced file keeps its owner, group and permission bits; a new one gets the mode asked.
TEST(FilesTest, AReplacedFileKeepsItsOwnerGroupAndMode) {
  struct Case {
    const char* name;
    mode_t mode;
    bool otherOwner;  // only root may give a file to another user
  };
  const Case cases[] = {
      {"readable by all", 0644, false},
      {"private", 0600, false},
      {"group-writable with the set-group bit", 02664, false},
      {"another user's file", 0644, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.otherOwner && ::geteuid() != 0) {
      GTEST_SKIP() << "only root may write another user's file as its owner";
    }
    TempDir dir;
    const fs::path file = dir.path() / "u.png";
    writeFile(file, "old");
    if (c.otherOwner) {
      ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);

    ASSERT_TRUE(files::replaceFileContents(file, "new", mode_t{0600}).ok);
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(readFile(file), "new");
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
  }
  TempDir dir;
  ASSERT_TRUE(files::replaceFileContents(dir.path() / "new.json", "{}", mode_t{0600}).ok);
  struct stat made {};
  ASSERT_EQ(::stat((dir.path() / "new.json").c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 07777, 0600u);
}

// A save killed before its rename leaves a hidden temporary; the next save into the folder
// removes ours, and only ours, unless another save is under way there.
TEST(FilesTest, LeftoversOfAKilledSaveAreRemovedByTheNextOne) {
  TempDir dir;
  const std::vector<std::string> ours = {".tavimo-Ab12Cd.part", ".tavimo-0a1b2c3d.part"};
  const std::vector<std::string> others = {".tavimo-notes.part", "Shot.png.part", ".tavimo-Ab12Cd.partial", "keep.png"};
  for (const auto& name : ours) writeFile(dir.path() / name, "half a picture");
  for (const auto& name : others) writeFile(dir.path() / name, "keep");
  const auto named = [](int n) {
    return n == 1 ? std::string("Shot.png") : std::string("Shot-").append(std::to_string(n)).append(".png");
  };

  {
    // Another save under way into the folder holds its shared lock: nothing is removed.
    FileDescriptor busy(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_EQ(::flock(busy.get(), LOCK_SH), 0);
    ASSERT_TRUE(files::writeNewFile(dir.path(), named, 10, "picture").ok);
    for (const auto& name : ours) EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
  }
  const files::WriteResult second = files::writeNewFile(dir.path(), named, 10, "picture");
  ASSERT_TRUE(second.ok) << second.error;
  EXPECT_EQ(second.written, dir.path() / "Shot-2.png");
  for (const auto& name : ours) EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
  for (const auto& name : others) EXPECT_EQ(readFile(dir.path() / name), "keep") << name;
  EXPECT_EQ(readFile(dir.path() / "Shot.png"), "picture");
}

}  // namespace
}  // namespace tavimo
