#include <gtest/gtest.h>

#include <vector>

#include "platform/core/Image.h"

namespace tavimo {
namespace {

// A 3 x 2 frame (with 4 bytes of row padding) whose pixel (x, y) has blue x, green y, red 9.
std::vector<uint8_t> frame(uint32_t bytesPerRow) {
  std::vector<uint8_t> bytes(2 * bytesPerRow, 0xEE);
  for (uint32_t y = 0; y < 2; ++y) {
    for (uint32_t x = 0; x < 3; ++x) {
      uint8_t* p = bytes.data() + y * bytesPerRow + x * 4;
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = 9;
      p[3] = 0;
    }
  }
  return bytes;
}

TEST(ImageTest, OrientationDecidesWhichStoredPixelIsShownWhere) {
  struct Case {
    int32_t orientation;
    uint32_t shownWidth, shownHeight;
    uint32_t i, j;  // shown position
    uint32_t x, y;  // stored pixel expected there
  };
  const Case cases[] = {
      {kImageOrientationUp, 3, 2, 2, 1, 2, 1},
      // Quarter turn clockwise: the first stored row becomes the rightmost column.
      {kImageOrientationRight, 2, 3, 1, 0, 0, 0},
      {kImageOrientationRight, 2, 3, 0, 2, 2, 1},
      // Transposed: the first stored row becomes the leftmost column.
      {kImageOrientationLeftMirrored, 2, 3, 0, 0, 0, 0},
      {kImageOrientationLeftMirrored, 2, 3, 1, 2, 2, 1},
      // Mirrored: the first stored column becomes the rightmost one.
      {kImageOrientationUpMirrored, 3, 2, 2, 1, 0, 1},
      {kImageOrientationUpMirrored, 3, 2, 0, 0, 2, 0},
  };
  const std::vector<uint8_t> bytes = frame(16);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    ImageRef image = Image::create(bytes.data(), 3, 2, 16, 1.0, c.orientation);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->displayWidth(), c.shownWidth);
    EXPECT_EQ(image->displayHeight(), c.shownHeight);
    const std::vector<uint8_t> upright = image->uprightPixels();
    const uint8_t* p = upright.data() + (c.j * c.shownWidth + c.i) * 4;
    EXPECT_EQ(p[0], c.x);
    EXPECT_EQ(p[1], c.y);
    EXPECT_EQ(p[2], 9);
    EXPECT_EQ(p[3], 255);  // the fourth byte is not part of the picture
  }
}

// The tiled turn against the definition, pixel by pixel: sizes with and without whole
// tiles and blocks, into rows with padding that must stay untouched.
TEST(ImageTest, CopyUprightWritesThePictureAsShownIntoPaddedRows) {
  const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1}, {5, 3}, {4, 8}, {37, 41}, {64, 33}, {480, 360}};
  for (const auto& [w, h] : sizes) {
    std::vector<uint8_t> bytes(size_t{w} * h * 4);
    for (size_t n = 0; n < bytes.size(); ++n) bytes[n] = static_cast<uint8_t>(n * 7 + n / 251);
    for (int32_t orientation :
         {kImageOrientationUp, kImageOrientationUpMirrored, kImageOrientationRight, kImageOrientationLeftMirrored}) {
      SCOPED_TRACE(testing::Message() << w << "x" << h << " orientation " << orientation);
      ImageRef image = Image::create(bytes.data(), w, h, w * 4, 1.0, orientation);
      ASSERT_TRUE(image);
      const uint32_t sw = image->displayWidth();
      const uint32_t sh = image->displayHeight();
      const size_t outRow = size_t{sw} * 4 + 12;
      std::vector<uint8_t> out(outRow * sh, 0xAB);
      image->copyUpright(out.data(), outRow);
      int wrong = 0;
      for (uint32_t j = 0; j < sh; ++j) {
        for (uint32_t i = 0; i < sw; ++i) {
          const auto [x, y] = image->storedPositionOfShown(i, j);
          const uint8_t* want = bytes.data() + (size_t{y} * w + x) * 4;
          const uint8_t* got = out.data() + j * outRow + size_t{i} * 4;
          wrong += got[0] != want[0] || got[1] != want[1] || got[2] != want[2] || got[3] != 255;
        }
        for (size_t pad = size_t{sw} * 4; pad < outRow; ++pad) wrong += out[j * outRow + pad] != 0xAB;
      }
      EXPECT_EQ(wrong, 0);
    }
  }
}

TEST(ImageTest, HoldsItsOwnPackedCopy) {
  std::vector<uint8_t> bytes = frame(16);
  const std::vector<uint8_t> before = bytes;
  ImageRef image = Image::create(bytes.data(), 3, 2, 16, 1.0, kImageOrientationUp);
  ASSERT_TRUE(image);
  EXPECT_EQ(bytes, before);  // only read
  bytes.assign(bytes.size(), 0);
  EXPECT_EQ(image->bytesPerRow(), 12u);
  EXPECT_EQ(image->bytes()[12 + 4 * 2], 2);  // pixel (2, 1) survives the source's change
  EXPECT_EQ(image->scale(), 1.0);
}

TEST(ImageTest, EmptyOrImpossibleGeometryGivesNoImage) {
  const std::vector<uint8_t> bytes = frame(12);
  EXPECT_FALSE(Image::create(bytes.data(), 0, 0, 0, 1.0, 0));
  EXPECT_FALSE(Image::create(bytes.data(), 3, 2, 8, 1.0, 0));  // rows shorter than the width
  EXPECT_FALSE(Image::create(nullptr, 3, 2, 12, 1.0, 0));
}

}  // namespace
}  // namespace tavimo
