#pragma once
// SQLite's memory and threading for a process that runs one command and ends.
//
// Reading the schema on a connection's first statement makes some 25,000 small allocations,
// most of them freed again within the same parse, and closing the connection frees the parsed
// schema once more. In a process that ends right after, the system allocator's bookkeeping,
// SQLite's memory statistics and its mutexes cost more than the parse itself; the arena below
// and the configuration around it take them away. Long-lived users (the tests, benchmarks that
// loop, an app) keep SQLite's defaults: only the tool's main chooses this.
#include <cstddef>

namespace quib {

// Allocations come from large blocks taken from the system as they are needed. A freed chunk
// waits in a list by its size for the next allocation of that size; no block goes back to the
// system before the process ends. Once the blocks reach `arenaBytes`, and for any single
// allocation too large to share a block, the system allocator serves instead, so a run that
// needs far more (a year's report, a large receive) still works and the arena stays bounded.
// It takes no lock: it is only ever installed together with SQLite's single-thread mode.
class SqliteArena {
public:
    struct Limits {
        std::size_t blockBytes = std::size_t{1} << 20;
        std::size_t arenaBytes = std::size_t{64} << 20;
    };

    struct Usage {
        std::size_t blocks = 0;
        std::size_t blockBytes = 0;             // taken from the system for blocks
        std::size_t systemAllocations = 0;      // served by the system allocator, ever
        std::size_t liveSystemAllocations = 0;  // of those, not yet freed
    };

    static bool installed();
    static Usage usage();

private:
    // Makes the arena SQLite's allocator; only with single-thread mode, so only through
    // configureSqliteForShortProcess. False, and nothing changed, once SQLite is in use.
    static bool install(Limits limits);
    friend bool configureSqliteForShortProcess(Limits limits);
};

// Sets SQLite up for a short single-threaded process: memory statistics off, single-thread
// mode, the arena. Call before the first connection opens; false, and SQLite left as it was,
// when it is already in use.
bool configureSqliteForShortProcess(SqliteArena::Limits limits = SqliteArena::Limits{});
// Whether this process chose that configuration.
bool sqliteConfiguredForShortProcess();

}  // namespace quib
