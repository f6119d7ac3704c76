/*
 * Decides for one key which batch files a prune may delete and, in a second step, which claims may
 * follow them. PathPruneKey::collect takes the listing, the head and the content of the claims and
 * fixes the batches to delete; once those are gone, claimsToRemove is given their names. The batch
 * names the claims give are read in the first step, because the second works without the source.
 */
#include "sync/PathPruneKey.hpp"

#include <algorithm>
#include <limits>

#include "actionlog/Compaction.hpp"
#include "sync/PathAnalysis.hpp"
#include "sync/PathNames.hpp"

namespace quib {

namespace {

// Both ends count, and an absent seq is held by no range: 30 lies within 21 to 40.
bool pruneHolds(std::optional<std::int64_t> seq, std::int64_t first, std::int64_t last) {
    return seq && first <= *seq && *seq <= last;
}

bool pruneListed(const std::map<std::string, std::map<std::string, PathEntry>>& map,
                 const std::string& key, const std::string& name) {
    auto found = map.find(key);
    return found != map.end() && found->second.contains(name);
}

}  // namespace

std::map<std::string, std::int64_t> canonicalKeys(const std::map<std::string, std::int64_t>& seqs) {
    std::map<std::string, std::int64_t> canonical;
    for (const auto& [key, seq] : seqs) {
        // A key new to the map starts at 0, which keeps negative values out: "ab" with 5 and "AB"
        // with 9 give "AB" 9, and a lone -3 gives 0.
        std::int64_t& value = canonical[canonicalKey(key)];
        value = std::max(value, seq);
    }
    return canonical;
}

std::optional<PathPruneKey> PathPruneKey::collect(
    const std::string& key, const PathListing& listing, const Compaction::Head& head,
    const std::map<std::string, std::int64_t>& covers,
    const std::map<std::string, std::int64_t>& refused, const std::set<std::string>& forgotten,
    PathSession& session, PathSource& source) {
    PathPruneKey prune;
    prune.key = key;
    auto entries = listing.batches.find(key);
    if (auto claims = listing.claims.find(key); claims != listing.claims.end()) {
        prune.claims.assign(claims->second.begin(), claims->second.end());
    }

    if (Compaction::isSnapshotKey(key)) {
        const std::optional<std::int64_t> cut = snapshotCut(key);
        // A key without a readable cut stays too. With a head cut of 100, a key of cut 99 goes and
        // another of cut 100 stays.
        if (key == canonicalKey(head.key) || !cut || *cut >= head.cut) return std::nullopt;
        prune.isSnapshot = true;
        if (entries != listing.batches.end()) {
            for (const PathEntry& entry : entries->second) prune.batches.push_back(entry.name);
        }
        return prune;
    }

    if (auto cover = covers.find(key); cover != covers.end()) prune.covered = cover->second;
    if (auto refusal = refused.find(key); refusal != refused.end()) prune.refused = refusal->second;

    if (forgotten.contains(key)) {
        const PathAnalysis::Claims followed =
            PathAnalysis::followClaims(key, listing, session, source);
        std::vector<PathLink> links;
        if (const PathHeld* start = PathAnalysis::holding(followed.held, prune.covered)) {
            links = PathAnalysis::followLinks(key, start->first, listing, session, source);
        }
        // The walk ends at the first gap, placeholder or batch that fails to verify. With covered
        // 40, a batch 41 to 60 that verifies and then a placeholder, reach is 60 and end 61.
        std::int64_t reach = prune.covered;
        for (const PathLink& link : links) {
            if (gapBefore(reach, link.entry.first) || link.placeholder ||
                !source.verify(key, link.entry, session)) {
                break;
            }
            reach = std::max(reach, link.entry.last);
        }
        // One more than the largest value would overflow, so end stops there.
        prune.end = reach == std::numeric_limits<std::int64_t>::max() ? reach : reach + 1;
    }

    for (std::int64_t seq : prune.claims) {
        const PathClaimRead claim = source.readClaim(key, seq, session);
        if (claim.kind == PathClaimRead::Kind::claim && parseBatchName(claim.batch)) {
            prune.named[seq] = claim.batch;
        }
    }

    if (entries != listing.batches.end()) {
        for (const PathEntry& entry : entries->second) {
            // With covered 40 and refused 30, the batch 1 to 20 goes, 21 to 40 stays for the
            // refused seq, and 41 to 60 is not covered.
            if (entry.last <= prune.covered &&
                !pruneHolds(prune.refused, entry.first, entry.last)) {
                prune.batches.push_back(entry.name);
            }
        }
    }
    return prune;
}

std::vector<std::int64_t> PathPruneKey::claimsToRemove(const std::set<std::string>& deleted,
                                                       const PathListing& listing) const {
    if (isSnapshot) return claims;
    std::vector<std::int64_t> remove;
    for (std::int64_t seq : claims) {
        auto name = named.find(seq);
        if (name == named.end()) continue;
        const std::optional<BatchName> parsed = parseBatchName(name->second);
        if (!parsed) continue;
        // Asked before the listing is, as the listing may still name a batch deleted since; the
        // other order would keep its claim.
        if (deleted.contains(name->second)) {
            remove.push_back(seq);
        } else if (pruneListed(listing.byName, key, name->second) ||
                   pruneListed(listing.placeholders, key, name->second)) {
            continue;
        } else if ((parsed->last <= covered && !pruneHolds(refused, parsed->first, parsed->last)) ||
                   (end && seq >= *end)) {
            // The batch is neither deleted nor listed. With end 61, a claim at 61 goes, while one
            // at 50 stays if its batch ends past covered.
            remove.push_back(seq);
        }
    }
    return remove;
}

}  // namespace quib
