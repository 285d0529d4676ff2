#pragma once

#include <cstdint>

// Vector code is built for x86-64 alone, where every processor has SSE2 and AVX2 is picked
// at run time; elsewhere only the scalar code exists.
#if defined(__x86_64__)
#define TAVIMO_X86 1
#else
#define TAVIMO_X86 0
#endif

namespace tavimo::effects {

// The widest vector instructions the effects may use, chosen at run time from what the
// processor offers, so one build runs everywhere: SSE2 is part of every x86-64, AVX2 (with
// the fused multiply-adds that come with it) is used where present, and any other processor
// gets the scalar code.
enum class SimdLevel : uint8_t { Scalar = 0, Sse2 = 1, Avx2 = 2 };

// What this processor offers.
SimdLevel detectedSimdLevel();
// What the effects use: the detected level, or less while a limit is set.
SimdLevel simdLevel();
// Caps the level for the whole process (tests and benchmarks compare the paths with it);
// a cap above the detected level changes nothing.
void limitSimdLevel(SimdLevel cap);

}  // namespace tavimo::effects
