/*
 * Turns a listing and its analysis into three answers: how far each key can be read without a gap,
 * the batches a reader lacks, and the state of a caller's own keys. Data runs from the listing's
 * entries and the analysis's links through PathSource, which reads and verifies batches within a
 * PathSession. That session is shared state: what a read or a check leaves in its unreadable map
 * is reported by readFetched at the end, so the reads must come first. Problems met on the way
 * become Skipped items in the result and do not stop the work on other batches.
 */
#include "sync/PathReaders.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "actionlog/Compaction.hpp"
#include "sync/PathNames.hpp"

namespace quib {

namespace {

using Range = std::pair<std::int64_t, std::int64_t>;

// Gives a pointer into the map, or null when the key is absent, so the map must outlive the use of
// the result.
template <class Map>
const typename Map::mapped_type* readerFind(const Map& map, const std::string& key) {
    auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

// The first of each id in list order, then sorted by id.
std::vector<Skipped> onePerIdSorted(const std::vector<Skipped>& items) {
    std::set<std::string> seen;
    std::vector<Skipped> kept;
    for (const Skipped& item : items) {
        // The first item of an id wins, so the order in which a caller joins its lists decides
        // which reason is reported.
        if (seen.insert(item.id()).second) kept.push_back(item);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Skipped& a, const Skipped& b) { return a.id() < b.id(); });
    return kept;
}

bool overlaps(const Range& a, const Range& b) {
    // Both ends count: 1 to 20 overlaps 20 to 30 but not 21 to 30.
    return a.second >= b.first && b.second >= a.first;
}

bool overlapsAny(const Range& range, const std::vector<Range>& ranges) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [&](const Range& other) { return overlaps(range, other); });
}

bool isUnchanged(const std::map<std::string, PathState::Stamp>& checked, const std::string& fileId,
                 const PathSource::FileStamp& now) {
    const PathState::Stamp* was = readerFind(checked, fileId);
    // A size or time missing on either side counts as a change, so the file is read again rather
    // than taken as known. The times are compared exactly, without tolerance.
    return was != nullptr && was->size && was->modified && now.size && now.modified &&
           *was->size == *now.size && *was->modified == *now.modified;
}

}  // namespace

// Starts from what the snapshot reaches and walks each machine key's links on from its cover. With
// a cover of 40 and links 41 to 60 and 61 to 80, the result is 80, or 60 when the second is a
// placeholder or does not verify. A key that reaches nothing gets no entry of its own.
std::map<std::string, std::int64_t> readPosition(const PathListing& listing,
                                                 const PathAnalysis& analysis, PathSession& session,
                                                 PathSource& source) {
    std::map<std::string, std::int64_t> position = analysis.snapshotReach;
    for (const std::string& key : listing.keys) {
        if (Compaction::isSnapshotKey(key)) continue;
        const std::int64_t* cover = readerFind(analysis.covers, key);
        std::int64_t reach = cover ? *cover : 0;
        if (const auto* links = readerFind(analysis.links, key)) {
            for (const PathLink& link : *links) {
                if (gapBefore(reach, link.entry.first) || link.placeholder ||
                    !source.verifies(key, link.entry, session)) {
                    break;
                }
                // The maximum keeps reach from falling when a link lies within what is already
                // covered.
                reach = std::max(reach, link.entry.last);
            }
        }
        if (reach > 0) position[key] = reach;
    }
    return position;
}

