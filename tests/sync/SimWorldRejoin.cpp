// The simulated Macs' rejoins through the shared folder: the faults that make one needed (a
// Mac forgotten by another while it works, a data folder put back to an older copy), the
// writer that slips in between a rejoin's read and its write, the user who rejoins some steps
// after the status says so, and what every rejoin must leave behind.
#include <algorithm>
#include <cctype>
#include <exception>
#include <map>
#include <optional>
#include <system_error>
#include <utility>

#include "SimWorld.hpp"
#include "actionlog/CompactionHead.hpp"
#include "actionlog/DeviceRows.hpp"
#include "actionlog/Machine.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "actionlog/MachineService.hpp"
#include "actionlog/PathState.hpp"
#include "database/Database.hpp"
#include "database/DeviceKeyFiles.hpp"
#include "database/MachineChain.hpp"
#include "settings/DefaultsValues.hpp"
#include "support/SplitMix.hpp"
#include "sync/FolderPath.hpp"
#include "sync/MoveAside.hpp"
#include "sync/PathNames.hpp"
#include "sync/PathSyncLeave.hpp"
#include "sync/RejoinBackup.hpp"
#include "sync/RejoinRun.hpp"
#include "sync/RejoinStatus.hpp"
#include "sync/RejoinWords.hpp"

