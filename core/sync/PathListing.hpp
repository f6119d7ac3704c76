#pragma once
// The inventory of a path at one moment, as every transport lists it, and the records its
// analysis and the shared readers pass around. A file id is "<key>/<name>"; a claim id is
// "<key>/<seq as 19 digits>".
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "actionlog/CompactionHead.hpp"
#include "actionlog/Skipped.hpp"

namespace quib {

// One batch seen on the path, as its name states it.
struct PathEntry {
    std::string name;
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::string writer;

    friend bool operator==(const PathEntry&, const PathEntry&) = default;
};

// A file-sync client's copy of one of the protocol's files.
struct PathCopy {
    Skipped skipped;
    std::optional<std::string> base;
    bool isClaim = false;

    friend bool operator==(const PathCopy&, const PathCopy&) = default;
};

struct PathListing {
    std::set<std::string> keys;  // snapshot keys included
    // Present and downloaded, sorted by first, last, name.
    std::map<std::string, std::vector<PathEntry>> batches;
    std::map<std::string, std::map<std::string, PathEntry>> byName;
    std::map<std::string, std::map<std::string, PathEntry>> placeholders;  // not downloaded
    std::map<std::string, std::set<std::int64_t>> claims;
    std::map<std::string, std::set<std::int64_t>> claimPlaceholders;
    std::map<std::string, std::vector<PathCopy>> copies;
    std::vector<Skipped> foreign;
    std::vector<Skipped> waiting;     // data not on this Mac yet
    std::set<std::string> unchanged;  // keys the path's own caches still answer for
    // Temporaries of a placing left in the folder, not listed: young ones may still become
    // a file, and a later listing looks at them again.
    int temporaries = 0;

    // The foreign entries, then the waiting ones, then every copy's.
    std::vector<Skipped> skipped() const;
    // Every key's batches by first, then last, then name.
    void sortEntries();

    friend bool operator==(const PathListing&, const PathListing&) = default;
};

// What checking one present batch established.
struct PathVerified {
    std::int64_t size = 0;
    std::optional<double> modified;        // seconds since 1970
    std::optional<Compaction::Head> head;  // when its first action is a snapshot head
    bool endsGroup = false;

    friend bool operator==(const PathVerified&, const PathVerified&) = default;
};

// Reading one claim: the batch it names, unreadable (with why), or not readable on this Mac
// yet.
struct PathClaimRead {
    enum class Kind { claim, unreadable, locked };

    Kind kind = Kind::locked;
    std::string batch;
    std::int64_t length = 0;
    std::optional<Skipped> skipped;  // for unreadable

    static PathClaimRead claim(std::string batch, std::int64_t length) {
        return {Kind::claim, std::move(batch), length, std::nullopt};
    }
    static PathClaimRead unreadable(Skipped why) {
        return {Kind::unreadable, {}, 0, std::move(why)};
    }
    static PathClaimRead locked() { return {}; }

    friend bool operator==(const PathClaimRead&, const PathClaimRead&) = default;
};

// One link of a key's claim chain.
struct PathHeld {
    std::int64_t first = 0;  // the claim's seq
    std::int64_t last = 0;   // from the batch name the claim gives
    std::string batch;
    std::int64_t length = 0;

    friend bool operator==(const PathHeld&, const PathHeld&) = default;
};

// One step of a walk over present batches.
struct PathLink {
    PathEntry entry;
    bool placeholder = false;
    std::int64_t length = 0;  // as its claim gives it

    friend bool operator==(const PathLink&, const PathLink&) = default;
};

// A batch past where its key's chain ends, at a seq where the key holds no claim of any kind
// (none readable, none unreadable, none waiting for its data, no copy of one): a sync client
// may deliver a batch before its claim, or the claim may be lost. No reader follows the
// chain to it.
struct PathUnclaimed {
    std::string key;
    std::string name;
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::optional<double> modified;  // the batch file's, seconds since 1970

    friend bool operator==(const PathUnclaimed&, const PathUnclaimed&) = default;
};

// A claim that names a batch the path does not hold, while the key's one batch starting at
// that seq, by the same writer, reads whole and was written after the claim: the owner
// placed the claim again for that batch, and a sync client keeps the old copy here. The chain
// follows the newer batch.
struct PathOldClaim {
    std::string key;
    std::int64_t seq = 0;
    std::string named;  // the batch the old copy names
    std::string newer;  // the batch the chain follows instead

    friend bool operator==(const PathOldClaim&, const PathOldClaim&) = default;
};

}  // namespace quib
