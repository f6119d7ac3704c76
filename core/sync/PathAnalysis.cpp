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

namespace {

// The claim chain of one key from its lowest claim, each claim asked of read.
template <class Read>
PathAnalysis::Claims followClaimsWith(const std::string& key, const PathListing& listing,
                                      Read&& read) {
    static const std::set<std::int64_t> none;
    const auto* presentPtr = analysisFind(listing.claims, key);
    const auto* waitingPtr = analysisFind(listing.claimPlaceholders, key);
    const std::set<std::int64_t>& present = presentPtr ? *presentPtr : none;
    const std::set<std::int64_t>& waiting = waitingPtr ? *waitingPtr : none;
    std::set<std::int64_t> candidates = present;
    candidates.insert(waiting.begin(), waiting.end());

    PathAnalysis::Claims result;
    std::int64_t covered = 0;
    for (std::int64_t seq : candidates) {
        // A claim at or below what the chain holds adds nothing, but for one: a snapshot that
        // covers only the start of a batch leaves its maker to send the rest again under a
        // claim at the seq after the cover, while the first batch still stands until the
        // snapshot's batches are pruned. Such a claim, naming a batch that starts at its seq
        // and runs past the chain so far, continues the chain.
        const bool inside = seq <= covered;
        std::optional<std::int64_t> last;
        const PathClaimRead* claim = nullptr;
        if (present.contains(seq)) {
            claim = &read(seq);
            if (claim->kind == PathClaimRead::Kind::claim) last = read.last();
        }
        if (inside) {
            if (!last || *last <= covered || batchNameFirst(claim->batch) != seq) continue;
        } else if (!last) {
            result.stop = seq;
            return result;
        }
        result.held.push_back(
            PathHeld{.first = seq, .last = *last, .batch = claim->batch, .length = claim->length});
        covered = *last;
    }
    return result;
}

// The present batches of one key, claim after claim from seq from, each claim asked of read.
template <class Read>
std::vector<PathLink> followLinksWith(const std::string& key, std::int64_t from,
                                      const PathListing& listing, Read&& read) {
    std::vector<PathLink> links;
    const auto* claims = analysisFind(listing.claims, key);
    if (claims == nullptr) return links;
    const auto* byName = analysisFind(listing.byName, key);
    const auto* waiting = analysisFind(listing.placeholders, key);
    // A claim naming a batch that ends before the claim's own seq sends the walk back; a
    // claim met twice ends it, so hostile claims cannot make it run forever. A walk that
    // only goes forward meets no claim twice: the claims met are kept apart only once it
    // has gone back.
    std::vector<std::int64_t> walked;
    std::set<std::int64_t> visited;
    bool wentBack = false;
    auto firstVisit = [&](std::int64_t seq) {
        if (wentBack) return visited.insert(seq).second;
        if (walked.empty() || seq > walked.back()) {
            walked.push_back(seq);
            return true;
        }
        wentBack = true;
        visited.insert(walked.begin(), walked.end());
        return visited.insert(seq).second;
    };
    std::int64_t seq = from;
    while (claims->contains(seq) && firstVisit(seq)) {
        const PathClaimRead& claim = read(seq);
        if (claim.kind != PathClaimRead::Kind::claim) break;
        const std::optional<std::int64_t> last = read.last();
        if (!last) break;
        // Each name looked up once: a walk meets every claim of its key.
        const PathEntry* listed = byName != nullptr ? analysisFind(*byName, claim.batch) : nullptr;
        if (listed != nullptr) {
            links.push_back({.entry = *listed, .placeholder = false, .length = claim.length});
        } else if (const PathEntry* placeholder =
                       waiting != nullptr ? analysisFind(*waiting, claim.batch) : nullptr) {
            links.push_back({.entry = *placeholder, .placeholder = true, .length = claim.length});
        } else {
            break;
        }
        if (*last == std::numeric_limits<std::int64_t>::max()) break;
        seq = *last + 1;
    }
    return links;
}

// One key's claims as the analysis read them, in ascending order of seq: the chain and its
// links walk the same claims again, and a claim read once in a session reads the same.
// The last seq of the batch each claim names is told once too: both walks need it.
struct ReadClaims {
    std::vector<std::int64_t> seqs;
    std::vector<PathClaimRead> reads;
    std::vector<std::optional<std::int64_t>> lasts;
    // Whether the batch each claim names is listed, downloaded or as a placeholder.
    std::vector<char> listed;

