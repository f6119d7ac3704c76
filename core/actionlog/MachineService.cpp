/*
 * Turns what a user typed into one machine, renames and forgets machines, ends timers still
 * running under forgotten ones, and works out display names and last activity when a machine has
 * had several keys. Lookups build the list with machineRows and pass it to match; rename and
 * forget look up first, change rows inside a write and an action scope, then rebuild the list and
 * match by key to return the new state. Folding of keys starts from deviceRows: successorMap gives
 * single links, successorEnds follows them, and keyAliases combines the result with this Mac's own
 * chain. Maps and sets here hold keys in the spelling that Uuid gives, so raw text has to be
 * parsed before it is looked up.
 */
#include "actionlog/MachineService.hpp"

#include <algorithm>
#include <set>

#include "actionlog/ActionScope.hpp"
#include "actionlog/ActionSyncPosition.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/Compaction.hpp"
#include "actionlog/DeviceRows.hpp"
#include "database/Database.hpp"
#include "database/MachineChain.hpp"
#include "database/RecordAccess.hpp"
#include "model/AgentStretch.hpp"
#include "model/CaseMapping.hpp"
#include "model/GraphemeCount.hpp"
#include "support/Uuid.hpp"

namespace quib {

namespace {

const std::string forgottenSuffix = " (forgotten)";

// Missing text and text that is no UUID both give nullopt, so callers need one test. The parsed
// spelling is what makes keys from different sources compare equal as plain strings.
std::optional<std::string> normalised(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto id = Uuid::parse(*text);
    if (!id) return std::nullopt;
    return id->text();
}

// Changes ASCII letters only, which is enough for the hex digits of a key and does not depend on
// the locale.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return text;
}

// The chain of keys of this Mac when `here` names one; empty otherwise.
std::vector<std::string> chainOf(Database& db, const std::optional<std::string>& here) {
    // An empty chain is a normal answer, so callers test for it before they take its last key.
    if (auto key = normalised(here)) return readMachineChain(db, *key).keys;
    return {};
}

// The latest activity recorded under one key: its newest action or sequence mark, else
// the latest end or start of its entries.
std::optional<Instant> activityOf(Database& db, const std::string& key) {
    // Both spellings are bound as exact values, because wrapping the machine column in UPPER would
    // keep the lookup from using the primary key.
    const std::string lower = lowered(key);
    // A machine's hybrid clock never goes back, so its newest action by sequence number
    // carries its latest wall time: one step down the primary key per spelling of the key
    // instead of a walk over every action the machine ever logged.
    const DatabaseValue wall = db.scalar(
        "SELECT MAX(lastWall) FROM (\n"
        "    SELECT (SELECT atWall FROM action WHERE machine = ? ORDER BY seq DESC LIMIT 1)"
        " AS lastWall\n"
        "    UNION ALL SELECT (SELECT atWall FROM action WHERE machine = ? ORDER BY seq DESC"
        " LIMIT 1)\n"
        "    UNION ALL SELECT lastWall FROM log_seq WHERE machine IN (?, ?) "
        "AND lastWall IS NOT NULL)",
        {key, lower, key, lower});
    // MAX over no times is NULL, which is not an integer, so only a key without any log time falls
    // through to its entries.
    if (const auto* ms = std::get_if<std::int64_t>(&wall)) return Instant{Milliseconds{*ms}};
    // The column is upper-cased but the bound key is not, so the key must arrive in upper case to
    // match anything.
    const DatabaseValue latest = db.scalar(
        "SELECT MAX(COALESCE(endedAt, startedAt)) FROM time_entry WHERE UPPER(deviceKey) = ?",
        {key});
    if (const auto* text = std::get_if<std::string>(&latest)) return parseStoredInstant(*text);
    return std::nullopt;
}

// "3F2A5B7C": the start of a key that tells machines of one name apart.
std::string machineCandidate(const Machine& machine) {
    return machine.displayName() + " " + machine.key.substr(0, 8);
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return casemapping::lower(a) == casemapping::lower(b);
}

// Earlier keys are included so that a machine can still be found by a key it no longer writes
// under.
std::vector<std::string> keysOf(const Machine& machine) {
    std::vector<std::string> keys = machine.earlierKeys;
    keys.push_back(machine.key);
    return keys;
}

// The scope's clock answers the caller's `now`, so the time it reads agrees with the updatedAt
// values written inside it.
ScopeSettings clockedAt(Instant now) {
    ScopeSettings settings;
    settings.clock = [now] { return now; };
    return settings;
}

// A forgotten machine's running entry ends at the last thing that machine did, never after
// now and never before the entry began.
void endAtLastChange(TimeEntry& entry, std::optional<Instant> lastSeen, Instant now) {
    const Instant start = entry.startedAt;
    // Both bounds are raised to the start, so the result can't precede it. With a start of 10:00
    // and now 11:00, a last change at 12:00 gives 11:00, one at 10:30 gives 10:30, and one at 9:00
    // or none gives 10:00, an entry of no length.
    const Instant end = std::min(std::max(start, now), std::max(start, lastSeen.value_or(start)));
    entry.endedAt = end;
    // Stretches recorded for the running entry are refitted to the new bounds, since the end may
    // lie well before now.
    if (entry.stretches) {
        entry.stretches = AgentStretch::encode(
            AgentStretch::fitted(AgentStretch::decode(entry.stretches), start, end));
    }
    // The change is dated now even when the end lies in the past: updatedAt tells when the row was
    // edited, not when the work stopped.
    entry.updatedAt = now;
}

}  // namespace