namespace quib::testing {

namespace {

namespace fs = std::filesystem;

// What a writer that slipped in changes: the log's actions, as many and as far as they go.
std::string logMark(Database& db) {
    return db
        .query(
            "SELECT COUNT(*) || ':' || COALESCE(MAX(rowid), 0) || ':' || COALESCE(SUM(seq), 0) "
            "AS mark FROM action")
        .at(0)
        .text("mark");
}

// What else decides what a rejoin does: the path's behind marks, which a slipped-in pass
// drops when the Mac leaves the zone as a reset's sentence tells it to, and the held actions,
// which a slipped-in pass adds to and the rejoin receives once it is written (their questions
// about what it sends again are among those it counts).
std::string inputsMark(Database& db) {
    return db
        .query(
            "SELECT (SELECT COALESCE(MAX(behind), '') FROM path_state) || ':' || (SELECT "
            "COUNT(*) || ':' || COALESCE(SUM(seq), 0) || ':' || COALESCE(MAX(rowid), 0) FROM "
            "action_inbox) AS mark")
        .at(0)
        .text("mark");
}

std::int64_t ownTop(Database& db, const std::string& key) {
    return db.scalarInteger("SELECT COALESCE(MAX(seq), 0) FROM action WHERE machine = ?", {key});
}

// Whether the entry is the new half of a split that went with its cut: the entry it was
// split from was deleted (a delete that never saw the split overrules the cut), or another
// change of that entry's end that never saw the cut ended its lineage. A half split in turn
// from a half that went so goes with it.
bool goneWithItsCut(Database& db, const std::string& id, int depth) {
    if (db.scalarInteger("SELECT EXISTS(SELECT 1 FROM action i JOIN action s ON s.grp = i.grp AND "
                         "s.tbl = 'time_entry' AND s.target != i.target JOIN action d ON d.tbl = "
                         "'time_entry' AND d.op = 'delete' AND d.target = s.target WHERE i.tbl = "
                         "'time_entry' AND i.op = 'insert' AND i.kind = 'entry.split' AND "
                         "hex(i.target) = ?)",
                         {id}) != 0) {
        return true;
    }
    if (db.scalarInteger("SELECT EXISTS(SELECT 1 FROM action i JOIN action s ON s.grp = i.grp AND "
                         "s.tbl = 'time_entry' AND s.op = 'update' AND s.target != i.target AND "
                         "json_extract(s.fields, '$.endedAt') IS NOT NULL JOIN time_entry e ON "
                         "e.id = s.target WHERE i.tbl = 'time_entry' AND i.op = 'insert' AND "
                         "i.kind = 'entry.split' AND hex(i.target) = ? AND quote(e.endedAt) IS NOT "
                         "json_extract(s.fields, '$.endedAt'))",
                         {id}) != 0) {
        return true;
    }
    if (depth >= 16) return false;
    for (const Row& row :
         db.query("SELECT DISTINCT hex(s.target) AS parent FROM action i JOIN action s ON s.grp = "
                  "i.grp AND s.tbl = 'time_entry' AND s.op = 'update' AND s.target != i.target AND "
                  "json_extract(s.fields, '$.endedAt') IS NOT NULL WHERE i.tbl = 'time_entry' AND "
                  "i.op = 'insert' AND i.kind = 'entry.split' AND hex(i.target) = ? AND NOT "
                  "EXISTS(SELECT 1 FROM time_entry e WHERE e.id = s.target)",
                  {id})) {
        if (goneWithItsCut(db, row.text("parent"), depth + 1)) return true;
    }
    return false;
}

// The halves of the splits another Mac made alike of the entry an entry was split from (the
// same end given to that entry): the merge keeps the time once, in one of them.
std::vector<std::string> alikeHalves(Database& db, const std::string& id) {
    std::vector<std::string> halves;
    for (const Row& row : db.query(
             "SELECT DISTINCT hex(h.target) AS half FROM action i JOIN action s ON s.grp = i.grp "
             "AND s.tbl = 'time_entry' AND s.op = 'update' AND s.kind = 'entry.split' AND "
             "s.target != i.target JOIN action o ON o.tbl = 'time_entry' AND o.op = 'update' AND "
             "o.kind = 'entry.split' AND o.target = s.target AND o.grp != s.grp AND "
             "json_extract(o.fields, '$.endedAt') = json_extract(s.fields, '$.endedAt') JOIN "
             "action h ON h.grp = o.grp AND h.tbl = 'time_entry' AND h.op = 'insert' AND "
             "h.kind = 'entry.split' AND h.target != o.target WHERE i.tbl = 'time_entry' AND "
             "i.op = 'insert' AND i.kind = 'entry.split' AND hex(i.target) = ?",
             {id})) {
        halves.push_back(row.text("half"));
    }
    return halves;
}

// The entries an entry was split from, nearest first, while the log still holds the splits:
// a later fold takes them out of it.
std::vector<std::string> splitLineage(Database& db, const std::string& id) {
    std::vector<std::string> lineage;
    std::string current = id;
    while (lineage.size() < 16) {
        const std::vector<Row> rows = db.query(
            "SELECT hex(s.target) AS parent FROM action i JOIN action s ON s.grp = i.grp AND "
            "s.tbl = 'time_entry' AND s.op = 'update' AND s.target != i.target WHERE i.tbl = "
            "'time_entry' AND i.op = 'insert' AND i.kind = 'entry.split' AND hex(i.target) = ? "
            "LIMIT 1",
            {current});
        if (rows.empty()) break;
        current = rows.front().text("parent");
        if (std::find(lineage.begin(), lineage.end(), current) != lineage.end()) break;
        lineage.push_back(current);
    }
    return lineage;
}

}  // namespace

std::set<SimWorld::HeldEntry> SimWorld::heldEntries(int index) {
    Database& db = machines_.at(static_cast<std::size_t>(index)).app->writer();
    std::set<HeldEntry> held;
    for (const Row& row :
         db.query("SELECT hex(e.id) AS id, hex(p.id) AS project, hex(p.companyId) AS company, "
                  "a.machine AS writer, a.seq AS seq FROM time_entry e JOIN project p ON p.id = "
                  "e.projectId LEFT JOIN action a ON a.tbl = 'time_entry' AND a.op = 'insert' AND "
                  "a.target = e.id WHERE e.linkCopy = 0 GROUP BY e.id")) {
        HeldEntry entry;
        entry.id = row.text("id");
        entry.project = row.text("project");
        entry.company = row.text("company");
        if (const auto writer = row.optionalText("writer")) {
            entry.writer = *writer;
            entry.seq = row.integer("seq");
        }
        entry.splitFrom = splitLineage(db, entry.id);
        held.insert(std::move(entry));
    }
    return held;
}

std::uint64_t SimWorld::rejoinBelow(std::uint64_t bound) {
    return bound == 0 ? 0 : nextSplitMix(rejoinState_) % bound;
}

fs::path SimWorld::backupFolder(int index) const {
    return root_ / "backups" / ("mac" + std::to_string(index));
}

void SimWorld::noteRejoinNeed(int index) {
    Machine& machine = machines_.at(static_cast<std::size_t>(index));
    if (machine.rejoinAt || machine.retired || machine.killed) return;
    const auto reason = Rejoin::status(*machine.app, machineNow(machine));
    if (!reason) return;
    const int within = std::max(options_.folderFaults.rejoinWithin, 1);
    machine.rejoinAt = stepNumber_ + 1 + static_cast<int>(rejoinBelow(std::uint64_t(within)));
    step("mac" + std::to_string(index) + " must rejoin (" + std::string(Rejoin::rawValue(*reason)) +
         "), by step " + std::to_string(*machine.rejoinAt));
}

void SimWorld::rejoinFaults(int number) {
    stepNumber_ = number;
    const SimFolderFaults& faults = options_.folderFaults;
    auto chanceOf = [this](int perThousand) {
        return rejoinBelow(1000) < static_cast<std::uint64_t>(std::max(perThousand, 0));
    };
    // Only Macs that go on syncing and will not retire take part: what a retiring Mac
    // leaves is the retirement's own case.
    std::vector<int> live;
    for (int i = 0; i < options_.machines; ++i) {
        const bool retiring = retirement_ && retirement_->machine == i;
        if (syncing(static_cast<std::size_t>(i)) && !retiring) live.push_back(i);
    }
    if (live.empty()) return;
    if (chanceOf(faults.forgetWorking)) forgetWorking();
    if (chanceOf(faults.backup)) takeBackup(live[rejoinBelow(live.size())]);
    if (chanceOf(faults.restore)) {
        const int index = live[rejoinBelow(live.size())];
        if (restoreBackup(index)) noteRejoinNeed(index);
    }
    for (int i = 0; i < options_.machines; ++i) {
        Machine& machine = machines_[static_cast<std::size_t>(i)];
        if (!machine.rejoinAt || *machine.rejoinAt > number || !syncing(std::size_t(i))) continue;
        machine.rejoinAt.reset();
        if (!rejoinOne(i, true)) noteRejoinNeed(i);
    }
}

void SimWorld::forgetWorking() {
    std::vector<int> targets;
    for (int i = 0; i < options_.machines; ++i) {
        const Machine& machine = machines_[static_cast<std::size_t>(i)];
        const bool retiring = retirement_ && retirement_->machine == i;
        if (!syncing(std::size_t(i)) || retiring || machine.rejoinAt) continue;
        if (PathState::joined(machine.app->writer())) targets.push_back(i);
    }
    if (targets.empty()) return;
    const int target = targets[rejoinBelow(targets.size())];
    std::vector<int> others;
    for (int i = 0; i < options_.machines; ++i) {
        if (i != target && syncing(std::size_t(i))) others.push_back(i);
    }
    if (others.empty()) return;
    const int by = others[rejoinBelow(others.size())];
    Machine& forgetter = machines_[static_cast<std::size_t>(by)];
    const std::string& key = machines_[static_cast<std::size_t>(target)].key;
    const std::string names = "mac" + std::to_string(by) + " forgets mac" + std::to_string(target);
    if (forgetter.killed) return;
    // The user forgets a Mac they take to be gone; from a Mac that the other one knows to
    // be forgotten they would not, having just been told this Mac was gone. From the one
    // that forgot it itself, when neither has heard of the other's forget yet, they may: the
    // two forgets cross.
    if (const auto id = Uuid::parse(forgetter.key)) {
        Machine& forgotten = machines_[static_cast<std::size_t>(target)];
        const std::optional<Device> row =
            forgotten.app->read([&] { return fetchDevice(forgotten.app->writer(), *id); });
        if (row && row->forgottenSeq &&
            (!wroteForget(target, forgetter.key) || toldForgotten(by))) {
            step(names + ": not after mac" + std::to_string(target) + " forgot mac" +
                 std::to_string(by));
            return;
        }
    }
    try {
        const MachineService::Forgotten forgotten =
            MachineService(*forgetter.app).forget(key, machineNow(forgetter));
        ++report_.forgottenWorking;
        step(names + " while it works, stopping " + std::to_string(forgotten.stopped.size()) +
             " timer(s)");
        noteOwnActions(by);
    } catch (const MachineService::MachineError& error) {
        // It has not heard of that Mac yet.
        step(names + ": cannot yet, " + error.what());
    } catch (const std::exception& error) {
        report_.problems.push_back(names + " at work: the forget failed: " + error.what());
    }
}

void SimWorld::takeBackup(int index) {
    Machine& machine = machines_.at(static_cast<std::size_t>(index));
    if (machine.killed || !PathState::joined(machine.app->writer())) return;
    const fs::path folder = backupFolder(index);
    std::error_code error;
    fs::remove_all(folder, error);
    fs::create_directories(folder);
    machine.app->outsideTransactions(
        [&] { Rejoin::copyDatabase(machine.app->writer(), folder / AppDatabase::fileName); });
    for (const char* name : {DeviceKeyFiles::keyFileName, DeviceKeyFiles::hostFileName}) {
        fs::copy_file(machine.folder / name, folder / name, fs::copy_options::overwrite_existing,
                      error);
    }
    machine.backupKey = machine.key;
    machine.backupStep = stepNumber_;
    machine.backupTop = ownTop(machine.app->writer(), machine.key);
    ++report_.backups;
    step("mac" + std::to_string(index) + "'s data folder is backed up at seq " +
         std::to_string(ownTop(machine.app->writer(), machine.key)));
}

bool SimWorld::restoreBackup(int index) {
    Machine& machine = machines_.at(static_cast<std::size_t>(index));
    // A copy from before a rejoin would bring back a key the Macs moved on from, a case of
    // its own; such a copy is never put back.
    if (!machine.backupKey || *machine.backupKey != machine.key || machine.killed) return false;
    // A copy from some steps ago that the Mac has written past, as a user puts back last
    // week's backup.
    if (stepNumber_ - machine.backupStep < 10 ||
        ownTop(machine.app->writer(), machine.key) <= machine.backupTop) {
        return false;
    }
    return putBackCopy(index);
}

bool SimWorld::putBackCopy(int index) {
    Machine& machine = machines_.at(static_cast<std::size_t>(index));
    if (!machine.backupKey || *machine.backupKey != machine.key || machine.killed) return false;
    const fs::path folder = backupFolder(index);
    const fs::path file = machine.folder / AppDatabase::fileName;
    machine.path.reset();
    machine.cloud.reset();
    machine.app.reset();
    std::error_code error;
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        fs::remove(fs::path(file.string() + suffix), error);
    }
    fs::copy_file(folder / AppDatabase::fileName, file, fs::copy_options::overwrite_existing);
    for (const char* name : {DeviceKeyFiles::keyFileName, DeviceKeyFiles::hostFileName}) {
        fs::copy_file(folder / name, machine.folder / name, fs::copy_options::overwrite_existing,
                      error);
    }
    machine.app = open(index, false);
    MachineIdentity::setClockSkew(machine.app->writer(), machine.skewSeconds);
    openPath(index);
    ++report_.restores;
    // What it wrote since the copy and never sent is gone with the user's choice; what
    // another Mac holds already must stay. Of another Mac's work, what the copy lacks comes
    // back only from a Mac that still syncs or from the path: once the zone went, a retired
    // Mac's work lives on only in the logs that took it in, and may go with this one.
    const std::int64_t top = ownTop(machine.app->writer(), machine.key);
    for (auto it = written_.begin(); it != written_.end();) {
        const auto& [key, seq] = *it;
        bool held =
            key == machine.key ? seq <= top : logHolds(index, key, seq) || pathMayHold(key, seq);
        for (std::size_t other = 0; !held && other < machines_.size(); ++other) {
            if (int(other) == index || machines_[other].retired) continue;
            held = key == machine.key
                       ? machines_[other].app->writer().scalarInteger(
                             "SELECT EXISTS(SELECT 1 FROM action WHERE machine = ? AND seq = ?)",
                             {key, seq}) != 0
                       : logHolds(static_cast<int>(other), key, seq);
        }
        it = held ? std::next(it) : written_.erase(it);
    }
    machine.ownSeen = top;
    step("mac" + std::to_string(index) + "'s data folder is put back to its copy, at seq " +
         std::to_string(top));
    return true;
}

