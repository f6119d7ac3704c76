/*
 * Hands out small chunks by moving next_ through one mapped region, and reuses released chunks
 * from lists kept by size class. Until reserve has succeeded, allocate returns null. Nothing here
 * locks, so all calls belong on one thread.
 */
#include "platform/ObjectArena.hpp"

#include <sys/mman.h>

#include <algorithm>

namespace quib {

bool ObjectArena::reserve(std::size_t limitBytes, std::size_t readyBytes) noexcept {
    if (begin_ != 0 || limitBytes == 0) return false;
    // Address space only: pages are backed as chunks first reach them.
    void* const region = ::mmap(nullptr, limitBytes, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (region == MAP_FAILED) return false;
    begin_ = reinterpret_cast<std::uintptr_t>(region);
    next_ = begin_;
    end_ = begin_ + limitBytes;
    // A kernel that cannot populate leaves the pages to be faulted in one by one: slower only.
    const std::size_t ready = std::min(readyBytes, limitBytes);
    if (ready > 0) (void)::madvise(region, ready, MADV_POPULATE_WRITE);
    return true;
}

void* ObjectArena::allocate(std::size_t bytes) noexcept {
    if (begin_ == 0 || bytes > largestChunk) return nullptr;
    // Rounds up to steps of 16: 1 to 16 bytes give class 0, 17 gives class 1, 1024 gives class 63,
    // the last list. Zero is taken apart because bytes - 1 would wrap.
    const std::size_t sizeClass = bytes == 0 ? 0 : (bytes - 1) / 16;
    if (FreeChunk* const chunk = free_[sizeClass]) {
        free_[sizeClass] = chunk->next;
        return chunk;
    }
    const std::size_t chunkBytes = header + (sizeClass + 1) * 16;
    if (end_ - next_ < chunkBytes) return nullptr;
    const std::uintptr_t at = next_;
    next_ += chunkBytes;
    *reinterpret_cast<std::size_t*>(at) = sizeClass;
    return reinterpret_cast<void*>(at + header);
}

void ObjectArena::release(void* chunk) noexcept {
    const std::size_t sizeClass =
        *reinterpret_cast<const std::size_t*>(reinterpret_cast<std::uintptr_t>(chunk) - header);
    // The link overlays the chunk's own first bytes; the header in front keeps its size class for
    // the next round.
    auto* const freed = static_cast<FreeChunk*>(chunk);
    freed->next = free_[sizeClass];
    free_[sizeClass] = freed;
}

}  // namespace quib
