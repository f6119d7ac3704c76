/*
 * Checks the record-level helpers that a log merge relies on: reading a record's current row,
 * finding children through the parent indexes, deciding whether a chain of actions touched a
 * record, capturing rows before a merge, and the sort orders used along the way. Most tests start
 * from recordsDatabase, a small family of company, project, entry and link copy, and add actions
 * with putActions. Records are keyed by table and id together. The tests use both what the helpers
 * return and how they fail, since a missing index or an unknown table must raise an error.
 */
#include "actionlog/ActionSyncRecords.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "MergeReadsFixture.hpp"
#include "SettleFixture.hpp"
#include "actionlog/ActionSyncConfusions.hpp"
#include "actionlog/CompactionHead.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "actionlog/ReplayError.hpp"
#include "database/Database.hpp"
#include "database/DatabaseError.hpp"
#include "database/SchemaTemplate.hpp"
#include "database/Transaction.hpp"

namespace quib {
namespace {

using testing::Act;
using testing::machineA;
using testing::machineB;
using testing::putAction;
using testing::putCompany;
using testing::putEntry;
using testing::putProject;
using testing::recordUuid;

// Fixed ids shared by all the tests, numbered from 90 so that they stay apart from the small
// numbers used for throwaway records below.
const Uuid heldCompany = recordUuid(90);
const Uuid heldProject = recordUuid(91);
const Uuid heldEntry = recordUuid(92);
const Uuid heldCopy = recordUuid(93);

// This Mac writes as machine A; the company, its project, an entry and a link copy.
Database recordsDatabase() {
    Database db = SchemaTemplate::freshSchemaDatabase();
    // Binding the machine decides which actions count as this Mac's own; the "known" set in the
    // readRecords test depends on it.
    MachineIdentity::bindMachine(db, machineA);
    // Parents go in before the rows that name them. The final true on heldCopy marks it as a link
    // copy; otherwise it is built just like heldEntry.
    writeTransaction(db, [&] {
        putCompany(db, heldCompany);
        putProject(db, heldProject, heldCompany);
        putEntry(db, heldEntry, heldProject);
        putEntry(db, heldCopy, heldProject, true);
    });
    return db;
}

// Rows are stored from act.make(), so changes a test makes to its own LoggedAction list do not
// reach the database.
void putActions(Database& db, const std::vector<Act>& acts) {
    writeTransaction(db, [&] {
        for (const Act& act : acts) putAction(db, act.make());
    });
}

// A link copy has a row in the same table as a real entry, yet currentRow reports it as absent. An
// id looked up under the wrong table also gives no row rather than an error.
TEST(ActionSyncRecordsTest, CurrentRowNeverReadsALinkCopy) {
    Database db = recordsDatabase();
    auto entry = ActionSync::currentRow(db, {LoggedTable::timeEntry, heldEntry});
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->uuid("id"), heldEntry);
    EXPECT_FALSE(ActionSync::currentRow(db, {LoggedTable::timeEntry, heldCopy}).has_value());
    EXPECT_FALSE(ActionSync::currentRow(db, {LoggedTable::project, heldEntry}).has_value());
    EXPECT_TRUE(ActionSync::currentRow(db, {LoggedTable::company, heldCompany}).has_value());
}

TEST(ActionSyncRecordsTest, ChildLookupNamesItsIndex) {
    EXPECT_EQ(ActionSync::parentIndexName(LoggedTable::timeEntry, "projectId"),
              "action_parent_time_entry_projectId");
    // The first argument sets the number of placeholders; three matches the three spellings of an
    // id used further down. INDEXED BY ties the text to the index name, so the name and the
    // json_extract expression have to agree with the schema.
    EXPECT_EQ(
        ActionSync::childTargetsSQL(3, LoggedTable::linkCopySkip, "sourceId"),
        "SELECT DISTINCT target FROM action INDEXED BY action_parent_link_copy_skip_sourceId\n"
        "WHERE tbl = 'link_copy_skip' AND json_extract(fields, '$.sourceId') IN (?, ?, ?)");
    // Every name it makes is one the schema's parent indexes carry.
    Database db = SchemaTemplate::freshSchemaDatabase();
    // Walks the links taken from the schema itself, so a newly added parent column is checked here
    // without editing the test.
    for (const ParentLink& link : parentLinks(db)) {
        EXPECT_EQ(
            db.scalarInteger("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = ?",
                             {ActionSync::parentIndexName(link.child, link.column)}),
            1)
            << link.column;
    }
}

TEST(ActionSyncRecordsTest, AnUnknownTableNameIsAReplayError) {
    EXPECT_EQ(ActionSync::Record::named("plan_item", heldEntry),
              (ActionSync::Record{LoggedTable::planItem, heldEntry}));
    // Caught by hand because both the kind and the full message are checked. FAIL covers the path
    // where named returns normally.
    try {
        (void)ActionSync::Record::named("log_seen", heldEntry);
        FAIL() << "no error";
    } catch (const ReplayError& error) {
        EXPECT_EQ(error.kind(), ReplayError::Kind::unknownTable);
        EXPECT_EQ(std::string(error.what()), "action the one on record " + heldEntry.text() +
                                                 " names a table Quib does not log: log_seen");
    }
}

// A chain maps machines to seq limits, and only their actions within the limit count. On the
// record itself a delete does not count as a touch, but on a child a delete counts as much as an
// insert, as long as its fields name the record as parent.
TEST(ActionSyncRecordsTest, ChainTouchedCountsOwnLiveActionsAndAnyChildAction) {
    const ActionSync::Record project{LoggedTable::project, heldProject};
    // A child's fields may hold the parent id in three forms, in this order: the blob form, the
    // upper-case text and the lower-case text. The cases use each index once with a chain machine,
    // so dropping a form from the lookup fails one of them.
    const auto spellings = ActionSync::idSpellings(heldProject);
    auto childFields = [](const std::string& projectId) {
        return "{\"projectId\":\"" + projectId + "\"}";
    };
    struct Case {
        std::string name;
        Act act;
        bool touched;
    };
    // With the limit at 5, an own update at seq 3 counts and one at seq 9 does not. Machine B has
    // no limit in the chain, so its actions do not count at any seq, on the record or on a child.
    const std::vector<Case> cases{
        {"an own update", Act{.machine = machineA, .seq = 3, .target = heldProject}, true},
        {"an own delete only",
         Act{.machine = machineA, .seq = 3, .target = heldProject, .op = "delete"}, false},
        {"another machine's update", Act{.machine = machineB, .seq = 3, .target = heldProject},
         false},
        {"an own update past the limit", Act{.machine = machineA, .seq = 9, .target = heldProject},
         false},
        {"a lower-case key of the chain",
         Act{.machine = "aaaaaaaa-0000-4000-8000-000000000001", .seq = 3, .target = heldProject},
         true},
        {"a child delete naming the blob",
         Act{.machine = machineA,
             .seq = 4,
             .table = "time_entry",
             .target = heldEntry,
             .op = "delete",
             .fields = childFields(spellings[0])},
         true},
        {"a child insert naming the upper text",
         Act{.machine = machineA,
             .seq = 4,
             .table = "plan_item",
             .target = heldEntry,
             .op = "insert",
             .fields = childFields(spellings[1])},
         true},
        {"a child insert naming the lower text",
         Act{.machine = machineA,
             .seq = 4,
             .table = "repository_link",
             .target = heldEntry,
             .op = "insert",
             .fields = childFields(spellings[2])},
         true},
        {"another machine's child",
         Act{.machine = machineB,
             .seq = 4,
             .table = "time_entry",
             .target = heldEntry,
             .op = "insert",
             .fields = childFields(spellings[0])},
         false},
    };
    // Keyed by the upper-case machine; the lower-case case above must still match it.
    const ActionSync::ChainLimits chain{{machineA, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh database for each case, so an action that touches the project cannot carry over
        // into a case that expects no touch.
        Database db = recordsDatabase();
        putActions(db, {c.act});
        EXPECT_EQ(ActionSync::chainTouched(db, project, chain, parentLinks(db)), c.touched);
    }
    Database db = recordsDatabase();
    // The same own update that counted above, now against an empty chain: with no machine listed,
    // nothing can touch the record.
    putActions(db, {cases[0].act});
    EXPECT_FALSE(ActionSync::chainTouched(db, project, {}, parentLinks(db)));

    // The child lookups need their index: without it the read fails instead of scanning.
    Database unindexed = recordsDatabase();
    // Dropping one child index is enough. INDEXED BY makes SQLite refuse the statement when the
    // index is gone, so a schema change that loses it shows up as an error instead of a slow scan.
    unindexed.execute("DROP INDEX action_parent_time_entry_projectId");
    EXPECT_THROW(ActionSync::chainTouched(unindexed, project, chain, parentLinks(unindexed)),
                 DatabaseError);
}

// For each record the actions name, readRecords saves the current row and the origin of its
// earliest action. Records without a readable row are left out, and a record already in the
// KeepSet is not overwritten.
TEST(ActionSyncRecordsTest, ReadRecordsCapturesEachTrackedRecordOnceInLogOrder) {
    Database db = recordsDatabase();
    const Uuid device = recordUuid(94);
    const std::vector<Act> acts{
        // Out of log order on purpose: the later update is listed first.
        Act{.machine = machineB, .seq = 2, .target = heldProject, .at = 5000},
        Act{.machine = machineB, .seq = 1, .target = heldProject, .at = 4000},
        Act{.machine = machineA, .seq = 1, .table = "device", .target = device, .op = "insert"},
        Act{.machine = machineB, .seq = 3, .table = "time_entry", .target = heldCopy},
        Act{.machine = machineA, .seq = 2, .table = "time_entry", .target = heldEntry},
        Act{.machine = machineB, .seq = 4, .table = "company", .target = heldCompany},
        Act{.machine = machineB, .seq = 5, .table = "plan_item", .target = recordUuid(95)},
    };
    std::vector<LoggedAction> actions = testing::makeAll(acts);
    // The origins are changed after makeAll, so only the list passed to readRecords carries them.
    // The later action gets the text that is no UUID, which would surface as the project's origin
    // if list order were used instead of log order.
    actions[0].origin = "not-a-uuid";
    actions[1].origin = "bbbbbbbb-0000-4000-8000-000000000002";
    putActions(db, acts);

    ActionSync::KeepSet keep;
    // Already captured: keeps its first value.
    const ActionSync::Record company{LoggedTable::company, heldCompany};
    keep.rows.emplace(company, Row({"id"}, {columnValue(heldCompany)}));
    ActionSync::readRecords(db, actions, keep);

    const ActionSync::Record project{LoggedTable::project, heldProject};
    const ActionSync::Record entry{LoggedTable::timeEntry, heldEntry};
    std::vector<ActionSync::Record> captured;
    for (const auto& [record, row] : keep.rows) captured.push_back(record);
    // Device 94 and plan item 95 have no row in this database and heldCopy is a link copy, so
    // three of the six named records remain. The project appears once despite its two actions.
    EXPECT_EQ(captured, (std::vector<ActionSync::Record>{company, project, entry}));
    EXPECT_EQ(keep.rows.at(company).size(), 1u);
    // The earlier action of the two names the maker, upper-cased as a UUID.
    EXPECT_EQ(keep.origins.at(project), machineB);
    EXPECT_EQ(keep.origins.at(entry), machineA);
    // The company was captured beforehand, so no origin is added for it either, although an action
    // on it is in the list.
    EXPECT_FALSE(keep.origins.count(company));
    // Only the entry has an action of this Mac.
    EXPECT_EQ(keep.known, (std::set<ActionSync::Record>{entry}));

    ActionSync::KeepSet other;
    // With the later action alone there is no earlier one to win, and its origin cannot be parsed
    // as a UUID, so the text is kept as it stands.
    ActionSync::readRecords(db, {actions[0]}, other);
    EXPECT_EQ(other.origins.at(project), "not-a-uuid");
}

TEST(ActionSyncRecordsTest, TheMergeOrders) {
    // Log order compares the wall time, then atCount, then the machine, then the seq. B:7 leads
    // with time 3; at time 10, B:1 comes before both A actions because its count is 0 against 1;
    // A:1 and A:2 then differ by seq alone.
    std::vector<LoggedAction> actions = testing::makeAll({
        Act{.machine = machineB, .seq = 1, .at = 10},
        Act{.machine = machineA, .seq = 2, .at = 10},
        Act{.machine = machineA, .seq = 1, .at = 10},
        Act{.machine = machineB, .seq = 7, .at = 3},
    });
    actions[0].atCount = 0;
    actions[1].atCount = 1;
    actions[2].atCount = 1;
    ActionSync::sortInLogOrder(actions);
    std::vector<std::string> ids;
    for (const LoggedAction& action : actions) ids.push_back(action.id());
    EXPECT_EQ(ids, (std::vector<std::string>{machineB + ":7", machineB + ":1", machineA + ":1",
                                             machineA + ":2"}));

    // Sorting every logged table by rank checks that device comes first whatever order
    // allLoggedTables uses.
    std::vector<LoggedTable> ranked(allLoggedTables.begin(), allLoggedTables.end());
    std::sort(ranked.begin(), ranked.end(), [](LoggedTable a, LoggedTable b) {
        return ActionSync::tableRank(a) < ActionSync::tableRank(b);
    });
    EXPECT_EQ(ranked.front(), LoggedTable::device);
    EXPECT_EQ(ActionSync::tableRank(LoggedTable::linkCopySkip), 6);
    EXPECT_EQ(ActionSync::tableRank(LoggedTable::snapshotHead), 8);

    // The device has the highest id of the three, so it can come first only if the table's rank is
    // compared before the id.
    const ActionSync::Record low{LoggedTable::project, recordUuid(1)};
    const ActionSync::Record high{LoggedTable::project, recordUuid(2)};
    const ActionSync::Record device{LoggedTable::device, recordUuid(3)};
    EXPECT_TRUE(ActionSync::putBackLess(device, low));
    EXPECT_TRUE(ActionSync::putBackLess(low, high));
    EXPECT_FALSE(ActionSync::putBackLess(high, low));
    // Within a table, by the id's upper-case text.
    const Uuid letter = *Uuid::parse("a0000000-0000-4000-8000-000000000000");
    // The digit 9 sorts before the letter A in text. The company with the letter id still precedes
    // the project with the digit id, because the id only decides within one table.
    const Uuid digit = *Uuid::parse("90000000-0000-4000-8000-000000000000");
    EXPECT_TRUE(ActionSync::ownEntryLess(digit, letter));
    EXPECT_TRUE(
        ActionSync::putBackLess({LoggedTable::company, letter}, {LoggedTable::project, digit}));

    // The lower cut wins even though its maker, Z, sorts last; the maker decides only between
    // equal cuts, as with lateA and lateB.
    Compaction::Head early{.key = "k", .cut = 1, .maker = "Z"};
    Compaction::Head lateA{.key = "k", .cut = 2, .maker = "A"};
    Compaction::Head lateB{.key = "k", .cut = 2, .maker = "B"};
    EXPECT_TRUE(ActionSync::heldSnapshotLess(early, lateA));
    EXPECT_TRUE(ActionSync::heldSnapshotLess(lateA, lateB));
    EXPECT_FALSE(ActionSync::heldSnapshotLess(lateB, lateA));

    // Being logged does not make a table tracked: decision is a LoggedTable too, yet it falls
    // outside the tracked set.
    EXPECT_FALSE(ActionSync::isTrackedTable(LoggedTable::decision));
    EXPECT_TRUE(ActionSync::isTrackedTable(LoggedTable::linkCopySkip));
}

}  // namespace
}  // namespace quib
