// Video recording from the main screen: what the current page shows goes into the file, a
// swipe changes the effect in it, a full disk stops it with a message, and a machine
// without the encoder gets a disabled button that says what is missing.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QMessageBox>
#include <filesystem>
#include <map>
#include <thread>

#include "app/browser/VideoRecording.h"
#include "app/effects/Effects.h"
#include "platform/camera/DemoScene.h"
#include "platform/qt/BarButton.h"
#include "platform/qt/BarButtonItem.h"
#include "platform/qt/NoteBar.h"
#include "tests/app/browser/BrowserTestSupport.h"
#include "tests/platform/media/VideoProbe.h"

namespace tavimo {
namespace {

namespace fs = std::filesystem;
using testing::MainScreen;
using testing::waitFor;

// The recording folder and the test tone, set before the screen exists.
fs::path videosFolder() {
  static const fs::path folder = [] {
    const fs::path dir = fs::temp_directory_path() / ("tavimo-recording-ui-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    ::setenv("XDG_VIDEOS_DIR", dir.c_str(), 1);
    ::setenv("TAVIMO_RECORD_SOUND", "test-tone", 1);
    return dir / "Tavimo";
  }();
  return folder;
}

BarButton* buttonNamed(const MainScreen& m, const QString& name) {
  for (auto* b : m.window->findChildren<BarButton*>()) {
    if (b->accessibleName() == name) return b;
  }
  return nullptr;
}

std::shared_ptr<PixelBuffer> demoFrame(uint64_t k) {
  auto frame = PixelBuffer::create(DemoScene::kUprightHeight, DemoScene::kUprightWidth);
  DemoScene::render(k, DemoScene::Variant::Back, *frame);
  return frame;
}

// Demo frame k through effect `effect` as the page shows it, upright.
std::vector<uint8_t> shownFrame(uint64_t k, size_t effect) {
  auto frame = demoFrame(k);
  auto processor = makeEffect(effect, Size{360, 480});
  processor->processPixels(frame->baseAddress(), frame->width(), frame->height(), frame->bytesPerRow());
  return Image::create(frame->baseAddress(), frame->width(), frame->height(), frame->bytesPerRow(), 1.0,
                       kImageOrientationRight)
      ->uprightPixels();
}

// The closest of the frames shown with `effect`, in decibels.
double bestMatch(const std::vector<uint8_t>& decoded, const std::vector<uint64_t>& pushed, size_t effect) {
  double best = 0;
  for (const uint64_t k : pushed)
    best = std::max(best, testing::psnr(decoded.data(), shownFrame(k, effect).data(), 360 * 480));
  return best;
}

std::vector<fs::path> recordings() {
  std::vector<fs::path> all;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(videosFolder(), ec)) all.push_back(e.path());
  return all;
}

TEST(RecordingTest, TheVideoIsWhatTheCurrentPageShowsAndASwipeChangesTheEffectInIt) {
  videosFolder();
  auto camera = FakeCamera::make("back", CaptureDevicePosition::Back);
  auto store = UserDefaults::inMemory();
  store->setInteger(3, "ScrollPage");  // Black & White; a swipe right shows Sepia
  MainScreen m({camera}, 360, store);
  BarButton* record = buttonNamed(m, "Record");
  ASSERT_NE(record, nullptr);
  ASSERT_TRUE(record->isEnabled()) << record->toolTip().toStdString();
  ASSERT_TRUE(m.showFrame(*camera, demoFrame(0)));
  record->click();
  ASSERT_TRUE(m.screen->videoRecording()->isRecording());
  EXPECT_EQ(buttonNamed(m, "Stop Recording"), record);
  EXPECT_TRUE(m.window->windowTitle().startsWith("Recording 0:0"));

  // About a second and a half on each page, 30 frames a second, then the swipe between.
  std::vector<uint64_t> before;
  std::vector<uint64_t> after;
  uint64_t k = 1;
  const auto run = [&](std::vector<uint64_t>* pushed) {
    const auto begin = std::chrono::steady_clock::now();
    for (int n = 0; n < 45; ++n, ++k) {
      waitFor([&] { return std::chrono::steady_clock::now() >= begin + std::chrono::milliseconds(n * 1000 / 30); });
      ASSERT_TRUE(m.showFrame(*camera, demoFrame(k)));
      pushed->push_back(k);
    }
  };
  run(&before);
  ASSERT_TRUE(m.swipe(+1));
  ASSERT_EQ(m.page(), 4);
  waitFor([&] { return m.cameraRunning(); });
  run(&after);
  record->click();
  EXPECT_FALSE(m.screen->videoRecording()->isRecording());
  EXPECT_EQ(record->accessibleName(), "Record");
  EXPECT_FALSE(m.window->windowTitle().startsWith("Recording"));
  // The note a saved picture gets, for the finished video.
  const NoteBar* note = m.screen->findChild<NoteBar*>();
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->isVisible());
  EXPECT_EQ(note->text(), QStringLiteral("Saved to Videos/Tavimo"));

