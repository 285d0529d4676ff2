#include "ImageProcessor.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "platform/core/Log.h"

namespace tavimo {
namespace {

// The row-offset table: built once, then only read, so it is published through an atomic
// pointer and never freed.
struct RowTable {
  float width = 0.0f;
  std::vector<uint32_t> entries;
  size_t exactRows = 0;  // leading entries that equal row x width exactly
};

std::atomic<const RowTable*> gRowTable{nullptr};
std::mutex gRowTableMutex;

// Rows beyond this are not tabulated: a bogus camera size must not exhaust memory.
constexpr float kMaxTableRows = 1 << 20;

uint32_t truncatedProduct(float width, float row) {
  const float v = width * row;  // single precision, as the table is defined
  if (!(v > 0.0f)) return 0;
  if (v >= 4294967295.0f) return UINT32_MAX;
  return static_cast<uint32_t>(v);
}

ImageProcessor::SourceCopy& sharedSourceCopy() {
  static ImageProcessor::SourceCopy copy;
  return copy;
}

inline void copyColour(uint8_t* dst, const uint8_t* src) {
  uint32_t d;
  uint32_t s;
  std::memcpy(&d, dst, 4);
  std::memcpy(&s, src, 4);
  d = (d & 0xFF000000u) | (s & 0x00FFFFFFu);  // blue, green, red; the fourth byte stays
  std::memcpy(dst, &d, 4);
}

template <bool Absolute>
void filter(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow, const Point* offset) {
  // The copy's size is a 32-bit byte count; a frame too large for it would be copied only in
  // part while the fetches read all of it, so such a frame is left alone.
  if (uint64_t{bytesPerRow} * height > UINT32_MAX) return;
  const uint32_t needed = bytesPerRow * height;
  auto lease = sharedSourceCopy().copy(pixels, needed);
  const uint8_t* source = lease.data();
  // Packed addressing reads 4 x width bytes a row; a block with shorter rows is not a frame.
  if (source == nullptr || offset == nullptr || bytesPerRow / 4 < width) return;
  const auto w = static_cast<uint64_t>(width);
  const auto h = static_cast<uint64_t>(height);
  for (uint32_t y = 0; y < height; ++y) {
    const Point* row = offset + size_t{y} * width;
    uint8_t* dst = pixels + size_t{y} * width * 4;
    for (uint32_t x = 0; x < width; ++x) {
      const Point e = row[x];
      // Truncation toward zero; NaN and huge values fall outside the frame.
      if (!(std::fabs(e.x) < 2147483648.0f) || !(std::fabs(e.y) < 2147483648.0f)) continue;
      int64_t sx = static_cast<int32_t>(e.x);
      int64_t sy = static_cast<int32_t>(e.y);
      if constexpr (!Absolute) {
        sx += x;
        sy += y;
      }
      // One unsigned comparison per axis: a negative position wraps to a huge one.
      if (static_cast<uint64_t>(sx) >= w || static_cast<uint64_t>(sy) >= h) continue;
      copyColour(dst + size_t{x} * 4, source + (static_cast<size_t>(sy) * width + static_cast<size_t>(sx)) * 4);
    }
  }
}

}  // namespace

ImageProcessor::ImageProcessor(Size size) : size_(size) {}

ImageProcessor::~ImageProcessor() = default;

Size ImageProcessor::size() const {
  std::lock_guard lock(sizeMutex_);
  return size_;
}

void ImageProcessor::setSize(Size size) {
  std::lock_guard lock(sizeMutex_);
  size_ = size;
}

void ImageProcessor::processPixels(uint8_t* /*pixels*/, uint32_t /*width*/, uint32_t /*height*/,
                                   uint32_t /*bytesPerRow*/) {}

std::string ImageProcessor::processorName() const { return "Base Processor"; }

void ImageProcessor::processContext(DrawingContext* /*context*/) {}

void ImageProcessor::initGlobalsWithSize(Size size) {
  std::lock_guard lock(gRowTableMutex);
  if (gRowTable.load(std::memory_order_acquire) != nullptr) return;
  auto* table = new RowTable;  // process-wide, never released
  table->width = size.width;
  for (float i = 0.0f; i < size.height && i < kMaxTableRows; i += 1.0f) {
    table->entries.push_back(truncatedProduct(size.width, i));
  }
  if (size.width >= 0.0f && size.width < 4294967296.0f && std::floor(size.width) == size.width) {
    const auto w = static_cast<uint64_t>(size.width);
    while (table->exactRows < table->entries.size() && table->entries[table->exactRows] == table->exactRows * w) {
      ++table->exactRows;
    }
  }
  gRowTable.store(table, std::memory_order_release);
}

uint32_t ImageProcessor::yOffsetForRow(uint32_t row) {
  const RowTable* table = gRowTable.load(std::memory_order_acquire);
  if (table == nullptr) return 0;
  if (row < table->entries.size()) return table->entries[row];
  // Past the table, continue its own rule rather than read beyond it.
  return truncatedProduct(table->width, static_cast<float>(row));
}

ImageProcessor::RowOffsets::RowOffsets(uint32_t width, uint32_t height) : width_(width) {
  const RowTable* table = gRowTable.load(std::memory_order_acquire);
  if (table != nullptr && table->width == static_cast<float>(width) && height <= table->exactRows) {
    table_ = table->entries.data();
  }
}

ImageProcessor::SourceCopy::Lease ImageProcessor::SourceCopy::copy(const uint8_t* frame, uint32_t needed) {
  Lease lease(mutex_);
  if (!bytes_ || size_ != needed) {
    bytes_.reset();
    size_ = 0;
    Log("Allocating offest buffer");
    // One byte at least, so an empty frame still has a (reusable) copy.
    bytes_.reset(new (std::nothrow) uint8_t[needed > 0 ? needed : 1]);
    if (!bytes_) {
      Log("Could not allocate %u bytes for a frame copy; the frame is left unchanged", needed);
      return lease;
    }
    size_ = needed;
  }
  if (needed > 0) std::memcpy(bytes_.get(), frame, needed);
  lease.data_ = bytes_.get();
  return lease;
}

void ImageProcessor::offsetFilter(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow,
                                  const Point* offset) {
  filter<false>(pixels, width, height, bytesPerRow, offset);
}

void ImageProcessor::offsetFilterABS(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow,
                                     const Point* offset) {
  filter<true>(pixels, width, height, bytesPerRow, offset);
}

}  // namespace tavimo
