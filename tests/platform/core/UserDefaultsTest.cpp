#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "tests/platform/core/FileTestSupport.h"
#include "tests/platform/core/WrittenValues.h"

extern char** environ;

namespace tavimo {
namespace {

namespace fs = std::filesystem;

using testing::readFile;
using testing::writeFile;

// Each program's folders by its own prefix, so a leftover says which test left it.
struct TempDir : testing::TempDir {
  TempDir() : testing::TempDir("tavimo-prefs") {}
};

bool isTemporary(const fs::path& p) { return p.filename().string().find(".tmp") != std::string::npos; }

size_t temporaryFiles(const fs::path& dir) {
  return static_cast<size_t>(std::count_if(fs::directory_iterator(dir), fs::directory_iterator(),
                                           [](const fs::directory_entry& e) { return isTemporary(e.path()); }));
}

// Permission bits do not stop root: tests of unreadable files and read-only folders act as
// an ordinary user while this lives, when they run as root.
class AsOrdinaryUser {
 public:
  AsOrdinaryUser() {
    if (::geteuid() != 0) return;
    dropped_ = ::setegid(65534) == 0 && ::seteuid(65534) == 0;
  }
  ~AsOrdinaryUser() {
    if (dropped_) {
      (void)::seteuid(0);
      (void)::setegid(0);
    }
  }
  AsOrdinaryUser(const AsOrdinaryUser&) = delete;
  AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;
  // False when running as root could not be left, so permissions would not apply.
  bool ok() const { return ::geteuid() != 0; }

