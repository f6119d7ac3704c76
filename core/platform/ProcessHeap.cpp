#include "platform/ProcessHeap.hpp"
#include "support/Sanitizers.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace quib {

namespace {

constexpr std::uintptr_t pageBytes = 4096;
// Below the allocator's least threshold for serving a request with a mapping of its own.
[[maybe_unused]] constexpr std::size_t probeLimit = std::size_t{64} << 10;

[[maybe_unused]] std::uintptr_t pageUp(std::uintptr_t address) {
    return (address + pageBytes - 1) & ~(pageBytes - 1);
}

}  // namespace

HeapPreparation prepareHeapForShortProcess(std::size_t bytes) {
    HeapPreparation result;
#if defined(QUIB_ADDRESS_SANITIZER)
    // The sanitizer's allocator has no heap top to prepare.
    (void)bytes;
    return result;
#else
    if (bytes == 0 || bytes > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return result;
    }
    // The heap then grows by `bytes` past each request, and never shrinks back: what a run
    // freed is taken again by its next allocations instead of faulting in anew.
    if (::mallopt(M_TOP_PAD, static_cast<int>(bytes)) != 1 ||
        ::mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max()) != 1) {
        return result;
    }
    // A request too large for any chunk freed this early, yet below the size the allocator
    // maps apart, comes from the top of the heap: it marks where the untouched part begins.
    // Freed again, it goes back to the top.
    void* probe = std::malloc(std::min(bytes / 2, probeLimit));
    if (probe == nullptr) return result;
    const auto from = pageUp(reinterpret_cast<std::uintptr_t>(probe));
    const auto to = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    // Only a heap that grows by brk has its top right above the probe; anything else (an
    // allocation served by mmap, another allocator) is left alone.
    if (to > from && to - from <= 2 * bytes) {
        const std::size_t length = static_cast<std::size_t>(to - from);
        if (::madvise(reinterpret_cast<void*>(from), length, MADV_POPULATE_WRITE) == 0) {
            result.prepared = true;
            result.bytes = length;
        }
    }
    std::free(probe);
    return result;
#endif
}

void releaseFreedHeap() {
#if !defined(QUIB_ADDRESS_SANITIZER)
    ::malloc_trim(0);
#endif
}

}  // namespace quib
