/*
 * Tests fill a PathFixture, whose helpers put an entry in the listing and, where it should be
 * answerable, a matching row in the source's tables; analyse then hands listing, session and
 * source to PathAnalysis. Batch tables are keyed by machine key and file name joined with a slash,
 * claims by claimCacheKey. Claim, verify and batch lookups try the session before the tables and
 * store what they find there, so changing a table after an answer has been stored has no effect
 * until a fresh session is used. The read counters grow only when the session has no answer.
 */
#pragma once
// A transport made of tables, for the shared analysis and readers: claims, verifiable and
// readable batches, stamps and copies by id, answering repeats from the session as a real
// transport must, and counting what it was asked to read.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "actionlog/ActionSyncWire.hpp"
#include "actionlog/Batch.hpp"
#include "sync/PathAnalysis.hpp"
#include "sync/PathListing.hpp"
#include "sync/PathNames.hpp"
#include "sync/PathSource.hpp"

namespace quib::pathfake {

inline const std::string writerKey = "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE";

inline std::string fileIdOf(const std::string& key, const std::string& name) {
    return key + "/" + name;
}

// Wires first…last of the machine, the last one ending its group.
inline Batch batchOf(const std::string& key, std::int64_t first, std::int64_t last) {
    std::vector<ActionSync::Wire> wires;
    // Both ends are included: 4 to 6 gives wires 4, 5 and 6. A last below first gives a batch with
    // no wires.
    for (std::int64_t seq = first; seq <= last; ++seq) {
        wires.emplace_back(ActionSync::Wire::Values{
            .machine = key,
            .seq = seq,
            .atWall = 1000,
            .kind = "entry.edit",
            .table = "time_entry",
            .target = *Uuid::parse("11111111-2222-4333-8444-555555555555"),
            .op = "update",
            .fields = "{}",
            .groupEnd = seq == last ? std::optional<bool>(true) : std::nullopt});
    }
    return Batch(key, writerKey, std::move(wires));
}

class FakePathSource final : public PathSource {
public:
    // An id absent from this table reads as an unreadable, partial claim, not as an error.
    std::map<std::string, PathClaimRead> claimFiles;  // by claimCacheKey
    std::map<std::string, PathVerified> verifiable;   // by file id
    std::map<std::string, Batch> readable;            // by file id
    // Replaces the default reason for a failed read. It is consulted only when readable has no row
    // for the id, so a file in both tables reads normally.
    std::map<std::string, Skipped> damaged;           // by file id
    std::map<std::string, FileStamp> stamps;          // by file id
    std::map<std::string, OwnCopy> copies;            // by the copy's id
    std::optional<double> clock;                      // this Mac's, seconds since 1970
    bool prefetchOwn = false;

    // Counts per claim id, including reads that found no claim.
    std::map<std::string, int> claimReads;
    // An id is added before the tables are consulted, so failed reads appear too.
    std::vector<std::string> batchReads;  // file ids, in order
    std::vector<Items> prefetches;

    PathClaimRead readClaim(const std::string& key, std::int64_t seq,
                            PathSession& session) override {
        const std::string id = claimCacheKey(key, seq);
        if (auto known = session.claims.find(id); known != session.claims.end()) {
            return known->second;
        }
        ++claimReads[id];
        // The failure is built first and replaced if the table has the claim. Either result goes
        // into the session, so an unreadable claim is also counted once per session.
        PathClaimRead read = PathClaimRead::unreadable(Skipped{.name = claimName(seq),
                                                               .key = key,
                                                               .why = Skipped::Why::partial,
                                                               .first = seq,
                                                               .isClaim = true});
        if (auto file = claimFiles.find(id); file != claimFiles.end()) read = file->second;
        session.claims[id] = read;
        return read;
    }

    std::optional<PathVerified> verify(const std::string& key, const PathEntry& entry,
                                       PathSession& session) override {
        const std::string id = fileIdOf(key, entry.name);
        if (auto known = session.verified.find(id); known != session.verified.end()) {
            return known->second;
        }
        auto found = verifiable.find(id);
        // Unlike a failed claim or batch read, a failed verification is not remembered: a row
        // added to verifiable later is found with the same session.
        if (found == verifiable.end()) return std::nullopt;
        session.verified[id] = found->second;
        return found->second;
    }