    std::optional<std::size_t> find(std::int64_t seq) const {
        const auto at = std::lower_bound(seqs.begin(), seqs.end(), seq);
        if (at == seqs.end() || *at != seq) return std::nullopt;
        return static_cast<std::size_t>(at - seqs.begin());
    }
};

// Answers a claim from what the analysis read, asking the source only for one it did not;
// last() is the last seq of the batch named by the claim answered last.
struct KeptClaimReader {
    const ReadClaims* kept;
    const std::string& key;
    PathSession& session;
    PathSource& source;
    PathClaimRead asked;
    std::optional<std::int64_t> answeredLast;

    const PathClaimRead& operator()(std::int64_t seq) {
        if (kept != nullptr) {
            if (const auto at = kept->find(seq)) {
                answeredLast = kept->lasts[*at];
                return kept->reads[*at];
            }
        }
        asked = source.readClaim(key, seq, session);
        answeredLast = batchNameLast(asked.batch);
        return asked;
    }
    std::optional<std::int64_t> last() const { return answeredLast; }
};

// The one batch of `key` at `seq`, other than the one `claim` names, that reads whole and
// whose file is newer than the claim's: what the claim stands for now, with the batch's own
// length. A batch is written only after its writer placed the claim at its seq, so one newer
// than the claim read shows that the claim was placed again, by its owner or by a Mac that
// forgot the owner and sends the owner's numbers under its own name once the owner's files
// went aside. A writer's clock set back between its first claim and the batch it wrote after
// placing the claim again dates that batch first: a claim still waiting for its batch
// (`waiting`) an hour after its date stands for the one batch there all the same, where that
// batch reaches further than the one the claim names: its owner wrote more before sending
// those numbers again, which is why the claim's name changed. One that reaches no further is
// the batch the claim itself was placed to replace, or a copy it replaced with another Mac's,
// and the claim's own batch is still to come from whoever placed it.
std::optional<PathClaimRead> newerBatchAt(const std::string& key, std::int64_t seq,
                                          const PathClaimRead& claim, bool waiting,
                                          const PathListing& listing, PathSession& session,
                                          PathSource& source) {
    const auto* entries = analysisFind(listing.batches, key);
    if (entries == nullptr) return std::nullopt;
    auto at = std::lower_bound(entries->begin(), entries->end(), seq,
                               [](const PathEntry& entry, std::int64_t s) { return entry.first < s; });
    const PathEntry* found = nullptr;
    for (; at != entries->end() && at->first == seq; ++at) {
        if (at->name == claim.batch) continue;
        // Of two, neither is told apart from the other.
        if (found != nullptr) return std::nullopt;
        found = &*at;
    }
    if (found == nullptr) return std::nullopt;
    const PathSource::FileStamp claimed = source.stamp(key, claimName(seq));
    if (!claimed.modified) return std::nullopt;
    const PathSource::FileStamp written = source.stamp(key, found->name);
    const bool newer = written.modified && *written.modified > *claimed.modified;
    if (!newer) {
        const std::optional<double> now = waiting ? source.ownClock() : std::nullopt;
        if (!now || !(*now - *claimed.modified >= PathAnalysis::claimWaits)) return std::nullopt;
        const std::optional<std::int64_t> named = batchNameLast(claim.batch);
        if (!named || found->last <= *named) return std::nullopt;
    }
    const std::optional<PathVerified> verified = source.verify(key, *found, session);
    if (!verified) return std::nullopt;
    return PathClaimRead::claim(found->name, verified->size);
}

// Whether the key holds a claim at `seq` in any form: listed (readable or not), waiting for
// its data, or a sync client's copy of one.
bool anyClaimAt(const PathListing& listing, const std::string& key, std::int64_t seq) {
    const auto has = [&](const std::map<std::string, std::set<std::int64_t>>& map) {
        const auto* seqs = analysisFind(map, key);
        return seqs != nullptr && seqs->contains(seq);
    };
    if (has(listing.claims) || has(listing.claimPlaceholders)) return true;
    const auto* copies = analysisFind(listing.copies, key);
    if (copies == nullptr) return false;
    return std::any_of(copies->begin(), copies->end(), [&](const PathCopy& copy) {
        return copy.isClaim && copy.skipped.first == seq;
    });
}

// "<key>/<name>", made in one piece.
std::string analysisFileId(const std::string& key, const std::string& name) {
    std::string id;
    id.reserve(key.size() + 1 + name.size());
    id.append(key).append("/").append(name);
    return id;
}

}  // namespace

