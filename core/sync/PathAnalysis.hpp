#pragma once
// What every reader needs to know of a path's inventory: per key the chain of claims and
// where it stops, which of its batches are present, where a reader has to start walking,
// which snapshot head is the best complete one and what it covers, the claims that cannot be
// read or whose batch is missing, and the batches past a chain's end that no claim names. It
// reads nothing itself: every read goes through the source, and the session answers repeats.
//
// A claim whose batch the path does not hold stands for the newer batch at its seq when the
// key holds exactly one other batch there, by the claim's writer, that reads whole and was
// written after the claim file: its owner placed the claim again for that batch (after moving
// the first aside), and a sync client kept the old copy. Left as it stands, the claim would
// stop every reader at that seq for good. File dates are their writers' clocks, and one set
// back between the two dates the batch first: a claim that has waited `claimWaits` for its
// batch by this Mac's clock stands for that one batch whatever the dates, where the batch
// reaches further than the one the claim names (one that does not is what the claim
// replaced, the claim's own batch still to come).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "actionlog/CompactionHead.hpp"
#include "actionlog/Skipped.hpp"
#include "sync/PathChain.hpp"
#include "sync/PathListing.hpp"
#include "sync/PathSource.hpp"

namespace quib {

struct PathAnalysis {
    // Seconds a claim whose batch is not there is taken to have one on its way, as long as
    // the status lets another Mac's claim wait for its batch.
    static constexpr double claimWaits = 3600;

    PathChain chain;
    std::map<std::string, std::vector<PathHeld>> held;  // per key with claims, ascending
    std::map<std::string, std::int64_t> stops;          // the claim seq where a key's chain stopped
    std::map<std::string, std::int64_t> lengths;        // claim length of each present held batch
    std::optional<Compaction::Head> snapshot;
    std::map<std::string, std::int64_t> covers;  // per canonical machine key
    std::map<std::string, std::vector<PathLink>> links;
    std::map<std::string, std::int64_t> snapshotReach;
    std::vector<Skipped> unreadableClaims;
    // Each with the length its claim gives as `claimLength`: what tells it from a claim that
    // cannot be read.
    std::vector<Skipped> claimsWithoutBatch;
    // Batches past the end of their key's chain at a seq no claim of any kind stands at, by
    // key and then seq.
    std::vector<PathUnclaimed> unclaimed;
    // Claims the chain passed over for the newer batch at their seq, by key and then seq.
    std::vector<PathOldClaim> oldClaims;

    struct Claims {
        std::vector<PathHeld> held;
        std::optional<std::int64_t> stop;
    };

    // Never throws of its own; a source that throws passes through.
    static PathAnalysis analyse(const PathListing& listing, PathSession& session,
                                PathSource& source);
    // The claim chain of one key from its lowest claim.
    static Claims followClaims(const std::string& key, const PathListing& listing,
                               PathSession& session, PathSource& source);
    // The present batches of one key, claim after claim from seq from.
    static std::vector<PathLink> followLinks(const std::string& key, std::int64_t from,
                                             const PathListing& listing, PathSession& session,
                                             PathSource& source);
    // The first of the held batches, scanning from the last, that holds seq covered + 1.
    static const PathHeld* holding(const std::vector<PathHeld>& held, std::int64_t covered);

    friend bool operator==(const PathAnalysis&, const PathAnalysis&) = default;
};

// reach + 1 < first, free of overflow: a reach at the 64-bit maximum leaves no gap.
inline bool gapBefore(std::int64_t reach, std::int64_t first) {
    return reach < INT64_MAX && reach + 1 < first;
}

}  // namespace quib
