/*
 * Combines the processor's level, detected once, with a process-wide cap; the lower of the two
 * wins.
 */
#include "SimdLevel.h"

#include <algorithm>
#include <atomic>

namespace tavimo::effects {
namespace {

std::atomic<SimdLevel> gCap{SimdLevel::Avx2};

}  // namespace

SimdLevel detectedSimdLevel() {
#if TAVIMO_X86
  // AVX2 without FMA counts as Sse2, since the Avx2 level promises both.
  static const SimdLevel level =
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? SimdLevel::Avx2 : SimdLevel::Sse2;
  return level;
#else
  return SimdLevel::Scalar;
#endif
}

SimdLevel simdLevel() { return std::min(detectedSimdLevel(), gCap.load(std::memory_order_relaxed)); }

void limitSimdLevel(SimdLevel cap) { gCap.store(cap, std::memory_order_relaxed); }

}  // namespace tavimo::effects
