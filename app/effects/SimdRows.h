#pragma once

// The one way every effect kernel uses vector instructions. A kernel is a set of row
// functions, one per instruction set, each working pixels begin ... end - 1 of a row (or of
// a run of pixels) described by the kernel's own parameters, and returning the first pixel
// it left undone: a vector row stops where fewer pixels remain than it takes at once, and
// declines (returns begin) where its parameters do not suit it; the scalar row does all.
// A pass chooses its row once, from the scalar row raised to each level the processor and
// the level cap allow, and RowKernel then runs the scalar row over whatever the chosen row
// left, so no vector row writes a tail of its own.

#include <cstddef>
#include <cstdint>

#include "app/effects/SimdLevel.h"

#if TAVIMO_X86
#include <immintrin.h>
#endif

// A vector row by name where it is built, else none.
#if TAVIMO_X86
#define TAVIMO_X86_ROW(row) row
#else
#define TAVIMO_X86_ROW(row) nullptr
#endif

namespace tavimo::effects {

template <typename Params>
using RowFunction = size_t (*)(const Params& params, size_t begin, size_t end);

// A kernel's rows; a level the kernel has no row for falls back to the next lower one.
template <typename Params>
struct RowSet {
  RowFunction<Params> scalar;
  RowFunction<Params> sse2 = nullptr;
  RowFunction<Params> avx2 = nullptr;
};

// A kernel with its row chosen for one pass.
template <typename Params>
class RowKernel {
 public:
  explicit RowKernel(const RowSet<Params>& rows, SimdLevel level = simdLevel())
      : scalar_(rows.scalar), row_(rows.scalar) {
    if (level >= SimdLevel::Sse2 && rows.sse2 != nullptr) row_ = rows.sse2;
    if (level >= SimdLevel::Avx2 && rows.avx2 != nullptr) row_ = rows.avx2;
  }

  void operator()(const Params& params, size_t begin, size_t end) const {
    const size_t done = row_(params, begin, end);
    if (done < end) scalar_(params, done, end);
  }

  // The scalar row alone, for pixels that must not meet a vector load (a last pixel whose
  // fourth byte lies past the buffer is run on a padded copy of its own).
  void scalar(const Params& params, size_t begin, size_t end) const { scalar_(params, begin, end); }

 private:
  RowFunction<Params> scalar_;
  RowFunction<Params> row_;
};

}  // namespace tavimo::effects
