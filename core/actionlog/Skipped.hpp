#pragma once
// One file or record that a path passed over, and why. The sync state keeps the list of
// them (its `skipped` column) and the status shows them; a problem with one file is never
// an error of the pass.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/Json.hpp"

namespace quib {

struct Skipped {
    enum class Why {
        conflictCopy,  // a file-sync client's copy of one of the path's files
        partial,       // cannot be read in full, or a claim whose batch is not there
        dataless,      // only a placeholder; the data is not on this Mac
        wrong,         // decodes, but is not the batch its name promises
        newer,         // written in a format newer than this build reads
        foreign,       // belongs to no machine's batches or claims
        otherPath,     // a path file of a later start of the folder, beside the one that stands
    };
    static std::string_view rawValue(Why why);
    // Exact and case-sensitive; none for any other text.
    static std::optional<Why> whyOf(std::string_view raw);

    std::string name;  // as found
    std::optional<std::string> key;
    Why why = Why::partial;
    std::optional<std::int64_t> first;
    std::optional<std::int64_t> last;  // a claim states none
    std::optional<std::string> writer;
    std::optional<std::int64_t> size;
    std::optional<std::int64_t> claimLength;
    bool isClaim = false;
    std::optional<double> modified;  // seconds since 1970

    // "key/name", or the name alone when it lies under no key.
    std::string id() const;
    // A claim whose batch has not arrived: it reads, so it states the length of the batch it
    // names, which a claim that cannot be read does not.
    bool awaitsItsBatch() const;
    // A claim that cannot be read: empty, cut short, or naming no batch of its own seq.
    bool isUnreadableClaim() const;
    // A machine's key folder whose name a share or a sync client changed (its letters' case):
    // foreign, under no key, with the key its name stands for as `writer`. It holds that
    // machine's work in a form no reader takes.
    bool isRenamedKeyFolder() const;
    // A snapshot whose batches are not all there yet.
    bool isSnapshotNotWhole() const;
    // Whether it keeps this Mac from joining: copies and foreign files never do, but for a
    // renamed key folder, nor a snapshot still arriving.
    bool stopsAJoin() const;

    // The questions a sync pass asks of a whole list; each stops at the first entry that
    // counts, so the list's order never changes the answer.
    static bool anyStopsAJoin(const std::vector<Skipped>& list);
    static bool anySnapshotNotWhole(const std::vector<Skipped>& list);
    // Some entry's id is exactly `id`.
    static bool anyWithId(const std::vector<Skipped>& list, std::string_view id);
    // Some file under a snapshot key cannot be read: partial, dataless or wrong.
    static bool anySnapshotDamaged(const std::vector<Skipped>& list);

    // "name", "why" and "isClaim" always, the rest only when present; "modified" as
    // seconds since 2001-01-01 00:00:00 UTC.
    Json toJson() const;
    // Throws JsonDecodeError for a missing required key, a wrong type or an unknown why.
    static Skipped fromJson(const Json& json);

    friend bool operator==(const Skipped&, const Skipped&) = default;
};

}  // namespace quib
