#pragma once

#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace tavimo::effects {

// An allocator whose vectors leave new elements of a trivial type unset, for tables that a
// pass then fills whole: split over threads, the pass is then the first to touch the table's
// pages, so the faults that bring them in are spread over those threads, where zeroing the
// table first would fault them all in on one thread before the work could start.
template <typename T>
struct UnsetAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UnsetAllocator<U>;
  };
  UnsetAllocator() = default;
  template <typename U>
  explicit UnsetAllocator(const UnsetAllocator<U>& /*other*/) {}

  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    if constexpr (sizeof...(Args) == 0) {
      ::new (static_cast<void*>(p)) U;
    } else {
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
  }
};

template <typename T>
using TableVector = std::vector<T, UnsetAllocator<T>>;

}  // namespace tavimo::effects
