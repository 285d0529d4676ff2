#include <gtest/gtest.h>

#include <QMediaDevices>

#include "platform/qt/WebcamCamera.h"
#include "tests/platform/qt/QtTestSupport.h"

namespace tavimo {
namespace {

constexpr auto kYuyv = QVideoFrameFormat::Format_YUYV;
constexpr auto kNv12 = QVideoFrameFormat::Format_NV12;
constexpr auto kJpeg = QVideoFrameFormat::Format_Jpeg;
constexpr auto kP010 = QVideoFrameFormat::Format_P010;

TEST(WebcamFormatTest, TheSmallestSmoothFormatThatFillsAFrameWins) {
  struct Case {
    const char* name;
    std::vector<WebcamFormat> formats;
    std::optional<size_t> chosen;
  };
  const std::vector<Case> cases = {
      {"the smallest that fills a frame", {{kYuyv, 1280, 720, 30}, {kYuyv, 640, 480, 30}, {kYuyv, 320, 240, 30}}, 1},
      {"a raw format before JPEG of the same size", {{kJpeg, 640, 480, 30}, {kNv12, 640, 480, 30}}, 1},
      {"a smooth frame rate before size", {{kYuyv, 640, 480, 10}, {kJpeg, 1280, 720, 30}}, 1},
      {"none fills a frame: the largest", {{kYuyv, 160, 120, 30}, {kYuyv, 320, 240, 30}}, 1},
      {"a frame rate the camera does not tell counts as smooth", {{kYuyv, 640, 480, 0}, {kYuyv, 1920, 1080, 30}}, 0},
      {"formats that cannot be read are passed over", {{kP010, 640, 480, 30}, {kNv12, 1280, 720, 30}}, 1},
      {"nothing readable", {{kP010, 640, 480, 30}}, std::nullopt},
      {"no formats", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(chooseWebcamFormat(c.formats), c.chosen);
  }
}

// The larger sizes and the landscape shape ask for more of the camera: the smallest format
// whose crop to the frame's upright shape fills the frame (or Full's bound), else the largest.
TEST(WebcamFormatTest, EachSizeAndShapeTakesTheSmallestFormatThatCoversIt) {
  const std::vector<WebcamFormat> formats = {{kYuyv, 640, 480, 30},
                                             {kNv12, 1280, 720, 30},
                                             {kNv12, 1920, 1080, 30},
                                             {kJpeg, 2592, 1944, 30},
                                             {kYuyv, 3840, 2160, 5}};
  struct Case {
    const char* name;
    FrameRequest request;
    size_t chosen;
  };
  const Case cases[] = {
      {"standard portrait", {}, 0},
      {"standard landscape", {{480, 360}, false, FrameLayout::AsFilmed}, 0},
      // Portrait needs 720 x 960 upright: a 16:9 picture only gives that from 1080 rows up.
      {"large portrait", {{960, 720}, false, FrameLayout::Sensor}, 2},
      {"large landscape", {{960, 720}, false, FrameLayout::AsFilmed}, 1},
      {"full landscape", {{1440, 1080}, true, FrameLayout::AsFilmed}, 2},
      {"full portrait", {{1440, 1080}, true, FrameLayout::Sensor}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(chooseWebcamFormat(formats, c.request), c.chosen);
  }
  // Where no smooth format covers Full, the largest smooth one is filmed.
  const std::vector<WebcamFormat> small = {{kYuyv, 640, 480, 30}, {kNv12, 1280, 720, 30}};
  EXPECT_EQ(chooseWebcamFormat(small, {{1440, 1080}, true, FrameLayout::Sensor}), 1u);
}

TEST(WebcamProviderTest, ListsWhatQtListsWithoutBuildingACamera) {
  testing::qtApp();
  WebcamProvider provider;
  const auto cameras = provider.cameras();
  const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
  ASSERT_EQ(cameras.size(), static_cast<size_t>(inputs.size()));
  for (size_t i = 0; i < cameras.size(); ++i) {
    EXPECT_EQ(cameras[i]->uniqueID(), "webcam:" + inputs[static_cast<qsizetype>(i)].id().toStdString());
  }
  EXPECT_EQ(provider.cameras(), cameras);  // the same objects while they stay plugged in
}

}  // namespace
}  // namespace tavimo
