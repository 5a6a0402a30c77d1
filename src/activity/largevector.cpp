#include "activity/largevector.h"

#include <cstdlib>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace veltrane::detail {

namespace {
constexpr std::size_t LargePage = std::size_t(2) << 20;
// Below this a block keeps to the usual heap.
constexpr std::size_t LargeBlock = std::size_t(1) << 20;

std::size_t roundedUp(std::size_t bytes) {
    return (bytes + LargePage - 1) / LargePage * LargePage;
}
} // namespace

void* allocateLarge(std::size_t bytes) {
#ifdef __linux__
    if (bytes >= LargeBlock && bytes <= static_cast<std::size_t>(-1) - LargePage) {
        void* data = std::aligned_alloc(LargePage, roundedUp(bytes));
        if (!data)
            throw std::bad_alloc();
        // Only advice: where it is not taken, nothing changes.
        (void)madvise(data, roundedUp(bytes), MADV_HUGEPAGE);
        return data;
    }
#endif
    return ::operator new(bytes);
}

void freeLarge(void* data, std::size_t bytes) {
#ifdef __linux__
    if (bytes >= LargeBlock && bytes <= static_cast<std::size_t>(-1) - LargePage) {
        std::free(data);
        return;
    }
#endif
    ::operator delete(data);
}

} // namespace veltrane::detail