bool SimWorld::logHolds(int index, const std::string& key, std::int64_t seq) {
    Database& db = machines_.at(static_cast<std::size_t>(index)).app->writer();
    // Under whichever spelling of the key the log took it.
    const std::string canonical = canonicalMachineKey(key);
    std::string lower = canonical;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (db.scalarInteger("SELECT EXISTS(SELECT 1 FROM action WHERE machine IN (?, ?, ?) AND "
                         "seq = ?)",
                         {key, canonical, lower, seq}) != 0) {
        return true;
    }
    const std::optional<Compaction::Head> head = Compaction::latestHead(db);
    if (!head) return false;
    return std::any_of(head->covers.begin(), head->covers.end(), [&](const auto& cover) {
        return canonicalMachineKey(cover.first) == canonical && cover.second >= seq;
    });
}

bool SimWorld::rejoinOne(int index, bool busy) {
    Machine& machine = machines_.at(static_cast<std::size_t>(index));
    const Instant now = machineNow(machine);
    const std::string name = "mac" + std::to_string(index);
    Database& db = machine.app->writer();
    const std::optional<Fetched> chain = PathSync::chainForRejoin(*machine.app, pathOf(machine));
    // What the user is shown first, worked out on the state the first attempt reads; a later
    // attempt compares with a dry run of the state it read.
    std::optional<Rejoin::Result> dry = Rejoin::dryRun(*machine.app, now, chain);
    const std::uint64_t draw = rejoinBelow(100);
    const int slipChance = std::max(options_.folderFaults.slipIn, 0);
    const bool slips = draw < std::uint64_t(slipChance);
    const bool everyTime = busy && draw < std::uint64_t(slipChance / 4);
    int attempts = 0;
    bool lastSlipMoved = false;
    std::set<HeldEntry> held = heldEntries(index);
    Rejoin::RunHooks hooks;
    hooks.beforeWrite = [&] {
        ++attempts;
        lastSlipMoved = false;
        if (slips && (attempts == 1 || everyTime)) {
            const std::string before = logMark(db);
            const std::string inputsBefore = inputsMark(db);
            // The Mac's own app writes, or its sync runner passes, while the rejoin plans.
            if (machine.kill || rejoinBelow(2) == 0) {
                act(index);
                noteOwnActions(index);
            } else {
                pass(index);
            }
            lastSlipMoved = logMark(db) != before;
            if (lastSlipMoved) {
                ++report_.slips;
                dry.reset();
            } else if (inputsMark(db) != inputsBefore) {
                // The log stands, so the rejoin may go on, but what it was shown to do first
                // was worked out on marks or held actions that have changed since.
                dry.reset();
            }
            step(name + "'s rejoin meets a writer before attempt " + std::to_string(attempts) +
                 (lastSlipMoved ? ", which moved the log" : ", which changed nothing"));
        } else if (attempts > 1) {
            dry = Rejoin::dryRun(*machine.app, now, chain);
        }
        held = heldEntries(index);
    };
    const Rejoin::Result real =
        Rejoin::run(*machine.app, now, machine.app->fileURL(), Rejoin::tries, chain, hooks);
    step(name + " rejoins: " + RejoinWords::result(real, LevelNames::freelancer(), false));
    if (dry) {
        Rejoin::Result same = *dry;
        same.newKey = real.newKey;
        if (same != real) {
            report_.problems.push_back(name + ": the dry run said \"" +
                                       RejoinWords::result(*dry, LevelNames::freelancer(), true) +
                                       "\", the rejoin did \"" +
                                       RejoinWords::result(real, LevelNames::freelancer(), false) +
                                       "\"");
        }
    }
    if (lastSlipMoved && real.rejoined) {
        report_.problems.push_back(name + ": a rejoin wrote over a change made after its read");
    }
    if (!real.rejoined) {
        if (real.failure == Rejoin::moved) ++report_.movedRejoins;
        // Told that a file of its own stands in the way, the user reads the status and moves
        // aside what it says to move away; a later attempt, after a pass, goes on without it.
        if (real.failure && (real.failure->starts_with(Rejoin::spoiltRefusal) ||
                             real.failure->starts_with(Rejoin::unverifiedRefusal))) {
            moveAsideAsTold(index, now);
            if (real.failure->starts_with(Rejoin::unverifiedRefusal)) waitsForDownload_ = true;
        }
        return false;
    }
    // The run names the real hardware in the host file; this Mac's is the simulated one.
    DeviceKeyFiles::write(*real.newKey, *machine.app->fileURL(), hostOf(index));
    ++report_.rejoins;
    if (real.reason) ++report_.rejoinReasons[std::string(Rejoin::rawValue(*real.reason))];
    machine.rejoinAt.reset();
    machine.oldKeys.push_back(*real.oldKey);
    machine.key = *real.newKey;
    machine.ownSeen = 0;
    machine.backupKey.reset();
    HeldBeforeRejoin before{index, {}, std::move(held)};
    before.ownKeys.insert(machine.oldKeys.begin(), machine.oldKeys.end());
    heldBeforeRejoin_.push_back(std::move(before));
    noteOwnActions(index);
    return true;
}

