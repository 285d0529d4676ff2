#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tavimo::fuzz {

// Takes typed values off the front of a fuzzer's input; past the end every value is zero,
// so any input, however short, is a valid sequence of choices.
class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return size_ == 0; }

  template <typename T>
  T take() {
    T v{};
    const size_t n = size_ < sizeof(T) ? size_ : sizeof(T);
    if (n > 0) std::memcpy(&v, data_, n);
    data_ += n;
    size_ -= n;
    return v;
  }

  // A value in [0, bound), bound at least 1; one byte is taken for bounds up to 256.
  uint32_t below(uint32_t bound) { return (bound <= 256 ? take<uint8_t>() : take<uint32_t>()) % bound; }
  bool flag() { return (take<uint8_t>() & 1) != 0; }

  // A string of up to `maxLength` bytes, its length taken first.
  std::string bytes(size_t maxLength) {
    size_t n = take<uint8_t>();
    if (n > maxLength) n = maxLength;
    if (n > size_) n = size_;
    std::string s(reinterpret_cast<const char*>(data_), n);
    data_ += n;
    size_ -= n;
    return s;
  }

  std::string_view rest() const { return {reinterpret_cast<const char*>(data_), size_}; }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace tavimo::fuzz
