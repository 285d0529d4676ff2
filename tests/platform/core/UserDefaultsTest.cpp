#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"

namespace tavimo {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tavimo-prefs-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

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

}  // namespace
}  // namespace tavimo
