#pragma once
// What a path's claims say about each machine's chain, and whether a snapshot head agrees.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "actionlog/CompactionHead.hpp"

namespace quib {

struct PathChain {
    std::set<std::string> batches;              // file ids of listed batches a claim names
    std::set<std::string> listed;               // file ids of every listed batch
    std::map<std::string, std::string> claims;  // claim id → the batch name it reserves

    // "<canonical key>/<the name's first 19 characters>", none unless those are ASCII
    // digits.
    static std::optional<std::string> claimId(std::string_view key, std::string_view name);

    // True when a batch the head folded is reserved by a claim for another batch, or is
    // listed but off the chain. A folded batch no longer listed contradicts nothing.
    bool contradicts(const Compaction::Head& head) const;

    friend bool operator==(const PathChain&, const PathChain&) = default;
};

}  // namespace quib