MachineService::MachineError::MachineError(Case kind, std::string text,
                                           std::vector<std::string> candidates)
    : kind_(kind), text_(std::move(text)), candidates_(std::move(candidates)) {
    // Set in the body because description() reads the other members, which have to be initialised
    // first.
    description_ = description();
}

MachineService::MachineError MachineService::MachineError::notFound(std::string text) {
    return MachineError(Case::notFound, std::move(text), {});
}
MachineService::MachineError MachineService::MachineError::ambiguous(
    std::string text, std::vector<std::string> candidates) {
    return MachineError(Case::ambiguous, std::move(text), std::move(candidates));
}
MachineService::MachineError MachineService::MachineError::forgettingHere() {
    return MachineError(Case::forgettingHere, {}, {});
}
MachineService::MachineError MachineService::MachineError::emptyName() {
    return MachineError(Case::emptyName, {}, {});
}
MachineService::MachineError MachineService::MachineError::nameTooLong() {
    return MachineError(Case::nameTooLong, {}, {});
}

std::string MachineService::MachineError::description() const {
    switch (kind_) {
        case Case::notFound:
            return "No machine matches \"" + text_ + "\"";
        case Case::ambiguous: {
            std::string text = "\"" + text_ + "\" matches more than one machine: ";
            // Two machines named Studio read as: "Studio" matches more than one machine: Studio
            // 3F2A5B7C, Studio 9C01D4E2.
            for (std::size_t i = 0; i < candidates_.size(); ++i) {
                if (i > 0) text += ", ";
                text += candidates_[i];
            }
            return text;
        }
        case Case::forgettingHere:
            return "This is the machine Quib is running on; it cannot be forgotten here";
        case Case::emptyName:
            return "A machine needs a name";
        case Case::nameTooLong:
            return "A machine's name is at most " + std::to_string(maxNameLength) + " characters";
    }
    return {};
}

std::optional<std::string> MachineService::key(const std::optional<std::string>& text) {
    return normalised(text);
}

// Both checks run on the line that machineNameLine returns, so whatever it drops does not count.
// The limit is in graphemes rather than bytes, so an accented letter or an emoji counts once.
std::string MachineService::normalizedName(std::string_view text) {
    const std::string line = machineNameLine(text);
    if (line.empty()) throw MachineError::emptyName();
    if (graphemeCount(line) > maxNameLength) throw MachineError::nameTooLong();
    return line;
}

