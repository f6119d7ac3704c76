#pragma once
// The answer of a path's own listing: this Mac's files on the path, with what the sync pass
// needs to check them before it sends.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "actionlog/Batch.hpp"
#include "actionlog/PathState.hpp"
#include "actionlog/Skipped.hpp"

namespace quib {

// This Mac's view of one file-sync client copy of one of its own files.
struct OwnCopy {
    Skipped skipped;                     // why conflictCopy
    std::optional<Batch> batch;          // a copy of a batch that reads as one (no name checked)
    std::optional<std::string> claimed;  // a copy of a claim: the batch name it reserves
    std::optional<std::string> base;     // the file it copies, when that can be told

    friend bool operator==(const OwnCopy&, const OwnCopy&) = default;
};

struct OwnListing {
    // How a path hands a listing out: never null, and never changed once handed, so that a
    // path may hand the same one to every pass that finds nothing new instead of a copy.
    using Shared = std::shared_ptr<const OwnListing>;

    std::set<std::string> ids;                       // every own batch and placeholder
    std::map<std::string, std::int64_t> highest;     // per own key, the largest last
    std::vector<FetchedBatch> batches;               // on the chain, stamp changed, as read
    std::set<std::string> chain;                     // own file ids on the chain
    std::map<std::string, PathState::Stamp> stamps;  // every own batch file's stamp
    std::vector<FetchedBatch> offChain;              // off the chain, before the stop
    std::vector<OwnCopy> conflictCopies;
    std::vector<FetchedBatch> chainOver;        // on the chain, overlapping something off it
    std::vector<Skipped> unverified;            // one per id, sorted by id
    std::vector<Skipped> skipped;               // own foreign items and batchless claims, by id
    std::map<std::string, std::int64_t> reach;  // per own key, the gapless chain's end

    friend bool operator==(const OwnListing&, const OwnListing&) = default;
};

}  // namespace quib
