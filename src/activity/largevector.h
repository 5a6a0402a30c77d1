#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace veltrane {

namespace detail {
void* allocateLarge(std::size_t bytes);
void freeLarge(void* data, std::size_t bytes);
} // namespace detail

// Memory for the record lists of a large log. Where pages of 2 MB are to be had (Linux), a large
// block is laid on them, so that filling it takes a few page faults instead of thousands: each
// fault costs more than the records written to its page.
template <typename T>
struct LargeAllocator {
    using value_type = T;
    LargeAllocator() = default;
    template <typename U>
    LargeAllocator(const LargeAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_alloc();
        return static_cast<T*>(detail::allocateLarge(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { detail::freeLarge(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const LargeAllocator<U>&) const noexcept {
        return true;
    }
};

template <typename T>
using LargeVector = std::vector<T, LargeAllocator<T>>;

// Room for count items without regrowing.
template <typename T>
void reserveLarge(LargeVector<T>& v, std::size_t count) {
    if (count > v.capacity())
        v.reserve(count);
}

} // namespace veltrane
