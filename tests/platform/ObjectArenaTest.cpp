/*
 * Exercises an arena that must be reserved once before it serves chunks, and that returns null
 * when it cannot serve a request. The tests follow a chunk through allocation, writing, release
 * and reuse, and watch usedBytes() and owns() along the way.
 */
#include "platform/ObjectArena.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quib {
namespace {

bool aligned(const void* chunk) {
    return reinterpret_cast<std::uintptr_t>(chunk) % alignof(std::max_align_t) == 0;
}

TEST(ObjectArena, ServesNothingUntilReserved) {
    ObjectArena arena;
    EXPECT_EQ(arena.allocate(8), nullptr);
    int onStack = 0;
    EXPECT_FALSE(arena.owns(&onStack));
}

TEST(ObjectArena, ChunksOfEverySizeAreAlignedApartAndKeepWhatIsWritten) {
    ObjectArena arena;
    ASSERT_TRUE(arena.reserve(std::size_t{1} << 20, std::size_t{16} << 10));
    std::vector<unsigned char*> chunks;
    for (std::size_t size = 0; size <= ObjectArena::largestChunk; ++size) {
        auto* chunk = static_cast<unsigned char*>(arena.allocate(size));
        ASSERT_NE(chunk, nullptr) << size;
        EXPECT_TRUE(aligned(chunk)) << size;
        EXPECT_TRUE(arena.owns(chunk));
        // Each chunk is filled with the low byte of its size, for example 1 for a size of 257. The
        // check waits until every chunk is written, so a later chunk that overlaps an earlier one
        // shows up.
        std::memset(chunk, static_cast<int>(size & 0xFF), size);
        chunks.push_back(chunk);
    }
    for (std::size_t size = 0; size < chunks.size(); ++size) {
        for (std::size_t i = 0; i < size; ++i) {
            ASSERT_EQ(chunks[size][i], static_cast<unsigned char>(size & 0xFF)) << size;
        }
    }
    EXPECT_EQ(arena.allocate(ObjectArena::largestChunk + 1), nullptr);
    int onStack = 0;
    EXPECT_FALSE(arena.owns(&onStack));
}

TEST(ObjectArena, AReleasedChunkServesTheNextAllocationOfItsSizeOnly) {
    ObjectArena arena;
    ASSERT_TRUE(arena.reserve(std::size_t{1} << 20, 0));
    void* small = arena.allocate(24);
    void* other = arena.allocate(100);
    arena.release(small);
    const std::size_t used = arena.usedBytes();
    // A request for 40 bytes belongs to a larger size than the released chunk of 24, so it takes
    // fresh space and raises usedBytes().
    void* larger = arena.allocate(40);
    EXPECT_NE(larger, small);
    EXPECT_EQ(arena.allocate(17), small);  // 17 to 32 bytes share a size
    EXPECT_GT(arena.usedBytes(), used);
    arena.release(other);
    EXPECT_EQ(arena.allocate(100), other);
}

TEST(ObjectArena, AFullArenaLeavesTheRestToTheSystem) {
    ObjectArena arena;
    ASSERT_TRUE(arena.reserve(4096, 4096));
    // 4096 / 80 gives 51 chunks in 4080 bytes. The 16 bytes left over cannot hold even a one-byte
    // chunk with its note, hence the null below.
    std::size_t served = 0;
    while (arena.allocate(64) != nullptr) ++served;
    // Each chunk of 64 bytes takes 80 with the note of its size.
    EXPECT_EQ(served, 4096u / 80u);
    EXPECT_LE(arena.usedBytes(), 4096u);
    EXPECT_EQ(arena.allocate(1), nullptr);
    EXPECT_FALSE(arena.reserve(4096, 0));  // reserved once only
}

}  // namespace
}  // namespace quib
