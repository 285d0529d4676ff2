#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "app/capture/Capture.h"
#include "app/effects/ImageProcessor.h"
#include "platform/core/Log.h"

namespace tavimo {
namespace {

// A camera frame whose pixel (x, y) is blue x, green y, red `tag`, fourth byte `alpha`.
std::shared_ptr<PixelBuffer> cameraFrame(uint32_t w, uint32_t h, uint8_t tag, uint32_t bpr = 0, uint8_t alpha = 255) {
  auto buffer = PixelBuffer::create(w, h, bpr);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = buffer->baseAddress() + size_t{y} * buffer->bytesPerRow() + x * 4;
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = tag;
      p[3] = alpha;
    }
  }
  return buffer;
}

// Records the delegate calls; optionally paints the working copy's first byte.
class RecordingDelegate : public CaptureProtocol {
 public:
  void pixelsAvailable(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow) override {
    std::lock_guard lock(mutex);
    calls.push_back("pixels");
    geometry = {width, height, bytesPerRow};
    if (paint) pixels[0] = 0xEE;
  }
  void imageAvailable(const ImageRef& image) override {
    std::lock_guard lock(mutex);
    calls.push_back("image");
    images.push_back(image);  // keeps its own reference, as a delegate must
  }
  std::mutex mutex;
  bool paint = false;
  std::vector<std::string> calls;
  std::vector<ImageRef> images;
  std::array<uint32_t, 3> geometry{};
};

// Writes a constant into every colour byte: shows which frame a still came from.
class FillProcessor : public ImageProcessor {
 public:
  explicit FillProcessor(uint8_t value) : ImageProcessor(Size{}), value_(value) {}
  void processPixels(uint8_t* pixels, uint32_t w, uint32_t h, uint32_t bpr) override {
    ++calls;
    lastGeometry = {w, h, bpr};
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) std::memset(pixels + size_t{y} * bpr + x * 4, value_, 3);
  }
  int calls = 0;
  std::array<uint32_t, 3> lastGeometry{9, 9, 9};

 private:
  uint8_t value_;
};

void deliver(Capture& capture, const std::shared_ptr<PixelBuffer>& buffer) {
  capture.captureOutput(nullptr, SampleBuffer(buffer), nullptr);
}

const uint8_t* shownPixel(const Image& image, const std::vector<uint8_t>& upright, uint32_t i, uint32_t j) {
  return upright.data() + (size_t{j} * image.displayWidth() + i) * 4;
}

TEST(CaptureFramePathTest, ANewCaptureObjectHasEveryFieldZero) {
  Capture capture;
  EXPECT_EQ(capture.delegate(), nullptr);
  EXPECT_EQ(capture.flipValue(), 0);
  EXPECT_FALSE(capture.shouldProcess());
  EXPECT_EQ(capture.backupWidth(), 0u);
  EXPECT_EQ(capture.backupBytesPerRow(), 0u);
}

TEST(CaptureFramePathTest, AHandledFrameGoesThroughTheDelegateAndKeepsAnUnprocessedBackup) {
  Capture capture;
  RecordingDelegate delegate;
  delegate.paint = true;
  capture.setDelegate(&delegate);
  capture.setShouldProcess(true);
  auto frame = cameraFrame(6, 4, 5, 32);
  const std::vector<uint8_t> cameraBytes(frame->baseAddress(), frame->baseAddress() + frame->dataSize());
  deliver(capture, frame);

  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"pixels", "image"}));
  EXPECT_EQ(delegate.geometry, (std::array<uint32_t, 3>{6, 4, 32}));
  ASSERT_EQ(delegate.images.size(), 1u);
  EXPECT_EQ(delegate.images[0]->bytes()[0], 0xEE);  // the image shows the rewritten pixels
  EXPECT_EQ(delegate.images[0]->scale(), 1.0);
  // The camera's own buffer is only read, and the still starts from the unprocessed frame.
  EXPECT_EQ(std::vector<uint8_t>(frame->baseAddress(), frame->baseAddress() + frame->dataSize()), cameraBytes);
  EXPECT_FALSE(frame->isLocked());
  ImageProcessor base(Size{});
  ImageRef still = capture.tempProcessedImage(base);
  ASSERT_TRUE(still);
  EXPECT_EQ(still->bytes()[0], 0);
}

