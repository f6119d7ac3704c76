/*
 * Picks the UTC midnight before which logged actions can be folded, and builds the snapshot when
 * the machine asking is the one to make it. readLog first loads the action table into per-machine
 * lists in wall order, along with the newest head, forgets and names. chooseCut then walks back a
 * day at a time over that in-memory picture, asking countingKeys, holds and worthFolding about
 * each midnight, and returns to the database only to fetch the actions of a cut that passes. The
 * binary searches depend on the wall order, and the comparisons between machines on canonical
 * keys.
 */
#include "sync/CompactionCut.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "actionlog/ActionSync.hpp"
#include "actionlog/Compaction.hpp"
#include "database/Database.hpp"
#include "database/DatabaseError.hpp"
#include "database/MachineChain.hpp"
#include "database/Statement.hpp"
#include "database/Transaction.hpp"

namespace quib::Compaction {

namespace {

constexpr std::int64_t dayMillis = 86'400'000;

// Indexed by the numeric value of Reason, so order and length must follow the enum: notWorth has
// the value 10 and sits at index 10. A name that moves would also change the text recorded for a
// held try.
constexpr std::array<std::string_view, 11> reasonNames = {
    "noActionSince", "notSeen", "notMaker",   "openQuestion", "guardFailed", "notInFolder",
    "syncOff",       "behind",  "unverified", "joining",      "notWorth",
};

// One look-up of the column's value: a long scan pays for every call into the connection.
std::int64_t integerColumn(const Statement& rows, int column, std::string_view what) {
    sqlite3_value* const value = sqlite3_column_value(rows.handle(), column);
    // The type is checked before the read because SQLite would otherwise convert a text or NULL to
    // a number without complaint.
    if (sqlite3_value_type(value) == SQLITE_INTEGER) return sqlite3_value_int64(value);
    throw DatabaseError("an action's " + std::string(what) + " is not an integer", SQLITE_MISMATCH);
}

// One machine as the read goes: its normal form, its list and what it saw so far.
struct MachineRead {
    std::string key;
    bool snapshot = false;
    // Points into Log::byMachine, whose map nodes stay put as other machines are added. Stays null
    // for a snapshot key, whose rows are skipped before it is used.
    std::vector<Item>* items = nullptr;
    std::shared_ptr<const Reach> reach;
    std::string lastSeen;  // the seen text whose clock `reach` already holds
};

std::shared_ptr<const Reach> emptyReach() {
    static const auto empty = std::make_shared<const Reach>();
    return empty;
}

// The reach after folding one more seen clock in; the same pointer when nothing rose.
std::shared_ptr<const Reach> widened(const std::shared_ptr<const Reach>& reach,
                                     const ActionSync::SeenMap& seen) {
    // The copy is made only at the first rise, since earlier items share the old map and must keep
    // what they had seen. With reach {a:5} and seen {a:4, b:2}, a is skipped and b triggers a
    // copy, giving {a:5, b:2}.
    std::shared_ptr<Reach> wider;
    for (const auto& [machine, seq] : seen) {
        const std::string key = canonicalMachineKey(machine);
        const Reach& current = wider ? *wider : *reach;
        auto found = current.find(key);
        if (found != current.end() && found->second >= seq) continue;
        if (!wider) wider = std::make_shared<Reach>(*reach);
        (*wider)[key] = seq;
    }
    if (!wider) return reach;
    return wider;
}

void readItems(Database& db, Log& log) {
    // Keyed by the machine text as stored, so the normal form is worked out once per spelling;
    // spellings with the same normal form append to one list.
    std::map<std::string, MachineRead, std::less<>> machines;
    const std::string headKey = log.head ? canonicalMachineKey(log.head->key) : std::string();
    // This order leaves each item list sorted by wall, which every lower_bound here needs, and
    // makes the first ordinary row the oldest one.
    Statement rows = db.prepare(
        "SELECT machine, seq, atWall, seen FROM action ORDER BY atWall, atCount, machine, seq");
    while (rows.step()) {
        const std::string_view machine = rows.bytes(0).value_or(std::string_view{});
        auto found = machines.find(machine);
        if (found == machines.end()) {
            MachineRead read;
            read.key = canonicalMachineKey(machine);
            read.snapshot = isSnapshotKey(read.key);
            read.reach = emptyReach();
            if (!read.snapshot) read.items = &log.byMachine[read.key];
            found = machines.emplace(std::string(machine), std::move(read)).first;
        }
        MachineRead& read = found->second;
        if (read.snapshot) {
            // Only the newest head's rows are counted, as the size worthFolding compares with. No
            // snapshot row becomes an item or sets the oldest wall.
            if (read.key == headKey) ++log.snapshotActions;
            continue;
        }
        const std::int64_t seq = integerColumn(rows, 1, "seq");
        const std::int64_t wall = integerColumn(rows, 2, "atWall");
        const std::string_view seenText = rows.bytes(3).value_or(std::string_view{});
        // Folding in the clock already folded in changes nothing: a machine repeats its seen
        // text between two receives.
        if (seenText != read.lastSeen) {
            if (auto seen = ActionSync::seen(std::string(seenText))) {
                read.reach = widened(read.reach, *seen);
            }
            // Remembered even when no clock came out of it, so the same text is not parsed again
            // on the next row. It is a copy because the column's bytes last only until the next
            // step.
            read.lastSeen = std::string(seenText);
        }
        if (!log.oldest) log.oldest = wall;
        read.items->push_back(Item{wall, seq, read.reach});
    }
}

void readForgets(Database& db, Log& log) {
    std::map<std::string, std::int64_t> earliest;
    for (const Row& row :
         db.query("SELECT target, MIN(atWall) AS wall FROM action WHERE tbl = 'device' AND kind = "
                  "'machine.forget' GROUP BY target")) {
        const auto* target = std::get_if<Blob>(&row.value("target"));
        const auto* wall = std::get_if<std::int64_t>(&row.value("wall"));
        if (target == nullptr || wall == nullptr) continue;
        if (auto id = Uuid::fromBlob(*target)) earliest[id->text()] = *wall;
    }
    // The device row decides that a machine is forgotten; the log only supplies when.
    for (const Row& row : db.query("SELECT id FROM device WHERE forgottenSeq IS NOT NULL")) {
        const auto* bytes = std::get_if<Blob>(&row.value("id"));
        std::optional<Uuid> id = bytes ? Uuid::fromBlob(*bytes) : std::nullopt;
        if (!id) continue;
        auto found = earliest.find(id->text());
        log.forgets[id->text()] =
            found != earliest.end() ? found->second : std::numeric_limits<std::int64_t>::min();
    }
}

// The seq of the last item before `cut`; 0 when there is none.
std::int64_t lastSeqBefore(const std::vector<Item>& items, std::int64_t cut) {
    // Finds the first item at or after the cut, so one exactly on it is not before it. With walls
    // 10, 20, 30 and a cut of 20, the result is the seq of the item at 10.
    auto first =
        std::lower_bound(items.begin(), items.end(), cut,
                         [](const Item& item, std::int64_t wall) { return item.wall < wall; });
    if (first == items.begin()) return 0;
    return std::prev(first)->seq;
}

std::int64_t valueOr0(const std::map<std::string, std::int64_t>& map, const std::string& key) {
    auto found = map.find(key);
    return found == map.end() ? 0 : found->second;
}

std::optional<std::string> nameOf(const Log& log, const std::string& key) {
    auto found = log.names.find(key);
    if (found == log.names.end()) return std::nullopt;
    return found->second;
}

}  // namespace

std::string_view rawValue(Reason reason) {
    return reasonNames.at(static_cast<std::size_t>(reason));
}

std::optional<Reason> reasonFromRawValue(std::string_view raw) {
    for (std::size_t index = 0; index < reasonNames.size(); ++index) {
        if (reasonNames[index] == raw) return static_cast<Reason>(index);
    }
    return std::nullopt;
}

Log readLog(Database& db) {
    Log log;
    // Must come before readItems, which needs the head's key to count that snapshot's actions.
    log.head = latestHead(db);
    readItems(db, log);
    for (const auto& [key, items] : log.byMachine) log.known.insert(key);
    // Adds machines that have a log_seq row but no ordinary action in the log, so they still count
    // and can hold a cut.
    for (const Row& row : db.query("SELECT machine FROM log_seq")) {
        const auto* machine = std::get_if<std::string>(&row.value("machine"));
        if (machine == nullptr) continue;
        std::string key = canonicalMachineKey(*machine);
        if (!isSnapshotKey(key)) log.known.insert(std::move(key));
    }
    readForgets(db, log);
    log.names = MachineService::names(db, std::nullopt);
    return log;
}

std::vector<std::string> countingKeys(const std::set<std::string>& known, const Log& log,
                                      std::int64_t cut) {
    std::vector<std::string> keys;
    for (const std::string& key : known) {
        auto forgotten = log.forgets.find(key);
        // A machine forgotten at 150 still counts for a cut at 100 but not for one at 200. The
        // smallest value, used when no forget action is found, drops it at any real cut.
        if (forgotten == log.forgets.end() || forgotten->second >= cut) keys.push_back(key);
    }
    return keys;
}

std::vector<Hold> holds(std::int64_t cut, const Log& log, const std::vector<std::string>& keys) {
    static const std::vector<Item> none;
    std::vector<Hold> found;
    for (const std::string& key : keys) {
        auto listed = log.byMachine.find(key);
        const std::vector<Item>& items = listed == log.byMachine.end() ? none : listed->second;
        auto first =
            std::lower_bound(items.begin(), items.end(), cut,
                             [](const Item& item, std::int64_t wall) { return item.wall < wall; });
        // With no action at or after the cut, there is no reach to judge this machine by.
        if (first == items.end()) {
            found.push_back(Hold{key, nameOf(log, key), Reason::noActionSince});
            continue;
        }
        const Reach& reach = *first->reach;
        // Tests the first action at or after the cut, even if later ones saw more. If another
        // machine's last seq before the cut is 7, this reach must hold at least 7 for it, or the
        // newest head must cover 7.
        const bool allSeen =
            std::all_of(log.byMachine.begin(), log.byMachine.end(), [&](const auto& other) {
                if (other.first == key) return true;
                const std::int64_t last = lastSeqBefore(other.second, cut);
                if (last == 0) return true;
                if (last <= valueOr0(reach, other.first)) return true;
                return log.head && last <= valueOr0(log.head->covers, other.first);
            });
        if (!allSeen) found.push_back(Hold{key, nameOf(log, key), Reason::notSeen});
    }
    return found;
}

bool worthFolding(const Log& log, std::int64_t cut) {
    std::int64_t folds = 0;
    for (const auto& [machine, items] : log.byMachine) {
        folds +=
            std::lower_bound(items.begin(), items.end(), cut,
                             [](const Item& item, std::int64_t wall) { return item.wall < wall; }) -
            items.begin();
    }
    if (folds == 0) return false;
    if (!log.head || folds >= foldActions) return true;
    // Multiplied out to avoid a rounding division: against 400 snapshot actions, 100 new ones pass
    // (10,000 >= 10,000) and 99 do not.
    if (folds * 100 >= log.snapshotActions * foldSharePercent) return true;
    return log.oldest && *log.oldest <= cut - foldAgeDays * dayMillis;
}

std::int64_t midnightAtOrBefore(Instant now) {
    const std::int64_t millis = now.time_since_epoch().count();
    // C++ keeps the sign in %, so the day is added back for times before 1970: -1 gives a
    // remainder of 86,399,999 and the midnight -86,400,000.
    const std::int64_t remainder = ((millis % dayMillis) + dayMillis) % dayMillis;
    return millis - remainder;
}

bool nothingBeforeMidnight(Database& db, Instant now) {
    // Of every machine, snapshots' rows included: the oldest of the others is no older.
    const DatabaseValue oldest = db.scalar("SELECT MIN(atWall) FROM action");
    // MIN over an empty table is NULL. A value that is neither NULL nor an integer answers false
    // below, so the caller goes on to read the log.
    if (std::holds_alternative<std::monostate>(oldest)) return true;
    const auto* wall = std::get_if<std::int64_t>(&oldest);
    return wall != nullptr && *wall >= midnightAtOrBefore(now);
}

CutChoice chooseCut(Database& db, const Log& log, std::string_view key, Instant now,
                    const PathGate& gate) {
    if (!log.oldest) return {};
    std::int64_t cut = midnightAtOrBefore(now);
    if (*log.oldest >= cut) return {};
    std::vector<Hold> found;
    int builds = 0;
    const std::string own = canonicalMachineKey(key);
    while (!log.head || log.head->cut < cut) {
        // Worked out again for each cut, because a forgotten machine may count at an earlier
        // midnight and not at a later one.
        const std::vector<std::string> keys = countingKeys(log.known, log, cut);
        if (!keys.empty()) {
            std::vector<Hold> held = holds(cut, log, keys);
            if (!held.empty()) {
                // Only the first obstacle met, that of the latest blocked cut, is kept for the
                // answer; the walk still tries earlier days.
                if (found.empty()) found = std::move(held);
            } else if (!worthFolding(log, cut)) {
                // An earlier cut folds fewer actions, none older: not worth it either.
                if (found.empty()) found = {Hold{std::nullopt, std::nullopt, Reason::notWorth}};
                break;
            } else {
                // The keys ascend, so the smallest counting key is the maker, and machines with
                // the same log name the same one.
                const std::string& maker = keys.front();
                if (maker != own)
                    return {std::nullopt, {Hold{maker, nameOf(log, maker), Reason::notMaker}}};
                if (!gate.joining.empty()) {
                    return {std::nullopt,
                            {Hold{gate.joining.front(), std::nullopt, Reason::joining}}};
                }
                // A limit of 150 holds a cut at 200 but allows one at 150, since work exactly on
                // the cut is not folded. Unlike the two checks above, this one lets the walk go on
                // to earlier days.
                if (gate.limit && *gate.limit < cut) {
                    if (found.empty())
                        found = {Hold{maker, nameOf(log, maker), Reason::notInFolder}};
                } else {
                    if (builds == 3) break;
                    // The lambda's scope ends the read transaction once the actions are fetched,
                    // so the build runs outside it.
                    Folded folded = [&] {
                        Transaction read(db, Transaction::Mode::deferred);
                        return readFolded(db, cut, key);
                    }();
                    Snapshot snapshot = buildSnapshot(std::move(folded.actions), cut, maker,
                                                      folded.schema, gate.batches, folded.stated);
                    if (!snapshot.open) return {std::move(snapshot), {}};
                    if (found.empty())
                        found = {Hold{std::nullopt, std::nullopt, Reason::openQuestion}};
                    ++builds;
                }
            }
        }
        cut -= dayMillis;
        // No ordinary action lies before this cut, so neither it nor an earlier one would fold
        // anything.
        if (*log.oldest >= cut) break;
    }
    return {std::nullopt, std::move(found)};
}

}  // namespace quib::Compaction