 private:
  bool dropped_ = false;
};

// While this lives, no file this process writes may grow past `bytes`: a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
};

TEST(UserDefaultsTest, AbsentKeysReadAsZeroFalseAndNone) {
  auto store = UserDefaults::inMemory();
  EXPECT_FALSE(store->objectForKey("Pixel_PixelSize").has_value());
  EXPECT_EQ(store->integerForKey("Pixel_PixelSize"), 0);
  EXPECT_FALSE(store->boolForKey("Pixel_EnableGrid"));
  EXPECT_EQ(store->floatForKey("Moire_Degree"), 0.0f);
  EXPECT_FALSE(store->stringForKey("cameraID").has_value());
}

TEST(UserDefaultsTest, EachKindReadsBackAsStored) {
  auto store = UserDefaults::inMemory();
  store->setInteger(-255, "Color_Red");
  store->setBool(true, "userDidRate");
  store->setFloat(0.1f, "Moire_Degree");
  store->setValue("front-1", "cameraID");
  store->setObject(Number{16233434}, "Sobel_ForegroundColorValue");
  store->setObject(Date(1766385000.25), "reviewsAlertStartDate");

  EXPECT_EQ(store->integerForKey("Color_Red"), -255);
  EXPECT_TRUE(store->boolForKey("userDidRate"));
  EXPECT_EQ(store->floatForKey("Moire_Degree"), 0.1f);
  EXPECT_EQ(store->stringForKey("cameraID"), "front-1");
  // A colour written as a number object reads back through the integer getter.
  EXPECT_EQ(store->integerForKey("Sobel_ForegroundColorValue"), 16233434);
  EXPECT_EQ(std::get<Date>(*store->objectForKey("reviewsAlertStartDate")), Date(1766385000.25));
  EXPECT_EQ(kindOf(*store->objectForKey("Sobel_ForegroundColorValue")), ValueKind::Number);
}

TEST(UserDefaultsTest, ReadsConvertBetweenKinds) {
  auto store = UserDefaults::inMemory();
  store->setFloat(24.9f, "a");
  store->setFloat(-3.7f, "b");
  store->setFloat(std::numeric_limits<float>::infinity(), "c");
  store->setValue("12", "d");
  store->setValue("YES", "e");
  store->setInteger(7, "f");
  store->setFloat(std::numeric_limits<float>::quiet_NaN(), "g");
  EXPECT_EQ(store->integerForKey("a"), 24);  // truncation toward zero
  EXPECT_EQ(store->integerForKey("b"), -3);
  EXPECT_EQ(store->integerForKey("c"), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(store->integerForKey("d"), 12);
  EXPECT_TRUE(store->boolForKey("e"));
  EXPECT_EQ(store->floatForKey("f"), 7.0f);
  EXPECT_EQ(store->stringForKey("f"), "7");
  EXPECT_EQ(store->integerForKey("g"), 0);
}

TEST(UserDefaultsTest, StandardStoreIsOneObjectForEveryCaller) {
  auto store = UserDefaults::inMemory();
  UserDefaults::setStandardUserDefaults(store);
  EXPECT_EQ(&UserDefaults::standardUserDefaults(), store.get());
  UserDefaults::standardUserDefaults().setInteger(3, "ScrollPage");
  EXPECT_EQ(store->integerForKey("ScrollPage"), 3);
}

TEST(UserDefaultsTest, EveryKindSurvivesARestart) {
  TempDir dir;
  const fs::path file = dir.path() / "tavimo" / "preferences.json";
  const float awkward = std::nextafter(1.0f, 2.0f);  // needs every digit to round-trip
  {
    auto store = UserDefaults::withFile(file);
    store->setInteger(25, "Pixel_PixelSize");
    store->setBool(true, "Pixel_EnableGrid");
    store->setFloat(awkward, "Moire_Degree");
    store->setFloat(-std::numeric_limits<float>::infinity(), "odd");
    store->setValue("Pink", "Sobel_ForegroundColor");
    store->setObject(Number{16233434}, "Sobel_ForegroundColorValue");
    store->setObject(Date(1766385000.125), "reviewsAlertStartDate");
  }  // destruction writes what is pending
  auto reopened = UserDefaults::withFile(file);
  EXPECT_EQ(reopened->dictionaryRepresentation().size(), 7u);
  EXPECT_EQ(reopened->integerForKey("Pixel_PixelSize"), 25);
  EXPECT_TRUE(reopened->boolForKey("Pixel_EnableGrid"));
  EXPECT_EQ(reopened->floatForKey("Moire_Degree"), awkward);
  EXPECT_EQ(reopened->floatForKey("odd"), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(reopened->stringForKey("Sobel_ForegroundColor"), "Pink");
  EXPECT_EQ(kindOf(*reopened->objectForKey("Sobel_ForegroundColorValue")), ValueKind::Number);
  EXPECT_EQ(reopened->integerForKey("Sobel_ForegroundColorValue"), 16233434);
  EXPECT_EQ(std::get<Date>(*reopened->objectForKey("reviewsAlertStartDate")), Date(1766385000.125));
}

TEST(UserDefaultsTest, ChangesReachTheDiskWithoutAnExplicitSync) {
  TempDir dir;
  const fs::path file = dir.path() / "preferences.json";
  auto store = UserDefaults::withFile(file);
  for (int i = 0; i < 50; ++i) store->setInteger(i, "Color_Red");  // a dragged slider
  // The store writes on its own schedule, within about a second.
  for (int i = 0; i < 100 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(parsePreferences(readFile(file)).at("Color_Red"), Value(int32_t{49}));
}

TEST(UserDefaultsTest, ATornWriteLeavesTheLastGoodFile) {
  TempDir dir;
  const fs::path file = dir.path() / "preferences.json";
  {
    auto store = UserDefaults::withFile(file);
    store->setInteger(115, "Sobel_Threshold");
  }
  // A crash in the middle of the next write leaves only a partial temporary file behind.
  const std::string good = readFile(file);
  writeFile(fs::path(file.string() + ".tmp"), good.substr(0, good.size() / 2));

  LogCapture log;
  auto store = UserDefaults::withFile(file);
  EXPECT_EQ(store->integerForKey("Sobel_Threshold"), 115);
  EXPECT_TRUE(log.lines().empty());
  store->setInteger(116, "Sobel_Threshold");
  ASSERT_TRUE(store->synchronize());
  EXPECT_EQ(UserDefaults::withFile(file)->integerForKey("Sobel_Threshold"), 116);
}

TEST(UserDefaultsTest, UnreadableFilesAreKeptAsideAndTheStoreStartsEmpty) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"truncated", R"({"format": "tavimo-preferences", "version": 1, "values": {"Pixel_PixelSize": {"ki)"},
      {"not json", "\x01\x02garbage"},
      {"another document", R"({"hello": "world"})"},
      {"wrong value for its kind", R"({"format":"tavimo-preferences","version":1,
          "values":{"Pixel_PixelSize":{"kind":"integer","value":"ten"}}})"},
      {"integer out of range", R"({"format":"tavimo-preferences","version":1,
          "values":{"Pixel_PixelSize":{"kind":"integer","value":4294967296}}})"},
      {"unsigned integer that would wrap to -1", R"({"format":"tavimo-preferences","version":1,
          "values":{"Pixel_PixelSize":{"kind":"integer","value":18446744073709551615}}})"},
      {"number out of range", R"({"format":"tavimo-preferences","version":1,
          "values":{"Sobel_ForegroundColorValue":{"kind":"number","value":-2147483649}}})"},
      {"float out of range", R"({"format":"tavimo-preferences","version":1,
          "values":{"Moire_Degree":{"kind":"float","value":1e300}}})"},
      {"version that narrows to 1", R"({"format":"tavimo-preferences","version":4294967297,"values":{}})"},
      {"negative version", R"({"format":"tavimo-preferences","version":-7,"values":{}})"},
      {"no version", R"({"format":"tavimo-preferences","values":{}})"},
      {"format that is not text", R"({"format":7,"version":1,"values":{}})"},
      {"string that claims to be bytes", R"({"format":"tavimo-preferences","version":1,
          "values":{"cameraID":{"kind":"string","value":"\u0000hex:zz"}}})"},
      {"one key written twice", R"({"format":"tavimo-preferences","version":1,
          "values":{"a":{"kind":"integer","value":1},"\u0000hex:61":{"kind":"integer","value":2}}})"},
      {"nested deeper than the format", R"({"format":"tavimo-preferences","version":1,"values":{},
          "extra":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]})"},
      {"larger than preferences ever are",
       R"({"format":"tavimo-preferences","version":1,"values":{}})" + std::string(5 << 20, ' ')},
      // Would take gigabytes of memory to parse.
      {"50 MB of brackets", std::string(50 << 20, '[')},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path file = dir.path() / "preferences.json";
    writeFile(file, c.text);
    LogCapture log;
    auto store = UserDefaults::withFile(file);
    EXPECT_TRUE(store->dictionaryRepresentation().empty());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_THAT(log.lines()[0], ::testing::HasSubstr("preferences.json.corrupt"));
    // Nothing of the user's is lost: the unreadable file is kept byte for byte.
    EXPECT_EQ(readFile(dir.path() / "preferences.json.corrupt"), c.text);
    EXPECT_FALSE(fs::exists(file));

    // A later set-aside file never replaces an earlier one.
    store->setInteger(1, "ScrollPage");
    ASSERT_TRUE(store->synchronize());
    writeFile(file, c.text);
    auto again = UserDefaults::withFile(file);
    EXPECT_TRUE(fs::exists(dir.path() / "preferences.json.corrupt-2"));
  }
}