Fetched readFetched(const std::map<std::string, std::int64_t>& lacking, const PathListing& listing,
                    const PathAnalysis& analysis, PathSession& session, PathSource& source,
                    const std::function<void(std::vector<ActionSync::Wire>&&)>* take) {
    Fetched fetched;
    // Working out the position verifies the batches it passes, reading those it must and
    // keeping them for the reads below: a fetch handing the wires on reads first, so that
    // the position finds them verified and no batch is held past its read.
    if (take == nullptr) fetched.position = readPosition(listing, analysis, session, source);

    // The links are looked up by canonical key, so the caller's spellings are folded first. Of two
    // spellings the larger seq counts.
    std::map<std::string, std::int64_t> want;
    for (const auto& [key, seq] : lacking) {
        auto [it, inserted] = want.emplace(canonicalKey(key), seq);
        if (!inserted) it->second = std::max(it->second, seq);
    }

    PathSource::Items toRead;
    for (const auto& [key, links] : analysis.links) {
        const std::int64_t* has = readerFind(want, key);
        // A key the caller does not mention counts as held up to 0, so its whole chain is read.
        const std::int64_t held = has ? *has : 0;
        for (const PathLink& link : links) {
            // A batch is read whole even if part of it is held: with 25 held, 21 to 40 is still
            // read.
            if (!link.placeholder && link.entry.last > held) toRead.emplace_back(key, link.entry);
        }
    }
    source.prefetch(toRead, session);
    // Each batch is asked for once, and the session ends with this fetch.
    session.readOnce = true;
    for (const auto& [key, entry] : toRead) {
        PathSource::BatchRead read = source.readBatch(key, entry, session);
        if (read.batch) {
            // The wires are handed on before the batch is moved into fetched, since afterwards
            // read.batch would no longer have them. With take set, the batches in fetched must not
            // be relied on for their wires.
            if (take != nullptr) (*take)(std::move(read.batch->wires));
            fetched.batches.push_back(
                FetchedBatch{.name = entry.name, .key = key, .batch = *std::move(read.batch)});
        }
    }

    if (take != nullptr) fetched.position = readPosition(listing, analysis, session, source);

    fetched.chain = analysis.chain;
    fetched.snapshot = analysis.snapshot;
    fetched.keys = listing.keys;
    fetched.unclaimed = analysis.unclaimed;
    fetched.oldClaims = analysis.oldClaims;

    std::vector<Skipped> skipped = listing.skipped();
    skipped.insert(skipped.end(), analysis.unreadableClaims.begin(),
                   analysis.unreadableClaims.end());
    skipped.insert(skipped.end(), analysis.claimsWithoutBatch.begin(),
                   analysis.claimsWithoutBatch.end());
    // Taken after both the reads and the position, either of which may have found a batch
    // unreadable. The claim length is set from the analysis, or cleared when it has none.
    for (const auto& [fileId, item] : session.unreadable) {
        Skipped withLength = item;
        const std::int64_t* length = readerFind(analysis.lengths, item.id());
        withLength.claimLength = length ? std::optional<std::int64_t>(*length) : std::nullopt;
        skipped.push_back(std::move(withLength));
    }
    fetched.skipped = onePerIdSorted(skipped);
    return fetched;
}

