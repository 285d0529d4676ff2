#pragma once

#include <QImage>
#include <QRect>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/core/Image.h"

class QPainter;
class QRectF;

namespace tavimo {

// Scratch space of a stretch, kept between calls so that a frame allocates nothing.
struct StretchScratch {
  std::vector<int32_t> loads;     // per pair of output columns: the first source pixel read
  std::vector<int32_t> reaching;  // the pairs whose pixels lie too far apart for one load
  std::vector<uint8_t> pairs;     // per pair of output columns: byte picks and weights
  int periodFrom = 0;             // groups of four pairs [from, to) repeat the plan of the first,
  int periodTo = 0;               // their loads `periodShift` source pixels on a group
  int32_t periodShift = 0;
  std::vector<uint8_t> rows;           // two source rows, their columns filtered
  std::vector<uint8_t> strip;          // shown rows gathered from a turned or mirrored picture
  std::vector<ptrdiff_t> columns;      // per output column of a turned picture: its two stored rows' offsets
  std::vector<int16_t> columnWeights;  // and their weights, as one pair of bytes
  std::vector<uint8_t> widened;        // a source row's last pixels, padded for whole loads
};

// The widest vector instructions a stretch may use (those the processor lacks it never
// uses); every level draws the same pixels as the plain C++ of None.
enum class VectorPaths { None, Ssse3, Avx2, Avx512 };

// Writes the part `area` of the picture of `image` as shown (upright, mirrored where its
// orientation says) stretched over `size` pixels into `out`, the pixel at area's top left,
// rows `bytesPerRow` bytes apart; the fourth byte comes out 255. One pass straight from the
// stored pixels: bilinear where scaled, pixel centres onto pixel centres as the painter's
// smooth transform samples them, and at the picture's own size a plain copy (or turn).
// The pixels of a part never depend on the part: any split of a picture writes the same.
void stretchShown(const Image& image, QSize size, QRect area, uint8_t* out, qsizetype bytesPerRow,
                  StretchScratch& scratch, VectorPaths vectors = VectorPaths::Avx512);

// The picture of an Image as the image view draws it. A new image costs one pass from the
// stored pixels to the screen: where the painter draws into an image in memory (a window's
// backing store, a widget rendered into an image) the stretched picture is written straight
// into it, within the painter's clip; on any other device it goes through a kept picture
// at the size shown, which later paints of the same image reuse.
// Used on one thread (the one that paints).
class UprightPicture {
 public:
  // The next draw shows `image`; a null image lets the kept picture go.
  void setImage(ImageRef image);
  const ImageRef& image() const { return image_; }

  // Draws the picture stretched over `target` (logical coordinates of the painter's
  // device), smoothly only where it is scaled in device pixels.
  void draw(QPainter& painter, const QRectF& target);

 private:
  const QImage& keptAt(QSize size);

  ImageRef image_;
  bool keptStale_ = false;
  QImage kept_;  // the picture at the size last drawn through the painter, in device pixels
  StretchScratch scratch_;
};

}  // namespace tavimo
