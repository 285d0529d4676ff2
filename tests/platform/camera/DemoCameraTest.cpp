/*
 * Checks a synthetic camera from the drawing of its scene up to the frames a session delivers.
 * Helpers render frame k into fresh buffers, as the upright portrait scene, as the same scene
 * turned on its side for the sensor, or as a landscape scene, and the tests compare bytes or
 * colours. The scene tests establish that a picture depends on its number, camera and size and not
 * on what was drawn before. The session tests build on that: they copy frames on the delegate's
 * queue, stop the session, and then check the frames' numbers by drawing candidates again, or
 * check their size.
 */
#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "platform/camera/CaptureInput.h"
#include "platform/camera/CaptureOutput.h"
#include "platform/camera/CaptureSession.h"
#include "platform/camera/DemoCamera.h"
#include "platform/camera/FrameRequest.h"
#include "platform/core/DispatchQueue.h"
#include "platform/core/Image.h"

namespace tavimo {
namespace {

// The upright scene is 360 wide and 480 high. A sensor frame swaps the two, so code that indexes a
// sensor frame uses kUH for columns and kUW for rows.
constexpr uint32_t kUW = DemoScene::kUprightWidth;
constexpr uint32_t kUH = DemoScene::kUprightHeight;

// Rows are packed at kUW * 4 = 1440 bytes, the row length that rgbAt() assumes.
std::vector<uint8_t> upright(uint64_t k, DemoScene::Variant variant) {
  std::vector<uint8_t> pixels(size_t{kUW} * kUH * 4);
  DemoScene::renderUpright(k, variant, pixels.data(), kUW * 4);
  return pixels;
}

// Width and height are swapped on purpose, since the sensor picture lies on its side: 480 by 360.
std::shared_ptr<PixelBuffer> sensorFrame(uint64_t k, DemoScene::Variant variant) {
  auto buffer = PixelBuffer::create(kUH, kUW);
  DemoScene::render(k, variant, *buffer);
  return buffer;
}

std::shared_ptr<PixelBuffer> landscapeFrame(uint64_t k, DemoScene::Variant variant) {
  auto buffer = PixelBuffer::create(DemoScene::kLandscapeWidth, DemoScene::kLandscapeHeight);
  DemoScene::renderLandscape(k, variant, *buffer);
  return buffer;
}

// Takes the whole block, row padding included, so two results are comparable when their buffers
// have the same row length.
std::vector<uint8_t> bytesOf(const PixelBuffer& buffer) {
  return {buffer.baseAddress(), buffer.baseAddress() + buffer.dataSize()};
}

// The picture a frame shows once the capture object gives it `orientation`.
std::vector<uint8_t> shown(const PixelBuffer& frame, int32_t orientation) {
  // The orientations passed here include a quarter turn, so a 480 by 360 frame must display as 360
  // by 480. With other sides rgbAt() would step through the result with the wrong row length.
  ImageRef image =
      Image::create(frame.baseAddress(), frame.width(), frame.height(), frame.bytesPerRow(), 1.0, orientation);
  EXPECT_EQ(image->displayWidth(), kUW);
  EXPECT_EQ(image->displayHeight(), kUH);
  return image->uprightPixels();
}

// Pixels lie in memory as blue, green, red, alpha, so the bytes are reversed into RGB. Pixel (359,
// 0) starts at byte 1436, and row 1 at 1440.
std::array<uint8_t, 3> rgbAt(const std::vector<uint8_t>& picture, uint32_t i, uint32_t j) {
  const uint8_t* p = picture.data() + (size_t{j} * kUW + i) * 4;
  return {p[2], p[1], p[0]};
}

TEST(DemoSceneTest, FrameKIsAlwaysTheSamePictureAndTheSceneMoves) {
  for (auto variant : {DemoScene::Variant::Back, DemoScene::Variant::Front}) {
    const auto first = bytesOf(*sensorFrame(42, variant));
    // Two other frames are drawn in between so that anything the renderer keeps is disturbed
    // before frame 42 is drawn again.
    sensorFrame(7, variant);
    sensorFrame(100000, variant);
    EXPECT_EQ(bytesOf(*sensorFrame(42, variant)), first);
    EXPECT_NE(bytesOf(*sensorFrame(43, variant)), first);
  }
  // Compares the upright scenes, before any turn or mirroring, so the two cameras must differ in
  // what is drawn.
  EXPECT_NE(upright(5, DemoScene::Variant::Back), upright(5, DemoScene::Variant::Front));
}

// The landscape scene likewise, at its own size and stretched: nothing kept from one frame,
// size or camera reaches another.
TEST(DemoSceneTest, LandscapeFrameKIsAlwaysTheSamePictureAndTheSceneMoves) {
  for (auto variant : {DemoScene::Variant::Back, DemoScene::Variant::Front}) {
    const auto first = bytesOf(*landscapeFrame(42, variant));
    // One large buffer is used for all the stretched frames. Frame 42 is drawn back over frame
    // 100000 below, so a pixel left unwritten would show as a difference.
    auto large = PixelBuffer::create(1440, 1080);
    DemoScene::renderLandscape(42, variant, *large);
    const auto firstLarge = bytesOf(*large);
    landscapeFrame(7, variant);
    // Drawing the portrait scene here checks that the two scenes do not disturb each other's kept
    // parts.
    sensorFrame(42, variant);
    DemoScene::renderLandscape(100000, variant, *large);
    EXPECT_EQ(bytesOf(*landscapeFrame(42, variant)), first);
    DemoScene::renderLandscape(42, variant, *large);
    EXPECT_EQ(bytesOf(*large), firstLarge);
    EXPECT_NE(bytesOf(*landscapeFrame(43, variant)), first);
  }
  EXPECT_NE(bytesOf(*landscapeFrame(5, DemoScene::Variant::Back)),
            bytesOf(*landscapeFrame(5, DemoScene::Variant::Front)));
}

// FNV-1a over a frame's bytes.
uint64_t fingerprint(const PixelBuffer& buffer) {
  uint64_t h = 14695981039346656037ull;
  // Xor comes before multiply, as FNV-1a requires, and the product wraps modulo 2^64 by the rules
  // of unsigned arithmetic.
  for (size_t i = 0; i < buffer.dataSize(); ++i) h = (h ^ buffer.baseAddress()[i]) * 1099511628211ull;
  return h;
}

// Frame k is a fixed picture: these are the scene's frames as first drawn, whole, and they
// stay so whatever is drawn once and kept. The order jumps back and forth and between the
// two cameras, so that nothing kept from one frame leaks into another.
TEST(DemoSceneTest, FramesKeepTheirExactPictures) {
  struct Case {
    uint64_t k;
    DemoScene::Variant variant;
    uint64_t hash;
  };
  const auto B = DemoScene::Variant::Back;
  const auto F = DemoScene::Variant::Front;
  // A single changed byte gives a different hash, so even a deliberate change to the drawing needs
  // new values here.
  const Case cases[] = {
      {917, B, 18090093247569713296ull}, {0, B, 4502383923256599710ull},       {1, F, 8369323902674647133ull},
      {1, B, 1828803602486359897ull},    {123457, F, 17235014401558965900ull}, {59, B, 11351116127313944046ull},
      {0, F, 15645083465697535323ull},   {1000003, B, 7831346796080423336ull},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fingerprint(*sensorFrame(c.k, c.variant)), c.hash)
        << "frame " << c.k << (c.variant == B ? " back" : " front");
  }
}

TEST(DemoSceneTest, EveryFrameIsOpaqueAndFullOfDetail) {
  const std::vector<uint8_t> pictures[] = {upright(1234, DemoScene::Variant::Back),
                                           bytesOf(*landscapeFrame(1234, DemoScene::Variant::Back))};
  for (const std::vector<uint8_t>& pixels : pictures) {
    size_t opaque = 0;
    std::set<uint32_t> colours;
    size_t edges = 0;
    for (size_t p = 0; p < pixels.size(); p += 4) {
      opaque += pixels[p + 3] == 255;
      // Packs the three colour bytes into one number, leaving alpha out, so the set counts
      // distinct colours.
      colours.insert(pixels[p] | pixels[p + 1] << 8 | pixels[p + 2] << 16);
      // Compares this pixel's green with that of the pixel before it, since p - 3 is (p - 4) + 1.
      // The first pixel has no neighbour and is skipped. At a row's start the neighbour is the end
      // of the row above, which adds at most one edge per row.
      if (p >= 4 && std::abs(pixels[p + 1] - pixels[p - 3]) > 64) ++edges;
    }
    // Both pictures must have 360 x 480 = 172800 opaque pixels, so this also requires the
    // landscape scene to have the same area as the portrait one.
    EXPECT_EQ(opaque, size_t{kUW} * kUH);
    EXPECT_GT(colours.size(), 5000u);  // gradients, not a few flat colours
    EXPECT_GT(edges, 5000u);           // fine patterns and text give sharp edges
  }
}

// Red marks the scene's top left corner, green its top right.
TEST(DemoSceneTest, TheBackCameraShowsTheSceneUprightAndTheFrontCameraLikeAMirror) {
  constexpr std::array<uint8_t, 3> kRed{255, 0, 0};
  constexpr std::array<uint8_t, 3> kGreen{0, 255, 0};
  for (uint64_t k : {0u, 917u}) {
    auto back = sensorFrame(k, DemoScene::Variant::Back);
    EXPECT_EQ(back->width(), 480u);
    EXPECT_EQ(back->height(), 360u);
    const auto backShown = shown(*back, kImageOrientationRight);
    // The turned sensor frame must equal the directly drawn scene byte for byte, which ties the
    // two ways of rendering together.
    EXPECT_EQ(backShown, upright(k, DemoScene::Variant::Back));
    EXPECT_EQ(rgbAt(backShown, 0, 0), kRed);
    EXPECT_EQ(rgbAt(backShown, kUW - 1, 0), kGreen);

    const auto frontScene = upright(k, DemoScene::Variant::Front);
    // The front scene itself is drawn unmirrored; the orientation does the mirroring, which is why
    // green and red change places below.
    const auto frontShown = shown(*sensorFrame(k, DemoScene::Variant::Front), kImageOrientationLeftMirrored);
    EXPECT_EQ(rgbAt(frontShown, 0, 0), kGreen);
    EXPECT_EQ(rgbAt(frontShown, kUW - 1, 0), kRed);
    for (uint32_t j = 0; j < kUH; j += 7) {
      for (uint32_t i = 0; i < kUW; i += 5) {
        // Column i of the mirror is column 359 - i of the scene, so column 0 shows column 359. A
        // fatal check ends the test at the first wrong pixel and avoids thousands of failure
        // lines.
        ASSERT_EQ(rgbAt(frontShown, i, j), rgbAt(frontScene, kUW - 1 - i, j)) << i << "," << j;
      }
    }
  }
}

// The tiled turn against its definition, at sizes with and without whole tiles and blocks.
TEST(DemoSceneTest, SensorLayoutTurnsEveryPixel) {
  const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1}, {5, 3}, {13, 7}, {20, 33}, {360, 480}};
  for (const auto& [w, h] : sizes) {
    SCOPED_TRACE(::testing::Message() << w << "x" << h);
    // The rows are padded by different amounts, 8 and 4 bytes, so using one side's row length for
    // the other gives wrong pixels.
    const uint32_t uprightRow = w * 4 + 8;
    const uint32_t sensorRow = h * 4 + 4;
    std::vector<uint8_t> up(size_t{uprightRow} * h);
    // n * 13 alone would repeat every 256 bytes; the slowly growing second term shifts later
    // stretches, so a pixel fetched from the wrong place is likely to differ.
    for (size_t n = 0; n < up.size(); ++n) up[n] = static_cast<uint8_t>(n * 13 + n / 241);
    // The fill value marks bytes that the turn must leave alone.
    std::vector<uint8_t> sensor(size_t{sensorRow} * w, 0xAB);
    sensorLayoutFromUpright(up.data(), uprightRow, w, h, sensor.data(), sensorRow);
    int wrong = 0;
    for (uint32_t y = 0; y < w; ++y) {
      for (uint32_t x = 0; x < h; ++x) {
        // Sensor row y, column x holds the upright pixel at row x, column w - 1 - y. For 5 by 3
        // the sensor picture is 3 wide and 5 high, and its first pixel is the upright picture's
        // top right one, column 4 of row 0.
        wrong +=
            std::memcmp(&sensor[size_t{y} * sensorRow + x * 4], &up[size_t{x} * uprightRow + (w - 1 - y) * 4], 4) != 0;
      }
      // Padding must still have the fill value, or the turn wrote past the end of a row.
      for (uint32_t pad = h * 4; pad < sensorRow; ++pad) wrong += sensor[size_t{y} * sensorRow + pad] != 0xAB;
    }
    EXPECT_EQ(wrong, 0);
  }
}