TEST(UserDefaultsTest, AFailedWriteIsReportedAndTriedAgain) {
  TempDir dir;
  // The store's folder is a file: nothing can be written below it.
  const fs::path blocker = dir.path() / "blocked";
  writeFile(blocker, "x");
  LogCapture log;
  auto store = UserDefaults::withFile(blocker / "preferences.json");
  store->setInteger(3, "ScrollPage");
  EXPECT_FALSE(store->synchronize());
  EXPECT_FALSE(store->synchronize());
  EXPECT_EQ(log.countPrefix("Preferences could not be saved"), 1u);  // one line, not one per try
  EXPECT_EQ(store->integerForKey("ScrollPage"), 3);                  // the value is kept in memory
}

TEST(UserDefaultsTest, ReadsOnOtherThreadsWhileTheMainThreadWrites) {
  TempDir dir;
  auto store = UserDefaults::withFile(dir.path() / "preferences.json");
  store->setInteger(0, "Color_Red");
  std::atomic<bool> stop{false};
  std::atomic<int32_t> lastSeen{0};
  std::thread reader([&] {
    int32_t previous = 0;
    while (!stop.load()) {
      const int32_t v = store->integerForKey("Color_Red");
      EXPECT_GE(v, previous);  // writes only go up, so a read never goes back
      previous = v;
      (void)store->stringForKey("cameraID");
    }
    lastSeen = previous;
  });
  for (int32_t i = 1; i <= 2000; ++i) {
    store->setInteger(i, "Color_Red");
    store->setValue("camera-" + std::to_string(i), "cameraID");
  }
  stop = true;
  reader.join();
  EXPECT_EQ(store->integerForKey("Color_Red"), 2000);
}

