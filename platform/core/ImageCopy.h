#pragma once

#include <cstddef>
#include <cstdint>

namespace tavimo {

// Copies `size` bytes of `from` into `working` and `backup` in one pass, so the source is
// read once. The backup is only read again much later, so its stores go around the cache
// where the processor allows, leaving the cache to the working copy, which is read next.
void copyTwice(uint8_t* working, uint8_t* backup, const uint8_t* from, size_t size);

}  // namespace tavimo