// Once an image of the pool is free again, a packed frame is written straight into it and
// the effect works there: every image must still show its own frame as the effect left it,
// and stills must still start from the unprocessed frame.
TEST(CaptureFramePathTest, FramesWrittenIntoAFreeImageShowTheEffectsPixels) {
  for (const uint32_t bytesPerRow : {24u, 32u}) {
    Capture capture;
    RecordingDelegate delegate;
    delegate.paint = true;
    capture.setDelegate(&delegate);
    capture.setShouldProcess(true);
    const Image* first = nullptr;
    for (uint8_t tag = 1; tag <= 4; ++tag) {
      auto frame = cameraFrame(6, 4, tag, bytesPerRow);
      const std::vector<uint8_t> cameraBytes(frame->baseAddress(), frame->baseAddress() + frame->dataSize());
      deliver(capture, frame);
      ASSERT_EQ(delegate.images.size(), 1u);
      const ImageRef image = delegate.images[0];
      delegate.images.clear();  // let go, so the next frame may reuse it
      if (first == nullptr) first = image.get();
      EXPECT_EQ(image.get(), first) << "a steady stream reuses one image";
      EXPECT_EQ(image->bytes()[0], 0xEE) << bytesPerRow;
      EXPECT_EQ(image->bytes()[2], tag) << bytesPerRow;
      EXPECT_EQ(image->bytes()[6 * 4 + 1], 1) << "row 1 starts with green 1";
      EXPECT_EQ(std::vector<uint8_t>(frame->baseAddress(), frame->baseAddress() + frame->dataSize()), cameraBytes);
      ImageProcessor base(Size{});
      const ImageRef still = capture.tempProcessedImage(base);
      ASSERT_TRUE(still);
      EXPECT_EQ(still->bytes()[0], 0);
      EXPECT_EQ(still->bytes()[2], tag);
    }
  }
}

TEST(CaptureFramePathTest, BackupIsReplacedOnlyWhenTheGeometryChanges) {
  Capture capture;
  capture.setShouldProcess(true);
  LogCapture log;
  deliver(capture, cameraFrame(8, 4, 1));
  deliver(capture, cameraFrame(8, 4, 2));
  EXPECT_EQ(log.count("Creating new backup buffer"), 1u);
  deliver(capture, cameraFrame(8, 4, 3, 40));  // same size, other bytes per row
  EXPECT_EQ(log.count("Creating new backup buffer"), 2u);
  EXPECT_EQ(capture.backupBytesPerRow(), 40u);
  deliver(capture, cameraFrame(4, 8, 4));
  EXPECT_EQ(log.count("Creating new backup buffer"), 3u);
  EXPECT_EQ(capture.backupWidth(), 4u);
  EXPECT_EQ(capture.backupHeight(), 8u);
}

TEST(CaptureFramePathTest, FramesAreDroppedWhileProcessingIsOff) {
  Capture capture;
  RecordingDelegate delegate;
  capture.setDelegate(&delegate);
  capture.setShouldProcess(true);
  deliver(capture, cameraFrame(4, 4, 1));
  capture.setShouldProcess(false);
  deliver(capture, cameraFrame(4, 4, 2));
  EXPECT_EQ(delegate.calls.size(), 2u);  // only the first frame's two calls
  ImageProcessor base(Size{});
  EXPECT_EQ(capture.tempProcessedImage(base)->bytes()[2], 1);  // the backup still holds frame 1
}

TEST(CaptureFramePathTest, WithoutADelegateFramesStillFillTheBackup) {
  Capture capture;
  capture.setShouldProcess(true);
  deliver(capture, cameraFrame(4, 2, 9));
  ImageProcessor base(Size{});
  ImageRef still = capture.tempProcessedImage(base);
  ASSERT_TRUE(still);
  EXPECT_EQ(still->bytes()[2], 9);
}

TEST(CaptureFramePathTest, StillsThroughDifferentEffectsAllStartFromTheSameFrame) {
  Capture capture;
  capture.setShouldProcess(true);
  deliver(capture, cameraFrame(5, 3, 77, 24));
  FillProcessor white(255);
  FillProcessor grey(128);
  ImageProcessor base(Size{});
  EXPECT_EQ(capture.tempProcessedImage(white)->bytes()[0], 255);
  EXPECT_EQ(capture.tempProcessedImage(grey)->bytes()[0], 128);
  ImageRef third = capture.tempProcessedImage(base);
  EXPECT_EQ(third->bytes()[2], 77);
  EXPECT_EQ(white.lastGeometry, (std::array<uint32_t, 3>{5, 3, 24}));
}

TEST(CaptureFramePathTest, StillBeforeTheFirstFrameRunsTheEffectOnAnEmptyBlockAndGivesNoImage) {
  Capture capture;
  FillProcessor effect(1);
  EXPECT_FALSE(capture.tempProcessedImage(effect));
  EXPECT_EQ(effect.calls, 1);
  EXPECT_EQ(effect.lastGeometry, (std::array<uint32_t, 3>{0, 0, 0}));
}

