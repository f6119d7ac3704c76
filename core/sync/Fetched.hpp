#pragma once
// The answer of a path's fetch: the batches holding actions the caller lacks, what the
// path passed over, its position, its chain and the snapshot head it holds.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "actionlog/ActionSyncWire.hpp"
#include "actionlog/Batch.hpp"
#include "actionlog/CompactionHead.hpp"
#include "actionlog/Skipped.hpp"
#include "sync/PathChain.hpp"
#include "sync/PathListing.hpp"
#include "sync/PathWires.hpp"

namespace quib {

struct Fetched {
    std::vector<FetchedBatch> batches;  // machine keys ascending, then chain order
    std::vector<Skipped> skipped;       // one per id, sorted by id
    std::map<std::string, std::int64_t> position;
    PathChain chain;
    std::optional<Compaction::Head> snapshot;
    // The keys the path holds a folder or records of, snapshot keys included.
    std::set<std::string> keys;
    // Batches past the end of their key's chain that no claim stands for, and the claims the
    // chain passed over for a newer batch at their seq (PathAnalysis).
    std::vector<PathUnclaimed> unclaimed;
    std::vector<PathOldClaim> oldClaims;

    // Every batch's wires, batch after batch.
    std::vector<ActionSync::Wire> wires() const;
    // The same one at a time, each with the index of its batch.
    void forEachWire(const std::function<void(std::size_t, const ActionSync::Wire&)>& take) const;
    // Each batch's wires moved to `take`, batch after batch; the batches keep their names,
    // keys and the rest. giveBackWires with those wires as one list and how many each batch
    // had puts each wire back in its batch.
    void handOverWires(const std::function<void(std::vector<ActionSync::Wire>&&)>& take);
    void giveBackWires(std::vector<ActionSync::Wire> wires, const std::vector<std::size_t>& counts);
    // Nothing read, listed or claimed, and nothing skipped that states a seq, a writer or
    // waits for its data: the path holds no machine's files in any form yet.
    bool isEmpty() const;

    // The batches' wires where the fetch handed them over as it read them, `handedCounts` of
    // them per batch in order: a fetch of years keeps them apart, written out once long.
    // None when the batches hold their own.
    std::shared_ptr<const ActionSync::PathWires> handed;
    std::vector<std::size_t> handedCounts;

    friend bool operator==(const Fetched&, const Fetched&) = default;
};

}  // namespace quib