// JSON holds only Unicode text; a camera's identifier may be any bytes, and so may keys.
TEST(UserDefaultsTest, AnyBytesInKeysAndStringsSurviveARestart) {
  TempDir dir;
  const fs::path file = dir.path() / "preferences.json";
  const std::map<std::string, std::string> strings = {
      {"cameraID", "usb-\xff\xfe-cam"},                          // not UTF-8
      {"overlong", "\xc0\xaf"},                                  // an overlong '/'
      {"surrogate", "\xed\xa0\x80"},                             // UTF-16 surrogates are not UTF-8
      {"cut short", "caf\xc3"},                                  // a sequence cut off at the end
      {"plain", "caf\xc3\xa9 \xf0\x9f\x93\xb7"},                 // valid UTF-8 stays as it is
      {std::string("\0lead", 5), std::string("\0", 1)},          // NUL first, in a key and a value
      {std::string("\0hex:61", 7), std::string("\0hex:61", 7)},  // the escape's own form
      {"\x80\x81 key", ""},
  };
  LogCapture log;
  {
    auto store = UserDefaults::withFile(file);
    for (const auto& [key, value] : strings) store->setValue(value, key);
    ASSERT_TRUE(store->synchronize());
    // The store keeps saving after such strings.
    store->setInteger(7, "ScrollPage");
    ASSERT_TRUE(store->synchronize());
  }
  EXPECT_TRUE(log.lines().empty()) << log.lines()[0];
  auto reopened = UserDefaults::withFile(file);
  EXPECT_EQ(reopened->dictionaryRepresentation().size(), strings.size() + 1);
  for (const auto& [key, value] : strings) EXPECT_EQ(reopened->stringForKey(key), value) << key;
  EXPECT_EQ(reopened->integerForKey("ScrollPage"), 7);
  EXPECT_TRUE(log.lines().empty());
  // Non-finite dates have no JSON number either.
  reopened->setObject(Date(std::numeric_limits<double>::infinity()), "reviewsAlertStartDate");
  ASSERT_TRUE(reopened->synchronize());
  reopened.reset();
  EXPECT_EQ(std::get<Date>(*UserDefaults::withFile(file)->objectForKey("reviewsAlertStartDate")),
            Date(std::numeric_limits<double>::infinity()));
}

// A file that is there but cannot be read must never be replaced by an empty store's save.
TEST(UserDefaultsTest, AFileThatCannotBeReadIsLeftAloneAndTheRunKeepsItsSettingsInMemory) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"no permission to read",
       [](const fs::path& p) {
         writeFile(p, R"({"format":"tavimo-preferences","version":1,"values":{}})");
         fs::permissions(p, fs::perms::none);
       }},
      {"a folder in its place", [](const fs::path& p) { fs::create_directory(p); }},
      {"a FIFO in its place", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_all);
    const fs::path file = dir.path() / "preferences.json";
    c.make(file);
    const auto typeBefore = fs::symlink_status(file).type();
    LogCapture log;
    {
      AsOrdinaryUser user;
      if (!user.ok()) GTEST_SKIP() << "cannot leave root, so permissions do not apply";
      auto store = UserDefaults::withFile(file);
      ASSERT_EQ(log.lines().size(), 1u);
      EXPECT_THAT(log.lines()[0], ::testing::HasSubstr("could not be read"));
      EXPECT_THAT(log.lines()[0], ::testing::HasSubstr("left as it is"));
      store->setInteger(4, "ScrollPage");
      EXPECT_EQ(store->integerForKey("ScrollPage"), 4);  // the run goes on with its settings
      EXPECT_FALSE(store->synchronize());                // but says they were not saved
    }
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(fs::symlink_status(file).type(), typeBefore);
    if (typeBefore == fs::file_type::regular) {
      EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::none);
      fs::permissions(file, fs::perms::owner_read);
    }
    EXPECT_EQ(temporaryFiles(dir.path()), 0u);
    EXPECT_FALSE(fs::exists(dir.path() / "preferences.json.corrupt"));
  }
}

TEST(UserDefaultsTest, SetAsideNamesNeverRunOutOrReplaceAnOlderOne) {
  TempDir dir;
  const fs::path file = dir.path() / "preferences.json";
  writeFile(dir.path() / "preferences.json.corrupt", "first");
  for (int n = 2; n <= 999; ++n) writeFile(dir.path() / ("preferences.json.corrupt-" + std::to_string(n)), "older");
  writeFile(file, "newest");
  LogCapture log;
  auto store = UserDefaults::withFile(file);
  EXPECT_EQ(readFile(dir.path() / "preferences.json.corrupt-999"), "older");
  EXPECT_EQ(readFile(dir.path() / "preferences.json.corrupt-1000"), "newest");
  EXPECT_EQ(readFile(dir.path() / "preferences.json.corrupt"), "first");
}

// A process killed while saving leaves its temporary file; the next start removes it, and
// only it.
TEST(UserDefaultsTest, TemporaryFilesLeftByAKilledSaveAreRemovedAtStart) {
  TempDir dir;
  const fs::path file = dir.path() / "preferences.json";
  {
    auto store = UserDefaults::withFile(file);
    store->setInteger(3, "ScrollPage");
  }
  const std::vector<std::string> stale = {"preferences.json.tmp-Ab12Cd", "preferences.json.tmp-xYz789",
                                          "preferences.json.tmp"};
  const std::vector<std::string> others = {"preferences.json.tmp-mine", "other.json.tmp-Ab12Cd", "notes.txt"};
  for (const auto& name : stale) writeFile(dir.path() / name, "{\"half");
  for (const auto& name : others) writeFile(dir.path() / name, "keep");
  auto store = UserDefaults::withFile(file);
  EXPECT_EQ(store->integerForKey("ScrollPage"), 3);
  for (const auto& name : stale) EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
  for (const auto& name : others) EXPECT_EQ(readFile(dir.path() / name), "keep") << name;
}