TEST(CaptureFramePathTest, OrientationTurnsTheCameraFrameUpright) {
  struct Case {
    int32_t flipValue;
    uint32_t firstRowColumn;  // where buffer row 0 lands in the shown picture
  };
  for (const Case c : {Case{kImageOrientationRight, 359}, Case{kImageOrientationLeftMirrored, 0}}) {
    SCOPED_TRACE(c.flipValue);
    Capture capture;
    RecordingDelegate delegate;
    capture.setDelegate(&delegate);
    capture.setShouldProcess(true);
    capture.setFlipValue(c.flipValue);
    deliver(capture, cameraFrame(480, 360, 0));
    ASSERT_EQ(delegate.images.size(), 1u);
    const Image& image = *delegate.images[0];
    EXPECT_EQ(image.orientation(), c.flipValue);
    EXPECT_EQ(image.displayWidth(), 360u);
    EXPECT_EQ(image.displayHeight(), 480u);
    const auto upright = image.uprightPixels();
    for (uint32_t j : {0u, 1u, 200u, 479u}) {
      const uint8_t* p = shownPixel(image, upright, c.firstRowColumn, j);
      EXPECT_EQ(p[1], 0);                        // buffer row 0 ...
      EXPECT_EQ(p[0], static_cast<uint8_t>(j));  // ... its pixels running down the column
    }
    // A still made now carries the same orientation.
    ImageProcessor base(Size{});
    EXPECT_EQ(capture.tempProcessedImage(base)->orientation(), c.flipValue);
  }
}

TEST(CaptureFramePathTest, TheFourthByteDoesNotShow) {
  Capture capture;
  RecordingDelegate delegate;
  capture.setDelegate(&delegate);
  capture.setShouldProcess(true);
  capture.setFlipValue(kImageOrientationRight);
  deliver(capture, cameraFrame(6, 4, 3, 0, 0));
  deliver(capture, cameraFrame(6, 4, 3, 0, 255));
  ASSERT_EQ(delegate.images.size(), 2u);
  EXPECT_EQ(delegate.images[0]->uprightPixels(), delegate.images[1]->uprightPixels());
}

TEST(CaptureFramePathTest, ImageFromPixelsOnlyReadsAndKeepsItsOwnCopy) {
  Capture capture;
  capture.setFlipValue(kImageOrientationLeftMirrored);
  std::vector<uint8_t> bytes(4 * 3 * 2, 0x11);
  const auto before = bytes;
  ImageRef image = capture.imageFromPixels(bytes.data(), 3, 2, 12);
  EXPECT_EQ(bytes, before);
  bytes.assign(bytes.size(), 0);
  EXPECT_EQ(image->bytes()[0], 0x11);
  EXPECT_EQ(image->orientation(), kImageOrientationLeftMirrored);
}

TEST(CaptureFramePathTest, BlocksThatAreNotFramesAreDroppedWithOneLine) {
  Capture capture;
  RecordingDelegate delegate;
  capture.setDelegate(&delegate);
  capture.setShouldProcess(true);
  deliver(capture, cameraFrame(4, 4, 1));
  LogCapture log;
  auto bogus = PixelBuffer::create(0, 4, 16);  // no pixels in a row
  deliver(capture, bogus);
  deliver(capture, bogus);
  capture.captureOutput(nullptr, SampleBuffer(nullptr), nullptr);
  EXPECT_EQ(log.countPrefix("Dropping camera frames"), 1u);
  EXPECT_EQ(delegate.calls.size(), 2u);
  ImageProcessor base(Size{});
  EXPECT_EQ(capture.tempProcessedImage(base)->width(), 4u);  // the last real frame is kept
}

TEST(CaptureFramePathTest, StillsMadeWhileFramesFlowAreAlwaysWholeFrames) {
  // Frames of two geometries alternate, so the backup is updated and replaced while stills
  // copy it; a still must show one whole frame (all of one tag) of a real geometry.
  Capture capture;
  capture.setShouldProcess(true);
  LogCapture quiet;
  std::vector<std::shared_ptr<PixelBuffer>> frames;
  for (uint8_t tag = 1; tag <= 8; ++tag) frames.push_back(cameraFrame(tag % 2 ? 32 : 24, tag % 2 ? 24 : 32, tag));
  deliver(capture, frames[0]);

  std::atomic<bool> stop{false};
  std::atomic<int> stills{0};
  // Tiny frames go fast: the camera keeps delivering until some stills have raced it.
  std::thread camera([&] {
    for (int i = 0; i < 400 || stills.load() < 20; ++i) {
      deliver(capture, frames[static_cast<size_t>(i) % frames.size()]);
    }
    stop = true;
  });
  int torn = 0;
  ImageProcessor base(Size{});
  while (!stop.load()) {
    ImageRef still = capture.tempProcessedImage(base);
    ASSERT_TRUE(still);
    ++stills;
    const uint8_t tag = still->bytes()[2];
    const bool geometryMatchesTag = (tag % 2 ? 32u : 24u) == still->width();
    if (!geometryMatchesTag) ++torn;
    for (size_t o = 2; o < size_t{still->width()} * still->height() * 4; o += 4)
      if (still->bytes()[o] != tag) {
        ++torn;
        break;
      }
  }
  camera.join();
  EXPECT_EQ(torn, 0);
  EXPECT_GT(stills, 0);
}

