#pragma once
// What a prune may remove under one key of a fresh listing once a snapshot head covers it:
// older snapshot keys whole; under a machine key the batches the head covers, but for the
// one holding a seq the caller still needs; and, after the batches are gone, the claims
// that go with them.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "actionlog/CompactionHead.hpp"
#include "sync/PathListing.hpp"
#include "sync/PathSource.hpp"

namespace quib {

// Per canonical machine key the largest value any of its spellings had, never below 0.
std::map<std::string, std::int64_t> canonicalKeys(const std::map<std::string, std::int64_t>& seqs);

struct PathPruneKey {
    std::string key;  // as the listing has it
    bool isSnapshot = false;
    std::int64_t covered = 0;
    std::optional<std::int64_t> refused;  // the seq that must stay
    // A forgotten machine: one past its chain verified without a gap above covered.
    std::optional<std::int64_t> end;
    std::map<std::int64_t, std::string> named;  // claim seq → the batch name it gives
    std::vector<std::int64_t> claims;           // every claim seq of the key, ascending
    std::vector<std::string> batches;           // to delete, in the listing's order

    // None for a snapshot key that must stay (the head's own, or one not older). covers
    // and refused are already canonical, forgotten holds canonical keys.
    static std::optional<PathPruneKey> collect(const std::string& key, const PathListing& listing,
                                               const Compaction::Head& head,
                                               const std::map<std::string, std::int64_t>& covers,
                                               const std::map<std::string, std::int64_t>& refused,
                                               const std::set<std::string>& forgotten,
                                               PathSession& session, PathSource& source);

    // The claim seqs to delete once the batches in deleted are gone, in the order of claims.
    std::vector<std::int64_t> claimsToRemove(const std::set<std::string>& deleted,
                                             const PathListing& listing) const;

    friend bool operator==(const PathPruneKey&, const PathPruneKey&) = default;
};

}  // namespace quib
