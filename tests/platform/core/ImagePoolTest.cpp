#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "platform/core/ImagePool.h"

namespace tavimo {
namespace {

std::vector<uint8_t> pixels(uint32_t width, uint32_t height, uint32_t bytesPerRow, uint8_t tag) {
  std::vector<uint8_t> bytes(size_t{height} * bytesPerRow, 0xEE);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width * 4; ++x) bytes[y * bytesPerRow + x] = static_cast<uint8_t>(tag + x + y);
  }
  return bytes;
}

bool holds(const ImageRef& image, const std::vector<uint8_t>& from, uint32_t bytesPerRow) {
  const uint32_t row = image->width() * 4;
  for (uint32_t y = 0; y < image->height(); ++y) {
    if (std::memcmp(image->bytes() + y * row, from.data() + y * bytesPerRow, row) != 0) return false;
  }
  return true;
}

// An image comes back to the pool only once its last holder lets go; until then every image
// handed out keeps its own pixels, however many frames follow.
TEST(ImagePoolTest, AnImageIsReusedOnlyOnceNobodyHoldsIt) {
  ImagePool pool;
  std::vector<ImageRef> held;
  std::vector<std::vector<uint8_t>> frames;
  for (uint8_t tag = 0; tag < 6; ++tag) {  // more than the pool keeps
    frames.push_back(pixels(5, 3, 24, tag));
    held.push_back(pool.image(frames.back().data(), 5, 3, 24, 3));
    ASSERT_TRUE(held.back());
  }
  for (size_t i = 0; i < held.size(); ++i) EXPECT_TRUE(holds(held[i], frames[i], 24)) << i;

  const Image* reused = held[1].get();
  held[1].reset();
  const std::vector<uint8_t> next = pixels(5, 3, 20, 40);
  const ImageRef again = pool.image(next.data(), 5, 3, 20, 3);
  EXPECT_EQ(again.get(), reused);
  EXPECT_TRUE(holds(again, next, 20));
  EXPECT_EQ(again->orientation(), 3);
  // Another geometry or orientation never gets a pooled image of the old one.
  EXPECT_EQ(pool.reserve(5, 3, 6), nullptr);
  EXPECT_EQ(pool.reserve(4, 3, 3), nullptr);
}

// The working copy may be a free image itself; it is lent out as it was written.
TEST(ImagePoolTest, AReservedImageIsLentAsWritten) {
  ImagePool pool;
  const std::vector<uint8_t> frame = pixels(4, 2, 16, 1);
  const Image* first = pool.image(frame.data(), 4, 2, 16, 0).get();  // let go at once
  uint8_t* working = pool.reserve(4, 2, 0);
  ASSERT_NE(working, nullptr);
  working[0] = 0x5A;
  const ImageRef lent = pool.lendReserved();
  EXPECT_EQ(lent.get(), first);
  EXPECT_EQ(lent->bytes()[0], 0x5A);
  EXPECT_EQ(pool.reserve(4, 2, 0), nullptr) << "the only image is out";
}

// Images may outlive the pool and be let go on other threads.
TEST(ImagePoolTest, ImagesOutliveThePoolAndAreLetGoOnAnyThread) {
  std::vector<ImageRef> held;
  const std::vector<uint8_t> frame = pixels(8, 8, 32, 9);
  {
    ImagePool pool;
    for (int i = 0; i < 200; ++i) {
      ImageRef image = pool.image(frame.data(), 8, 8, 32, 0);
      std::thread([image = std::move(image)]() mutable { image.reset(); }).join();
    }
    held.push_back(pool.image(frame.data(), 8, 8, 32, 0));
  }
  ASSERT_TRUE(held[0]);
  EXPECT_TRUE(holds(held[0], frame, 32));
}

}  // namespace
}  // namespace tavimo
