/*
 * Works out, from containers already in memory, which log actions a rejoin takes up and what the
 * stated key says for each record. The selections share one pattern: an action's machine is put in
 * canonical form, its limit is looked up by exact text, and its seq is compared with that limit.
 * The Seqs maps must therefore be keyed canonically, or a limit is silently missed. Stated values
 * gather per record and unit through addStated and setStated; once wires are issued for them,
 * statedWire leads from a decision's chosen action to its record and units, and from there to a
 * wire. Absent entries give false, none or an empty result instead of throwing.
 */
#include "sync/RejoinPlanSteps.hpp"

#include <algorithm>
#include <limits>

#include "actionlog/Compaction.hpp"
#include "actionlog/SettleRecords.hpp"
#include "database/Row.hpp"

namespace quib::Rejoin {

using ActionSync::Record;

namespace {

std::optional<std::int64_t> seqOf(const Seqs& map, const std::string& key) {
    auto found = map.find(key);
    if (found == map.end()) return std::nullopt;
    return found->second;
}

// A row that runs: it holds "endedAt" and that is NULL.
bool runningRow(const RowMap& rows, const Record& record) {
    auto row = rows.find(record);
    // A record mapped to no fields counts as not running, the same as a record the map lacks.
    if (row == rows.end() || row->second.empty()) return false;
    auto ended = row->second.find("endedAt");
    return ended != row->second.end() && ended->second == "NULL";
}

// A row's "id" as a record id: a 16-byte blob or a UUID text; none for anything else.
std::optional<Uuid> rowID(const Row& row) {
    for (std::size_t i = 0; i < row.size(); ++i) {
        // The first column named "id" decides: a NULL or a number there gives none, and later
        // columns are not tried.
        if (row.names()[i] != "id") continue;
        if (const auto* blob = std::get_if<Blob>(&row[i])) return Uuid::fromBlob(*blob);
        if (const auto* text = std::get_if<std::string>(&row[i])) return Uuid::parse(*text);
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

bool CameBack::names(const Record& record) const {
    return id == record.id && table == tableName(record.table);
}

std::int64_t bound(const std::string& key, const Seqs& deleteFrom, const Seqs& counts) {
    // An entry in deleteFrom wins even when the count is larger: with 40 there and a count of 55,
    // the bound is 40. With neither, no seq can exceed the result, so a test for "past the bound"
    // selects nothing.
    if (auto from = seqOf(deleteFrom, key)) return *from;
    return seqOf(counts, key).value_or(std::numeric_limits<std::int64_t>::max());
}

Selection pastBound(const std::vector<LoggedAction>& log, const std::set<std::string>& keys,
                    const Seqs& deleteFrom, const Seqs& counts, const MachineChain& chain) {
    Selection out;
    for (const LoggedAction& action : log) {
        const std::string machine = canonicalMachineKey(action.machine);
        if (!keys.contains(machine)) continue;
        const std::optional<std::int64_t> from = seqOf(deleteFrom, machine);
        const std::optional<std::int64_t> limit = from ? from : seqOf(counts, machine);
        // The limit itself stays in the log: with a limit of 30, seq 30 is passed over and 31 goes
        // on to the ownership test.
        if (!limit || action.seq <= *limit) continue;
        // Past where an earlier key is owned, the log holds the versions the path gave back
        // of numbers this Mac wrote again after a copy was put back. Past where a key behind
        // on the path leaves the log, the others keep them: the key counts on there. Past a
        // count, though, they drop them with the forget this rejoin writes, and this log may
        // hold the last copy: they come again under the new key. A key off the chain is
        // never this Mac's.
        if (!chain.owns(machine, action.seq) &&
            (from ||
             std::find(chain.keys.begin(), chain.keys.end(), machine) == chain.keys.end())) {
            // Take an action at seq 35 that the chain does not own. It is skipped if its key has a
            // deleteFrom entry below 35, but taken if the key has only a count of 30 and is among
            // chain.keys. A key found only in chain.stated gets no such exception.
            continue;
        }
        out.push_back(&action);
    }
    return out;
}

Selection statedPastBound(const std::vector<LoggedAction>& log,
                          const std::vector<std::string>& stated, const Seqs& deleteFrom,
                          const Seqs& counts) {
    Selection out;
    for (const LoggedAction& action : log) {
        const std::string machine = canonicalMachineKey(action.machine);
        if (std::find(stated.begin(), stated.end(), machine) == stated.end()) continue;
        // Unlike pastBound, this asks nothing about ownership: being past the bound is enough for
        // a stated key.
        if (bound(machine, deleteFrom, counts) < action.seq) out.push_back(&action);
    }
    return out;
}

Selection underKey(const std::vector<LoggedAction>& log, const std::optional<std::string>& key) {
    Selection out;
    if (!key) return out;
    for (const LoggedAction& action : log) {
        // The stored text is compared as it stands, without canonical form, so another spelling of
        // the key does not match.
        if (action.machine == *key) out.push_back(&action);
    }
    return out;
}

Selection labelled(const std::vector<LoggedAction>& log, const std::set<std::string>& ids) {
    Selection out;
    if (ids.empty()) return out;
    for (const LoggedAction& action : log) {
        if (ids.contains(action.id())) out.push_back(&action);
    }
    return out;
}

bool withinForgotten(const LoggedAction& action, const Seqs& forgotten) {
    std::optional<std::int64_t> limit = seqOf(forgotten, canonicalMachineKey(action.machine));
    // The limit is inclusive: forgotten at 20, an action at seq 20 is within and one at 21 is not.
    return !limit || action.seq <= *limit;
}

bool isKept(const LoggedAction& action, std::int64_t cut, const std::set<std::string>& excluded,
            const std::set<std::string>& alsoExcluded, const Seqs& forgotten) {
    if (action.atWall < cut) return false;
    if (Compaction::isSnapshotKey(action.machine)) return false;
    const std::string id = action.id();
    if (excluded.contains(id) || alsoExcluded.contains(id)) return false;
    return withinForgotten(action, forgotten);
}

std::vector<std::string> normalizedKeys(const Seqs& map) {
    std::set<std::string> keys;
    // Two spellings of one machine fall together here, so the result can be shorter than the map.
    for (const auto& [key, seq] : map) keys.insert(canonicalMachineKey(key));
    return {keys.begin(), keys.end()};
}

std::vector<std::string> normalizedKeys(const std::set<std::string>& keys) {
    std::set<std::string> canonical;
    for (const std::string& key : keys) canonical.insert(canonicalMachineKey(key));
    return {canonical.begin(), canonical.end()};
}

ActionSync::SeenMap cappedClock(const ActionSync::SeenMap& clock, const Seqs& counts) {
    ActionSync::SeenMap out;
    for (const auto& [key, seq] : clock) {
        // Only the lookup uses the canonical form; the result keeps the clock's own spelling. With
        // a clock of A 9, B 0, C 4 and counts of A 5, B 3, the result is A 5, B 0, C 4: B stays at
        // 0 because counts holds it.
        std::optional<std::int64_t> count = seqOf(counts, canonicalMachineKey(key));
        if (count) {
            out.emplace(key, std::min(seq, *count));
        } else if (seq > 0) {
            out.emplace(key, seq);
        }
    }
    return out;
}

bool isUnknown(const Record& record, const Rows& rows) {
    return !hasRow(record, rows) && !isTombstone(record, rows);
}
bool hasRow(const Record& record, const Rows& rows) {
    return rows.rows.contains(record);
}
bool isTombstone(const Record& record, const Rows& rows) {
    return rows.tombstones.contains(record);
}

std::vector<Change> inserts(const std::vector<Change>& changes) {
    std::vector<Change> out;
    for (const Change& change : changes) {
        if (change.op == "insert") out.push_back(change);
    }
    return out;
}

std::map<Record, Change> byRecord(const std::vector<std::pair<Record, Change>>& pairs) {
    std::map<Record, Change> out;
    for (const auto& [record, change] : pairs) out.try_emplace(record, change);
    return out;
}

std::map<std::string, const LoggedAction*> byLabel(
    const std::vector<std::pair<std::string, const LoggedAction*>>& pairs) {
    std::map<std::string, const LoggedAction*> out;
    // The pointers are borrowed, so the log behind them must outlive this map and stay unmoved.
    for (const auto& [label, action] : pairs) out.try_emplace(label, action);
    return out;
}

bool isPresent(const CameBack& entry, const ActionSync::TableRows& replayed) {
    std::optional<LoggedTable> table = loggedTableNamed(entry.table);
    if (!table) return false;
    auto rows = replayed.find(*table);
    if (rows == replayed.end()) return false;
    // A row whose id does not read as a UUID stands for no record.
    return std::any_of(rows->second.begin(), rows->second.end(),
                       [&](const Row& row) { return rowID(row) == entry.id; });
}

bool runsOnChain(const Record& record, const std::set<Uuid>& adopted, const std::set<Uuid>& staying,
                 const RowMap& mine, const RowMap& theirs, const std::set<std::string>& keys) {
    if (record.table != LoggedTable::timeEntry) return false;
    if (adopted.contains(record.id) || staying.contains(record.id)) return false;
    if (!runningRow(mine, record) || !runningRow(theirs, record)) return false;
    // This lookup cannot throw: runningRow has just found the record in `mine`.
    const FieldTexts& row = mine.at(record);
    auto device = row.find("deviceKey");
    if (device == row.end()) return false;
    std::optional<std::string> inner = Settle::unquoted(device->second);
    if (!inner) return false;
    std::optional<Uuid> key = Uuid::parse(*inner);
    // The id is written out again by Uuid before the lookup, so the row's letter case does not
    // matter, but that of `keys` does.
    return key && keys.contains(key->text());
}

bool setsDeviceKey(const ActionSync::Wire& wire, std::string_view machine, std::string_view table) {
    if (wire.machine != machine || wire.table != table) return false;
    std::optional<Settle::Fields> fields = Settle::fieldTexts(wire.fields);
    return fields && fields->contains("deviceKey");
}

void addStated(const Record& record, const std::string& unit, const FieldTexts& fields,
               Stated& stated) {
    // The unit is created even when `fields` is empty, and statedCount then counts it.
    FieldTexts& into = stated[record][unit];
    for (const auto& [field, text] : fields) into.try_emplace(field, text);
}

void setStated(const Record& record, const std::string& unit, const FieldTexts& fields,
               Stated& stated) {
    // Fields the unit held before are lost, while the record's other units stay. Calling this
    // after addStated discards what was merged for that unit.
    stated[record].insert_or_assign(unit, fields);
}

std::size_t statedCount(const Stated& stated) {
    std::size_t count = 0;
    for (const auto& [record, units] : stated) count += units.size();
    return count;
}

std::optional<std::string> deviceName(std::string_view key, const Read& read) {
    std::optional<Uuid> id = Uuid::parse(key);
    if (!id) return std::nullopt;
    // The map is keyed by the text Uuid writes, so the key is parsed and written again before the
    // lookup.
    auto device = read.devices.find(id->text());
    if (device == read.devices.end()) return std::nullopt;
    return device->second.name;
}

std::optional<std::pair<std::string, std::int64_t>> statedWire(
    const std::string& chosen, const std::optional<std::string>& unit, const Decided& byChosen,
    const Issued& issued) {
    auto decision = byChosen.find(chosen);
    if (decision == byChosen.end()) return std::nullopt;
    const auto& [record, units] = decision->second;
    auto inner = issued.find(record);
    if (inner == issued.end()) return std::nullopt;
    // The given unit is tried even if the decision does not list it. If it has no wire, the listed
    // units follow in order: with a and b listed and only b issued, asking for c gives b's wire.
    if (unit) {
        if (auto wire = inner->second.find(*unit); wire != inner->second.end()) return wire->second;
    }
    for (const std::string& listed : units) {
        if (auto wire = inner->second.find(listed); wire != inner->second.end()) {
            return wire->second;
        }
    }
    return std::nullopt;
}

bool startsNewGroup(const LoggedAction& next, const std::string& group) {
    // An action without a group is a group of its own, so it starts a new one unless the label is
    // its own identity.
    return (next.group ? *next.group : next.id()) != group;
}

bool holds(const Record& record, const std::string& text,
           const std::map<Record, std::set<std::string>>& map) {
    auto found = map.find(record);
    return found != map.end() && found->second.contains(text);
}

FieldTexts restricted(const FieldTexts& map, const std::vector<std::string>& keys) {
    FieldTexts out;
    for (const std::string& key : keys) {
        if (auto found = map.find(key); found != map.end())
            out.insert_or_assign(key, found->second);
    }
    return out;
}

bool pointsElsewhere(const LoggedAction& action, const std::string& field, const Record& record) {
    // Fields that do not read are taken as empty, so such an action points nowhere and the answer
    // is false.
    Settle::Fields fields = Settle::fieldTexts(action.fields).value_or(Settle::Fields{});
    auto found = fields.find(field);
    if (found == fields.end()) return false;
    std::optional<Uuid> id = Settle::recordID(found->second);
    return !id || *id != record.id;
}

bool agrees(const FieldTexts& a, const FieldTexts& b, const std::string& key) {
    auto x = a.find(key);
    auto y = b.find(key);
    // A key held on one side only is a disagreement, even if its text there is "NULL". This return
    // also keeps the line below from reading past the end of either map.
    if (x == a.end() || y == b.end()) return x == a.end() && y == b.end();
    return x->second == y->second;
}

}  // namespace quib::Rejoin