// Two processes (here two stores on one file) that change different keys both keep their
// changes, and each sees the other's once it has saved.
TEST(UserDefaultsTest, TwoWritersOfOneFileKeepEachOthersChanges) {
  TempDir dir;
  const fs::path file = dir.path() / "preferences.json";
  {
    auto seed = UserDefaults::withFile(file);
    seed->setInteger(115, "Sobel_Threshold");
  }
  auto first = UserDefaults::withFile(file);
  auto second = UserDefaults::withFile(file);
  first->setInteger(2, "ScrollPage");
  second->setValue("front-1", "cameraID");
  ASSERT_TRUE(first->synchronize());
  ASSERT_TRUE(second->synchronize());
  first->setBool(true, "userDidRate");
  ASSERT_TRUE(first->synchronize());
  EXPECT_EQ(first->stringForKey("cameraID"), "front-1");

  const auto saved = parsePreferences(readFile(file));
  EXPECT_EQ(saved.at("Sobel_Threshold"), Value(int32_t{115}));
  EXPECT_EQ(saved.at("ScrollPage"), Value(int32_t{2}));
  EXPECT_EQ(saved.at("cameraID"), Value(std::string("front-1")));
  EXPECT_EQ(saved.at("userDidRate"), Value(true));
  EXPECT_EQ(temporaryFiles(dir.path()), 0u);
}

// A file spoilt by hand while the app runs is kept aside at the next save, and the run's
// values, including those it read at the start, take its place.
TEST(UserDefaultsTest, AFileSpoiltWhileRunningIsKeptAsideAtTheNextSave) {
  TempDir dir;
  const fs::path file = dir.path() / "preferences.json";
  {
    auto seed = UserDefaults::withFile(file);
    seed->setInteger(115, "Sobel_Threshold");
  }
  LogCapture log;
  auto store = UserDefaults::withFile(file);
  writeFile(file, "{ half an edit");
  store->setInteger(2, "ScrollPage");
  ASSERT_TRUE(store->synchronize());
  EXPECT_EQ(readFile(dir.path() / "preferences.json.corrupt"), "{ half an edit");
  EXPECT_EQ(log.countPrefix("Preferences file"), 1u);
  const auto saved = parsePreferences(readFile(file));
  EXPECT_EQ(saved.at("Sobel_Threshold"), Value(int32_t{115}));
  EXPECT_EQ(saved.at("ScrollPage"), Value(int32_t{2}));
}

TEST(UserDefaultsTest, ASymlinkedFileIsWrittenThroughTheLink) {
  TempDir dir;
  fs::create_directory(dir.path() / "dotfiles");
  const fs::path real = dir.path() / "dotfiles" / "preferences.json";
  const fs::path link = dir.path() / "preferences.json";
  fs::create_symlink("dotfiles/preferences.json", link);
  {
    auto store = UserDefaults::withFile(link);
    store->setInteger(5, "ScrollPage");
  }
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(parsePreferences(readFile(real)).at("ScrollPage"), Value(int32_t{5}));
}

// A full disk (here a file-size limit) or a read-only folder: the save fails and says why,
// the last good file is kept byte for byte, and nothing is left behind.
TEST(UserDefaultsTest, AFullDiskOrAReadOnlyFolderKeepsTheLastGoodFile) {
  struct Case {
    const char* name;
    const char* reason;
  };
  for (const Case& c : {Case{"disk full", "File too large"}, Case{"read-only folder", "Permission denied"}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_all);
    const fs::path folder = dir.path() / "tavimo";
    fs::create_directory(folder);
    const fs::path file = folder / "preferences.json";
    {
      auto store = UserDefaults::withFile(file);
      store->setInteger(115, "Sobel_Threshold");
      store->setValue("Black", "Sobel_ForegroundColor");
    }
    const std::string good = readFile(file);
    const bool readOnly = std::string(c.name) == "read-only folder";
    if (readOnly) {
      fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
      fs::permissions(folder,
                      fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec);
    }
    LogCapture log;
    {
      std::optional<AsOrdinaryUser> user;
      std::optional<FileSizeLimit> limit;
      if (readOnly) {
        user.emplace();
        if (!user->ok()) GTEST_SKIP() << "cannot leave root, so permissions do not apply";
      }
      auto store = UserDefaults::withFile(file);
      if (!readOnly) limit.emplace(1024);
      store->setInteger(200, "Sobel_Threshold");
      store->setValue(std::string(64 * 1024, 'x'), "Sobel_ForegroundColor");
      EXPECT_FALSE(store->synchronize());
      EXPECT_EQ(store->integerForKey("Sobel_Threshold"), 200);
      EXPECT_EQ(readFile(file), good);
      EXPECT_EQ(temporaryFiles(folder), 0u);
      ASSERT_EQ(log.countPrefix("Preferences could not be saved"), 1u);
      EXPECT_THAT(log.lines().back(), ::testing::HasSubstr(c.reason));
      limit.reset();
      user.reset();
      if (readOnly) fs::permissions(folder, fs::perms::owner_all);
      // With room again, the pending changes are saved.
      EXPECT_TRUE(store->synchronize());
    }
    EXPECT_EQ(UserDefaults::withFile(file)->integerForKey("Sobel_Threshold"), 200);
  }
}