// Tries a whole key, then a whole name, then the start of a key, and the first stage that finds
// anything decides. A machine named "3F2A" therefore wins over another whose key begins with 3F2A.
// Errors carry the text as typed, not the trimmed form.
Machine MachineService::match(std::string_view text, const std::vector<Machine>& machines) {
    const std::string typed = casemapping::trimWhitespaceAndNewlines(text);
    if (typed.empty()) throw MachineError::notFound(std::string(text));
    for (const Machine& machine : machines) {
        for (const std::string& each : keysOf(machine)) {
            if (sameIgnoringCase(each, typed)) return machine;
        }
    }
    // Expects at least one find: a single one is returned as a copy, several become the candidates
    // of the ambiguous error.
    const auto chosen = [&](const std::vector<const Machine*>& found) -> Machine {
        if (found.size() == 1) return *found.front();
        std::vector<std::string> candidates;
        for (const Machine* machine : found) candidates.push_back(machineCandidate(*machine));
        throw MachineError::ambiguous(std::string(text), std::move(candidates));
    };
    std::vector<const Machine*> named;
    for (const Machine& machine : machines) {
        // A machine without a name compares as empty text, which can't equal `typed` because that
        // was checked above.
        if (sameIgnoringCase(machine.name.value_or(""), typed)) named.push_back(&machine);
    }
    if (!named.empty()) return chosen(named);
    // Short text is refused only after the name stage, so a machine named "Mac" is still found,
    // while "3F2" is not tried as the start of a key and "3F2A" is.
    if (graphemeCount(typed) < 4) throw MachineError::notFound(std::string(text));
    const std::string start = casemapping::lower(typed);
    std::vector<const Machine*> begun;
    for (const Machine& machine : machines) {
        for (const std::string& each : keysOf(machine)) {
            if (casemapping::lower(each).starts_with(start)) {
                begun.push_back(&machine);
                // One hit per machine is enough; without the break, a machine with two keys that
                // start alike would be reported as ambiguous with itself.
                break;
            }
        }
    }
    if (begun.empty()) throw MachineError::notFound(std::string(text));
    return chosen(begun);
}

std::vector<Machine> MachineService::all() const {
    return db_.read([&] { return machineRows(db_.writer(), db_.deviceKey(), true); });
}

// Unlike all(), leaves out a forgotten machine unless it is this one or entries still carry one of
// its keys.
std::vector<Machine> MachineService::list() const {
    return db_.read([&] { return machineRows(db_.writer(), db_.deviceKey(), false); });
}

// Matches against all machines, so a forgotten one that list() hides can still be addressed.
Machine MachineService::resolve(std::string_view text) const {
    return match(text, all());
}

// The new name is checked before the machine is looked up, so a bad name is reported first and
// nothing has been written when either step throws.
Machine MachineService::rename(std::string_view text, std::string_view newName, Instant now) const {
    const std::string name = normalizedName(newName);
    const Machine found = match(text, all());
    const std::optional<Uuid> id = Uuid::parse(found.key);
    if (!id) throw MachineError::notFound(std::string(text));
    db_.write([&] {
        Database& db = db_.writer();
        ActionScope::scope(
            db, ActionKind::machineRename,
            [&] {
                Device row = deviceRowMakingIfMissing(db, *id, now);
                // Giving a machine the name it already has leaves the row and its updatedAt as
                // they are.
                if (row.name == name) return;
                row.name = name;
                row.updatedAt = now;
                saveDevice(db, row);
            },
            clockedAt(now));
    });
    // Looks up by key, because `text` may have been the old name, which no longer matches after
    // the change.
    return match(found.key, all());
}