void SimWorld::moveAsideAsTold(int index, Instant now) {
    Machine& machine = machines_.at(static_cast<std::size_t>(index));
    const std::string name = "mac" + std::to_string(index);
    Database& db = machine.app->writer();
    const auto [files, state] = machine.app->read(
        [&] { return std::pair(Rejoin::unverifiedFiles(db, machine.key), PathState::read(db)); });
    std::vector<std::string> told;
    for (const std::string& id : files) {
        const auto since = state.unverified.find(id);
        // Spoilt, or not downloaded for a day: "Move it away to go on."
        if (state.unreadableTooLong(id, now) ||
            (since != state.unverified.end() && now - since->second >= std::chrono::hours(24))) {
            told.push_back(id);
        }
    }
    // A claim of its own that names a file the folder no longer holds: "Move it away".
    const std::string own = canonicalMachineKey(machine.key);
    for (const Skipped& item : state.skipped) {
        if (item.isClaim && item.why == Skipped::Why::partial && !item.last && item.key &&
            canonicalMachineKey(*item.key) == own) {
            told.push_back(item.id());
        }
    }
    for (const std::string& id : told) {
        try {
            MoveAside::perform(*machine.app, pathOf(machine), id);
            ++report_.movedAside;
            movedAsideAsTold_ = true;
            step(name + "'s user moves " + id + " aside");
        } catch (const std::exception& error) {
            step(name + "'s user cannot move " + id + " aside: " + error.what());
        }
    }
}

