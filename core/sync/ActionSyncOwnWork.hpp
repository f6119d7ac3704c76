#pragma once
// What an adoption must not lose of this Mac's own work: its time entries as they stand,
// and its records the held snapshot lacks that hang below a record the snapshot also
// lacks. Read before the rewrite; the parents that must come back with them after it.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "actionlog/ActionSyncRecords.hpp"
#include "actionlog/ActionSyncWire.hpp"
#include "actionlog/CompactionHead.hpp"
#include "actionlog/SettleSchema.hpp"
#include "database/Row.hpp"
#include "support/Uuid.hpp"

namespace quib {
class Database;
}

namespace quib::ActionSync {

// An own time entry's project and that project's company, as they stand.
struct OwnEntry {
    std::optional<Uuid> projectId;
    std::optional<Uuid> companyId;

    friend bool operator==(const OwnEntry&, const OwnEntry&) = default;
};
using OwnEntries = std::map<Uuid, OwnEntry>;

// This Mac's live time entries (link copies left out) that its chain inserted within what
// `head` covers, and those the local snapshot folded under its own key on this Mac's behalf.
OwnEntries ownEntries(Database& db, const Compaction::Head& head,
                      const std::optional<Compaction::Head>& localHead, std::string_view machine);

// The records of `record`'s current row's ON DELETE CASCADE parents, in the schema's column
// order; none when the row is gone.
std::vector<Record> cascadeParents(const Record& record, Database& db,
                                   const std::map<std::string, Settle::Schema::Rules>& cascade);

// The records a snapshot's wires carry and those they delete (its head's own apart), so
// that what follows asks of them without holding the wires.
struct SnapshotRecords {
    std::set<Record> present;
    std::set<Record> deleted;

    // Takes one wire; call it with each of the snapshot's.
    void add(const Wire& wire);
    static SnapshotRecords of(const std::vector<Wire>& wires);
};

// This Mac's inserted records, within what `head` covers, that the snapshot neither carries
// nor deletes, that still have a row, and above which along cascade keys the snapshot lacks
// a record it does not delete: their rows, makers and whether this Mac worked on them.
KeepSet ownRowsToKeep(Database& db, const Compaction::Head& head, const std::vector<Wire>& wires,
                      std::string_view machine);
// The same with the snapshot's records gathered already.
KeepSet ownRowsToKeep(Database& db, const Compaction::Head& head, const SnapshotRecords& records,
                      std::string_view machine);

// The cascade ancestors of the `kept` records that the rewrite set aside, climbing only
// through those it set aside; each comes with its row and maker and counts as this Mac's.
KeepSet keptParents(const std::map<Record, Row>& setAside,
                    const std::map<Record, std::string>& setAsideOrigins,
                    const std::map<std::string, Settle::Schema::Rules>& cascade,
                    const std::map<Record, Row>& kept);

}  // namespace quib::ActionSync
