#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace tavimo {

// A size in points or pixels, as two 32-bit floats.
struct Size {
  float width = 0.0f;
  float height = 0.0f;
  friend bool operator==(const Size&, const Size&) = default;
};

// An entry of an offset table: x first, then y, in pixels.
struct Point {
  float x = 0.0f;
  float y = 0.0f;
};

// Stand-in for a 2-D drawing context; no effect draws through one.
struct DrawingContext;

// The base of every effect. An effect rewrites a frame buffer (32-bit B, G, R, A pixels) in
// place; the base passes frames through unchanged. The base also holds what the
// displacement effects share: the process-wide row-offset table and the offset filters.
//
// An effect may be called from the capture queue and from a still-rendering thread at the
// same time, even on one object. Effects with state of their own hold stateMutex() for
// their whole call; the filters' source copy is locked for a whole filter call.
class ImageProcessor {
 public:
  explicit ImageProcessor(Size size);
  virtual ~ImageProcessor();
  ImageProcessor(const ImageProcessor&) = delete;
  ImageProcessor& operator=(const ImageProcessor&) = delete;

  Size size() const;
  void setSize(Size size);

  virtual void processPixels(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow);
  // The effect on the frame in `from`, written into `pixels`: another block of the same
  // geometry, not overlapping it. The bytes are those that copying `from` into `pixels` and
  // then processPixels would give, and `from` is only read. The frame path hands the
  // camera's own block this way, so an effect that reads each pixel once spares the copy.
  virtual void processPixelsFrom(const uint8_t* from, uint8_t* pixels, uint32_t width, uint32_t height,
                                 uint32_t bytesPerRow);
  virtual std::string processorName() const;
  virtual void processContext(DrawingContext* context);
  // Bytes of the tables this effect object keeps between frames (none for the base); the
  // process-wide source copies are not counted here.
  virtual size_t tableBytes() const;

  // Builds the row-offset table from the camera's frame size the first time; later calls
  // change nothing, whatever size they give.
  static void initGlobalsWithSize(Size size);
  // Entry `row` of the row-offset table (row x the width the table was built for).
  static uint32_t yOffsetForRow(uint32_t row);

  // Rebuild the frame by fetching every pixel's blue, green and red from another place of an
  // untouched copy of the frame: `offset` holds width x height entries, row-major. A source
  // outside the frame leaves the pixel unchanged; the fourth byte is never written. Pixel
  // (x, y) is the four bytes at y x bytesPerRow + 4 x, in the frame and in the copy alike, so
  // the padding at the end of a row is neither read as a pixel nor written. A large frame is
  // split over the EffectThreadPool.
  // Relative form: the source of (x, y) is (x + trunc(e.x), y + trunc(e.y)).
  static void offsetFilter(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow, const Point* offset);
  // Absolute form: the source of (x, y) is (trunc(e.x), trunc(e.y)).
  static void offsetFilterABS(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow,
                              const Point* offset);

  // Row starts (in pixels) for frames of one width, as the effects' own per-pixel tables are
  // laid out. Frames of the width the row-offset table was built for read the table; any
  // other frame (another camera, a file of another size) gets row x width, so no effect ever
  // indexes past a table. So do rows whose single-precision table entry is no longer exactly
  // row x width (past 2^24 pixels), since a table entry must name its own pixel.
  class RowOffsets {
   public:
    RowOffsets(uint32_t width, uint32_t height);
    size_t operator[](uint32_t row) const { return table_ != nullptr ? size_t{table_[row]} : size_t{row} * width_; }

   private:
    const uint32_t* table_ = nullptr;
    uint32_t width_ = 0;
  };

  // A process-wide copy of a frame that an effect reads while it rewrites the frame. Its
  // storage is allocated at the first use (logging "Allocating offest buffer"), reused while
  // the size stays, and replaced when a frame of another size comes. A Lease holds the copy
  // for one whole call, so two calls never share it at once; what the holder puts into the
  // storage (all of the frame, packed rows, or scratch of its own) is up to it.
  class SourceCopy {
   public:
    class Lease {
     public:
      // The storage, `needed` bytes (one at least), or null when memory for it could not be had.
      uint8_t* data() const { return data_; }

     private:
      friend class SourceCopy;
      explicit Lease(std::mutex& mutex) : lock_(mutex) {}
      std::unique_lock<std::mutex> lock_;
      uint8_t* data_ = nullptr;
    };

    // Holds the storage, brought to `needed` bytes by the rule above.
    Lease hold(uint32_t needed);
    // Bytes of storage held now, for reports of memory use.
    size_t capacity();

   private:
    std::mutex mutex_;
    std::unique_ptr<uint8_t[]> bytes_;
    uint32_t size_ = 0;
  };

  // The source copy that both offset filters and every effect built on them share.
  static SourceCopy& sharedSourceCopy();

 protected:
  // Whether processPixelsFrom may read `from` as the untouched frame itself: both blocks
  // there, rows without padding (which only a copy carries over) and pixels on word
  // boundaries. Otherwise an effect leaves the call to the copy-first default.
  static bool readsFrameFrom(const uint8_t* from, const uint8_t* pixels, uint32_t width, uint32_t bytesPerRow);
  // processPixelsFrom for an effect that writes a camera's block straight into the working
  // copy: `write()` where the block can stand for the frame (readsFrameFrom), and where it
  // returns false (it wrote nothing) the frame copied over as it was; any other block the
  // default way, copied over first and worked in place.
  template <typename Write>
  void writeFromBlock(const uint8_t* from, uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow,
                      Write&& write) {
    if (!readsFrameFrom(from, pixels, width, bytesPerRow)) {
      ImageProcessor::processPixelsFrom(from, pixels, width, height, bytesPerRow);
      return;
    }
    if (!write()) std::memcpy(pixels, from, size_t{height} * bytesPerRow);
  }

  // Held by effects with per-object state (tables, cached parameters) for a whole call.
  std::mutex& stateMutex() const { return stateMutex_; }

 private:
  mutable std::mutex sizeMutex_;
  Size size_;
  mutable std::mutex stateMutex_;
};

}  // namespace tavimo
