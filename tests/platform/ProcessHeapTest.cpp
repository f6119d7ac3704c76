/*
 * Runs heap preparation in fresh processes, since it changes the allocator of the whole process.
 * Each body returns a text that says what went wrong.
 */
#include "platform/ProcessHeap.hpp"
#include "support/Sanitizers.hpp"

#include "../support/FreshProcess.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace quib {
namespace {

using testing::inFreshProcess;

TEST(ProcessHeap, AllocationsOfEverySizeWorkAfterThePreparation) {
    inFreshProcess([] {
        const HeapPreparation prepared = prepareHeapForShortProcess(std::size_t{256} << 10);
#if defined(QUIB_ADDRESS_SANITIZER)
        // The sanitizer's allocator has no heap top: nothing is done to it.
        if (prepared.prepared) return std::string("the sanitizer's heap was prepared");
#else
        // 256 KiB are asked for, and up to 512 KiB are accepted, which leaves the allocator room
        // to round up.
        if (!prepared.prepared || prepared.bytes == 0 || prepared.bytes > std::size_t{512} << 10) {
            return "the heap was not prepared as asked: " + std::to_string(prepared.bytes);
        }
#endif
        // Sizes up to far past the prepared stretch, kept and freed out of order.
        std::array<char*, 24> blocks{};
        // The sizes are powers of two from 1 byte to 8 MiB. Marking the first and last byte
        // touches both ends of each block.
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const std::size_t size = std::size_t{1} << i;
            blocks[i] = static_cast<char*>(std::malloc(size));
            if (blocks[i] == nullptr) return "no memory for " + std::to_string(size);
            blocks[i][0] = 'a';
            blocks[i][size - 1] = 'z';
        }
        // Freeing every other block first leaves holes between live ones; the marks of the rest
        // must survive that. The one-byte block, whose two marks share a byte, is among those
        // freed unchecked.
        for (std::size_t i = 0; i < blocks.size(); i += 2) std::free(blocks[i]);
        for (std::size_t i = 1; i < blocks.size(); i += 2) {
            if (blocks[i][0] != 'a' || blocks[i][(std::size_t{1} << i) - 1] != 'z') {
                return "a block changed: " + std::to_string(i);
            }
            std::free(blocks[i]);
        }
        return std::string();
    });
}

TEST(ProcessHeap, RefusesAStretchItCannotAskFor) {
    inFreshProcess([] {
        if (prepareHeapForShortProcess(0).prepared) return std::string("an empty stretch");
        // This asks for 1 TiB.
        if (prepareHeapForShortProcess(std::size_t{1} << 40).prepared) {
            return std::string("a stretch past what the allocator takes");
        }
        return std::string();
    });
}

}  // namespace
}  // namespace quib
