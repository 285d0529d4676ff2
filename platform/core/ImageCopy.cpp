#include "ImageCopy.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tavimo {

void copyTwice(uint8_t* working, uint8_t* backup, const uint8_t* from, size_t size) {
#if defined(__x86_64__)
  size_t o = 0;
  // Streaming stores need 16-byte aligned addresses; new[] gives them, but check.
  if ((reinterpret_cast<uintptr_t>(backup) & 15) == 0) {
    for (; o + 64 <= size; o += 64) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + o));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + o + 16));
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + o + 32));
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + o + 48));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(working + o), a);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(working + o + 16), b);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(working + o + 32), c);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(working + o + 48), d);
      _mm_stream_si128(reinterpret_cast<__m128i*>(backup + o), a);
      _mm_stream_si128(reinterpret_cast<__m128i*>(backup + o + 16), b);
      _mm_stream_si128(reinterpret_cast<__m128i*>(backup + o + 32), c);
      _mm_stream_si128(reinterpret_cast<__m128i*>(backup + o + 48), d);
    }
    // Streamed stores become visible in order with later ones only after a fence; the
    // backup lock's release follows it.
    _mm_sfence();
  }
  std::memcpy(working + o, from + o, size - o);
  std::memcpy(backup + o, from + o, size - o);
#else
  std::memcpy(working, from, size);
  std::memcpy(backup, from, size);
#endif
}

}  // namespace tavimo
