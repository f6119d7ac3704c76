/*
 * Works out which of this Mac's timers a receive has cut short. Before the held actions are
 * applied, ownEnds notes where each entry they name ends, and which actions and end decisions
 * arrive about it. After they are applied, findCuts takes that map, reads the same entries again
 * and looks for ends that moved earlier. For each it finds the action that set the new end,
 * whether a decision brought it, and whether two Macs stopped each other. The "machine:seq" tags
 * tie the two halves together, so both must spell them alike. The queries here only read, and the
 * map must be taken before applying, as the old ends are gone afterwards.
 */
#include "sync/ActionSyncCuts.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "actionlog/ActionLog.hpp"
#include "actionlog/ActionSync.hpp"
#include "actionlog/MachineService.hpp"
#include "actionlog/SettleRecords.hpp"
#include "database/Database.hpp"
#include "database/RecordAccess.hpp"
#include "database/Statement.hpp"

namespace quib::ActionSync {

namespace {

// Ids per statement when the own entries are read.
constexpr std::size_t cutEntryChunk = 500;

// The key is made canonical first, so tags built from inbox rows and from logged actions compare
// as plain strings. findCuts looks up the ending action's tag in the sets ownEnds filled.
std::string cutActionTag(std::string_view machine, std::int64_t seq) {
    return canonicalMachineKey(machine) + ":" + std::to_string(seq);
}

// This Mac's keys, canonical, without the limits: whose entries and ends count as its own.
std::set<std::string> cutOwnKeys(const MachineChain& chain) {
    // With the limits left out, an action under one of these keys counts as this Mac's at any seq.
    // crossingStop is stricter and asks the chain about key and seq together.
    std::set<std::string> keys;
    for (const std::string& key : chain.keys) keys.insert(canonicalMachineKey(key));
    for (const std::string& key : chain.stated) keys.insert(canonicalMachineKey(key));
    return keys;
}

// A key that reads as a UUID and is none of this Mac's; no key, or one that is no UUID,
// counts as this Mac's.
bool cutForeignDevice(const std::optional<std::string>& deviceKey,
                      const std::set<std::string>& own) {
    if (!deviceKey) return false;
    std::optional<Uuid> key = Uuid::parse(*deviceKey);
    // Comparing the parsed key's text rather than the stored string keeps a different spelling of
    // the same UUID from making an entry look foreign.
    return key && !own.count(key->text());
}

// The project matters when neither entry has a to-do. Two entries on one to-do are the same work
// even under different projects, while one with a to-do and one without never are.
bool cutSameWork(const TimeEntry& a, const TimeEntry& b) {
    if (a.planItemId != b.planItemId) return false;
    return a.planItemId || a.projectId == b.projectId;
}

std::optional<TimeEntry> cutEntry(Database& db, const Uuid& id) {
    return fetchRecord<TimeEntry>(db, columnValue(id));
}

std::vector<LoggedAction> cutActions(Statement& statement) {
    // All rows are read before any is used, so crossingStop can fetch entries in its loop without
    // a half-read statement behind it.
    std::vector<LoggedAction> actions;
    while (statement.step()) actions.push_back(LoggedAction::fromRow(statement.row()));
    return actions;
}

DatabaseValue cutPlanItemValue(const TimeEntry& entry) {
    return columnValue(entry.planItemId);
}

// The seconds from `later` back to `earlier`; milliseconds are exact in a double.
double cutSecondsBetween(Instant earlier, Instant later) {
    return static_cast<double>((later - earlier).count()) / 1000.0;
}

// The date an action's fields give `endedAt`; none when it is absent, NULL or no date.
std::optional<Instant> endedAtField(const LoggedAction& action) {
    const std::map<std::string, DatabaseValue> fields = ActionLog::decodeFields(action.fields);
    auto found = fields.find("endedAt");
    if (found == fields.end()) return std::nullopt;
    if (const std::string* text = std::get_if<std::string>(&found->second)) {
        return parseStoredInstant(*text);
    }
    // foreignEnd passes over an action that gives none here, so one that changed other fields does
    // not hide the older action that set the end.
    return std::nullopt;
}

// Reads the held end decisions into `ends`, keyed by record, the last in log order
// deciding who answered.
void readHeldAnswers(Database& db, std::map<Uuid, OwnEnd>& ends) {
    Statement statement = db.prepare(
        "SELECT machine, fields FROM action_inbox WHERE tbl = 'decision' AND op = 'insert' "
        "ORDER BY atWall, atCount, machine, seq");
    while (statement.step()) {
        const DatabaseValue machineValue = statement.value(0);
        const DatabaseValue fieldsValue = statement.value(1);
        const std::string* machine = std::get_if<std::string>(&machineValue);
        const std::string* fieldsText = std::get_if<std::string>(&fieldsValue);
        // A row that does not read is skipped instead of ending the loop, so the other decisions
        // still count.
        if (!machine || !fieldsText) continue;
        std::optional<Settle::Fields> fields = Settle::fieldTexts(*fieldsText);
        if (!fields) continue;
        auto value = [&](const char* name) -> std::optional<std::string_view> {
            auto found = fields->find(name);
            if (found == fields->end()) return std::nullopt;
            return std::string_view(found->second);
        };
        std::optional<std::string> table = Settle::unquoted(value("tbl"));
        std::optional<std::string> unit = Settle::unquoted(value("unit"));
        if (table != "time_entry" || unit != "end") continue;
        std::optional<Uuid> record = Settle::recordID(value("record"));
        if (!record) continue;
        // This makes an item even for a record that no held time-entry action names, which may
        // belong to another Mac or not exist here. ownEnds drops such items when it fetches the
        // entries.
        OwnEnd& end = ends[*record];
        // Each later row overwrites this, while answerChose gathers the choices of all rows.
        // Decisions choosing B:5 and then C:7 leave both tags, with the second decision's writer
        // as the answerer.
        end.answeredBy = canonicalMachineKey(*machine);
        if (std::optional<std::string> chosen = Settle::unquoted(value("chosen"))) {
            if (std::optional<std::string> tag = chosenTag(*chosen)) {
                end.answerChose.insert(std::move(*tag));
            }
        }
    }
}

}  // namespace

std::optional<std::string> chosenTag(std::string_view chosen) {
    // The last colon splits the text, so any earlier colon stays part of the machine key.
    const std::size_t colon = chosen.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view digits = chosen.substr(colon + 1);
    // A decimal number with at most a sign before it, nothing after, within 64 bits.
    std::string_view number = digits;
    // std::from_chars reads a minus sign but refuses a plus, so the plus is taken off first.
    if (!number.empty() && number.front() == '+') number.remove_prefix(1);
    const std::string_view magnitude = number.starts_with('-') ? number.substr(1) : number;
    if (magnitude.empty() || magnitude.front() < '0' || magnitude.front() > '9') {
        return std::nullopt;
    }
    std::int64_t seq = 0;
    const char* last = number.data() + number.size();
    auto [end, error] = std::from_chars(number.data(), last, seq);
    // Trailing text leaves `end` short of `last`, as in "12x", and 9223372036854775808 is one past
    // the 64-bit range and sets an error. Both give none.
    if (error != std::errc() || end != last) return std::nullopt;
    return canonicalMachineKey(chosen.substr(0, colon)) + ":" + std::string(digits);
}

// Works in two passes: it collects what the inbox says per entry id, then fetches those entries
// and keeps this Mac's with their present end.
OwnEnds ownEnds(Database& db, std::string_view here, Instant now) {
    // Ids found in the inbox, with what arrives about each; the own ends are made from
    // these for the entries that turn out to be this Mac's. Only an entry that is here and
    // that this Mac may have run is kept: a snapshot of years names every entry there is.
    std::map<Uuid, OwnEnd> named;
    // Filled at the first matching row, so a receive that touches no entry here need not read the
    // machine chain.
    std::optional<std::set<std::string>> mine;
    {
        // The join leaves out ids with no entry here: an entry that is only now arriving has no
        // earlier end to lose.
        Statement statement = db.prepare(
            "SELECT i.machine, i.seq, i.target, e.deviceKey FROM action_inbox i\n"
            "JOIN time_entry e ON e.id = i.target AND e.linkCopy = 0 WHERE i.tbl = 'time_entry'");
        while (statement.step()) {
            if (!mine) mine = cutOwnKeys(readMachineChain(db, here));
            const DatabaseValue deviceKey = statement.value(3);
            const auto* deviceText = std::get_if<std::string>(&deviceKey);
            if (cutForeignDevice(
                    deviceText ? std::optional<std::string>(*deviceText) : std::nullopt, *mine)) {
                continue;
            }
            std::optional<Uuid> target = uuidInValue(statement.value(2));
            const DatabaseValue machine = statement.value(0);
            const DatabaseValue seq = statement.value(1);
            const std::string* machineText = std::get_if<std::string>(&machine);
            const std::int64_t* seqNumber = std::get_if<std::int64_t>(&seq);
            if (!target || !machineText || !seqNumber) continue;
            named[*target].arriving.insert(cutActionTag(*machineText, *seqNumber));
        }
    }
    readHeldAnswers(db, named);
    if (named.empty()) return {};

    // `mine` is still empty when only decisions named entries, so the keys are read now.
    const std::set<std::string> own = mine ? *mine : cutOwnKeys(readMachineChain(db, here));

    std::vector<Uuid> ids;
    ids.reserve(named.size());
    for (const auto& [id, end] : named) ids.push_back(id);

    OwnEnds ends;
    // Limits how many values one statement binds: 1,200 ids are read as 500, 500 and 200.
    for (std::size_t begin = 0; begin < ids.size(); begin += cutEntryChunk) {
        const std::size_t count = std::min(cutEntryChunk, ids.size() - begin);
        std::vector<DatabaseValue> values;
        values.reserve(count);
        for (std::size_t i = begin; i < begin + count; ++i) values.push_back(columnValue(ids[i]));
        const std::vector<TimeEntry> entries = fetchRecords<TimeEntry>(
            db, "linkCopy = 0 AND id IN (" + valueMarks(count) + ")", values);
        for (const TimeEntry& entry : entries) {
            // Needed again for ids that came from decisions alone, which have not been checked for
            // ownership yet.
            if (cutForeignDevice(entry.deviceKey, own)) continue;
            auto found = named.find(entry.id);
            if (found == named.end()) continue;
            OwnEnd end = found->second;
            end.running = !entry.endedAt;
            // A running entry is taken to end now. If it ran at 10:20 and the receive brings a
            // stop at 10:00, findCuts counts 1,200 seconds lost.
            end.end = entry.endedAt.value_or(now);
            ends.emplace(entry.id, std::move(end));
        }
    }
    return ends;
}

// Walks the entry's actions from newest to oldest, and the first that gives exactly `end` decides.
// An older match by another Mac is not looked for once a newer one is this Mac's or of another
// kind.
std::optional<LoggedAction> foreignEnd(Database& db, const TimeEntry& entry, Instant end,
                                       const MachineChain& chain) {
    Statement statement = db.prepare(
        "SELECT * FROM action WHERE tbl = 'time_entry' AND target = ? AND op <> 'delete'\n"
        "ORDER BY atWall DESC, atCount DESC, machine DESC, seq DESC");
    statement.bind(1, entry.id);
    const std::set<std::string> own = cutOwnKeys(chain);
    while (statement.step()) {
        LoggedAction action = LoggedAction::fromRow(statement.row());
        std::optional<Instant> ended = endedAtField(action);
        // Stored instants are whole milliseconds, so "within a millisecond" is equality.
        if (!ended || *ended != end) continue;
        if (own.count(canonicalMachineKey(action.machine))) return std::nullopt;
        if (action.kind == "entry.stop" || action.kind == "entry.trim") return action;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<LoggedAction> crossingStop(Database& db, const TimeEntry& entry,
                                         const LoggedAction& ending, const MachineChain& chain) {
    // Reduces what the ending action had seen to the highest seq per machine. A seen text that is
    // absent counts as having seen nothing.
    const SeenMap saw = seenMaximum(seenPairs(seen(ending.seen).value_or(SeenMap{})));
    const std::string endingMachine = canonicalMachineKey(ending.machine);
    // `IS ?` also matches NULL, which `= ?` would not, so entries without a to-do are found too;
    // for those the project must match.
    Statement statement = db.prepare(
        "SELECT * FROM action WHERE tbl = 'time_entry' AND kind = ? AND target IN (\n"
        "    SELECT id FROM time_entry WHERE id <> ? AND planItemId IS ? AND (planItemId IS NOT "
        "NULL OR projectId = ?))\n"
        "ORDER BY atWall DESC, atCount DESC, machine DESC, seq DESC");
    statement.bind(1, "entry.stop");
    statement.bind(2, entry.id);
    statement.bind(3, cutPlanItemValue(entry));
    statement.bind(4, entry.projectId);
    for (const LoggedAction& stop : cutActions(statement)) {
        const std::string machine = canonicalMachineKey(stop.machine);
        if (!chain.owns(machine, stop.seq)) continue;
        auto seenOf = saw.find(machine);
        // If the ending action had seen this Mac up to 40, its writer knew of stop 40 but not of
        // stop 41, so only 41 can cross. A machine missing from the map counts as seen up to 0.
        if ((seenOf == saw.end() ? 0 : seenOf->second) >= stop.seq) continue;
        if (stop.target == entry.id) continue;
        std::optional<TimeEntry> stopped = cutEntry(db, stop.target);
        if (!stopped) continue;
        if (!stopped->deviceKey) continue;
        std::optional<Uuid> device = Uuid::parse(*stopped->deviceKey);
        // The stopped entry must be the ending machine's own; otherwise the two Macs did not stop
        // each other.
        if (!device || device->text() != endingMachine) continue;
        if (!cutSameWork(*stopped, entry)) continue;
        return stop;
    }
    return std::nullopt;
}

// The entry itself counts too while it has no end. findCuts asks after finding that it has ended,
// so there a yes means another timer of the same work.
bool sameWorkRunning(Database& db, const TimeEntry& entry) {
    Statement statement = db.prepare(
        "SELECT EXISTS(SELECT 1 FROM time_entry WHERE endedAt IS NULL AND linkCopy = 0 AND "
        "planItemId IS ?\n"
        "              AND (planItemId IS NOT NULL OR projectId = ?))");
    statement.bind(1, cutPlanItemValue(entry));
    statement.bind(2, entry.projectId);
    return statement.step() && statement.value(0) == DatabaseValue{std::int64_t{1}};
}

bool startedInGroup(Database& db, const LoggedAction& action, const TimeEntry& entry) {
    if (!action.group) return false;
    Statement statement = db.prepare(
        "SELECT target FROM action WHERE machine = ? AND grp = ? AND kind = ? AND tbl = "
        "'time_entry' AND op = 'insert'");
    statement.bind(1, action.machine);
    statement.bind(2, *action.group);
    statement.bind(3, "entry.start");
    std::vector<DatabaseValue> targets;
    while (statement.step()) targets.push_back(statement.value(0));
    // Ends the read before the fetches below run on the same database.
    statement.reset();
    for (const DatabaseValue& target : targets) {
        std::optional<TimeEntry> started = fetchRecord<TimeEntry>(db, target);
        // A started entry that is gone can no longer be compared, so it counts as the same work.
        if (!started || cutSameWork(*started, entry)) return true;
    }
    return false;
}

std::string cutTitle(Database& db, const TimeEntry& entry) {
    if (entry.planItemId) {
        // A to-do whose row is gone, or whose title is NULL, falls through to the project's name.
        if (auto row = db.queryRow("SELECT title FROM plan_item WHERE id = ?",
                                   {columnValue(*entry.planItemId)})) {
            if (auto title = row->optionalText("title")) return *title;
        }
    }
    if (auto row =
            db.queryRow("SELECT name FROM project WHERE id = ?", {columnValue(entry.projectId)})) {
        if (auto name = row->optionalText("name")) return *name;
    }
    return "a timer";
}

std::vector<Cut> findCuts(Database& db, const OwnEnds& ends, std::string_view here) {
    std::vector<Cut> cuts;
    if (ends.empty()) return cuts;
    const MachineChain chain = readMachineChain(db, here);

    std::vector<std::pair<Uuid, const OwnEnd*>> ordered;
    ordered.reserve(ends.size());
    for (const auto& [id, end] : ends) ordered.emplace_back(id, &end);
    // By the ids' upper-case texts, which sort as their bytes do.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    std::optional<MachineNameMap> names;
    for (const auto& [id, own] : ordered) {
        std::optional<TimeEntry> entry = cutEntry(db, id);
        // An entry that was deleted or is running after the receive has no earlier end to report.
        if (!entry || !entry->endedAt) continue;
        const Instant endedAt = *entry->endedAt;
        // An unchanged or later end is no cut, so entries that were merely touched drop out here.
        if (!(endedAt < own->end)) continue;

        std::optional<LoggedAction> ending = foreignEnd(db, *entry, endedAt, chain);
        if (!ending) continue;

        const std::string endingTag = cutActionTag(ending->machine, ending->seq);
        std::optional<std::string> answer;
        // The decision is credited when the ending action was already here before this receive, or
        // when a held decision chose it. If B:12 arrives now and no decision chose it, B:12 made
        // the cut by itself and no answer is named.
        if (!own->arriving.count(endingTag) || own->answerChose.count(endingTag)) {
            answer = own->answeredBy;
        }

        std::optional<LoggedAction> crossing;
        // Two Macs can only have stopped each other if this timer still ran before the receive,
        // and an end that a decision settled is not reported as such.
        if (own->running && !answer) {
            crossing = crossingStop(db, *entry, *ending, chain);
            // While another timer of the same work runs, the work goes on, so this is judged as an
            // ordinary cut.
            if (crossing && sameWorkRunning(db, *entry)) crossing.reset();
        }

        const double secondsLost = cutSecondsBetween(endedAt, own->end);
        // A crossing is reported however little time it cost, since the work stopped on both Macs;
        // other cuts must reach the floor.
        if (!crossing && (std::isnan(secondsLost) || secondsLost < Cut::floor)) continue;

        bool moved = startedInGroup(db, *ending, *entry);
        // In a crossing, the new entry may have been started by this Mac along with its own stop,
        // so that group is searched too.
        if (!moved && crossing) moved = startedInGroup(db, *crossing, *entry);

        // Read once, at the first cut, and reused for the rest.
        if (!names) names = MachineService::names(db, std::string(here));
        Cut cut;
        cut.title = cutTitle(db, *entry);
        cut.machineKey = canonicalMachineKey(ending->machine);
        cut.machineName = Machine::shownName(*names, cut.machineKey);
        cut.endedAt = endedAt;
        cut.secondsLost = secondsLost;
        cut.moved = moved;
        cut.opposite = crossing.has_value();
        cut.answeredBy = answer;
        if (answer) cut.answeredByName = Machine::shownName(*names, *answer);
        // Moved last, because the title and the group checks above still read the entry.
        cut.entry = std::move(*entry);
        cuts.push_back(std::move(cut));
    }
    return cuts;
}

}  // namespace quib::ActionSync