// Ends the machine's running entries and marks its device row in the same write, and returns the
// machine as it then stands with the entries that were stopped.
MachineService::Forgotten MachineService::forget(std::string_view text, Instant now) const {
    const Machine found = match(text, all());
    if (found.here) throw MachineError::forgettingHere();
    // Forgetting twice changes nothing, which keeps the first forgottenAt and forgottenSeq.
    if (found.forgotten()) return {found, {}};
    const std::optional<Uuid> id = Uuid::parse(found.key);
    if (!id) throw MachineError::notFound(std::string(text));

    ScopeSettings settings = clockedAt(now);
    settings.background = true;
    // Time entry changes get the kind of a stopped entry, although the scope around them is a
    // machineForget.
    settings.kinds[LoggedTable::timeEntry] = ActionKind::entryStop;
    std::vector<TimeEntry> stopped = db_.write([&] {
        Database& db = db_.writer();
        return ActionScope::scope(
            db, ActionKind::machineForget,
            [&] {
                std::vector<TimeEntry> ended =
                    fetchRecords<TimeEntry>(db, "UPPER(deviceKey) = ? AND endedAt IS NULL",
                                            {columnValue(found.key)}, "startedAt ASC");
                for (TimeEntry& entry : ended) {
                    // `lastSeen` comes from the lookup made before this write, so the changes made
                    // here can't count as the machine's own activity.
                    endAtLastChange(entry, found.lastSeen, now);
                    updateRecord(db, entry);
                }
                Device row = deviceRowMakingIfMissing(db, *id, now);
                // The log may hold the key in more than one spelling, each with its own position.
                // The highest counts: 40 under one and 57 under the other give 57, and a machine
                // absent from the log gives 0.
                std::int64_t highest = 0;
                for (const auto& [machine, seq] : ActionSync::position(db)) {
                    if (sameIgnoringCase(machine, found.key)) highest = std::max(highest, seq);
                }
                row.forgottenAt = now;
                // endForgottenTimers looks at this field rather than forgottenAt, so a forget has
                // to set it even when the log holds nothing from the machine.
                row.forgottenSeq = highest;
                row.updatedAt = now;
                saveDevice(db, row);
                return ended;
            },
            settings);
    });
    return {match(found.key, all()), std::move(stopped)};
}

int MachineService::endForgottenTimers(Database& db, std::string_view ownKey, Instant now) {
    // A forgotten machine never stops its timers again. One can run again after its forget
    // when something brings back a copy that ran: a question answered before the forget
    // was heard of, a deleted entry kept by an answer, a rejoin's own copy.
    std::vector<TimeEntry> running = fetchRecords<TimeEntry>(
        db, "endedAt IS NULL AND deviceKey IS NOT NULL", {}, "startedAt ASC");
    if (running.empty()) return 0;
    const MachineChain chain = readMachineChain(db, ownKey);
    std::vector<TimeEntry> ended;
    for (TimeEntry& entry : running) {
        const std::string key = canonicalMachineKey(*entry.deviceKey);
        // This Mac's own timers are left running, whichever key of its chain they were started
        // under and whatever the device row of that key says.
        if (std::find(chain.keys.begin(), chain.keys.end(), key) != chain.keys.end()) continue;
        const std::optional<Uuid> machine = Uuid::parse(key);
        if (!machine) continue;
        const std::optional<Device> device = fetchDevice(db, *machine);
        if (!device || !device->forgottenSeq) continue;
        // No key of this Mac is passed, since its chain was ruled out above; the machine's keys
        // are then folded by device rows alone. Every end is worked out in this loop, before the
        // first entry is written.
        endAtLastChange(entry, lastChange(db, key, std::nullopt, now), now);
        ended.push_back(std::move(entry));
    }
    if (ended.empty()) return 0;
    ScopeSettings settings = clockedAt(now);
    settings.background = true;
    // The table may not exist, and deleting from a missing table would be an error. One look
    // before the loop serves all entries.
    const bool heartbeats = db.tableExists("heartbeat");
    for (const TimeEntry& entry : ended) {
        ActionScope::scope(
            db, ActionKind::entryStop, [&] { updateRecord(db, entry); }, settings);
        if (heartbeats) {
            db.execute("DELETE FROM heartbeat WHERE entryId = ?", {columnValue(entry.id)});
        }
    }
    return static_cast<int>(ended.size());
}

std::optional<Instant> MachineService::lastChange(std::string_view key, Instant now) const {
    return db_.read([&] { return lastChange(db_.writer(), key, db_.deviceKey(), now); });
}