  const auto files = recordings();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].string(), m.screen->videoRecording()->lastFile().toStdString());
  EXPECT_EQ(files[0].filename().string().rfind("Tavimo_", 0), 0u);
  const auto video = testing::decodeVideo(files[0]);
  ASSERT_TRUE(video.readable);
  EXPECT_EQ(video.soundCodec, "opus");
  EXPECT_EQ(video.width, 360u);
  EXPECT_EQ(video.height, 480u);
  const double seconds = video.frameTimes.back() - video.frameTimes.front();
  EXPECT_GT(seconds, 2.9);
  EXPECT_NEAR(video.soundSeconds, seconds, 0.5);
  // About 30 a second, the settle included: its still was held.
  const double rate = static_cast<double>(video.frames.size()) / seconds;
  EXPECT_GT(rate, 25.0);
  EXPECT_LT(rate, 32.0);
  // Black & White (effect 2) before the swipe, Sepia (effect 3) after it.
  const auto& first = video.frames[1];
  const auto& last = video.frames[video.frames.size() - 2];
  EXPECT_GE(bestMatch(first, before, 2), 30.0);
  EXPECT_GT(bestMatch(first, before, 2), bestMatch(first, before, 3) + 3);
  EXPECT_GE(bestMatch(last, after, 3), 30.0);
  EXPECT_GT(bestMatch(last, after, 3), bestMatch(last, after, 2) + 3);
  fs::remove_all(videosFolder().parent_path());
}

TEST(RecordingTest, AFullDiskStopsTheRecordingWithAMessageThatSaysWhyAndKeepsThePlayableFile) {
  videosFolder();
  auto camera = FakeCamera::make("back", CaptureDevicePosition::Back);
  MainScreen m({camera});
  ASSERT_TRUE(m.showFrame(*camera, demoFrame(0)));
  // A file-size limit stands in for the full disk: writes beyond it fail with EFBIG.
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small{200000, saved.rlim_max};
  ::setrlimit(RLIMIT_FSIZE, &small);
  BarButton* record = buttonNamed(m, "Record");
  ASSERT_NE(record, nullptr);
  record->click();
  uint64_t k = 1;
  const bool stopped = waitFor(
      [&] {
        m.showFrame(*camera, demoFrame(k++));
        return !m.screen->videoRecording()->isRecording();
      },
      std::chrono::seconds(60));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ASSERT_TRUE(stopped);
  QMessageBox* box = nullptr;
  ASSERT_TRUE(waitFor([&] { return (box = m.window->findChild<QMessageBox*>()) != nullptr; }));
  EXPECT_EQ(box->windowTitle(), "Recording Stopped");
  const QString file = m.screen->videoRecording()->lastFile();
  EXPECT_TRUE(box->informativeText().contains("the file has grown as large as this disk or system allows"))
      << box->informativeText().toStdString();
  EXPECT_TRUE(box->informativeText().contains(file)) << box->informativeText().toStdString();
  EXPECT_EQ(record->accessibleName(), "Record");
  const auto video = testing::decodeVideo(file.toStdString(), false);
  ASSERT_TRUE(video.readable);
  EXPECT_GT(video.frameTimes.size(), 10u);
  box->close();
  fs::remove_all(videosFolder().parent_path());
}

TEST(RecordingTest, WithoutTheEncoderTheButtonIsDisabledAndSaysWhatIsMissing) {
  videosFolder();
  // GStreamer with no plugins at all, as on a machine without its plugin packages.
  const fs::path empty = videosFolder().parent_path() / "no-plugins";
  fs::create_directories(empty);
  ::setenv("GST_PLUGIN_SYSTEM_PATH_1_0", empty.c_str(), 1);
  ::setenv("GST_PLUGIN_PATH_1_0", empty.c_str(), 1);
  ::setenv("GST_REGISTRY_1_0", (empty / "registry.bin").c_str(), 1);
  MainScreen m({FakeCamera::make("back", CaptureDevicePosition::Back)});
  BarButton* record = buttonNamed(m, "Record");
  ASSERT_NE(record, nullptr);
  EXPECT_FALSE(record->isEnabled());
  EXPECT_EQ(record->toolTip().toStdString(), "Recording needs appsrc (gstreamer1.0-plugins-base)");
  m.screen->recordButtonClicked(nullptr);
  EXPECT_FALSE(m.screen->videoRecording()->isRecording());
  EXPECT_TRUE(recordings().empty());
  fs::remove_all(videosFolder().parent_path());
}

}  // namespace
}  // namespace tavimo