// Once means once, whatever blocks come: an empty one first, and several geometries in turn
// (including two that a mix of their numbers would not tell apart).
TEST(CaptureFramePathTest, BlocksThatAreNotFramesAreReportedOnlyOnce) {
  Capture capture;
  RecordingDelegate delegate;
  capture.setDelegate(&delegate);
  capture.setShouldProcess(true);
  LogCapture log;
  const std::shared_ptr<PixelBuffer> blocks[] = {
      PixelBuffer::create(0, 0, 0),      // nothing at all
      PixelBuffer::create(0, 4, 16),     // no pixels in a row
      PixelBuffer::create(5, 0, 20),     // no rows
      PixelBuffer::create(0, 1, 65536),  // mixed as height << 16 ^ bytesPerRow, the same as 0 x 0
  };
  for (int i = 0; i < 3; ++i) {
    for (const auto& block : blocks) {
      ASSERT_TRUE(block);
      deliver(capture, block);
    }
  }
  EXPECT_EQ(log.countPrefix("Dropping camera frames"), 1u);
  EXPECT_TRUE(delegate.calls.empty());
}

// Keeps the images of the last `keep` frames, releasing older ones on another thread, as
// the main screen hands each image to the main thread and lets the one before go.
class HoldingDelegate : public CaptureProtocol {
 public:
  explicit HoldingDelegate(size_t keep) : keep_(keep) {}
  void pixelsAvailable(uint8_t*, uint32_t, uint32_t, uint32_t) override {}
  void imageAvailable(const ImageRef& image) override {
    held.push_back(image);
    if (held.size() > keep_) {
      ImageRef old = held.front();
      held.erase(held.begin());
      std::thread([old = std::move(old)]() mutable { old.reset(); }).join();
    }
  }
  std::vector<ImageRef> held;

 private:
  size_t keep_;
};

// The frame path reuses the storage of images nobody holds any more; an image still held,
// on any thread, keeps the pixels of its own frame, and a change of orientation or size gets
// images of its own.
TEST(CaptureFramePathTest, ImagesKeepTheirFramesWhileHeldWhateverFollows) {
  for (const size_t keep : {size_t{0}, size_t{1}, size_t{3}, size_t{8}}) {
    ImageRef outlives;  // held past the capture object's end
    {
      Capture capture;
      HoldingDelegate delegate(keep);
      capture.setDelegate(&delegate);
      capture.setShouldProcess(true);
      std::vector<std::pair<ImageRef, uint8_t>> checked;  // a few images kept to the end
      for (int n = 0; n < 24; ++n) {
        const auto tag = static_cast<uint8_t>(n);
        capture.setFlipValue(n < 12 ? kImageOrientationRight : kImageOrientationLeftMirrored);
        const uint32_t w = n % 5 == 4 ? 7 : 6;
        deliver(capture, cameraFrame(w, 4, tag, w * 4 + (n % 2) * 8));
        ASSERT_FALSE(delegate.held.empty() && keep > 0);
        if (n % 7 == 0 && !delegate.held.empty()) checked.emplace_back(delegate.held.back(), tag);
        if (n == 20 && !delegate.held.empty()) outlives = delegate.held.back();
        for (const auto& [image, t] : checked) {
          ASSERT_EQ(image->bytes()[2], t) << "keep " << keep << ", frame " << n;
          ASSERT_EQ(image->bytes()[image->width() * 4 + 1], 1) << "row 1 starts with green 1";
        }
        if (!delegate.held.empty()) {
          const ImageRef& last = delegate.held.back();
          EXPECT_EQ(last->bytes()[2], tag);
          EXPECT_EQ(last->width(), w);
          EXPECT_EQ(last->orientation(), capture.flipValue());
        }
      }
    }
    // The image of frame 20 outlives the capture object and its pool, pixels intact.
    if (keep > 0) {
      ASSERT_TRUE(outlives);
      EXPECT_EQ(outlives->bytes()[2], 20);
    }
  }
}

}  // namespace
}  // namespace tavimo
