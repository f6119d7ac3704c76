// A long log's fold taken a part of linked records at a time: the snapshot it builds, the
// replay that proves it and the fold it writes are those of the fold made whole, wire for
// wire and row for row. The logs here are short; the parts are made small to split them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FoldFixture.hpp"
#include "actionlog/ActionSyncReplay.hpp"
#include "actionlog/ActionSyncResettle.hpp"
#include "actionlog/SettleParts.hpp"
#include "database/MachineChain.hpp"
#include "database/Transaction.hpp"
#include "model/Agent.hpp"
#include "model/Calendar.hpp"
#include "model/DayKey.hpp"
#include "services/AgentService.hpp"
#include "services/PlanItemService.hpp"
#include "services/RecordBuilders.hpp"
#include "sync/CompactionEntry.hpp"
#include "sync/SnapshotWires.hpp"

namespace quib {
namespace {

using namespace foldfixture;

void noteOn(Mac& mac, const TimeEntry& entry, const std::string& note) {
    EntryEdit edit;
    edit.id = entry.id;
    edit.projectId = entry.projectId;
    edit.planItemId = entry.planItemId;
    edit.startedAt = entry.startedAt;
    edit.endedAt = entry.endedAt;
    edit.note = note;
    TimeEntryService(mac.app).update(edit, mac.now(), Calendar::utc());
}

// Two Macs' history before today's UTC midnight, of most kinds a fold restates or removes:
// companies with projects, a to-do, entries edited on both Macs, an agent's entry with the
// copy its link makes (ended long enough before the cut to be frozen), a project removed
// with its entry, an entry removed, and a company renamed at the very end, so that its
// first and last actions lie far apart in the log.
struct History {
    Company acme;
    TimeEntry shared;
};

History writeHistory(Mac& a, Mac& b) {
    History made;
    made.acme = a.company("Acme");
    const Project site = a.project(made.acme, "Site");
    const Project old = a.project(made.acme, "Old");
    const PlanItem todo =
        PlanItemService(a.app).add("Frame", site.id, DayKey(a.now(), Calendar::utc()), a.now());
    const Instant start = instantAt(todayCut() - 6 * dayMs);
    made.shared = a.entry(site, start, start + std::chrono::hours(1));
    const TimeEntry gone =
        a.entry(site, start + std::chrono::hours(2), start + std::chrono::hours(3));
    a.entry(old, start + std::chrono::hours(4), start + std::chrono::hours(5));
    noteOn(a, made.shared, "one");
    PlanItemService(a.app).rename(todo.id, "Frame walls", a.now());

    const RepositoryIdentity repository{"code/acme/app", "app"};
    const Instant ended = instantAt(todayCut() - 3 * dayMs);
    a.app->write([&] {
        Project agentProject = AgentService::project(a.db(), Agent::claude(), repository, a.now());
        AgentService::link(a.db(), repository, site.id, a.now());
        TimeEntry agentEntry = testing::newEntry(agentProject, ended - std::chrono::hours(2), ended,
                                                 std::nullopt, std::nullopt, "session-1");
        agentEntry.agent = "claude";
        ActionScope::scope(a.db(), ActionKind::entryCreate,
                           [&] { insertRecord(a.db(), agentEntry); });
    });
    deliver(a, b);

    const Company beta = b.company("Beta");
    const Project lab = b.project(beta, "Lab");
    b.entry(lab, start + std::chrono::hours(6), start + std::chrono::hours(7));
    noteOn(b, made.shared, "seen by B");
    deliver(b, a);

    ProjectService(a.app).remove(old.id, a.now());
    TimeEntryService(a.app).remove(gone.id);
    Company renamed = made.acme;
    renamed.name = "Acme Works";
    CompanyService(a.app).update(renamed, made.acme, a.now(), Calendar::utc());
    deliver(a, b);
    return made;
}

struct Built {
    std::optional<Compaction::Snapshot> snapshot;
    std::size_t folded = 0;  // the actions before the cut
};

Built buildInParts(Mac& mac, std::int64_t cut, const Compaction::FoldParts& parts,
                   const Compaction::Batches& batches = {}) {
    return mac.app->read([&] {
        const Settle::Schema schema = Settle::Schema::read(mac.db());
        const std::vector<std::string> stated = readMachineChain(mac.db(), keyA).stated;
        Built built;
        built.folded = static_cast<std::size_t>(
            mac.db().scalarInteger("SELECT COUNT(*) FROM action WHERE atWall < ?", {cut}));
        built.snapshot =
            Compaction::buildSnapshotInParts(mac.db(), cut, keyA, schema, batches, stated, parts);
        return built;
    });
}

// How many parts the actions before `cut` fall into at `least`, as the build finds them.
std::size_t partsAt(Mac& mac, std::int64_t cut, std::size_t least) {
    const std::vector<LoggedAction> folded =
        mac.app->read([&] { return ActionLog::actionsBefore(mac.db(), cut); });
    const std::vector<std::size_t> partOf =
        Settle::linkedParts(folded, mac.app->read([&] { return Settle::Schema::read(mac.db()); }),
                            least, Settle::PartRules{.leadingSnapshotApart = true});
    return partOf.empty() ? 0 : *std::max_element(partOf.begin(), partOf.end()) + 1;
}

// The largest least size at which the log still falls into two parts: one part and a bit.
std::size_t justOverOnePart(Mac& mac, std::int64_t cut, std::size_t count) {
    for (std::size_t least = count; least > 1; --least) {
        if (partsAt(mac, cut, least) == 2) return least;
    }
    return 1;
}

void expectSameSnapshot(const Compaction::Snapshot& parted, const Compaction::Snapshot& whole,
                        const std::string& label) {
    EXPECT_EQ(parted.list(), whole.actions) << label;
    EXPECT_EQ(parted.head, whole.head) << label;
    EXPECT_EQ(parted.rows, whole.rows) << label;
    EXPECT_EQ(parted.frozen, whole.frozen) << label;
    EXPECT_EQ(parted.open, whole.open) << label;
    EXPECT_EQ(parted.source, whole.source) << label;
    EXPECT_TRUE(parted.actions.empty()) << label;
}

TEST(CompactionParts, APartedBuildGivesTheWholeBuildsSnapshot) {
    Mac a(keyA, 8), b(keyB, 7);
    writeHistory(a, b);
    const std::int64_t cut = todayCut();
    const Compaction::Batches batches = {{keyA, {{1, 3, "first.quibbatch"}}}};
    const Compaction::Snapshot whole = snapshotOf(a, cut, keyA, batches);
    ASSERT_GT(whole.rows, 10);
    ASSERT_EQ(whole.frozen.size(), 1u);
    ASSERT_FALSE(whole.head.folded.empty());
    const auto count = static_cast<std::size_t>(whole.source);

    struct Case {
        const char* label;
        Compaction::FoldParts parts;
        bool writtenOut;
    };
    const Case cases[] = {
        {"each linked set a part, every wire written out",
         {.wholeUpTo = 0, .least = 1, .keptWires = 0},
         true},
        {"parts of a few actions, a few wires held before the rest go out",
         {.wholeUpTo = 0, .least = 5, .keptWires = 4},
         true},
        {"one part and a bit, the wires held",
         {.wholeUpTo = 0, .least = justOverOnePart(a, cut, count), .keptWires = 100000},
         false},
    };
    for (const Case& c : cases) {
        ASSERT_GE(partsAt(a, cut, c.parts.least), 2u) << c.label;
        const Built built = buildInParts(a, cut, c.parts, batches);
        ASSERT_TRUE(built.snapshot) << c.label;
        ASSERT_TRUE(built.snapshot->held) << c.label;
        EXPECT_EQ(built.snapshot->held->writtenOut(), c.writtenOut) << c.label;
        expectSameSnapshot(*built.snapshot, whole, c.label);
    }

    // A log no longer than the whole build's limit, or one that does not fall apart, is
    // left to the whole build.
    EXPECT_FALSE(buildInParts(a, cut, {.wholeUpTo = count, .least = 1}).snapshot);
    EXPECT_FALSE(buildInParts(a, cut, {.wholeUpTo = 0, .least = count}).snapshot);
}

// A later fold folds the first snapshot again with the work since: the log it folds opens
// with that snapshot, whose members fall apart through what they name.
TEST(CompactionParts, ALaterFoldOverTheFirstSnapshotIsBuiltInPartsAlike) {
    Mac a(keyA, 8), b(keyB, 7);
    const History history = writeHistory(a, b);
    const Compaction::Snapshot first = snapshotOf(a, todayCut() - 2 * dayMs, keyA);
    ASSERT_GT(first.rows, 5);
    // Both Macs take it: B then holds nothing the snapshot folded to hand back.
    foldGuarded(a, first);
    foldGuarded(b, first);

    a.behind(1);
    b.behind(1);
    a.project(history.acme, "After");
    CompanyService(a.app).remove(history.acme.id, a.now());
    deliver(a, b);
    b.company("Gamma");
    deliver(b, a);

    const Compaction::Snapshot whole = snapshotOf(a, todayCut(), keyA);
    const Compaction::FoldParts parts{.wholeUpTo = 0, .least = 1, .keptWires = 2};
    ASSERT_GE(partsAt(a, todayCut(), 1), 2u);
    const Built built = buildInParts(a, todayCut(), parts);
    ASSERT_TRUE(built.snapshot);
    expectSameSnapshot(*built.snapshot, whole, "the later fold");
    // The removed company goes as a delete, after the rows.
    EXPECT_EQ(whole.actions.back().op, "delete");
}

ActionSync::TableRows rowsOf(Database& db) {
    ActionSync::TableRows rows;
    for (LoggedTable table : loggedTablesReplayOrder) {
        rows.emplace(table, ActionSync::tableRows(db, table));
    }
    return rows;
}

std::map<LoggedTable, std::vector<std::vector<DatabaseValue>>> valuesOf(
    const ActionSync::TableRows& rows) {
    std::map<LoggedTable, std::vector<std::vector<DatabaseValue>>> out;
    for (const auto& [table, list] : rows) {
        for (const Row& row : list) out[table].push_back(row.values());
    }
    return out;
}

// The proof's replay of the snapshot and the actions after its cut, in parts: the rows and
// questions of the whole replay, an open question among them.
// After the cut, A notes an entry, adds a project and removes a company that B renames
// without having seen the removal: a question what follows the snapshot must raise.
void workAfterTheCut(Mac& a, Mac& b, const History& history) {
    a.behind(1);
    b.behind(1);
    const Company shared = a.company("Shared");
    deliver(a, b);
    noteOn(a, history.shared, "after, from A");
    a.project(history.acme, "After");
    CompanyService(a.app).remove(shared.id, a.now());
    Company renamed = shared;
    renamed.name = "Shared by B";
    CompanyService(b.app).update(renamed, shared, b.now(), Calendar::utc());
    deliver(b, a);
}

TEST(CompactionParts, APartedReplayOfTheSnapshotAndWhatFollowsIsTheWholeReplay) {
    Mac a(keyA, 8), b(keyB, 7);
    const History history = writeHistory(a, b);
    const std::int64_t cut = todayCut() - 2 * dayMs;
    const Built built = buildInParts(a, cut, {.wholeUpTo = 0, .least = 1, .keptWires = 3});
    ASSERT_TRUE(built.snapshot);

    // After the cut, A removes a company that B renames without having seen the removal:
    // a question the replay must raise as the whole one does.
    workAfterTheCut(a, b, history);
    const std::vector<LoggedAction> after =
        a.app->read([&] { return Compaction::actionsFrom(a.db(), cut); });
    ASSERT_FALSE(after.empty());

    std::vector<LoggedAction> all;
    built.snapshot->forEach(
        [&](const ActionSync::Wire& wire) { all.push_back(wire.loggedAction()); });
    all.insert(all.end(), after.begin(), after.end());
    const ActionSync::Replayed whole = ActionSync::scratchReplay(all);
    ASSERT_FALSE(whole.questions.empty());

    const Compaction::FoldParts parts{.replayWholeUpTo = 0, .least = 1};
    const std::optional<Compaction::PartedReplay> parted =
        Compaction::replayInParts(*built.snapshot, after, parts);
    ASSERT_TRUE(parted);
    EXPECT_EQ(valuesOf(rowsOf(*parted->scratch)), valuesOf(whole.rows));
    EXPECT_EQ(parted->questions, whole.questions);

    // Few enough actions are replayed whole, as before.
    EXPECT_FALSE(Compaction::replayInParts(*built.snapshot, after,
                                           {.replayWholeUpTo = all.size(), .least = 1}));
}

// Each row as text, every value with its kind.
std::vector<std::string> linesOf(Database& db, const std::string& sql) {
    std::vector<std::string> lines;
    for (const Row& row : db.query(sql)) {
        std::string line;
        for (const DatabaseValue& value : row.values()) {
            line += std::to_string(value.index()) + ":";
            if (const auto* integer = std::get_if<std::int64_t>(&value)) {
                line += std::to_string(*integer);
            } else if (const auto* real = std::get_if<double>(&value)) {
                line += std::to_string(*real);
            } else if (const auto* text = std::get_if<std::string>(&value)) {
                line += *text;
            } else if (const auto* blob = std::get_if<Blob>(&value)) {
                line.append(blob->begin(), blob->end());
            }
            line += "|";
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// A copy of the Mac's database acting under its key, to fold apart from the original.
Database copyOf(Mac& mac) {
    Database copy = Database::openInMemory();
    mac.db().backupTo(copy);
    MachineIdentity::bindMachine(copy, keyA);
    return copy;
}

// The whole fold, decision, proof, guard and write, on two copies of one database, one
// taking its long log in parts: the same answer, the same log and the same rows.
TEST(CompactionParts, AFoldInPartsWritesWhatTheWholeFoldWrites) {
    Mac a(keyA, 8), b(keyB, 7);
    const History history = writeHistory(a, b);
    // Both Macs write after today's midnight, each having seen the other.
    a.behind(0);
    b.behind(0);
    noteOn(a, history.shared, "today");
    deliver(a, b);
    b.company("Today");
    deliver(b, a);

    Database whole = copyOf(a);
    Database parted = copyOf(a);
    const Instant now = systemNow();
    const Compaction::Result wholeResult =
        Compaction::compact(whole, now, std::nullopt, true, false);
    const Compaction::Result partedResult =
        Compaction::compact(parted, now, std::nullopt, true, false,
                            {.wholeUpTo = 0, .replayWholeUpTo = 0, .least = 1, .keptWires = 2});
    ASSERT_TRUE(wholeResult.compacted()) << wholeResult.heldBackText().value_or("");
    EXPECT_EQ(partedResult, wholeResult);

    for (const std::string& table :
         {"action", "device", "company", "project", "plan_item", "time_entry", "repository_link",
          "link_copy_skip", "decision", "log_confusion", "log_seq", "log_seen", "log_refused"}) {
        const std::string sql = "SELECT * FROM " + table + " ORDER BY 1, 2";
        EXPECT_EQ(linesOf(parted, sql), linesOf(whole, sql)) << table;
    }
    EXPECT_EQ(linesOf(parted,
                      "SELECT machine, firstSeq, lastSeq, folded, cut, overtaken FROM "
                      "log_snapshot"),
              linesOf(whole,
                      "SELECT machine, firstSeq, lastSeq, folded, cut, overtaken FROM "
                      "log_snapshot"));
}

// The log a fold leaves, which is also what taking another Mac's snapshot the whole way
// leaves, rebuilt in parts of the records its snapshot's fields link: the rows and questions
// of the whole rebuild, where the snapshot's one change group alone would keep the whole log
// in one part.
TEST(CompactionParts, TheLogAFoldLeavesRebuildsInPartsAsItDoesWhole) {
    Mac a(keyA, 8), b(keyB, 7);
    const History history = writeHistory(a, b);
    const std::int64_t cut = todayCut() - 2 * dayMs;
    const Compaction::Snapshot snapshot = snapshotOf(a, cut, keyA);

    // After the cut, A removes a company that B renames without having seen the removal:
    // a question the rebuild must raise as the whole one does.
    workAfterTheCut(a, b, history);
    const ActionSync::Replayed replayed = replayAfterFold(a, snapshot);
    ASSERT_FALSE(replayed.questions.empty());
    a.app->write([&] {
        Compaction::writeFold(a.db(), snapshot.actions, snapshot.head, std::nullopt, a.now(),
                              nullptr, true);
    });

    const std::vector<LoggedAction> log =
        a.app->read([&] { return Compaction::actionsFrom(a.db(), 0); });
    const Settle::Schema schema = a.app->read([&] { return Settle::Schema::read(a.db()); });
    const auto partsOf = [&](Settle::PartRules rules) {
        const std::vector<std::size_t> partOf = Settle::linkedParts(log, schema, 1, rules);
        return partOf.empty() ? 0 : *std::max_element(partOf.begin(), partOf.end()) + 1;
    };
    ASSERT_EQ(partsOf({}), 1U);
    ASSERT_GT(partsOf({.leadingSnapshotApart = true}), 1U);

    Database whole = copyOf(a);
    Database parted = copyOf(a);
    writeTransaction(whole, [&] {
        whole.execute("DELETE FROM log_confusion");
        ActionSync::rebuildFromLog(whole);
    });
    writeTransaction(parted, [&] {
        parted.execute("DELETE FROM log_confusion");
        ActionSync::rebuildFromLog(
            parted, {.rules = {.leadingSnapshotApart = true}, .wholeUpTo = 0, .least = 1});
    });
    EXPECT_EQ(valuesOf(rowsOf(parted)), valuesOf(replayed.rows));
    for (const std::string& table :
         {"action", "company", "project", "plan_item", "time_entry", "log_confusion"}) {
        const std::string sql = "SELECT * FROM " + table + " ORDER BY 1, 2";
        EXPECT_EQ(linesOf(parted, sql), linesOf(whole, sql)) << table;
    }
    EXPECT_GT(parted.scalarInteger("SELECT COUNT(*) FROM log_confusion"), 0);
}

ActionSync::Wire wireNumbered(std::int64_t seq, std::string table) {
    ActionSync::Wire wire;
    wire.machine = "00000000-0A00-4000-8000-018E25A8C000";
    wire.seq = seq;
    wire.atWall = 1'710'028'800'000;
    wire.atCount = -1;
    wire.kind = table + ".snapshot";
    wire.group = "snapshot:" + wire.machine;
    wire.table = std::move(table);
    wire.target = Uuid(Uuid::Bytes{static_cast<std::uint8_t>(seq), 0x40});
    wire.op = "insert";
    wire.fields = "{\"id\":\"" + std::to_string(seq) + "\"}";
    wire.origin = seq % 2 == 0 ? std::optional<std::string>("A") : std::nullopt;
    return wire;
}

// Held in a list or written out past its limit, the wires come back as they went in.
TEST(CompactionParts, SnapshotWiresGiveBackWhatTheyTookWhereverTheyHoldIt) {
    for (const std::size_t kept : {std::size_t{100}, std::size_t{3}, std::size_t{0}}) {
        SCOPED_TRACE(kept);
        Compaction::SnapshotWires wires(kept);
        std::vector<ActionSync::Wire> given;
        for (std::int64_t seq = 1; seq <= 10; ++seq) {
            given.push_back(wireNumbered(seq, seq % 3 == 0 ? "plan_item" : "company"));
            wires.add(ActionSync::Wire(given.back()));
        }
        wires.endGroup();
        given.back().groupEnd = true;
        EXPECT_EQ(wires.writtenOut(), kept < 10);
        EXPECT_EQ(wires.size(), 10u);
        EXPECT_EQ(wires.lastSeq(), 10);
        EXPECT_EQ(wires.list(), given);

        std::vector<LoggedAction> read;
        wires.read({10, 2, 7, 11, 0}, read);
        ASSERT_EQ(read.size(), 3u);
        EXPECT_EQ(read[0], given[9].loggedAction());
        EXPECT_EQ(read[1], given[1].loggedAction());
        EXPECT_EQ(read[2], given[6].loggedAction());

        EXPECT_EQ(wires.targets("plan_item"),
                  (std::set<Uuid>{given[2].target, given[5].target, given[8].target}));
        EXPECT_THROW(wires.add(wireNumbered(12, "company")), std::logic_error);
    }
}

}  // namespace
}  // namespace quib
