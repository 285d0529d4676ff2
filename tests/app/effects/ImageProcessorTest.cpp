/*
 * Exercises the displacement filters, the row-offset table and the base effect, which hands frames
 * back untouched. The filters rewrite a frame in place through a table with one entry per pixel:
 * offsetFilter adds the entry to the pixel's position, offsetFilterABS takes it as the position
 * itself. Both read colours from a copy of the frame that outlives the call and is replaced when
 * the byte size changes, while the row-offset table is built by the first initGlobalsWithSize and
 * then kept. Because this state outlasts a test, the sizes used here have to work both when a test
 * runs alone and after the others.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/effects/ImageProcessor.h"
#include "platform/core/Log.h"

namespace tavimo {
namespace {

// A frame whose every pixel is distinct: blue x, green y, red x ^ y, alpha 7 + x.
struct Frame {
  uint32_t width, height, bytesPerRow;
  std::vector<uint8_t> bytes;

  // A bpr of 0 means packed rows of w x 4 bytes. Padding keeps the value 0xAB, so comparing whole
  // buffers also notices writes between rows.
  Frame(uint32_t w, uint32_t h, uint32_t bpr = 0) : width(w), height(h), bytesPerRow(bpr ? bpr : w * 4) {
    bytes.assign(size_t{height} * bytesPerRow, 0xAB);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        uint8_t* p = at(x, y);
        p[0] = static_cast<uint8_t>(x);
        p[1] = static_cast<uint8_t>(y);
        p[2] = static_cast<uint8_t>(x ^ y);
        p[3] = static_cast<uint8_t>(7 + x);
      }
    }
  }
  uint8_t* at(uint32_t x, uint32_t y) { return bytes.data() + size_t{y} * bytesPerRow + size_t{x} * 4; }
};

// Entries are packed by width whatever the frame's bytesPerRow, so pixel (x, y) uses entry y x
// width + x. A temporary passed as table(...).data() lives until the end of the filter call's
// statement.
std::vector<Point> table(const Frame& f, Point fill) { return std::vector<Point>(size_t{f.width} * f.height, fill); }

TEST(ImageProcessorTest, BaseEffectLeavesEveryByteAlone) {
  // Seven pixels take 28 bytes, so each 36-byte row ends in 8 bytes of padding.
  Frame f(7, 5, 36);
  const auto before = f.bytes;
  ImageProcessor base(Size{480, 640});
  base.processPixels(f.bytes.data(), f.width, f.height, f.bytesPerRow);
  EXPECT_EQ(f.bytes, before);
  EXPECT_EQ(base.processorName(), "Base Processor");
  EXPECT_EQ(base.size(), (Size{480, 640}));
  base.setSize(Size{1, 2});
  EXPECT_EQ(base.size(), (Size{1, 2}));
}

TEST(ImageProcessorTest, IdentityTablesLeaveTheFrameUnchanged) {
  Frame f(6, 4);
  const auto before = f.bytes;
  ImageProcessor::offsetFilter(f.bytes.data(), f.width, f.height, f.bytesPerRow, table(f, {0, 0}).data());
  EXPECT_EQ(f.bytes, before);
  // For absolute tables, identity means naming each pixel's own position; zeros would make every
  // pixel fetch from (0, 0).
  std::vector<Point> absolute;
  for (uint32_t y = 0; y < f.height; ++y)
    for (uint32_t x = 0; x < f.width; ++x) absolute.push_back({float(x), float(y)});
  ImageProcessor::offsetFilterABS(f.bytes.data(), f.width, f.height, f.bytesPerRow, absolute.data());
  EXPECT_EQ(f.bytes, before);
}

TEST(ImageProcessorTest, EntriesAreTruncatedTowardZeroAndOutsideSourcesLeaveThePixel) {
  struct Case {
    const char* name;
    bool absolute;
    Point entry;
    uint32_t x, y;         // destination pixel
    int sourceX, sourceY;  // -1: pixel keeps its own value
  };
  // The frame is 6 x 4. Entries lose their fraction before the pixel's position is added: at (2,
  // 2), -0.9 becomes 0 and row 2 stays, whereas 2 - 0.9 = 1.1 would have given row 1. Column 5 + 1
  // = 6 and row 3 + 1 = 4 lie just outside. NaN and 3e9 have no int32_t value, so they need
  // rejecting before a conversion that would be undefined.
  const Case cases[] = {
      {"absolute fractions", true, {-0.5f, 3.7f}, 4, 1, 0, 3},
      {"absolute negative", true, {-1.0f, 3.0f}, 4, 1, -1, -1},
      {"relative fractions", false, {0.9f, -0.9f}, 2, 2, 2, 2},
      {"relative past the right edge", false, {1.0f, 0.0f}, 5, 0, -1, -1},
      {"relative past the bottom", false, {0.0f, 1.5f}, 1, 3, -1, -1},
      {"relative inside", false, {-2.0f, 1.0f}, 3, 1, 1, 2},
      {"absolute not a number", true, {std::numeric_limits<float>::quiet_NaN(), 0.0f}, 1, 1, -1, -1},
      {"absolute huge", true, {3e9f, 0.0f}, 1, 1, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame f(6, 4);
    Frame original(6, 4);
    // The other entries stay at identity, so only the entry under test can move a colour.
    std::vector<Point> offsets = c.absolute ? std::vector<Point>() : table(f, {0, 0});
    if (c.absolute) {
      for (uint32_t y = 0; y < f.height; ++y)
        for (uint32_t x = 0; x < f.width; ++x) offsets.push_back({float(x), float(y)});
    }
    offsets[c.y * f.width + c.x] = c.entry;
    if (c.absolute) {
      ImageProcessor::offsetFilterABS(f.bytes.data(), f.width, f.height, f.bytesPerRow, offsets.data());
    } else {
      ImageProcessor::offsetFilter(f.bytes.data(), f.width, f.height, f.bytesPerRow, offsets.data());
    }
    const uint8_t* got = f.at(c.x, c.y);
    const uint8_t* want = c.sourceX < 0 ? original.at(c.x, c.y) : original.at(c.sourceX, c.sourceY);
    EXPECT_EQ(got[0], want[0]);
    EXPECT_EQ(got[1], want[1]);
    EXPECT_EQ(got[2], want[2]);
    EXPECT_EQ(got[3], original.at(c.x, c.y)[3]);  // the fourth byte never moves
  }
}

TEST(ImageProcessorTest, FetchesReadTheFrameAsItWasBeforeTheCall) {
  // Every pixel takes its right neighbour: a shift that would smear if it read its own writes.
  Frame f(5, 1);
  Frame original(5, 1);
  ImageProcessor::offsetFilter(f.bytes.data(), 5, 1, 20, table(f, {1, 0}).data());
  // Blue holds x, so columns 0 to 3 must now read 1, 2, 3, 4. Column 4 would fetch from column 5,
  // outside the frame, and keeps its 4.
  for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(f.at(x, 0)[0], original.at(x + 1, 0)[0]);
  EXPECT_EQ(f.at(4, 0)[0], original.at(4, 0)[0]);
}

TEST(ImageProcessorTest, SourceCopyIsAllocatedOncePerSize) {
  LogCapture log;
  Frame a(8, 4);
  Frame b(8, 4);
  Frame padded(8, 4, 40);
  ImageProcessor::offsetFilter(a.bytes.data(), 8, 4, 32, table(a, {0, 0}).data());
  ImageProcessor::offsetFilterABS(b.bytes.data(), 8, 4, 32, table(b, {0, 0}).data());
  // The first call makes a copy of 4 x 32 = 128 bytes; the second, a different filter on another
  // frame, reuses it. A 128-byte frame filtered just before this test would leave a fitting copy
  // behind and bring the count to 0.
  EXPECT_EQ(log.count("Allocating offest buffer"), 1u);
  // Width and height are the same, but 4 x 40 = 160 bytes: the copy is matched by byte size, not
  // by pixel dimensions.
  ImageProcessor::offsetFilter(padded.bytes.data(), 8, 4, 40, table(padded, {0, 0}).data());
  EXPECT_EQ(log.count("Allocating offest buffer"), 2u);
}

TEST(ImageProcessorTest, EmptyFramesAndShortRowsAreLeftAlone) {
  std::vector<uint8_t> bytes(64, 0x5A);
  const auto before = bytes;
  const std::vector<Point> offsets(16, Point{1, 1});
  ImageProcessor::offsetFilter(bytes.data(), 0, 4, 16, offsets.data());
  ImageProcessor::offsetFilter(bytes.data(), 4, 0, 16, offsets.data());
  // Rows shorter than the width would make packed addressing read past the block.
  ImageProcessor::offsetFilterABS(bytes.data(), 4, 4, 8, offsets.data());
  // A block past 4 GiB cannot be held in the 32-bit-sized copy; it is not read at all.
  ImageProcessor::offsetFilter(bytes.data(), 4, 2, 0x80000010u, offsets.data());
  // In the last call 2 x 0x80000010 is 0x100000020, which cut to 32 bits is 32, exactly the packed
  // size of a 4 x 2 frame. The size therefore has to be computed in 64 bits before it is checked.
  EXPECT_EQ(bytes, before);
}

TEST(ImageProcessorTest, RowOffsetTableIsBuiltOnceFromTheFirstSize) {
  ImageProcessor::initGlobalsWithSize(Size{480, 360});
  EXPECT_EQ(ImageProcessor::yOffsetForRow(0), 0u);
  EXPECT_EQ(ImageProcessor::yOffsetForRow(1), 480u);
  EXPECT_EQ(ImageProcessor::yOffsetForRow(2), 960u);
  EXPECT_EQ(ImageProcessor::yOffsetForRow(359), 359u * 480u);
  ImageProcessor::initGlobalsWithSize(Size{640, 480});
  EXPECT_EQ(ImageProcessor::yOffsetForRow(1), 480u);

  // Frames of the table's width read the table; frames of another width get their own rows.
  const ImageProcessor::RowOffsets same(480, 360);
  const ImageProcessor::RowOffsets other(640, 480);
  EXPECT_EQ(same[359], 359u * 480u);
  EXPECT_EQ(other[479], 479u * 640u);
  // Row 360 is one past the 360 tabulated rows, so matching the table's width is not enough to use
  // it.
  const ImageProcessor::RowOffsets taller(480, 361);
  EXPECT_EQ(taller[360], 360u * 480u);
}

TEST(ImageProcessorTest, FractionalHeightRoundsTheRowCountUp) {
  // After the previous test this call finds the table already built; run alone, it builds one from
  // 359.5. Both give 360 rows of 480, so the expectations hold in either order.
  ImageProcessor::initGlobalsWithSize(Size{480, 359.5f});
  // 360 rows are tabulated, so a full 360-row frame of this width uses the table.
  EXPECT_EQ(ImageProcessor::yOffsetForRow(359), 359u * 480u);
  const ImageProcessor::RowOffsets rows(480, 360);
  EXPECT_EQ(rows[359], 359u * 480u);
}

TEST(ImageProcessorTest, FiltersOnTwoThreadsNeverShareTheSourceCopy) {
  // Two threads shift two different frames; a shared, overwritten source copy would mix them.
  auto run = [](uint8_t seed, std::atomic<int>& mismatches) {
    for (int i = 0; i < 200; ++i) {
      const uint32_t w = 16 + (i % 3), h = 8;  // changing sizes force replacements too
      // A frame of one repeated value stays uniform under a shift by (1, 1), so a differing byte
      // can only have come from outside that frame.
      std::vector<uint8_t> bytes(size_t{w} * h * 4, seed);
      std::vector<Point> offsets(size_t{w} * h, Point{1, 1});
      ImageProcessor::offsetFilter(bytes.data(), w, h, w * 4, offsets.data());
      for (uint8_t b : bytes)
        if (b != seed) ++mismatches;
    }
  };
  std::atomic<int> mismatches{0};
  LogCapture quiet;
  // Threads copy their arguments, so std::ref is needed for both to count into the same atomic. It
  // is read after both joins, when the counting is finished.
  std::thread a(run, uint8_t{1}, std::ref(mismatches));
  std::thread b(run, uint8_t{2}, std::ref(mismatches));
  a.join();
  b.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace tavimo
