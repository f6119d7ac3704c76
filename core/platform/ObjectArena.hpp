#pragma once
// The small objects of a process that runs one command and ends.
//
// An everyday command makes some thousands of small allocations (strings, records, nodes of
// maps) and frees most of them again before it ends; the system allocator's bookkeeping for
// them costs more than the work they hold. The arena below hands them out of one reserved
// stretch of address space: a freed chunk waits in a list by its size for the next allocation
// of that size, and nothing goes back to the system before the process ends. Only the tool's
// main installs it, for its own thread; long-lived users (the tests, benchmarks, an app) keep
// the system allocator.
#include <array>
#include <cstddef>
#include <cstdint>

namespace quib {

class ObjectArena {
public:
    // Chunks of up to this many bytes come from the arena; larger ones from the system.
    static constexpr std::size_t largestChunk = 1024;

    // Reserves `limitBytes` of address space for chunks and puts the first `readyBytes` of it
    // in place with one call. False, and nothing reserved, when the system refuses.
    bool reserve(std::size_t limitBytes, std::size_t readyBytes) noexcept;

    // A chunk of at least `bytes`, aligned as operator new must align it; null when the arena
    // is not reserved, the size is above `largestChunk` or the reserved stretch is used up:
    // the caller then asks the system.
    void* allocate(std::size_t bytes) noexcept;
    // Whether `chunk` came from this arena.
    bool owns(const void* chunk) const noexcept {
        const auto at = reinterpret_cast<std::uintptr_t>(chunk);
        return at >= begin_ && at < end_;
    }
    // Puts an owned chunk back for the next allocation of its size.
    void release(void* chunk) noexcept;

    std::size_t usedBytes() const noexcept { return next_ - begin_; }

private:
    static constexpr std::size_t header = 16;  // keeps the chunk's size class; alignment
    static constexpr std::size_t classes = largestChunk / 16;

    struct FreeChunk {
        FreeChunk* next;
    };

    std::uintptr_t begin_ = 0;
    std::uintptr_t next_ = 0;
    std::uintptr_t end_ = 0;
    std::array<FreeChunk*, classes> free_{};
};

}  // namespace quib
