#pragma once
// One pass for a caller that waits for it, as the command line does, and whether this
// database joined its shared log through a path. A pass is a plain call here, so waiting on
// work is calling it.
#include <type_traits>
#include <utility>

#include "support/Instant.hpp"
#include "sync/ActionPath.hpp"
#include "sync/PathSyncOutcome.hpp"

namespace quib {

class AppDatabase;

namespace PathSync {

// Runs `work` on the calling thread and hands back its value; its error reaches the caller
// unchanged.
template <class Work>
std::invoke_result_t<Work&> blocking(Work&& work) {
    return std::forward<Work>(work)();
}

// One whole pass without an after-identify call; throws what the pass throws.
Outcome runBlocking(AppDatabase& app, ActionPath& path, Instant now, bool fold);

// Both a path id is recorded and the join row is there: a join through an older way, or one
// that never finished, does not count. Throws the database's errors.
bool joinedThroughAPath(AppDatabase& app);

}  // namespace PathSync
}  // namespace quib