    // Exactly one half of the result is set: the batch, or the reason it could not be read.
    // Successes and failures are kept in separate session maps, and both stop a second read from
    // being logged.
    BatchRead readBatch(const std::string& key, const PathEntry& entry,
                        PathSession& session) override {
        const std::string id = fileIdOf(key, entry.name);
        if (auto known = session.read.find(id); known != session.read.end()) {
            return {known->second, std::nullopt};
        }
        if (auto known = session.unreadable.find(id); known != session.unreadable.end()) {
            return {std::nullopt, known->second};
        }
        batchReads.push_back(id);
        if (auto found = readable.find(id); found != readable.end()) {
            session.read[id] = found->second;
            return {found->second, std::nullopt};
        }
        Skipped why{.name = entry.name,
                    .key = key,
                    .why = Skipped::Why::partial,
                    .first = entry.first,
                    .last = entry.last,
                    .writer = entry.writer};
        if (auto found = damaged.find(id); found != damaged.end()) why = found->second;
        session.unreadable[id] = why;
        return {std::nullopt, why};
    }

    FileStamp stamp(const std::string& key, const std::string& name) override {
        auto found = stamps.find(fileIdOf(key, name));
        return found == stamps.end() ? FileStamp{} : found->second;
    }

    std::optional<double> ownClock() override { return clock; }

    // The machine key is ignored; the id of the copy's skipped file selects the row. Without a
    // row, the answer carries over just the copy's own skipped and base.
    OwnCopy ownCopy(const std::string&, const PathCopy& copy) override {
        if (auto found = copies.find(copy.skipped.id()); found != copies.end()) {
            return found->second;
        }
        return OwnCopy{.skipped = copy.skipped, .base = copy.base};
    }

    // Only records the request. Nothing is loaded into the session, so later reads of these items
    // still count.
    void prefetch(const Items& items, PathSession&) override { prefetches.push_back(items); }
    bool prefetchesOwn() const override { return prefetchOwn; }
};

// A listing and a source filled together.
struct PathFixture {
    PathListing listing;
    FakePathSource source;
    // Kept between calls to analyse, so a second analysis reuses answers stored by the first.
    PathSession session;

    // A downloaded batch that verifies and reads, unless told otherwise.
    PathEntry batch(const std::string& key, std::int64_t first, std::int64_t last,
                    bool verifies = true, bool endsGroup = true) {
        PathEntry entry{Batch::name(first, last, writerKey), first, last, writerKey};
        listing.keys.insert(key);
        // Repeating a range appends a second entry here, while byName keeps one per name.
        listing.batches[key].push_back(entry);
        listing.byName[key][entry.name] = entry;
        const std::string id = fileIdOf(key, entry.name);
        // With verifies false the batch is still listed, but verify returns nothing and readBatch
        // reports it as partial.
        if (verifies) {
            // The size equals the default length in claim, so the two agree unless a test passes
            // another length.
            source.verifiable[id] = PathVerified{.size = 100, .endsGroup = endsGroup};
            source.readable[id] = batchOf(key, first, last);
        }
        return entry;
    }

    PathEntry placeholder(const std::string& key, std::int64_t first, std::int64_t last) {
        PathEntry entry{Batch::name(first, last, writerKey), first, last, writerKey};
        listing.keys.insert(key);
        // Goes in neither batches nor byName, and the source gets no row for it.
        listing.placeholders[key][entry.name] = entry;
        return entry;
    }

    // A readable claim at seq naming the batch.
    void claim(const std::string& key, std::int64_t seq, const std::string& batchName,
               std::int64_t length = 100) {
        listing.keys.insert(key);
        listing.claims[key].insert(seq);
        source.claimFiles[claimCacheKey(key, seq)] = PathClaimRead::claim(batchName, length);
    }
    void claim(const std::string& key, const PathEntry& entry, std::int64_t length = 100) {
        claim(key, entry.first, entry.name, length);
    }
    // A batch with its claim.
    PathEntry chained(const std::string& key, std::int64_t first, std::int64_t last,
                      bool verifies = true, bool endsGroup = true) {
        // The claim is made even when verifies is false: chained(key, 4, 6, false) leaves a
        // readable claim at 4 naming a batch that does not verify.
        PathEntry entry = batch(key, first, last, verifies, endsGroup);
        claim(key, entry);
        return entry;
    }

    PathAnalysis analyse() {
        // Batches are appended in call order, so tests may add them in any order before this sort.
        listing.sortEntries();
        return PathAnalysis::analyse(listing, session, source);
    }
};

}  // namespace quib::pathfake