PathAnalysis::Claims PathAnalysis::followClaims(const std::string& key, const PathListing& listing,
                                                PathSession& session, PathSource& source) {
    return followClaimsWith(
        key, listing,
        KeptClaimReader{nullptr, key, session, source, PathClaimRead{}, std::nullopt});
}

std::vector<PathLink> PathAnalysis::followLinks(const std::string& key, std::int64_t from,
                                                const PathListing& listing, PathSession& session,
                                                PathSource& source) {
    return followLinksWith(
        key, from, listing,
        KeptClaimReader{nullptr, key, session, source, PathClaimRead{}, std::nullopt});
}

PathAnalysis PathAnalysis::analyse(const PathListing& listing, PathSession& session,
                                   PathSource& source) {
    session.unchanged = listing.unchanged;
    PathAnalysis analysis;

    // Ids and keys come mostly in ascending order (a listing's keys are alike in length):
    // each goes in at the end, found there without a search; one out of order still finds
    // its place.
    std::map<std::string, ReadClaims> readClaims;
    std::map<std::string, std::string>& chainClaims = analysis.chain.editClaims();
    std::set<std::string>& chainBatches = analysis.chain.editBatches();
    for (const auto& [key, seqs] : listing.claims) {
        const std::string canonical = canonicalKey(key);
        ReadClaims& read = readClaims.emplace_hint(readClaims.end(), key, ReadClaims{})->second;
        read.seqs.assign(seqs.begin(), seqs.end());
        read.reads.reserve(seqs.size());
        read.lasts.reserve(seqs.size());
        read.listed.reserve(seqs.size());
        const auto* names = analysisFind(listing.byName, key);
        const auto* waiting = analysisFind(listing.placeholders, key);
        const auto isListed = [&](const std::string& batch) {
            return (names != nullptr && names->contains(batch)) ||
                   (waiting != nullptr && waiting->contains(batch));
        };
        for (std::int64_t seq : seqs) {
            PathClaimRead& claim = read.reads.emplace_back(source.readClaim(key, seq, session));
            bool listed = claim.kind == PathClaimRead::Kind::claim && isListed(claim.batch);
            // An old copy may name a batch that still stands, its owner having sent those
            // numbers again in a longer batch: it matters only where the chain would stop
            // right after that batch.
            const std::optional<std::int64_t> claimedLast =
                claim.kind == PathClaimRead::Kind::claim ? batchNameLast(claim.batch)
                                                         : std::nullopt;
            // A batch named to end at the last number there is leaves nothing further to reach.
            const bool stopsAfter = listed && claimedLast &&
                                    *claimedLast < std::numeric_limits<std::int64_t>::max() &&
                                    !anyClaimAt(listing, key, *claimedLast + 1);
            if (claim.kind == PathClaimRead::Kind::claim && (!listed || stopsAfter) &&
                !Compaction::isSnapshotKey(key)) {
                std::optional<PathClaimRead> newer =
                    newerBatchAt(key, seq, claim, !listed, listing, session, source);
                if (newer && listed && !(batchNameLast(newer->batch) > claimedLast)) {
                    newer.reset();
                }
                if (newer) {
                    analysis.oldClaims.push_back(
                        PathOldClaim{key, seq, claim.batch, newer->batch, listed});
                    claim = std::move(*newer);
                    listed = true;
                }
            }
            read.listed.push_back(listed ? 1 : 0);
            read.lasts.push_back(claim.kind == PathClaimRead::Kind::claim
                                     ? batchNameLast(claim.batch)
                                     : std::nullopt);
            if (claim.kind == PathClaimRead::Kind::claim) {
                chainClaims.insert_or_assign(chainClaims.end(), claimCacheKey(canonical, seq),
                                             claim.batch);
            } else if (claim.kind == PathClaimRead::Kind::unreadable && claim.skipped) {
                analysis.unreadableClaims.push_back(*claim.skipped);
            }
        }
        Claims followed = followClaimsWith(
            key, listing,
            KeptClaimReader{&read, key, session, source, PathClaimRead{}, std::nullopt});
        if (followed.stop) analysis.stops[key] = *followed.stop;
        for (const PathHeld& held : followed.held) {
            // Each held batch is the one its claim names, looked up as the claim was read.
            const std::optional<std::size_t> at = read.find(held.first);
            if (at ? read.listed[*at] != 0 : isListed(held.batch)) {
                std::string fileId = analysisFileId(key, held.batch);
                analysis.lengths.insert_or_assign(analysis.lengths.end(), fileId, held.length);
                chainBatches.insert(chainBatches.end(), std::move(fileId));
            }
        }
        analysis.held[key] = std::move(followed.held);
    }
    auto linksOf = [&](const std::string& key, std::int64_t from) {
        const auto read = readClaims.find(key);
        return followLinksWith(
            key, from, listing,
            KeptClaimReader{read == readClaims.end() ? nullptr : &read->second, key, session,
                            source, PathClaimRead{}, std::nullopt});
    };

    std::set<std::string>& chainListed = analysis.chain.editListed();
    for (const auto& [key, entries] : listing.batches) {
        for (const PathEntry& entry : entries)
            chainListed.insert(chainListed.end(), analysisFileId(key, entry.name));
    }
    for (const auto& [key, names] : listing.placeholders) {
        for (const auto& [name, entry] : names)
            chainListed.insert(chainListed.end(), analysisFileId(key, name));
    }

    std::vector<Compaction::Head> candidates;
    for (const std::string& key : listing.keys) {
        if (!Compaction::isSnapshotKey(key)) continue;
        std::vector<PathLink>& links = analysis.links[key];
        if (const auto* held = analysisFind(analysis.held, key)) {
            // The held batch that holds seq 1.
            for (auto it = held->rbegin(); it != held->rend(); ++it) {
                if (it->first <= 1 && it->last > 0) {
                    links = linksOf(key, it->first);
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
                links = linksOf(key, start->first);
            }
        }
    }

    // Past where each key's chain of claims runs without a gap from the cover, a batch at a
    // seq with no claim of any kind waits for its claim. Names sort by first seq: only the
    // last few are looked at.
    for (const auto& [key, entries] : listing.batches) {
        if (Compaction::isSnapshotKey(key)) continue;
        const std::int64_t* cover = analysisFind(analysis.covers, key);
        std::int64_t reach = cover ? *cover : 0;
        if (const auto* held = analysisFind(analysis.held, key)) {
            for (const PathHeld& each : *held) {
                if (each.last <= reach) continue;
                if (gapBefore(reach, each.first)) break;
                reach = each.last;
            }
        }
        const std::size_t found = analysis.unclaimed.size();
        for (auto it = entries.rbegin(); it != entries.rend() && it->first > reach; ++it) {
            if (anyClaimAt(listing, key, it->first)) continue;
            if (chainBatches.contains(analysisFileId(key, it->name))) continue;
            const PathSource::FileStamp stamp = source.stamp(key, it->name);
            analysis.unclaimed.push_back(
                PathUnclaimed{key, it->name, it->first, it->last, stamp.modified});
        }
        std::reverse(analysis.unclaimed.begin() + static_cast<std::ptrdiff_t>(found),
                     analysis.unclaimed.end());
    }

    for (const auto& [key, held] : analysis.held) {
        const std::int64_t* cover = analysisFind(analysis.covers, key);
        const std::int64_t covered = cover ? *cover : 0;
        const auto read = readClaims.find(key);
        for (const PathHeld& each : held) {
            if (each.last <= covered) continue;
            // Whether the claim's batch is listed was told as the claim was read.
            const std::optional<std::size_t> at =
                read == readClaims.end() ? std::nullopt : read->second.find(each.first);
            const bool listed = at ? read->second.listed[*at] != 0
                                   : chainListed.contains(analysisFileId(key, each.batch));
            if (listed) continue;
            const std::string name = claimName(each.first);
            const PathSource::FileStamp stamp = source.stamp(key, name);
            analysis.claimsWithoutBatch.push_back(Skipped{.name = name,
                                                          .key = key,
                                                          .why = Skipped::Why::partial,
                                                          .first = each.first,
                                                          .last = std::nullopt,
                                                          .writer = std::nullopt,
                                                          .size = stamp.size,
                                                          .claimLength = each.length,
                                                          .isClaim = true,
                                                          .modified = stamp.modified});
        }
    }
    return analysis;
}

}  // namespace quib
