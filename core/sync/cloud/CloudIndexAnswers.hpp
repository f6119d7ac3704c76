#pragma once
// What a cloud path derived from its index rows, in the form stored beside them: the facts
// of the index, the few rows a refresh that brings nothing looks at, and the readers' kept
// answers. A path resumed in a new process answers a pass that finds nothing new from here,
// and reads the rows only once something needs them. It holds for one token, one header
// text and one format of the path; the caller compares them before trusting anything else.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "actionlog/PathState.hpp"
#include "model/ColumnValue.hpp"
#include "sync/Fetched.hpp"
#include "sync/OwnListing.hpp"
#include "sync/PathIndexRow.hpp"

namespace quib {

struct CloudIndexAnswers {
    using Seqs = std::map<std::string, std::int64_t>;
    using Stamps = std::map<std::string, PathState::Stamp>;

    // What the stored form holds for.
    std::optional<std::string> token;
    std::optional<std::string> header;
    std::int64_t pathFormat = 0;
    std::uint64_t rows = 0;  // how many index rows it was derived from

    // The index facts.
    bool allBatchesLocked = false;
    bool anyUnread = false;
    std::vector<std::string> batchlessClaims;
    std::vector<std::string> lockedBatches;
    // The path record's row, and the header's orphans the index holds: all a refresh that
    // brings nothing reads of the rows.
    std::optional<PathIndexRow> pathRow;
    std::vector<std::string> orphansHeld;

    struct Position {
        bool fromListing = false;
        Seqs position;
        friend bool operator==(const Position&, const Position&) = default;
    };
    struct Fetch {
        bool fromListing = false;
        Seqs lacking;
        Fetched fetched;
        friend bool operator==(const Fetch&, const Fetch&) = default;
    };
    struct Own {
        bool fromListing = false;
        std::set<std::string> keys;
        Stamps checked;
        std::optional<std::string> mark;
        OwnListing::Shared own;  // never null
    };
    std::optional<Position> position;
    std::optional<Fetch> fetch;
    std::optional<Own> own;

    // Whether an answer can be stored: one holding batches read in full is left out (the
    // rows answer it again), so that the stored form stays small.
    static bool storable(const Fetched& fetched);
    static bool storable(const OwnListing& own);

    Blob encode() const;
    // None for bytes of another layout or version, cut short, or with anything left over.
    static std::optional<CloudIndexAnswers> decode(const Blob& bytes);
};

}  // namespace quib