bool SimWorld::rejoinWhereNeeded() {
    bool rejoined = false;
    for (int i = 0; i < options_.machines; ++i) {
        if (!syncing(static_cast<std::size_t>(i))) continue;
        Machine& machine = machines_[static_cast<std::size_t>(i)];
        if (!Rejoin::status(*machine.app, machineNow(machine))) continue;
        machine.rejoinAt.reset();
        // The closing rounds end once one is quiet: a writer slips in at most once here.
        if (rejoinOne(i, false)) rejoined = true;
    }
    return rejoined;
}

bool SimWorld::eitherCutSawTheOther(const WrittenSplit& a, const WrittenSplit& b) const {
    // A Mac's clock leaves its own key out: its later action knows its earlier ones. A split
    // written first never knows one written after it, whatever number the clock reaches.
    const auto knows = [](const WrittenSplit& by, const WrittenSplit& of) {
        if (by.order < of.order) return false;
        if (by.writer == of.writer) return by.seq > of.seq;
        const auto at = by.seen.find(of.writer);
        return at != by.seen.end() && at->second >= of.seq;
    };
    for (const WrittenSplit& one : splits_) {
        if (one.half != a.half || one.from != a.from) continue;
        for (const WrittenSplit& two : splits_) {
            if (two.half != b.half || two.from != b.from) continue;
            if (knows(one, two) || knows(two, one)) return true;
        }
    }
    return false;
}

