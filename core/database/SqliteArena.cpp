#include "database/SqliteArena.hpp"
#include "support/Sanitizers.hpp"

#include <sqlite3.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(QUIB_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

namespace quib {

namespace {

// Each chunk is led by 8 bytes holding its usable size; the low bit marks a chunk of the
// system allocator. Sizes are multiples of 8, which also keeps every chunk 8-byte aligned as
// SQLite requires.
constexpr std::size_t headerBytes = 8;
constexpr std::uint64_t systemMark = 1;

// Sizes up to 1 KiB have a list for every multiple of 8: nearly all of a schema parse is in
// them. Larger ones round up to a quarter step of their power of two, so a chunk wastes at most
// a fifth of itself and page-sized allocations find each other again.
constexpr std::size_t smallLimit = 1024;
constexpr std::size_t smallClasses = smallLimit / 8 + 1;
constexpr unsigned firstLargeBits = 11;  // sizes in (1 KiB, 2 KiB]
constexpr unsigned lastLargeBits = 31;   // SQLite asks for less than 2 GiB
constexpr std::size_t classCount = smallClasses + (lastLargeBits - firstLargeBits + 1) * 4;

struct FreeChunk {
    FreeChunk* next;
};

// A block's pages are put in place a step at a time, just ahead of the cursor: one call for
// many pages is far cheaper than a page fault for each, and a run that needs a little of a
// block pays for little more than that.
constexpr std::size_t populateStep = std::size_t{128} << 10;

struct Arena {
    SqliteArena::Limits limits;
    std::size_t largestChunk = 0;  // a quarter of a block; larger ones go to the system
    char* cursor = nullptr;
    char* ready = nullptr;  // the pages of the block up to here are in place
    char* end = nullptr;
    bool populates = true;  // false once the system refuses to put pages in place ahead
    std::array<FreeChunk*, classCount> freeLists{};
    SqliteArena::Usage usage;
    bool installed = false;
};

constinit Arena arena;
constinit bool shortProcess = false;

std::size_t roundedTo8(std::size_t size) {
    return (size + 7) & ~std::size_t{7};
}

// The size class of a request: its list, with `size` rounded up to the class's size.
std::size_t sizeClass(std::size_t& size) {
    if (size <= smallLimit) {
        size = std::max<std::size_t>(roundedTo8(size), 8);
        return size / 8;
    }
    const unsigned bits = static_cast<unsigned>(std::bit_width(size - 1));
    const unsigned shift = bits - 3;
    const std::size_t steps = (size + (std::size_t{1} << shift) - 1) >> shift;  // 5 to 8
    size = steps << shift;
    return smallClasses + (bits - firstLargeBits) * 4 + (steps - 5);
}

std::uint64_t& headerOf(void* chunk) {
    return *reinterpret_cast<std::uint64_t*>(static_cast<char*>(chunk) - headerBytes);
}

void* fromSystem(std::size_t size) {
    void* base = std::malloc(size + headerBytes);
    if (base == nullptr) return nullptr;
    *static_cast<std::uint64_t*>(base) = size | systemMark;
    ++arena.usage.systemAllocations;
    ++arena.usage.liveSystemAllocations;
    return static_cast<char*>(base) + headerBytes;
}

bool takeBlock() {
    const std::size_t bytes = arena.limits.blockBytes;
    if (arena.usage.blockBytes + bytes > arena.limits.arenaBytes) return false;
    // Held until the process ends; its pages are put in place by makeReady as they are needed.
    void* mapped =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return false;
    char* block = static_cast<char*>(mapped);
#if defined(QUIB_ADDRESS_SANITIZER)
    // The leak checker looks for live pointers in the heap it knows; chunks of the system
    // allocator that only the arena's blocks point to are live all the same.
    __lsan_register_root_region(block, bytes);
#endif
    arena.cursor = block;
    arena.ready = block;
    arena.end = block + bytes;
    ++arena.usage.blocks;
    arena.usage.blockBytes += bytes;
    return true;
}

// Puts the block's pages in place up to at least `upTo`, a step ahead. A kernel that cannot
// leaves them to be faulted in one by one as they are touched, which is only slower.
void makeReady(char* upTo) {
    const std::size_t wanted = static_cast<std::size_t>(upTo - arena.ready);
    const std::size_t step = (wanted + populateStep - 1) / populateStep * populateStep;
    char* const next =
        arena.ready + std::min(step, static_cast<std::size_t>(arena.end - arena.ready));
    if (arena.populates && ::madvise(arena.ready, static_cast<std::size_t>(next - arena.ready),
                                     MADV_POPULATE_WRITE) != 0) {
        arena.populates = false;
    }
    arena.ready = next;
}

void* carve(std::size_t size) {
    const std::size_t needed = size + headerBytes;
    if (static_cast<std::size_t>(arena.end - arena.cursor) < needed && !takeBlock()) {
        return nullptr;
    }
    if (static_cast<std::size_t>(arena.ready - arena.cursor) < needed) {
        makeReady(arena.cursor + needed);
    }
    char* chunk = arena.cursor + headerBytes;
    arena.cursor += needed;
    *reinterpret_cast<std::uint64_t*>(chunk - headerBytes) = size;
    return chunk;
}

void* largeMalloc(int requested) {
    std::size_t size = static_cast<std::size_t>(std::max(requested, 1));
    const std::size_t list = sizeClass(size);
    if (size > arena.largestChunk) {
        return fromSystem(roundedTo8(static_cast<std::size_t>(requested)));
    }
    if (FreeChunk* chunk = arena.freeLists[list]) {
        arena.freeLists[list] = chunk->next;
        return chunk;
    }
    if (void* chunk = carve(size)) return chunk;
    return fromSystem(size);
}

// The small sizes, nearly every call, take the shortest path: a list or the block's cursor.
void* arenaMalloc(int requested) {
    if (requested <= 0 || requested > static_cast<int>(smallLimit)) return largeMalloc(requested);
    const std::size_t size = roundedTo8(static_cast<std::size_t>(requested));
    FreeChunk*& list = arena.freeLists[size / 8];
    if (FreeChunk* chunk = list) {
        list = chunk->next;
        return chunk;
    }
    if (static_cast<std::size_t>(arena.ready - arena.cursor) >= size + headerBytes) {
        char* chunk = arena.cursor + headerBytes;
        arena.cursor = chunk + size;
        *reinterpret_cast<std::uint64_t*>(chunk - headerBytes) = size;
        return chunk;
    }
    return largeMalloc(requested);
}

void arenaFree(void* chunk) {
    std::size_t size = headerOf(chunk);
    if ((size & systemMark) != 0) {
        --arena.usage.liveSystemAllocations;
        std::free(static_cast<char*>(chunk) - headerBytes);
        return;
    }
    const std::size_t list = size <= smallLimit ? size / 8 : sizeClass(size);
    auto* freed = static_cast<FreeChunk*>(chunk);
    freed->next = arena.freeLists[list];
    arena.freeLists[list] = freed;
}

int arenaSize(void* chunk) {
    return static_cast<int>(headerOf(chunk) & ~systemMark);
}

int arenaRoundup(int requested) {
    std::size_t size = static_cast<std::size_t>(std::max(requested, 1));
    sizeClass(size);
    if (size > arena.largestChunk) size = roundedTo8(static_cast<std::size_t>(requested));
    return static_cast<int>(size);
}

void* arenaRealloc(void* chunk, int requested) {
    const std::uint64_t header = headerOf(chunk);
    const std::size_t old = header & ~systemMark;
    const std::size_t wanted = static_cast<std::size_t>(arenaRoundup(requested));
    if ((header & systemMark) != 0) {
        // A system chunk stays one: the arena only fills up, so it has no better place.
        void* base = std::realloc(static_cast<char*>(chunk) - headerBytes, wanted + headerBytes);
        if (base == nullptr) return nullptr;
        *static_cast<std::uint64_t*>(base) = wanted | systemMark;
        return static_cast<char*>(base) + headerBytes;
    }
    if (wanted == old) return chunk;
    void* moved = arenaMalloc(requested);
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, chunk, std::min(old, wanted));
    arenaFree(chunk);
    return moved;
}

int arenaInit(void*) {
    return SQLITE_OK;
}

void arenaShutdown(void*) {}

constexpr sqlite3_mem_methods arenaMethods = {arenaMalloc,  arenaFree, arenaRealloc,  arenaSize,
                                              arenaRoundup, arenaInit, arenaShutdown, nullptr};

}  // namespace

bool SqliteArena::install(Limits limits) {
    if (arena.installed) return false;
    limits.blockBytes = std::max<std::size_t>(roundedTo8(limits.blockBytes), 4096);
    if (sqlite3_config(SQLITE_CONFIG_MALLOC, &arenaMethods) != SQLITE_OK) return false;
    arena.limits = limits;
    arena.largestChunk = limits.blockBytes / 4;
    arena.installed = true;
    return true;
}

bool SqliteArena::installed() {
    return arena.installed;
}

SqliteArena::Usage SqliteArena::usage() {
    return arena.usage;
}

bool configureSqliteForShortProcess(SqliteArena::Limits limits) {
    // SQLite refuses every configuration once it is initialised, so the first answer tells.
    if (shortProcess || sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) != SQLITE_OK) return false;
    if (sqlite3_config(SQLITE_CONFIG_SINGLETHREAD) != SQLITE_OK || !SqliteArena::install(limits)) {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 1);
        sqlite3_config(SQLITE_CONFIG_SERIALIZED);
        return false;
    }
    shortProcess = true;
    return true;
}

bool sqliteConfiguredForShortProcess() {
    return shortProcess;
}

}  // namespace quib