// Whatever the store writes it reads back: a file it saved is never set aside, however
// many keys it holds and however their values print.
TEST(UserDefaultsTest, TheStoresOwnSaveAlwaysReadsBack) {
  struct Case {
    const char* name;
    std::function<std::string(int)> key;
    Value value;
    int count;
  };
  const Case cases[] = {
      // Written compactly by another program, 2.8 MB: indented it would be over the limit.
      {"many small keys", [](int i) { return "k" + std::to_string(i); }, Value(int32_t{1}), 85000},
      {"floats that print longer than they were written", [](int i) { return "f" + std::to_string(i); }, Value(0.1f),
       60000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path file = dir.path() / "preferences.json";
    std::map<std::string, Value, std::less<>> values;
    for (int i = 0; i < c.count; ++i) values.emplace(c.key(i), c.value);
    std::string compact = serializePreferences(values);
    compact.erase(std::remove_if(compact.begin(), compact.end(), [](char ch) { return ch == ' ' || ch == '\n'; }),
                  compact.end());
    ASSERT_LE(compact.size(), kMaxPreferencesBytes);
    ASSERT_GT(serializePreferences(values).size(), kMaxPreferencesBytes) << "the case must outgrow the limit";
    writeFile(file, compact);
    LogCapture log;
    {
      auto store = UserDefaults::withFile(file);
      ASSERT_EQ(store->dictionaryRepresentation().size(), values.size());
      store->setInteger(2, "ScrollPage");
      ASSERT_TRUE(store->synchronize());
    }
    auto reopened = UserDefaults::withFile(file);
    EXPECT_EQ(reopened->dictionaryRepresentation().size(), values.size() + 1);
    EXPECT_EQ(reopened->integerForKey("ScrollPage"), 2);
    if (!log.lines().empty()) ADD_FAILURE() << log.lines().front();
    EXPECT_FALSE(fs::exists(dir.path() / "preferences.json.corrupt"));
  }
  // Values that no file within the limit can hold are not written at all: the last good
  // file stays, and the store says why.
  TempDir dir;
  const fs::path file = dir.path() / "preferences.json";
  LogCapture log;
  auto store = UserDefaults::withFile(file);
  store->setInteger(1, "ScrollPage");
  ASSERT_TRUE(store->synchronize());
  const std::string good = readFile(file);
  store->setValue(std::string(kMaxPreferencesBytes, 'x'), "huge");
  EXPECT_FALSE(store->synchronize());
  EXPECT_EQ(readFile(file), good);
  ASSERT_EQ(log.countPrefix("Preferences could not be saved"), 1u);
  EXPECT_THAT(log.lines().back(), ::testing::HasSubstr("could not be read back"));
}

// Saving replaces the file, but it stays the user's: owner, group and permissions as they were.
TEST(UserDefaultsTest, ASaveKeepsTheFilesOwnerAndPermissions) {
  TempDir dir;
  const fs::path file = dir.path() / "preferences.json";
  {
    auto store = UserDefaults::withFile(file);
    store->setInteger(1, "ScrollPage");
  }
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  {
    auto store = UserDefaults::withFile(file);
    store->setInteger(2, "ScrollPage");
    ASSERT_TRUE(store->synchronize());
  }
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  if (root) {
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
  }
  EXPECT_EQ(UserDefaults::withFile(file)->integerForKey("ScrollPage"), 2);
}

// A file name of any legal length is saved, and its leftovers are recognised.
TEST(UserDefaultsTest, FileNamesOfEveryLegalLengthAreSaved) {
  for (const size_t length : {size_t{244}, size_t{245}, size_t{250}, size_t{255}}) {
    SCOPED_TRACE(length);
    TempDir dir;
    const fs::path file = dir.path() / std::string(length, 'p');
    LogCapture log;
    {
      auto store = UserDefaults::withFile(file);
      store->setInteger(3, "ScrollPage");
      ASSERT_TRUE(store->synchronize());
    }
    if (!log.lines().empty()) ADD_FAILURE() << log.lines().front();
    EXPECT_EQ(UserDefaults::withFile(file)->integerForKey("ScrollPage"), 3);
    EXPECT_EQ(temporaryFiles(dir.path()), 0u);
    // An unreadable file of such a name is set aside like any other.
    writeFile(file, "{ half an edit");
    EXPECT_TRUE(UserDefaults::withFile(file)->dictionaryRepresentation().empty());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_THAT(log.lines()[0], ::testing::HasSubstr(".corrupt"));
    EXPECT_FALSE(fs::exists(file));
  }
}

// Another process holding the lock: the user's settings are still read at the start, a
// save is left to the store's thread (which saves once the lock is free), and a store that
// goes away while the lock is held says in one line what it could not save.
class HeldLock {
 public:
  explicit HeldLock(const fs::path& file) : fd_(::open((file.string() + ".lock").c_str(), O_RDWR | O_CREAT, 0600)) {
    locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0;  // waits out a save under way
  }
  ~HeldLock() { release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool locked() const { return locked_; }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  bool locked_ = false;
};

TEST(UserDefaultsTest, AHeldLockDelaysSavesButNeverTheCaller) {
  TempDir dir;
  const fs::path file = dir.path() / "preferences.json";
  {
    auto seed = UserDefaults::withFile(file);
    seed->setInteger(115, "Sobel_Threshold");
  }
  HeldLock other(file);
  ASSERT_TRUE(other.locked());
  LogCapture log;
  auto store = UserDefaults::withFile(file);
  EXPECT_EQ(store->integerForKey("Sobel_Threshold"), 115);
  store->setInteger(2, "ScrollPage");
  EXPECT_FALSE(store->synchronize());
  other.release();
  // The store's own thread saves once the lock is free.
  for (int i = 0; i < 100 && parsePreferences(readFile(file)).count("ScrollPage") == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(parsePreferences(readFile(file)).at("ScrollPage"), Value(int32_t{2}));
  if (!log.lines().empty()) ADD_FAILURE() << log.lines().front();

  HeldLock again(file);
  ASSERT_TRUE(again.locked());
  store->setInteger(3, "ScrollPage");
  store->setValue(std::string("usb-\xff-cam"), "cameraID");
  store.reset();
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_THAT(log.lines()[0], ::testing::HasSubstr("another process holds its lock"));
  EXPECT_THAT(log.lines()[0], ::testing::HasSubstr("not saved: ScrollPage, cameraID"));
  EXPECT_EQ(parsePreferences(readFile(file)).at("ScrollPage"), Value(int32_t{2}));
}

// An unreadable file found while another process holds the lock may be in the middle of
// being replaced: it is not set aside then, but at the next save, under the lock.
TEST(UserDefaultsTest, AnUnreadableFileIsSetAsideOnlyUnderTheLock) {
  TempDir dir;
  const fs::path file = dir.path() / "preferences.json";
  writeFile(file, "{ half an edit");
  LogCapture log;
  std::shared_ptr<UserDefaults> store;
  {
    HeldLock other(file);
    ASSERT_TRUE(other.locked());
    store = UserDefaults::withFile(file);
    EXPECT_TRUE(store->dictionaryRepresentation().empty());
    EXPECT_EQ(readFile(file), "{ half an edit");
    EXPECT_FALSE(fs::exists(dir.path() / "preferences.json.corrupt"));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_THAT(log.lines()[0], ::testing::HasSubstr("kept until the next save"));
  }
  store->setInteger(2, "ScrollPage");
  ASSERT_TRUE(store->synchronize());
  EXPECT_EQ(readFile(dir.path() / "preferences.json.corrupt"), "{ half an edit");
  EXPECT_EQ(parsePreferences(readFile(file)).at("ScrollPage"), Value(int32_t{2}));
}

// --- Kill tests: a writer killed at any moment leaves a whole file whose every key holds
// its old value or one that a writer stored.

pid_t startWriter(const fs::path& file, int run, int child, int* ready) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<std::string> args{TAVIMO_PREFERENCES_WRITER, file.string(), std::to_string(run), std::to_string(child)};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  *ready = fds[0];
  return pid;
}

using Values = std::map<std::string, Value, std::less<>>;

void expectOldOrNew(const Values& before, const Values& after, int run, int children) {
  for (const char* key : kSharedKeys) {
    const auto it = after.find(key);
    ASSERT_NE(it, after.end()) << key;
    const auto old = before.find(key);
    if (old != before.end()) {
      EXPECT_EQ(kindOf(it->second), kindOf(old->second)) << key;
      if (it->second == old->second) continue;
    }
    if (std::string(key) == "boolean") continue;  // either value is old or new
    const auto origin = originOf(key, it->second);
    ASSERT_TRUE(origin.has_value()) << key << " holds a value no writer stored";
    EXPECT_EQ(origin->run, run) << key;
    EXPECT_LT(origin->child, children) << key;
  }
  for (int child = 0; child < children; ++child) {
    const auto it = after.find(childKey(child));
    if (it == after.end()) continue;  // saved once the writer got that far
    const auto old = before.find(childKey(child));
    if (old != before.end() && it->second == old->second) continue;
    const auto origin = originOf(childKey(child), it->second);
    ASSERT_TRUE(origin.has_value()) << childKey(child);
    EXPECT_EQ(origin->run, run);
    EXPECT_EQ(origin->child, child);
  }
}

void killWritersAtRandomMoments(int children, const std::string& name = "preferences.json") {
  TempDir dir;
  const fs::path file = dir.path() / name;
  std::mt19937 random(20251222u + static_cast<unsigned>(children));
  std::uniform_int_distribution<int> delayMicroseconds(0, 8000);
  {
    auto store = UserDefaults::withFile(file);
    for (const auto& [key, value] : writtenValues(0, 0, 0)) store->setObject(value, key);
  }
  Values before = parsePreferences(readFile(file));
  int killedDuringASave = 0;
  size_t readsWhileWriting = 0;
  constexpr int kKills = 200;
  for (int run = 1; run <= kKills; ++run) {
    std::vector<pid_t> pids;
    for (int child = 0; child < children; ++child) {
      int ready = -1;
      const pid_t pid = startWriter(file, run, child, &ready);
      ASSERT_GT(pid, 0);
      char byte = 0;
      const bool started = ::read(ready, &byte, 1) == 1;
      ::close(ready);
      pids.push_back(pid);
      ASSERT_TRUE(started) << "writer " << child << " of run " << run << " ended before its first save";
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(delayMicroseconds(random));
    // While the writers run, a reader must only ever see whole files.
    do {
      const std::string text = readFile(file);
      ++readsWhileWriting;
      ASSERT_NO_THROW(parsePreferences(text)) << "a torn file was seen in run " << run;
    } while (children > 1 && std::chrono::steady_clock::now() < until);
    std::this_thread::sleep_until(until);
    for (const pid_t pid : pids) ::kill(pid, SIGKILL);
    for (const pid_t pid : pids) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "a writer ended on its own";
    }
    killedDuringASave += temporaryFiles(dir.path()) > 0 ? 1 : 0;

    Values after;
    ASSERT_NO_THROW(after = parsePreferences(readFile(file))) << "run " << run;
    expectOldOrNew(before, after, run, children);
    if (::testing::Test::HasFailure()) return;
    before = std::move(after);
  }
  // As the app starts again after a crash: every kind reads back, nothing is set aside, and
  // no temporary file is left.
  LogCapture log;
  auto store = UserDefaults::withFile(file);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(kindOf(*store->objectForKey("integer")), ValueKind::Integer);
  EXPECT_EQ(kindOf(*store->objectForKey("boolean")), ValueKind::Boolean);
  EXPECT_EQ(kindOf(*store->objectForKey("float")), ValueKind::Float);
  EXPECT_EQ(kindOf(*store->objectForKey("string")), ValueKind::String);
  EXPECT_EQ(kindOf(*store->objectForKey("date")), ValueKind::Date);
  EXPECT_EQ(kindOf(*store->objectForKey("number")), ValueKind::Number);
  EXPECT_EQ(temporaryFiles(dir.path()), 0u);
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".corrupt"), std::string::npos) << "nothing is set aside";
  }
  std::cout << kKills << " kills of " << children << " writer(s): " << killedDuringASave
            << " left a temporary file (killed while saving); " << readsWhileWriting
            << " reads while writing, all whole\n";
}

TEST(UserDefaultsKillTest, AWriterKilledAtRandomMomentsNeverLosesOrTearsTheFile) { killWritersAtRandomMoments(1); }

TEST(UserDefaultsKillTest, TwoWritersOfOneFileKilledAtRandomMoments) { killWritersAtRandomMoments(2); }

// The longest names: the temporaries are shortened, and still recognised as leftovers.
TEST(UserDefaultsKillTest, TwoWritersOfAFileWithTheLongestNameKilledAtRandomMoments) {
  killWritersAtRandomMoments(2, std::string(255, 'p'));
}

}  // namespace
}  // namespace tavimo