bool SimWorld::cutGaveWayToAnotherEnd(Database& db, const std::string& half, int depth) const {
    // As a split's insert knows another action: by its own earlier numbers, or by its clock,
    // and never one written after it.
    const auto knows = [](const auto& by, const auto& of) {
        if (by.order < of.order) return false;
        if (by.writer == of.writer) return by.seq > of.seq;
        const auto at = by.seen.find(of.writer);
        return at != by.seen.end() && at->second >= of.seq;
    };
    for (const WrittenSplit& made : splits_) {
        if (made.half != half) continue;
        const std::vector<Row> cut = db.query(
            "SELECT quote(endedAt) AS end FROM time_entry WHERE hex(id) = ?", {made.from});
        if (cut.empty()) {
            if (depth < 16 && cutGaveWayToAnotherEnd(db, made.from, depth + 1)) return true;
            continue;
        }
        const std::string now = cut.front().text("end");
        if (now == made.end) continue;
        for (const WrittenEnd& other : ends_) {
            if (other.entry != made.from || other.end != now) continue;
            // Every split under which this half was written (again, under a later key) must
            // have stood apart from the change.
            bool apart = true;
            for (const WrittenSplit& same : splits_) {
                if (same.half != made.half || same.from != made.from) continue;
                if (knows(same, other) || knows(other, same)) apart = false;
            }
            if (apart) return true;
        }
    }
    return false;
}

