#include "ImageProcessor.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "app/effects/EffectSupport.h"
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

template <bool Absolute>
void filter(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow, const Point* offset) {
  // The copy's size is a 32-bit byte count; a frame too large for it is left alone.
  if (uint64_t{bytesPerRow} * height > UINT32_MAX) return;
  auto lease = ImageProcessor::sharedSourceCopy().hold(bytesPerRow * height);
  const uint8_t* source = effects::holdPackedCopy(lease, pixels, width, height, bytesPerRow);
  if (source == nullptr || offset == nullptr) return;
  const auto w = static_cast<uint64_t>(width);
  const auto h = static_cast<uint64_t>(height);
  const auto* words = reinterpret_cast<const uint32_t*>(source);  // packed rows in new[] storage
  effects::forRowRanges(height, width, [=](uint32_t firstRow, uint32_t endRow) {
    for (uint32_t y = firstRow; y < endRow; ++y) {
      const Point* row = offset + size_t{y} * width;
      effects::FrameWord* __restrict dst = reinterpret_cast<effects::FrameWord*>(pixels + size_t{y} * bytesPerRow);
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
        dst[x].value =
            effects::colourOver(dst[x].value, words[static_cast<size_t>(sy) * width + static_cast<size_t>(sx)]);
      }
    }
  });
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

void ImageProcessor::processPixelsFrom(const uint8_t* from, uint8_t* pixels, uint32_t width, uint32_t height,
                                       uint32_t bytesPerRow) {
  if (from == nullptr || pixels == nullptr) return;
  std::memcpy(pixels, from, size_t{height} * bytesPerRow);
  processPixels(pixels, width, height, bytesPerRow);
}

bool ImageProcessor::readsFrameFrom(const uint8_t* from, const uint8_t* pixels, uint32_t width, uint32_t bytesPerRow) {
  return from != nullptr && pixels != nullptr && bytesPerRow == size_t{width} * 4 &&
         reinterpret_cast<uintptr_t>(from) % 4 == 0;
}

std::string ImageProcessor::processorName() const { return "Base Processor"; }

void ImageProcessor::processContext(DrawingContext* /*context*/) {}

size_t ImageProcessor::tableBytes() const { return 0; }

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

ImageProcessor::SourceCopy& ImageProcessor::sharedSourceCopy() {
  static SourceCopy copy;
  return copy;
}

ImageProcessor::SourceCopy::Lease ImageProcessor::SourceCopy::hold(uint32_t needed) {
  Lease lease(mutex_);
  if (!bytes_ || size_ != needed) {
    bytes_.reset();
    size_ = 0;
    Log("Allocating offest buffer");
    // One byte at least, so an empty frame still has a (reusable) copy. The storage is not
    // zeroed: its holder writes what it reads, and pages it never touches cost no memory.
    bytes_.reset(new (std::nothrow) uint8_t[needed > 0 ? needed : 1]);
    if (!bytes_) {
      Log("Could not allocate %u bytes for a frame copy; the frame is left unchanged", needed);
      return lease;
    }
    size_ = needed;
  }
  lease.data_ = bytes_.get();
  return lease;
}

size_t ImageProcessor::SourceCopy::capacity() {
  std::lock_guard lock(mutex_);
  return bytes_ ? std::max<size_t>(size_, 1) : 0;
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
