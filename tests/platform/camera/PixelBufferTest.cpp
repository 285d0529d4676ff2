#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/camera/PixelBuffer.h"
#include "platform/camera/PixelBufferPool.h"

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

// A block comes back once its last holder lets go, and only then: a block still held (the
// capture's last frame, a frame in flight) is never handed out again.
TEST(PixelBufferTest, PoolReusesOnlyBlocksNobodyHolds) {
  PixelBufferPool pool;
  auto first = pool.take(4, 2);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->bytesPerRow(), 16u);
  PixelBuffer* const firstBlock = first.get();
  auto second = pool.take(4, 2);
  EXPECT_NE(second.get(), firstBlock);
  auto kept = first;  // a second holder
  first.reset();
  EXPECT_EQ(pool.freeCount(), 0u);
  kept.reset();
  EXPECT_EQ(pool.freeCount(), 1u);
  EXPECT_EQ(pool.take(4, 2).get(), firstBlock);

  // Another size empties the pool, and blocks of the old size are freed, not kept.
  auto old = pool.take(4, 2);
  auto larger = pool.take(8, 6);
  ASSERT_TRUE(larger);
  EXPECT_EQ(larger->dataSize(), 8u * 6u * 4u);
  old.reset();
  second.reset();
  EXPECT_EQ(pool.freeCount(), 0u);

  // No more than kKept free blocks stay, and a block may outlive its pool.
  std::vector<std::shared_ptr<PixelBuffer>> many;
  for (size_t i = 0; i < PixelBufferPool::kKept + 3; ++i) many.push_back(pool.take(8, 6));
  many.clear();
  EXPECT_EQ(pool.freeCount(), PixelBufferPool::kKept);
  std::shared_ptr<PixelBuffer> survivor;
  {
    PixelBufferPool shortLived;
    survivor = shortLived.take(2, 2);
  }
  ASSERT_TRUE(survivor);
  survivor->baseAddress()[0] = 1;
  survivor.reset();
}

// Blocks are taken on one thread and let go of on another, as a camera's and the capture
// queue's threads do (ThreadSanitizer checks the hand-over).
TEST(PixelBufferTest, PoolHandsBlocksBetweenThreads) {
  PixelBufferPool pool;
  std::vector<std::shared_ptr<PixelBuffer>> taken;
  for (int round = 0; round < 50; ++round) {
    for (int i = 0; i < 3; ++i) {
      auto block = pool.take(16, 4);
      ASSERT_TRUE(block);
      block->baseAddress()[block->dataSize() - 1] = static_cast<uint8_t>(round);
      taken.push_back(std::move(block));
    }
    std::thread reader([blocks = std::move(taken), round] {
      for (const auto& block : blocks) EXPECT_EQ(block->baseAddress()[block->dataSize() - 1], round);
    });
    taken.clear();
    reader.join();
  }
  EXPECT_LE(pool.freeCount(), PixelBufferPool::kKept);
}

}  // namespace
}  // namespace tavimo