std::vector<std::string> SimWorld::rejoinProblems() {
    std::vector<std::string> problems;
    for (std::size_t i = 0; i < machines_.size(); ++i) {
        if (!syncing(i)) continue;
        const std::string name = "mac" + std::to_string(i);
        AppDatabase& app = *machines_[i].app;
        Database& db = app.writer();
        if (const auto reason = Rejoin::status(app, machineNow(machines_[i]))) {
            problems.push_back(name +
                               " must still rejoin: " + std::string(Rejoin::rawValue(*reason)));
        }
        for (const HeldBeforeRejoin& before : heldBeforeRejoin_) {
            for (const HeldEntry& entry : before.entries) {
                if (db.scalarInteger("SELECT EXISTS(SELECT 1 FROM time_entry WHERE hex(id) = ?)",
                                     {entry.id}) != 0) {
                    continue;
                }
                // Unless a Mac deleted it, its project or that project's company (its writer
                // may have left out both the entry and the delete when it rejoined), or the
                // log holds such a delete.
                if (deleted_.contains(entry.id) || deleted_.contains(entry.project) ||
                    deleted_.contains(entry.company) ||
                    db.scalarInteger(
                        "SELECT EXISTS(SELECT 1 FROM action WHERE op = 'delete' AND "
                        "((tbl = 'time_entry' AND hex(target) = ?) OR (tbl = 'project' AND "
                        "hex(target) = ?) OR (tbl = 'company' AND hex(target) = ?)))",
                        {entry.id, entry.project, entry.company}) != 0) {
                    continue;
                }
                if (goneWithItsCut(db, entry.id, 0)) continue;
                // Once a fold took the cut out of the log, the world still knows it went.
                if (cutGaveWayToAnotherEnd(db, entry.id, 0)) continue;
                // Or its writer, put back to an older copy, wrote that number again and the
                // path made anew holds the second version: every Mac takes the path's, and the
                // first one leaves the logs with what it made.
                if (!entry.writer.empty() &&
                    db.scalarInteger(
                        "SELECT EXISTS(SELECT 1 FROM action WHERE UPPER(machine) = UPPER(?) AND "
                        "seq = ? AND NOT (tbl = 'time_entry' AND op = 'insert' AND "
                        "hex(target) = ?))",
                        {entry.writer, entry.seq, entry.id}) != 0) {
                    continue;
                }
                // Or another Mac split its entry alike, or an entry it was split from, and
                // that half stands or a Mac deleted it since: the time was one, and the delete
                // took it. A half split from a half that gave way goes with it, its time held
                // in the alike half that stands. The log shows such splits until a fold takes them
                // out; the world remembers those it saw made. So too when the other Mac cut
                // that entry elsewhere and neither cut saw the other: one end stands (a pick
                // chooses it), and the half of the cut that gave way goes with its cut, its
                // time held in the cut entry and the half that stands (the log shows this
                // until a fold, as `goneWithItsCut` reads it).
                const auto keptAlike = [&](const std::string& id) {
                    std::vector<std::string> halves = alikeHalves(db, id);
                    for (const WrittenSplit& made : splits_) {
                        if (made.half != id) continue;
                        for (const WrittenSplit& other : splits_) {
                            if (other.from != made.from || other.half == made.half) continue;
                            if (other.end == made.end || !eitherCutSawTheOther(made, other)) {
                                halves.push_back(other.half);
                            }
                        }
                    }
                    return std::any_of(halves.begin(), halves.end(), [&](const std::string& half) {
                        return deleted_.contains(half) ||
                               db.scalarInteger(
                                   "SELECT EXISTS(SELECT 1 FROM time_entry WHERE hex(id) = ?1) "
                                   "OR EXISTS(SELECT 1 FROM action WHERE tbl = 'time_entry' AND "
                                   "op = 'delete' AND hex(target) = ?1)",
                                   {half}) != 0;
                    });
                };
                if (keptAlike(entry.id) ||
                    std::any_of(entry.splitFrom.begin(), entry.splitFrom.end(),
                                [&](const std::string& from) {
                                    return db.scalarInteger(
                                               "SELECT EXISTS(SELECT 1 FROM time_entry WHERE "
                                               "hex(id) = ?)",
                                               {from}) == 0 &&
                                           keptAlike(from);
                                })) {
                    continue;
                }
                // Or a Mac deleted an entry it was split from: a delete that never saw the
                // split takes the half with it, and once a fold has taken both out of the
                // log, it no longer shows which delete that was.
                if (std::any_of(entry.splitFrom.begin(), entry.splitFrom.end(),
                                [&](const std::string& from) { return deleted_.contains(from); })) {
                    continue;
                }
                // Or another Mac made it past where a later forget of that Mac ends: the
                // forget takes it out everywhere.
                if (!entry.writer.empty() && !before.ownKeys.contains(entry.writer)) {
                    const auto id = Uuid::parse(entry.writer);
                    const auto row = id ? fetchDevice(db, *id) : std::nullopt;
                    if (row && row->forgottenSeq && *row->forgottenSeq < entry.seq) continue;
                }
                // What the log holds of it, to see where it went.
                std::string actions;
                for (const Row& row :
                     db.query("SELECT machine || ':' || seq || ' ' || kind || ' ' || op AS line "
                              "FROM action WHERE tbl = 'time_entry' AND hex(target) = ? "
                              "ORDER BY atWall, atCount",
                              {entry.id})) {
                    actions += (actions.empty() ? "" : ", ") + row.text("line");
                }
                problems.push_back(name + " lost entry " + entry.id + ", which mac" +
                                   std::to_string(before.machine) + " held before its rejoin (" +
                                   (actions.empty() ? "not in the log" : actions) + ")");
            }
        }
        std::vector<quib::Machine> listed;
        try {
            listed = MachineService(app).list();
        } catch (const std::exception&) {
            continue;  // the machines issue's check says so
        }
        for (std::size_t m = 0; m < machines_.size(); ++m) {
            const Machine& rejoined = machines_[m];
            if (rejoined.oldKeys.empty() || !syncing(m)) continue;
            int times = 0;
            for (const quib::Machine& shown : listed) {
                if (shown.key != rejoined.key) continue;
                ++times;
                for (const std::string& old : rejoined.oldKeys) {
                    if (std::find(shown.earlierKeys.begin(), shown.earlierKeys.end(), old) ==
                        shown.earlierKeys.end()) {
                        problems.push_back(name + " lists mac" + std::to_string(m) +
                                           " without its earlier key " + old);
                    }
                }
            }
            if (times != 1) {
                problems.push_back(name + " lists the rejoined mac" + std::to_string(m) + " " +
                                   std::to_string(times) + " times under its key");
            }
        }
    }
    return problems;
}

}  // namespace quib::testing