// Works key by key. Chain batches are read when their stamp changed; batches off the chain are
// read below the key's stop. Meanwhile ranges gathers the seqs that off-chain batches,
// placeholders and copies lay claim to, and chain batches that overlap one of them are read into
// chainOver for comparison.
OwnListing readOwn(const std::set<std::string>& ownKeys,
                   const std::map<std::string, PathState::Stamp>& checked,
                   const PathListing& listing, const PathAnalysis& analysis, PathSession& session,
                   PathSource& source) {
    static const std::vector<PathEntry> noEntries;
    const std::set<std::string>& chainNames = analysis.chain.batches();
    OwnListing own;
    std::vector<Skipped> unverifiedAll;

    auto fileIdOf = [](const std::string& key, const std::string& name) {
        return key + "/" + name;
    };
    auto addUnverified = [&](Skipped item) {
        // A length the item already has is kept; the analysis only fills a missing one.
        if (!item.claimLength) {
            if (const std::int64_t* length = readerFind(analysis.lengths, item.id())) {
                item.claimLength = *length;
            }
        }
        unverifiedAll.push_back(std::move(item));
    };
    auto stopOf = [&](const std::string& key) { return readerFind(analysis.stops, key); };

    // Makes the same choices as the loop below, so that the source can fetch in one go. It knows
    // the ranges of present off-chain batches only: a chain batch that overlaps just a placeholder
    // or a copy is read later without having been asked for here.
    if (source.prefetchesOwn()) {
        PathSource::Items items;
        for (const std::string& key : ownKeys) {
            if (!listing.keys.contains(key)) continue;
            const auto* entries = readerFind(listing.batches, key);
            if (entries == nullptr) continue;
            std::vector<PathEntry> kept;
            std::vector<Range> ranges;
            for (const PathEntry& entry : *entries) {
                const std::string fileId = fileIdOf(key, entry.name);
                if (chainNames.contains(fileId)) {
                    if (isUnchanged(checked, fileId, source.stamp(key, entry.name))) {
                        kept.push_back(entry);
                    } else {
                        items.emplace_back(key, entry);
                    }
                } else {
                    const std::int64_t* stop = stopOf(key);
                    if (stop != nullptr && entry.first >= *stop) continue;
                    ranges.emplace_back(entry.first, entry.last);
                    items.emplace_back(key, entry);
                }
            }
            // Waits until the key's ranges are complete, since an unchanged batch may overlap an
            // off-chain one listed after it.
            for (const PathEntry& entry : kept) {
                if (overlapsAny({entry.first, entry.last}, ranges)) items.emplace_back(key, entry);
            }
        }
        if (!items.empty()) source.prefetch(items, session);
    }

    for (const std::string& key : ownKeys) {
        // An own key the listing lacks leaves no trace in the result, not even a reach of 0.
        if (!listing.keys.contains(key)) continue;
        const auto* found = readerFind(listing.batches, key);
        const std::vector<PathEntry>& entries = found ? *found : noEntries;
        std::vector<Range> ranges;
        // Counts batches on and off the chain, placeholders included: with 1 to 20 on the chain
        // and 21 to 40 off it, highest is 40 while reach is 20.
        auto raiseHighest = [&](std::int64_t last) {
            auto [it, inserted] = own.highest.emplace(key, last);
            if (!inserted) it->second = std::max(it->second, last);
        };

        // Whether each entry is on the chain, asked once: the spans and the rereads below
        // ask again. The names come in order, so each id goes in at the end.
        std::vector<char> inChain;
        inChain.reserve(entries.size());
        for (const PathEntry& entry : entries) {
            const std::string fileId = fileIdOf(key, entry.name);
            own.ids.emplace_hint(own.ids.end(), fileId);
            raiseHighest(entry.last);
            const PathSource::FileStamp stamp = source.stamp(key, entry.name);
            own.stamps.insert_or_assign(
                own.stamps.end(), fileId,
                PathState::Stamp{.size = stamp.size, .modified = stamp.modified});
            const bool chained = chainNames.contains(fileId);
            inChain.push_back(chained ? 1 : 0);
            if (chained) {
                own.chain.emplace_hint(own.chain.end(), fileId);
                // An unchanged chain batch is not read here, but its id and stamp are already
                // recorded and it may still be read for chainOver.
                if (isUnchanged(checked, fileId, stamp)) continue;
                PathSource::BatchRead read = source.readBatch(key, entry, session);
                if (read.batch) {
                    own.batches.push_back({.name = entry.name, .key = key, .batch = *read.batch});
                } else if (read.skipped) {
                    addUnverified(*read.skipped);
                }
            } else {
                const std::int64_t* stop = stopOf(key);
                // From the stop on, an off-chain batch is neither read nor added to ranges. Its
                // id, stamp and last seq are recorded all the same.
                if (stop != nullptr && entry.first >= *stop) continue;
                ranges.emplace_back(entry.first, entry.last);
                PathSource::BatchRead read = source.readBatch(key, entry, session);
                if (read.batch) {
                    own.offChain.push_back({.name = entry.name, .key = key, .batch = *read.batch});
                } else if (read.skipped) {
                    addUnverified(*read.skipped);
                }
            }
        }

        const auto* placeholders = readerFind(listing.placeholders, key);
        if (placeholders != nullptr) {
            for (const auto& [name, entry] : *placeholders) {
                const std::string fileId = fileIdOf(key, name);
                own.ids.insert(fileId);
                raiseHighest(entry.last);
                if (chainNames.contains(fileId)) {
                    // A placeholder has no content to read, so it gets no stamp. On the chain it
                    // still counts towards reach below; off the chain its range is noted whatever
                    // the stop.
                    own.chain.insert(fileId);
                } else {
                    ranges.emplace_back(entry.first, entry.last);
                }
            }
        }

        if (const auto* copies = readerFind(listing.copies, key)) {
            for (const PathCopy& copy : *copies) {
                OwnCopy viewed = source.ownCopy(key, copy);
                if (!viewed.batch && !viewed.claimed) addUnverified(copy.skipped);
                // The copy's range comes from the best evidence there is: its own batch, then the
                // batch its claim names, then the name it was copied from. A name that does not
                // parse falls through to the next.
                std::optional<BatchName> named;
                if (viewed.batch) {
                    ranges.emplace_back(viewed.batch->first, viewed.batch->last);
                } else if (viewed.claimed && (named = parseBatchName(*viewed.claimed))) {
                    ranges.emplace_back(named->first, named->last);
                } else if (copy.base && (named = parseBatchName(*copy.base))) {
                    ranges.emplace_back(named->first, named->last);
                } else if (copy.base) {
                    if (const std::optional<std::int64_t> seq = parseClaimName(*copy.base)) {
                        // A claim's name gives only a start, so a copy of claim 21 counts as 21 to
                        // 21, enough to have the chain batch 21 to 40 read again.
                        ranges.emplace_back(*seq, *seq);
                    }
                }
                own.conflictCopies.push_back(std::move(viewed));
            }
        }

        std::vector<Range> spans;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (inChain[i] != 0) spans.emplace_back(entries[i].first, entries[i].last);
        }
        if (placeholders != nullptr) {
            for (const auto& [name, entry] : *placeholders) {
                if (chainNames.contains(fileIdOf(key, name))) {
                    spans.emplace_back(entry.first, entry.last);
                }
            }
        }
        // Present batches and placeholders were added one group after the other. Unsorted, 1 to
        // 20, 41 to 60 and then a placeholder 21 to 40 would stop at 20 instead of reaching 60.
        std::stable_sort(spans.begin(), spans.end(),
                         [](const Range& a, const Range& b) { return a.first < b.first; });
        const std::int64_t* cover = readerFind(analysis.covers, key);
        // This reach rests on names and the chain alone: unlike readPosition, it passes
        // placeholders and verifies nothing.
        std::int64_t reach = cover ? *cover : 0;
        for (const Range& span : spans) {
            if (gapBefore(reach, span.first)) break;
            reach = std::max(reach, span.second);
        }
        own.reach[key] = reach;

        // Comes after the placeholders and copies, whose ranges would otherwise be missed. A
        // changed chain batch may be read a second time here, so this function leaves
        // session.readOnce alone.
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const PathEntry& entry = entries[i];
            if (inChain[i] == 0 || !overlapsAny({entry.first, entry.last}, ranges)) continue;
            PathSource::BatchRead read = source.readBatch(key, entry, session);
            if (read.batch) {
                own.chainOver.push_back({.name = entry.name, .key = key, .batch = *read.batch});
            } else if (read.skipped) {
                addUnverified(*read.skipped);
            }
        }

        // Data still to arrive and claims that cannot be read leave the key's state open, so they
        // count as unverified; foreign files and claims without a batch are only reported as
        // skipped.
        for (const Skipped& item : listing.waiting) {
            if (item.key == key) unverifiedAll.push_back(item);
        }
        for (const Skipped& item : analysis.unreadableClaims) {
            if (item.key == key) unverifiedAll.push_back(item);
        }
        for (const Skipped& item : listing.foreign) {
            if (item.key == key) own.skipped.push_back(item);
        }
        for (const Skipped& item : analysis.claimsWithoutBatch) {
            if (item.key == key) own.skipped.push_back(item);
        }
    }

    // Only unverified is reduced to one item per id; skipped keeps repeats and is just put in
    // order.
    own.unverified = onePerIdSorted(unverifiedAll);
    std::stable_sort(own.skipped.begin(), own.skipped.end(),
                     [](const Skipped& a, const Skipped& b) { return a.id() < b.id(); });
    return own;
}

}  // namespace quib
