#pragma once
// The small exact steps a rejoin plan is built from: bounds and selections over the log,
// the capped seen clock, tests on records, changes, came-back entries and running entries,
// the bookkeeping of the values the stated key states again, and group boundaries. None
// reads the database; selections point into the log they are given, never copy it.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "actionlog/ActionSync.hpp"
#include "actionlog/ActionSyncRecords.hpp"
#include "actionlog/ActionSyncReplay.hpp"
#include "actionlog/ActionSyncWire.hpp"
#include "actionlog/LoggedAction.hpp"
#include "database/MachineChain.hpp"
#include "sync/RejoinRead.hpp"
#include "sync/RejoinRows.hpp"
#include "sync/RejoinValues.hpp"

namespace quib::Rejoin {

using Seqs = std::map<std::string, std::int64_t>;  // canonical machine key to seq
using Selection = std::vector<const LoggedAction*>;
// Record to unit to field to value text: what the stated key states again.
using Stated = std::map<ActionSync::Record, std::map<std::string, FieldTexts>>;
// Record to unit to the stated-key wire issued for it (identity, seq).
using Issued =
    std::map<ActionSync::Record, std::map<std::string, std::pair<std::string, std::int64_t>>>;
// A standing decision's chosen action to its record and the units stated for it, in order.
using Decided = std::map<std::string, std::pair<ActionSync::Record, std::vector<std::string>>>;

// deleteFrom[key], else counts[key], else the largest seq.
std::int64_t bound(const std::string& key, const Seqs& deleteFrom, const Seqs& counts);

// Actions of `keys` (canonical) above their bound that the chain owns; a key neither map
// holds gives none.
Selection pastBound(const std::vector<LoggedAction>& log, const std::set<std::string>& keys,
                    const Seqs& deleteFrom, const Seqs& counts, const MachineChain& chain);
// Actions of the stated keys above their bound.
Selection statedPastBound(const std::vector<LoggedAction>& log,
                          const std::vector<std::string>& stated, const Seqs& deleteFrom,
                          const Seqs& counts);
// Actions stored under exactly this (snapshot) key; none without one.
Selection underKey(const std::vector<LoggedAction>& log, const std::optional<std::string>& key);
// Actions whose identity is in the set.
Selection labelled(const std::vector<LoggedAction>& log, const std::set<std::string>& ids);

// Stamped at or after the cut, under no snapshot key, in neither set, within forgotten.
bool isKept(const LoggedAction& action, std::int64_t cut, const std::set<std::string>& excluded,
            const std::set<std::string>& alsoExcluded, const Seqs& forgotten);
// The seq at most forgotten[machine]; true without an entry.
bool withinForgotten(const LoggedAction& action, const Seqs& forgotten);

// The canonical texts of the keys, sorted, each once.
std::vector<std::string> normalizedKeys(const Seqs& map);
std::vector<std::string> normalizedKeys(const std::set<std::string>& keys);

// The clock capped by counts where both hold a key; entries at 0 or less drop unless counts
// holds their key. Keys only counts holds are not added.
ActionSync::SeenMap cappedClock(const ActionSync::SeenMap& clock, const Seqs& counts);

bool isUnknown(const ActionSync::Record& record, const Rows& rows);
bool hasRow(const ActionSync::Record& record, const Rows& rows);
bool isTombstone(const ActionSync::Record& record, const Rows& rows);

std::vector<Change> inserts(const std::vector<Change>& changes);
// The first pair of a key wins.
std::map<ActionSync::Record, Change> byRecord(
    const std::vector<std::pair<ActionSync::Record, Change>>& pairs);
std::map<std::string, const LoggedAction*> byLabel(
    const std::vector<std::pair<std::string, const LoggedAction*>>& pairs);

// Whether the replayed rows hold the entry's record (a known table, a row of its id).
bool isPresent(const CameBack& entry, const ActionSync::TableRows& replayed);

// A time entry adopted by neither set, running in both row maps, whose deviceKey names one
// of `keys` (upper-case texts).
bool runsOnChain(const ActionSync::Record& record, const std::set<Uuid>& adopted,
                 const std::set<Uuid>& staying, const RowMap& mine, const RowMap& theirs,
                 const std::set<std::string>& keys);

// The wire is exactly the machine's, on the table, and its fields set "deviceKey".
bool setsDeviceKey(const ActionSync::Wire& wire, std::string_view machine, std::string_view table);

// Merges the fields into stated[record][unit]; a field already there keeps its value.
void addStated(const ActionSync::Record& record, const std::string& unit, const FieldTexts& fields,
               Stated& stated);
// Replaces stated[record][unit] whole.
void setStated(const ActionSync::Record& record, const std::string& unit, const FieldTexts& fields,
               Stated& stated);
// The number of (record, unit) entries.
std::size_t statedCount(const Stated& stated);

// The device name the read holds for the key; none without a row.
std::optional<std::string> deviceName(std::string_view key, const Read& read);

// The stated-key wire standing for a decision's chosen action: the given unit's, else the
// first listed unit's that was issued.
std::optional<std::pair<std::string, std::int64_t>> statedWire(
    const std::string& chosen, const std::optional<std::string>& unit, const Decided& byChosen,
    const Issued& issued);

// Whether the next action's group (its identity when it has none) differs from the label.
bool startsNewGroup(const LoggedAction& next, const std::string& group);

bool holds(const ActionSync::Record& record, const std::string& text,
           const std::map<ActionSync::Record, std::set<std::string>>& map);
// The listed keys the map holds, with their values.
FieldTexts restricted(const FieldTexts& map, const std::vector<std::string>& keys);
// The action's fields hold the field and it names no record id or another record's.
bool pointsElsewhere(const LoggedAction& action, const std::string& field,
                     const ActionSync::Record& record);
// The same text under the key in both, or the key in neither.
bool agrees(const FieldTexts& a, const FieldTexts& b, const std::string& key);

}  // namespace quib::Rejoin
