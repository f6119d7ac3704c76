#pragma once
// The check of this Mac's own batches on the path against its log, run on every pass after
// the own listing: batches whose actions the log holds unchanged are confirmed (their stamps
// let the next listing skip them), a batch that shows the log lacks or changed actions marks
// the key behind, and off-chain batches and file-sync copies that the chain can neither
// confirm nor refute are unverified. The check only reads.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "actionlog/Batch.hpp"
#include "actionlog/PathState.hpp"
#include "sync/OwnListing.hpp"
#include "sync/PathSyncKeys.hpp"
#include "sync/PathSyncOwnFiles.hpp"

namespace quib {

class Database;

namespace PathSync {

struct Checked {
    std::map<std::string, PathState::Stamp> confirmed;  // file id → the listing's stamp
    std::set<std::string> dropped;                      // stamps to forget: copies' bases
    BehindMap behind;                                   // canonical key → lowest differing seq
    std::set<std::string> unverified;                   // agree with the log, not the chain

    friend bool operator==(const Checked&, const Checked&) = default;
};

// One range of a machine's seqs that a batch on the chain names, whether or not it was read.
struct ChainRange {
    std::string key;  // canonical
    std::int64_t first = 0;
    std::int64_t last = 0;

    friend bool operator==(const ChainRange&, const ChainRange&) = default;
};

// What the chain says of a batch off it.
struct ChainComparison {
    enum class Kind { noDifference, cannotTell, differs };
    Kind kind = Kind::noDifference;
    std::int64_t at = 0;  // the first differing seq, for `differs`

    friend bool operator==(const ChainComparison&, const ChainComparison&) = default;
};

// Wire by wire: the first listed batch of `key` holding the seq must hold the same wire; a
// seq only a named range holds cannot be told; a seq nothing holds says nothing.
ChainComparison compareWithChain(const Batch& batch, std::string_view key,
                                 const std::vector<FetchedBatch>& listed,
                                 const std::vector<ChainRange>& ranges);

// Inside the caller's read. `checked` is the stamps remembered from earlier passes. Throws
// the database's errors and keeps nothing of a partial result.
Checked checkOwnBatches(Database& db, const OwnListing& listing, const Keys& keys,
                        const std::map<std::string, PathState::Stamp>& checked);

}  // namespace PathSync
}  // namespace quib