// Matches one spelling exactly, as the log stores it, unlike activityOf, which tries two and falls
// back to entries. The machine list calls this once per stored spelling and keeps the later time.
std::optional<Instant> MachineService::latestWall(Database& db, const std::string& machine) {
    const DatabaseValue wall = db.scalar(
        "SELECT MAX(lastWall) FROM (\n"
        "    SELECT (SELECT atWall FROM action WHERE machine = ? ORDER BY seq DESC LIMIT 1)"
        " AS lastWall\n"
        "    UNION ALL SELECT lastWall FROM log_seq WHERE machine = ? AND lastWall IS NOT NULL)",
        {machine, machine});
    if (const auto* ms = std::get_if<std::int64_t>(&wall)) return Instant{Milliseconds{*ms}};
    return std::nullopt;
}

// For example "Unnamed (3F2A5B7C)"; a key of fewer than eight characters is shown whole.
std::string MachineService::placeholder(std::string_view key) {
    return "Unnamed (" + std::string(key.substr(0, 8)) + ")";
}

std::vector<Device> MachineService::deviceRows(Database& db) {
    // Databases from before rejoins have no successor links.
    const std::vector<std::string> columns = db.columnNames("device");
    // Both columns have to be there, because the longer query names both and would fail if either
    // were missing.
    const bool hasSuccessor =
        std::find(columns.begin(), columns.end(), "successor") != columns.end() &&
        std::find(columns.begin(), columns.end(), "statedBy") != columns.end();
    const std::string sql = hasSuccessor
                                ? "SELECT id, name, forgottenAt, successor, statedBy FROM device"
                                : "SELECT id, name, forgottenAt, NULL, NULL FROM device";
    std::vector<Device> rows;
    for (const Row& row : db.query(sql)) {
        auto id = Uuid::fromBlob(row.blob("id"));
        // A row whose id is not a UUID can't be matched to any key, so it is passed over rather
        // than failing the whole read.
        if (!id) continue;
        Device device;
        device.id = *id;
        device.name = row.text("name");
        // Only whether it was forgotten matters here, not when.
        if (auto at = row.optionalText("forgottenAt")) {
            // A time that can't be read becomes a default Instant, so the machine still counts as
            // forgotten.
            device.forgottenAt = parseStoredInstant(*at).value_or(Instant{});
        }
        device.successor = row.optionalText("successor");
        device.statedBy = row.optionalText("statedBy");
        rows.push_back(std::move(device));
    }
    return rows;
}

// Holds one step per row, from its key to the successor it names. Successors that are no UUID are
// dropped, as if the row had none.
std::map<std::string, std::string> MachineService::successorMap(const std::vector<Device>& rows) {
    std::map<std::string, std::string> next;
    for (const Device& row : rows) {
        if (auto to = normalised(row.successor)) next[row.id.text()] = *to;
    }
    return next;
}

// Follows each link to its last key: A to B and B to C give C for both A and B, while C itself
// gets no entry.
std::map<std::string, std::string> MachineService::successorEnds(const std::vector<Device>& rows) {
    const std::map<std::string, std::string> next = successorMap(rows);
    std::map<std::string, std::string> ends;
    for (const auto& [start, first] : next) {
        (void)first;
        std::set<std::string> visited{start};
        std::string current = start;
        // The visited keys stop the walk when links form a loop; without them it would never end.
        // With A to B and B to A, the walk from A stops at B.
        for (auto it = next.find(current); it != next.end() && !visited.count(it->second);
             it = next.find(current)) {
            visited.insert(it->second);
            current = it->second;
        }
        ends[start] = current;
    }
    return ends;
}

// Counts the links from a key to the end of its line: with A to B to C, A has 2, B has 1 and C has
// 0. A loop ends the count at the first key seen before.
int MachineService::successorSteps(const std::string& key,
                                   const std::map<std::string, std::string>& successors) {
    std::set<std::string> seen{key};
    std::string current = key;
    int steps = 0;
    for (auto it = successors.find(current); it != successors.end() && !seen.count(it->second);
         it = successors.find(current)) {
        seen.insert(it->second);
        current = it->second;
        ++steps;
    }
    return steps;
}