// At any other size the frame is the scene's own frame stretched over the buffer, each
// pixel the nearest; the padding past each row stays as it was.
TEST(DemoSceneTest, EverySizeShowsTheSameScene) {
  const auto scene = sensorFrame(917, DemoScene::Variant::Front);
  // Besides whole multiples of the scene's size there is one that does not divide evenly, one of
  // another shape, and a single pixel.
  const std::pair<uint32_t, uint32_t> sizes[] = {{960, 720}, {1440, 1080}, {500, 373}, {360, 480}, {1, 1}};
  for (const auto& [w, h] : sizes) {
    SCOPED_TRACE(::testing::Message() << w << "x" << h);
    const uint32_t bytesPerRow = w * 4 + 12;
    auto buffer = PixelBuffer::create(w, h, bytesPerRow);
    std::memset(buffer->baseAddress(), 0xAB, buffer->dataSize());
    DemoScene::render(917, DemoScene::Variant::Front, *buffer);
    int wrong = 0;
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t* row = buffer->baseAddress() + size_t{y} * bytesPerRow;
      for (uint32_t x = 0; x < w; ++x) {
        // Integer division rounds down to the source pixel and keeps the last index inside the
        // scene: at 960 by 720, column 959 reads 959 * 480 / 960 = 479 and row 719 reads 359.
        const uint8_t* want = scene->baseAddress() + size_t{y * kUW / h} * scene->bytesPerRow() + (x * kUH / w) * 4;
        wrong += std::memcmp(row + size_t{x} * 4, want, 4) != 0;
      }
      for (uint32_t pad = w * 4; pad < bytesPerRow; ++pad) wrong += row[pad] != 0xAB;
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(DemoCameraTest, TheTwoDemoCamerasAreBackThenFront) {
  DemoCameraProvider provider;
  const auto cameras = provider.cameras();
  ASSERT_EQ(cameras.size(), 2u);
  EXPECT_EQ(cameras[0]->localizedName(), "Demo Camera (Back)");
  EXPECT_EQ(cameras[0]->position(), CaptureDevicePosition::Back);
  EXPECT_EQ(cameras[1]->localizedName(), "Demo Camera (Front)");
  EXPECT_EQ(cameras[1]->position(), CaptureDevicePosition::Front);
  // IDs must differ, because a device list drops a second camera with an ID it already has.
  EXPECT_NE(cameras[0]->uniqueID(), cameras[1]->uniqueID());
  // Comparing the lists compares the shared pointers, so equal but newly made cameras would fail.
  EXPECT_EQ(provider.cameras(), cameras);  // the same objects every time
  EXPECT_EQ(cameras[0]->frameDimensions(), kMediumPresetDimensions);
}

// Copies every frame inside the callback, so a test can examine the pixels after the session has
// stopped without holding any buffer. The mutex is public because the tests wait on the condition
// with it.
class CollectingDelegate : public CaptureVideoDataOutputSampleBufferDelegate {
 public:
  void captureOutput(CaptureOutput*, const SampleBuffer& sample, CaptureConnection*) override {
    const PixelBuffer* buffer = sample.imageBuffer();
    std::lock_guard lock(mutex);
    frames.emplace_back(buffer->baseAddress(), buffer->baseAddress() + buffer->dataSize());
    // Overwritten by each frame, so it describes the latest one.
    geometry = {buffer->width(), buffer->height(), buffer->bytesPerRow()};
    changed.notify_all();
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::vector<uint8_t>> frames;
  std::array<uint32_t, 3> geometry{};
};

TEST(DemoCameraTest, ARunningDemoCameraDeliversItsSceneFrameByFrame) {
  auto camera = std::make_shared<DemoCamera>(DemoScene::Variant::Front);
  CollectingDelegate delegate;
  auto output = std::make_shared<CaptureVideoDataOutput>();
  output->setSampleBufferDelegate(&delegate, std::make_shared<DispatchQueue>("myQueue"));
  // Declared after the delegate: if a fatal check leaves the test early, the session is destroyed,
  // and so stopped, while the delegate still exists.
  CaptureSession session;
  session.addInput(CaptureDeviceInput::deviceInputWithDevice(camera));
  session.addOutput(output);
  session.startRunning();
  {
    std::unique_lock lock(delegate.mutex);
    // The predicate is tested under the lock, so frames that arrived before the wait count too.
    // The limit turns a camera that delivers nothing into a failure and not a hang.
    ASSERT_TRUE(delegate.changed.wait_for(lock, std::chrono::seconds(30), [&] { return delegate.frames.size() >= 3; }));
  }
  // Stopping first means that no callback is still adding to the list, which is read without the
  // lock from here on.
  session.stopRunning();

  // Width, height and a packed row of 480 * 4 = 1920 bytes.
  EXPECT_EQ(delegate.geometry, (std::array<uint32_t, 3>{480, 360, 1920}));
  // Each frame is one of the scene's numbered pictures, and they follow one another.
  uint64_t previous = 0;
  for (size_t f = 0; f < delegate.frames.size(); ++f) {
    // Read after the stop, so it is an upper bound for the number of any frame delivered before.
    const uint64_t latest = camera->frameNumberAt(std::chrono::steady_clock::now());
    bool matched = false;
    // The search starts just after the last match, so numbers must rise but may skip: frames 3, 4,
    // 6 pass, while 3, 3 or 4, 3 fail.
    for (uint64_t k = previous; k <= latest && !matched; ++k) {
      if (bytesOf(*sensorFrame(k, DemoScene::Variant::Front)) == delegate.frames[f]) {
        matched = true;
        previous = k + 1;
      }
    }
    EXPECT_TRUE(matched) << "frame " << f;
  }
}

// Full gives the largest frame of the bound's shape that the source's picture fills, in
// steps of 8 x 6, never more than the bound and never less than the medium preset; the
// fixed sizes ignore the source.
TEST(FrameRequestTest, TheFrameSizeFollowsTheSourceOnlyForTheLargest) {
  // The two requests differ only in layout. Sensor needs a portrait crop of the source, while
  // AsFilmed takes the source as it lies, so the same source can give different sizes.
  const FrameRequest full{{1440, 1080}, true, FrameLayout::Sensor};
  const FrameRequest fullFilmed{{1440, 1080}, true, FrameLayout::AsFilmed};
  struct Case {
    FrameRequest request;
    VideoDimensions source;  // upright
    VideoDimensions frame;
  };
  // For 1279 x 719 as filmed, the height is the limit: 719 / 6 gives 119 whole steps, hence 119 *
  // 8 = 952 by 119 * 6 = 714. For 1280 x 720 in the sensor's layout the 720 rows become the long
  // side: 90 steps, 720 by 540. A source of 320 x 240 or of no size at all falls below the minimum
  // and gives 480 x 360.
  const Case cases[] = {
      {{}, {1920, 1080}, {480, 360}},
      {{{960, 720}, false, FrameLayout::Sensor}, {320, 240}, {960, 720}},
      {full, {1920, 1080}, {1080, 810}},  // a 3:4 portrait crop of 1080 rows, lying on its side
      {fullFilmed, {1920, 1080}, {1440, 1080}},
      {full, {1280, 720}, {720, 540}},
      {fullFilmed, {1280, 720}, {960, 720}},
      {fullFilmed, {1279, 719}, {952, 714}},  // whole steps, even sides
      {full, {1080, 1920}, {1440, 1080}},     // a portrait source fills the bound
      {fullFilmed, {4000, 3000}, {1440, 1080}},
      {fullFilmed, {640, 480}, {640, 480}},
      {full, {640, 480}, {480, 360}},
      {full, {320, 240}, {480, 360}},  // enlarged to the medium preset, as always
      {fullFilmed, {0, 0}, {480, 360}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.source.width << "x" << c.source.height);
    EXPECT_EQ(frameSizeFor(c.request, c.source), c.frame);
  }
}

// The demo camera films at any size: the sensor's layout is the portrait scene enlarged and
// stands upright (or mirrored) in the orientation the capture object gives it.
TEST(DemoCameraTest, FramesOfEverySizeInTheSensorsLayoutShowTheScene) {
  constexpr std::array<uint8_t, 3> kRed{255, 0, 0};
  constexpr std::array<uint8_t, 3> kGreen{0, 255, 0};
  const std::vector<uint8_t> scene = upright(917, DemoScene::Variant::Back);
  struct Case {
    VideoDimensions size;
    int32_t orientation;
  };
  // All three draw the back camera's scene; the last is merely shown mirrored, so the orientation
  // alone decides where the markers land.
  const Case cases[] = {
      {{480, 360}, kImageOrientationRight},
      {{960, 720}, kImageOrientationRight},
      {{1440, 1080}, kImageOrientationLeftMirrored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size.width << "x" << c.size.height << " orientation " << c.orientation);
    auto frame = PixelBuffer::create(c.size.width, c.size.height);
    DemoCamera::renderFrame(917, DemoScene::Variant::Back, FrameLayout::Sensor, *frame);
    ImageRef image =
        Image::create(frame->baseAddress(), frame->width(), frame->height(), frame->bytesPerRow(), 1.0, c.orientation);
    const std::vector<uint8_t> shownPicture = image->uprightPixels();
    const uint32_t w = image->displayWidth();
    const uint32_t h = image->displayHeight();
    // The quarter turn makes the buffer's height the displayed width, 720 for a 960 by 720 frame.
    EXPECT_EQ(w, uint32_t(c.size.height));
    const bool mirrored = c.orientation == kImageOrientationLeftMirrored;
    // Does the work of rgbAt() with this picture's own row length, which changes with the size.
    const auto at = [&](uint32_t i, uint32_t j) {
      const uint8_t* p = shownPicture.data() + (size_t{j} * w + i) * 4;
      return std::array<uint8_t, 3>{p[2], p[1], p[0]};
    };
    EXPECT_EQ(at(mirrored ? w - 1 : 0, 0), kRed);
    EXPECT_EQ(at(mirrored ? 0 : w - 1, 0), kGreen);
    int wrong = 0;
    for (uint32_t j = 0; j < h; j += 13) {
      for (uint32_t i = 0; i < w; i += 11) {
        // Maps a displayed column back to the scene: at a width of 720, column 719 gives 719 * 360
        // / 720 = 359.
        const uint32_t si = static_cast<uint32_t>(uint64_t{i} * kUW / w);
        const uint32_t sj = static_cast<uint32_t>(uint64_t{j} * kUH / h);
        // The mirroring is undone on the displayed side, so one unmirrored scene serves as the
        // reference for every case.
        wrong += at(mirrored ? w - 1 - i : i, j) != rgbAt(scene, si, sj);
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// As filmed, the landscape scene fills the frame at every size: shown with orientation Up
// (back) its markers are in their own corners, with UpMirrored (front) as in a mirror. A
// larger frame is the scene's own frame, each pixel the nearest.
TEST(DemoCameraTest, LandscapeFramesOfEverySizeFillThePictureAsFilmed) {
  // The sides are those of the scene before mirroring; the loop below works out where the corner
  // is displayed.
  struct Corner {
    std::array<uint8_t, 3> rgb;
    bool right, bottom;
  };
  const Corner corners[] = {
      {{255, 0, 0}, false, false},
      {{0, 255, 0}, true, false},
      {{0, 0, 255}, false, true},
      {{255, 255, 255}, true, true},
  };
  const VideoDimensions sizes[] = {{480, 360}, {960, 720}, {1440, 1080}};
  for (auto variant : {DemoScene::Variant::Back, DemoScene::Variant::Front}) {
    const bool mirrored = variant == DemoScene::Variant::Front;
    const int32_t orientation = mirrored ? kImageOrientationUpMirrored : kImageOrientationUp;
    // The scene at its own size is the reference for every larger frame.
    const auto own = landscapeFrame(917, variant);
    for (const VideoDimensions& size : sizes) {
      SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height << (mirrored ? " front" : " back"));
      const auto w = static_cast<uint32_t>(size.width);
      const auto h = static_cast<uint32_t>(size.height);
      auto frame = PixelBuffer::create(w, h);
      DemoCamera::renderFrame(917, variant, FrameLayout::AsFilmed, *frame);
      ImageRef image =
          Image::create(frame->baseAddress(), frame->width(), frame->height(), frame->bytesPerRow(), 1.0, orientation);
      // Fatal, because at() below uses w as the row length and would read the wrong pixels if the
      // sides differed.
      ASSERT_EQ(image->displayWidth(), w);
      ASSERT_EQ(image->displayHeight(), h);
      const std::vector<uint8_t> shownPicture = image->uprightPixels();
      const auto at = [&](uint32_t i, uint32_t j) {
        const uint8_t* p = shownPicture.data() + (size_t{j} * w + i) * 4;
        return std::array<uint8_t, 3>{p[2], p[1], p[0]};
      };
      // Each marker's outer and inner pixel, and the pixel just past it diagonally.
      const uint32_t m = DemoScene::kMarkerSize * w / DemoScene::kLandscapeWidth;
      for (const Corner& c : corners) {
        // Unequal works as exclusive or: mirroring swaps left and right and leaves top and bottom.
        // Red, the left corner, is expected on the right for the front camera.
        const bool right = c.right != mirrored;
        // d counts pixels inwards from the corner: 0 is the outermost, m - 1 the marker's last and
        // m the first beyond it. This catches a marker that is too large as well as one too small.
        const auto i = [&](uint32_t d) { return right ? w - 1 - d : d; };
        const auto j = [&](uint32_t d) { return c.bottom ? h - 1 - d : d; };
        EXPECT_EQ(at(i(0), j(0)), c.rgb) << "corner " << right << c.bottom;
        EXPECT_EQ(at(i(m - 1), j(m - 1)), c.rgb) << "corner " << right << c.bottom;
        EXPECT_NE(at(i(m), j(m)), c.rgb) << "corner " << right << c.bottom;
      }
      int wrong = 0;
      for (uint32_t y = 0; y < h; y += 7) {
        for (uint32_t x = 0; x < w; x += 5) {
          // Reads the frame's raw bytes and not the displayed picture, so no mirroring enters this
          // comparison. At twice the scene's width, columns 10 and 11 both come from column 5.
          const uint8_t* want = own->baseAddress() + size_t{y * DemoScene::kLandscapeHeight / h} * own->bytesPerRow() +
                                size_t{x * DemoScene::kLandscapeWidth / w} * 4;
          wrong += std::memcmp(frame->baseAddress() + size_t{y} * frame->bytesPerRow() + size_t{x} * 4, want, 4) != 0;
        }
      }
      EXPECT_EQ(wrong, 0);
    }
  }
}

TEST(DemoCameraTest, ASessionGetsFramesOfTheSizeItAsksFor) {
  auto camera = std::make_shared<DemoCamera>(DemoScene::Variant::Back);
  // Asks for the largest frame within 1440 by 1080; the demo camera can film at that full size, so
  // the bound itself is the expected result.
  const FrameRequest request{{1440, 1080}, true, FrameLayout::AsFilmed};
  CollectingDelegate delegate;
  auto output = std::make_shared<CaptureVideoDataOutput>();
  output->setSampleBufferDelegate(&delegate, std::make_shared<DispatchQueue>("myQueue"));
  CaptureSession session;
  auto input = CaptureDeviceInput::deviceInputWithDevice(camera, request);
  ASSERT_EQ(input->ports().size(), 1u);
  // The port already states the size before the session starts, and the delivered frames must
  // agree with it below.
  EXPECT_EQ(input->ports()[0]->formatDescription()->dimensions(), (VideoDimensions{1440, 1080}));
  session.addInput(input);
  session.addOutput(output);
  session.startRunning();
  {
    std::unique_lock lock(delegate.mutex);
    // One frame is enough here, since only its size is checked.
    ASSERT_TRUE(delegate.changed.wait_for(lock, std::chrono::seconds(30), [&] { return !delegate.frames.empty(); }));
  }
  session.stopRunning();
  // A packed row is 1440 * 4 = 5760 bytes. Reading without the lock relies on the stop just
  // before.
  EXPECT_EQ(delegate.geometry, (std::array<uint32_t, 3>{1440, 1080, 5760}));
}

}  // namespace
}  // namespace tavimo
