#include <gtest/gtest.h>

#include "platform/camera/PixelBuffer.h"

namespace tavimo {
namespace {

TEST(PixelBufferTest, GeometryAndLocking) {
  auto packed = PixelBuffer::create(480, 360);
  ASSERT_TRUE(packed);
  EXPECT_EQ(packed->bytesPerRow(), 1920u);
  EXPECT_EQ(packed->dataSize(), 1920u * 360u);
  EXPECT_EQ(packed->pixelFormatType(), 0x42475241u);
  auto padded = PixelBuffer::create(7, 5, 32);
  ASSERT_TRUE(padded);
  EXPECT_EQ(padded->bytesPerRow(), 32u);
  EXPECT_FALSE(PixelBuffer::create(8, 2, 31));  // rows cannot be shorter than the pixels
  padded->lockBaseAddress(0);
  EXPECT_TRUE(padded->isLocked());
  padded->unlockBaseAddress(0);
  EXPECT_FALSE(padded->isLocked());
  SampleBuffer sample(padded, 1.5);
  EXPECT_EQ(sample.imageBuffer(), padded.get());
}

}  // namespace
}  // namespace tavimo
