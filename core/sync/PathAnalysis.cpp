#include "sync/PathAnalysis.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <tuple>

#include "actionlog/Compaction.hpp"
#include "sync/PathNames.hpp"

namespace quib {

namespace {

template <class Map>
const typename Map::mapped_type* analysisFind(const Map& map, const std::string& key) {
    auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

bool analysisHas(const std::map<std::string, std::map<std::string, PathEntry>>& map,
                 const std::string& key, const std::string& name) {
    const auto* names = analysisFind(map, key);
    return names != nullptr && names->contains(name);
}

// The later cut wins; at equal cuts the maker that sorts first.
bool replacesByCut(const Compaction::Head& candidate, const Compaction::Head& best) {
    if (candidate.cut != best.cut) return candidate.cut > best.cut;
    return candidate.maker < best.maker;
}

}  // namespace

const PathHeld* PathAnalysis::holding(const std::vector<PathHeld>& held, std::int64_t covered) {
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        // covered < last keeps covered + 1 within 64 bits.
        if (covered < it->last && it->first <= covered + 1) return &*it;
    }
    return nullptr;
}

PathAnalysis::Claims PathAnalysis::followClaims(const std::string& key, const PathListing& listing,
                                                PathSession& session, PathSource& source) {
    static const std::set<std::int64_t> none;
    const auto* presentPtr = analysisFind(listing.claims, key);
    const auto* waitingPtr = analysisFind(listing.claimPlaceholders, key);
    const std::set<std::int64_t>& present = presentPtr ? *presentPtr : none;
    const std::set<std::int64_t>& waiting = waitingPtr ? *waitingPtr : none;
    std::set<std::int64_t> candidates = present;
    candidates.insert(waiting.begin(), waiting.end());

    Claims result;
    std::int64_t covered = 0;
    for (std::int64_t seq : candidates) {
        if (seq <= covered) continue;
        if (!present.contains(seq)) {
            result.stop = seq;
            return result;
        }
        const PathClaimRead claim = source.readClaim(key, seq, session);
        if (claim.kind != PathClaimRead::Kind::claim) {
            result.stop = seq;
            return result;
        }
        const std::optional<BatchName> parsed = parseBatchName(claim.batch);
        if (!parsed) {
            result.stop = seq;
            return result;
        }
        result.held.push_back(PathHeld{
            .first = seq, .last = parsed->last, .batch = claim.batch, .length = claim.length});
        covered = parsed->last;
    }
    return result;
}

std::vector<PathLink> PathAnalysis::followLinks(const std::string& key, std::int64_t from,
                                                const PathListing& listing, PathSession& session,
                                                PathSource& source) {
    std::vector<PathLink> links;
    const auto* claims = analysisFind(listing.claims, key);
    if (claims == nullptr) return links;
    // A claim naming a batch that ends before the claim's own seq sends the walk back; a
    // claim met twice ends it, so hostile claims cannot make it run forever.
    std::set<std::int64_t> visited;
    std::int64_t seq = from;
    while (claims->contains(seq) && visited.insert(seq).second) {
        const PathClaimRead claim = source.readClaim(key, seq, session);
        if (claim.kind != PathClaimRead::Kind::claim) break;
        const std::optional<BatchName> parsed = parseBatchName(claim.batch);
        if (!parsed) break;
        // Each name looked up once: a walk meets every claim of its key.
        const PathEntry* listed = nullptr;
        if (const auto* byName = analysisFind(listing.byName, key)) {
            listed = analysisFind(*byName, claim.batch);
        }
        if (listed != nullptr) {
            links.push_back({.entry = *listed, .placeholder = false, .length = claim.length});
        } else if (const auto* waiting = analysisFind(listing.placeholders, key);
                   waiting != nullptr && waiting->contains(claim.batch)) {
            links.push_back(
                {.entry = waiting->at(claim.batch), .placeholder = true, .length = claim.length});
        } else {
            break;
        }
        if (parsed->last == std::numeric_limits<std::int64_t>::max()) break;
        seq = parsed->last + 1;
    }
    return links;
}

PathAnalysis PathAnalysis::analyse(const PathListing& listing, PathSession& session,
                                   PathSource& source) {
    session.unchanged = listing.unchanged;
    PathAnalysis analysis;

    for (const auto& [key, seqs] : listing.claims) {
        const std::string canonical = canonicalKey(key);
        for (std::int64_t seq : seqs) {
            const PathClaimRead claim = source.readClaim(key, seq, session);
            if (claim.kind == PathClaimRead::Kind::claim) {
                analysis.chain.editClaims()[claimCacheKey(canonical, seq)] = claim.batch;
            } else if (claim.kind == PathClaimRead::Kind::unreadable && claim.skipped) {
                analysis.unreadableClaims.push_back(*claim.skipped);
            }
        }
        Claims followed = followClaims(key, listing, session, source);
        if (followed.stop) analysis.stops[key] = *followed.stop;
        for (const PathHeld& held : followed.held) {
            if (analysisHas(listing.byName, key, held.batch) ||
                analysisHas(listing.placeholders, key, held.batch)) {
                const std::string fileId = key + "/" + held.batch;
                analysis.chain.editBatches().insert(fileId);
                analysis.lengths[fileId] = held.length;
            }
        }
        analysis.held[key] = std::move(followed.held);
    }

    for (const auto& [key, entries] : listing.batches) {
        for (const PathEntry& entry : entries)
            analysis.chain.editListed().insert(key + "/" + entry.name);
    }
    for (const auto& [key, names] : listing.placeholders) {
        for (const auto& [name, entry] : names)
            analysis.chain.editListed().insert(key + "/" + name);
    }

    std::vector<Compaction::Head> candidates;
    for (const std::string& key : listing.keys) {
        if (!Compaction::isSnapshotKey(key)) continue;
        std::vector<PathLink>& links = analysis.links[key];
        if (const auto* held = analysisFind(analysis.held, key)) {
            // The held batch that holds seq 1.
            for (auto it = held->rbegin(); it != held->rend(); ++it) {
                if (it->first <= 1 && it->last > 0) {
                    links = followLinks(key, it->first, listing, session, source);
                    break;
                }
            }
        }
        std::int64_t reach = 0;
        bool endsGroup = false;
        for (const PathLink& link : links) {
            if (gapBefore(reach, link.entry.first) || link.placeholder) break;
            const std::optional<PathVerified> verified = source.verify(key, link.entry, session);
            if (!verified) break;
            reach = std::max(reach, link.entry.last);
            endsGroup = verified->endsGroup;
        }
        if (reach > 0) analysis.snapshotReach[key] = reach;
        if (endsGroup && !links.empty() && links.front().entry.first == 1) {
            const std::optional<PathVerified> first =
                source.verify(key, links.front().entry, session);
            if (first && first->head && !analysis.chain.contradicts(*first->head)) {
                candidates.push_back(*first->head);
            }
        }
    }

    std::sort(candidates.begin(), candidates.end(),
              [](const Compaction::Head& a, const Compaction::Head& b) {
                  return std::tie(a.cut, a.key) < std::tie(b.cut, b.key);
              });
    for (Compaction::Head& candidate : candidates) {
        if (!analysis.snapshot) {
            analysis.snapshot = std::move(candidate);
            continue;
        }
        const Compaction::Head& best = *analysis.snapshot;
        bool replace = false;
        if (candidate.covers == best.covers) {
            replace = replacesByCut(candidate, best);
        } else if (best.coversAll(candidate)) {
            replace = false;
        } else if (candidate.coversAll(best)) {
            replace = true;
        } else {
            replace = replacesByCut(candidate, best);
        }
        if (replace) analysis.snapshot = std::move(candidate);
    }

    if (analysis.snapshot) {
        for (const auto& [machine, seq] : analysis.snapshot->covers) {
            std::int64_t& cover = analysis.covers[canonicalKey(machine)];
            cover = std::max({cover, seq, std::int64_t{0}});
        }
    }

    for (const std::string& key : listing.keys) {
        if (Compaction::isSnapshotKey(key)) continue;
        const std::int64_t* cover = analysisFind(analysis.covers, key);
        const std::int64_t covered = cover ? *cover : 0;
        std::vector<PathLink>& links = analysis.links[key];
        if (const auto* held = analysisFind(analysis.held, key)) {
            if (const PathHeld* start = holding(*held, covered)) {
                links = followLinks(key, start->first, listing, session, source);
            }
        }
    }

    for (const auto& [key, held] : analysis.held) {
        const std::int64_t* cover = analysisFind(analysis.covers, key);
        const std::int64_t covered = cover ? *cover : 0;
        for (const PathHeld& each : held) {
            if (each.last <= covered || analysis.chain.listed().contains(key + "/" + each.batch)) {
                continue;
            }
            const std::string name = claimName(each.first);
            const PathSource::FileStamp stamp = source.stamp(key, name);
            analysis.claimsWithoutBatch.push_back(Skipped{.name = name,
                                                          .key = key,
                                                          .why = Skipped::Why::partial,
                                                          .first = each.first,
                                                          .last = std::nullopt,
                                                          .writer = std::nullopt,
                                                          .size = stamp.size,
                                                          .claimLength = std::nullopt,
                                                          .isClaim = true,
                                                          .modified = stamp.modified});
        }
    }
    return analysis;
}

}  // namespace quib