// More steps to the end means an older key, so A, B, C sort in the order they replaced each other.
// Equal counts fall back to the key text, which keeps the order the same on each run.
bool MachineService::olderKeyFirst(const std::string& a, const std::string& b,
                                   const std::map<std::string, std::string>& successors) {
    const int left = successorSteps(a, successors);
    const int right = successorSteps(b, successors);
    if (left != right) return left > right;
    return a < b;
}

// Maps each superseded key to the key that stands for it. For this Mac the chain decides, so rows
// of its keys are taken out before any links are followed.
std::map<std::string, std::string> MachineService::keyAliases(
    const std::vector<Device>& rows, const std::vector<std::string>& chain) {
    const std::set<std::string> inChain(chain.begin(), chain.end());
    std::vector<Device> outside;
    for (const Device& row : rows) {
        if (!inChain.count(row.id.text())) outside.push_back(row);
    }
    std::map<std::string, std::string> aliases;
    for (const auto& [from, to] : successorEnds(outside)) {
        // A key from outside whose links lead into the chain gets no alias and stays a machine of
        // its own.
        if (!inChain.count(to)) aliases[from] = to;
    }
    // Chain K1, K2, K3 maps K1 and K2 to K3. Writing the bound as i + 1 keeps an empty chain from
    // wrapping below zero, and a chain of one key adds nothing.
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) aliases[chain[i]] = chain.back();
    return aliases;
}

MachineNameMap MachineService::names(Database& db, const std::optional<std::string>& here) {
    const std::vector<Device> rows = deviceRows(db);
    const std::vector<std::string> chain = chainOf(db, here);

    MachineNameMap names;
    std::set<std::string> named;
    for (const Device& row : rows) {
        const std::string key = row.id.text();
        std::string shown = row.name.empty() ? placeholder(key) : row.name;
        // A key that was superseded, or whose row another key stated, gets no suffix even when it
        // has a forgotten time.
        if (row.forgottenAt && !row.successor && !row.statedBy) shown += forgottenSuffix;
        names[key] = shown;
        if (!row.name.empty()) named.insert(key);
    }
    for (const auto& [earlier, target] : keyAliases(rows, chain)) {
        // An earlier key takes the shown name of its target, suffix included, but only when the
        // target has a real name. If the target has just a placeholder, the earlier key keeps its
        // own name, which tells the reader more.
        if (named.count(target)) names[earlier] = names[target];
    }
    return names;
}

std::optional<Instant> MachineService::lastChange(Database& db, std::string_view key,
                                                  const std::optional<std::string>& here,
                                                  Instant now) {
    std::optional<std::string> machine = normalised(std::string(key));
    if (!machine || Compaction::isSnapshotKey(*machine)) return std::nullopt;

    const std::vector<std::string> chain = chainOf(db, here);
    const std::map<std::string, std::string> aliases = keyAliases(deviceRows(db), chain);
    // A superseded key is swapped for the one that stands for it, so asking by an old or a new key
    // of one machine gives the same answer.
    if (auto alias = aliases.find(*machine); alias != aliases.end()) machine = alias->second;

    std::set<std::string> consulted;
    // For this Mac the whole chain is consulted; for another machine, its key and the keys whose
    // alias leads to it.
    if (!chain.empty() && chain.back() == *machine) {
        consulted.insert(chain.begin(), chain.end());
    } else {
        consulted.insert(*machine);
        for (const auto& [earlier, target] : aliases) {
            if (target == *machine) consulted.insert(earlier);
        }
    }

    std::optional<Instant> latest;
    for (const std::string& each : consulted) {
        if (Compaction::isSnapshotKey(each)) continue;
        if (auto at = activityOf(db, each); at && (!latest || *at > *latest)) latest = at;
    }
    // Another machine's clock may run ahead, so a time of 12:05 is given as 12:00 when that is
    // now. Without any activity the answer stays empty.
    if (latest && *latest > now) latest = now;
    return latest;
}

}  // namespace quib
