#pragma once
// The proof that a fold on this Mac changes nothing a user sees: a picture of the logged
// tables and the open questions taken inside the fold's write just before `writeFold`,
// compared with the same picture just after. Any difference rolls the fold back.
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "actionlog/ActionSyncRecords.hpp"
#include "support/Crypto.hpp"
#include "support/Uuid.hpp"

namespace quib {
class Database;
}

namespace quib::Compaction {

struct Snapshot;

// Thrown inside the fold's write; `reason` is what the day's try records after "guard: ".
class GuardFailed : public std::runtime_error {
public:
    explicit GuardFailed(std::string reason);
    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

struct GuardPicture {
    // One row: the SHA-256 of its values in the table's column order as exact bytes (type,
    // length and bytes of each), so that equal images are equal rows. A picture of years
    // holds a quarter of a million rows, twice over while the fold is checked; the rows
    // themselves would be as large as the database. A time entry's `copiesFrozen` is kept
    // apart as its bytes, since a fold may set it on the entries it freezes.
    struct RowImage {
        Sha256Digest values{};
        std::string copiesFrozen;

        friend bool operator==(const RowImage&, const RowImage&) = default;
    };

    // Every row of the eight record tables (not snapshot_head), link copies included.
    std::map<ActionSync::Record, RowImage> rows;
    std::set<Uuid> linkCopies;
    // "<question id upper-case> <kind>" of each open question but archived and overlap.
    std::set<std::string> questions;
};

// Throws database errors.
GuardPicture readGuardPicture(Database& db);

// Takes the picture again and compares it with `before`: link copies are ignored, the
// `copiesFrozen` of entries the snapshot froze and to-dos the snapshot brings in are
// allowed; any other changed row, or else any changed open question, throws GuardFailed
// naming the first five changed rows in record order.
void checkGuard(Database& db, const GuardPicture& before, const Snapshot& snapshot);
// The same given what it reads of the snapshot: the entries it froze and the to-dos its
// actions name.
void checkGuard(Database& db, const GuardPicture& before, const std::set<Uuid>& frozen,
                const std::set<Uuid>& carriedToDos);

}  // namespace quib::Compaction
