/*
 * Covers the small functions a rejoin plan is put together from, using values built in memory and
 * no database. One group picks actions out of a log by key, bound or label and returns pointers
 * into that log. Others cap clocks, look up records, decide whether an entry is still running, and
 * keep track of which statements were made and which wires carry them. Many cases turn on
 * spelling: some functions compare a machine key as stored, others bring it to its upper-case form
 * first, and mixing the two up would select the wrong actions.
 */
#include "sync/RejoinPlanSteps.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "actionlog/ActionLog.hpp"
#include "database/Row.hpp"

namespace quib::rejoinPlanStepsTest {
namespace {

using ActionSync::Record;
using namespace Rejoin;

const std::string keyA = "AAAAAAAA-0000-4000-8000-00000000000A";
const std::string keyB = "BBBBBBBB-0000-4000-8000-00000000000B";
const std::string keyC = "CCCCCCCC-0000-4000-8000-00000000000C";
// The same UUID as keyA in lower case, used to tell functions that normalize a key from those that
// compare the stored text.
const std::string lowerA = "aaaaaaaa-0000-4000-8000-00000000000a";
const std::string snapshotKey = "00000000-1A2B-43C4-8D5E-018BCFE56800";
const Uuid entry1 = *Uuid::parse("E0000000-0000-4000-8000-000000000001");
const Uuid entry2 = *Uuid::parse("E0000000-0000-4000-8000-000000000002");
const Record entryA{LoggedTable::timeEntry, entry1};

// The target is always entry1 in time_entry, so cases differ only in machine, seq, wall time and
// group.
LoggedAction act(const std::string& machine, std::int64_t seq, std::int64_t wall = 0,
                 std::optional<std::string> group = std::nullopt) {
    LoggedAction a;
    a.machine = machine;
    a.seq = seq;
    a.atWall = wall;
    a.kind = "entry.edit";
    a.group = std::move(group);
    a.table = "time_entry";
    a.target = entry1;
    a.op = "update";
    a.fields = "{}";
    return a;
}

// Turns the selected pointers into labels of the form machine:seq, keeping their order and the
// stored spelling of the machine. The log must outlive the selection.
std::vector<std::string> ids(const Selection& selection) {
    std::vector<std::string> out;
    for (const LoggedAction* action : selection) out.push_back(action->id());
    return out;
}

TEST(RejoinPlanStepsTest, Bounds) {
    const Seqs deleteFrom = {{keyA, 3}};
    const Seqs counts = {{keyA, 1}, {keyB, 2}};
    // deleteFrom takes precedence even where the count is lower: 3, not 1. A key in neither map
    // gets the largest int64, which no seq can exceed, so nothing is past it.
    EXPECT_EQ(bound(keyA, deleteFrom, counts), 3);
    EXPECT_EQ(bound(keyB, deleteFrom, counts), 2);
    EXPECT_EQ(bound(keyC, deleteFrom, counts), std::numeric_limits<std::int64_t>::max());
}

TEST(RejoinPlanStepsTest, PastBoundSelections) {
    const std::vector<LoggedAction> log = {act(keyA, 3), act(lowerA, 4), act(keyB, 2),
                                           act(keyB, 3), act(keyC, 9),   act(keyA, 11)};
    // keyC is deliberately not on the chain, and ownTo limits keyA to seq 10, which puts the
    // action with seq 11 beyond it.
    MachineChain chain{.keys = {keyA, keyB}, .stated = {}, .ownTo = {{keyA, 10}}};
    struct Case {
        const char* name;
        std::set<std::string> keys;
        Seqs deleteFrom, counts;
        std::vector<std::string> selected;
    };
    // In the first case the bound is 3: seq 3 is not past it, 4 is, and 11 is held back by ownTo.
    // In the third case the bound comes from the count, 1, and ownTo holds nothing back, so 3, 4
    // and 11 are all selected. The lower-case action is found through keyA each time.
    const std::vector<Case> cases = {
        {"deleteFrom wins over a smaller count; seq at the bound stays; past ownTo stays",
         {keyA},
         {{keyA, 3}},
         {{keyA, 1}},
         {lowerA + ":4"}},
        {"counts when deleteFrom lacks the key", {keyB}, {}, {{keyB, 2}}, {keyB + ":3"}},
        {"past ownTo and past a count without deleteFrom: comes again",
         {keyA},
         {},
         {{keyA, 1}},
         {keyA + ":3", lowerA + ":4", keyA + ":11"}},
        {"a key neither map holds", {keyB}, {}, {}, {}},
        {"a key off the chain is never owned", {keyC}, {}, {{keyC, 0}}, {}},
        {"keys outside the set are left", {}, {{keyA, 0}}, {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ids(pastBound(log, c.keys, c.deleteFrom, c.counts, chain)), c.selected) << c.name;
    }
    // This variant takes no chain, so keyC can be selected here: its seq 9 is past 8. The result
    // follows the order of the log.
    EXPECT_EQ(ids(statedPastBound(log, {keyB, keyC}, {{keyC, 8}}, {{keyB, 2}})),
              (std::vector<std::string>{keyB + ":3", keyC + ":9"}));
    EXPECT_TRUE(statedPastBound(log, {keyB}, {}, {}).empty());
    // Selections point into the log.
    EXPECT_EQ(statedPastBound(log, {keyC}, {}, {{keyC, 0}}).at(0), &log[4]);
}

TEST(RejoinPlanStepsTest, UnderKeyAndLabelled) {
    const std::vector<LoggedAction> log = {act(snapshotKey, 1), act(lowerA, 1), act(keyA, 2)};
    EXPECT_EQ(ids(underKey(log, snapshotKey)), (std::vector<std::string>{snapshotKey + ":1"}));
    EXPECT_TRUE(underKey(log, std::nullopt).empty());
    // The stored text is compared as it is, so the action under lowerA does not belong to keyA.
    // The label keyA:1 below finds nothing for the same reason.
    EXPECT_EQ(ids(underKey(log, keyA)), (std::vector<std::string>{keyA + ":2"}));
    EXPECT_EQ(ids(labelled(log, {keyA + ":1", keyA + ":2"})),
              (std::vector<std::string>{keyA + ":2"}));
}

TEST(RejoinPlanStepsTest, IsKept) {
    const Seqs forgotten = {{keyB, 5}};
    struct Case {
        const char* name;
        LoggedAction action;
        bool kept;
    };
    // The cut is 100 and is itself kept, while 99 is not. keyA:2 and keyA:3 come from the two
    // separate exclusion sets. Exclusion goes by the stored label, so lowerA:2 is kept, but the
    // forgotten limit of 5 applies to keyB in either case of letters.
    const std::vector<Case> cases = {
        {"stamped exactly at the cut", act(keyA, 1, 100), true},
        {"before the cut", act(keyA, 1, 99), false},
        {"a snapshot key", act(snapshotKey, 1, 200), false},
        {"excluded", act(keyA, 2, 200), false},
        {"also excluded", act(keyA, 3, 200), false},
        {"identity built from the stored text", act(lowerA, 2, 200), true},
        {"within forgotten", act(keyB, 5, 200), true},
        {"past forgotten", act(keyB, 6, 200), false},
        {"past forgotten in lower case", act("bbbbbbbb-0000-4000-8000-00000000000b", 6, 200),
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isKept(c.action, 100, {keyA + ":2"}, {keyA + ":3"}, forgotten), c.kept) << c.name;
    }
    // A key that forgotten does not name has no limit, so even seq 99 is within it.
    EXPECT_TRUE(withinForgotten(act(keyC, 99), forgotten));
}

TEST(RejoinPlanStepsTest, NormalizedKeysAreSortedAndCanonical) {
    // The two spellings of keyA become one entry, and "k", which is no UUID, stays as it is.
    EXPECT_EQ(normalizedKeys(Seqs{{lowerA, 1}, {keyA, 2}, {"k", 3}}),
              (std::vector<std::string>{keyA, "k"}));
    // Sorting has to follow normalizing: as raw text keyB comes before lowerA, but keyA comes
    // before keyB.
    EXPECT_EQ(normalizedKeys(std::set<std::string>{keyB, lowerA}),
              (std::vector<std::string>{keyA, keyB}));
}

TEST(RejoinPlanStepsTest, CappedClock) {
    const ActionSync::SeenMap clock = {{"A", 5}, {"B", 0}, {"C", 7}};
    // A drops from 5 to 3, B keeps 0 because a cap of 9 never raises a count, and C has no cap and
    // stays at 7.
    EXPECT_EQ(cappedClock(clock, {{"A", 3}, {"B", 9}}),
              (ActionSync::SeenMap{{"A", 3}, {"B", 0}, {"C", 7}}));
    // A zero survives only for a key the caps name: A is capped to 0 and stays, while B has no cap
    // here and disappears. A cap for a key the clock lacks, such as D, adds nothing.
    EXPECT_EQ(cappedClock(clock, {{"A", 0}}), (ActionSync::SeenMap{{"A", 0}, {"C", 7}}));
    EXPECT_EQ(cappedClock(clock, {{"D", 4}}), (ActionSync::SeenMap{{"A", 5}, {"C", 7}}));
}

TEST(RejoinPlanStepsTest, RecordsAndChanges) {
    Rows rows;
    // The row has no fields, yet hasRow is true: what counts is that the record is listed, not
    // what it holds.
    rows.rows[entryA] = {};
    const Record gone{LoggedTable::timeEntry, entry2};
    rows.tombstones.insert(gone);
    // Shares its id with entryA but not the table, so it is a different record. It is in neither
    // rows nor tombstones, which makes it unknown.
    const Record other{LoggedTable::project, entry1};
    EXPECT_TRUE(hasRow(entryA, rows));
    EXPECT_FALSE(isTombstone(entryA, rows));
    EXPECT_TRUE(isTombstone(gone, rows));
    EXPECT_FALSE(isUnknown(gone, rows));
    EXPECT_TRUE(isUnknown(other, rows));

    const Change insert{.record = entryA, .op = "insert"};
    const Change update{.record = entryA, .op = "update"};
    EXPECT_EQ(inserts({update, insert, update}), std::vector<Change>{insert});
    // When a record or a label occurs twice, the first occurrence is the one that stays.
    EXPECT_EQ(byRecord({{entryA, update}, {entryA, insert}}).at(entryA), update);
    const LoggedAction first = act(keyA, 1);
    const LoggedAction second = act(keyA, 2);
    EXPECT_EQ(byLabel({{"x", &first}, {"x", &second}}).at("x"), &first);
}

TEST(RejoinPlanStepsTest, CameBackEntries) {
    const CameBack back{.table = "time_entry", .id = entry1, .title = std::nullopt};
    EXPECT_TRUE(back.names(entryA));
    EXPECT_FALSE(back.names(Record{LoggedTable::project, entry1}));
    EXPECT_FALSE(back.names(Record{LoggedTable::timeEntry, entry2}));

    auto row = [](DatabaseValue id) { return Row({"id", "fields"}, {std::move(id), "{}"}); };
    ActionSync::TableRows replayed;
    // A row whose id cannot be parsed is passed over and must not stop the search before the
    // matching row after it.
    replayed[LoggedTable::timeEntry] = {row(std::string("not an id")),
                                        row(DatabaseValue(entry1.text()))};
    EXPECT_TRUE(isPresent(back, replayed));
    replayed[LoggedTable::timeEntry] = {row(std::string("not an id"))};
    EXPECT_FALSE(isPresent(back, replayed));
    // A table name that is not a logged table gives false and no error.
    EXPECT_FALSE(isPresent(CameBack{.table = "nonsense", .id = entry1, .title = {}}, replayed));
}

TEST(RejoinPlanStepsTest, RunsOnChain) {
    // The key is quoted and in lower case while the chain holds it in upper case, so a match
    // requires unquoting and normalizing.
    const FieldTexts running = {{"endedAt", "NULL"}, {"deviceKey", "'" + lowerA + "'"}};
    const std::set<std::string> keys = {keyA};
    struct Case {
        const char* name;
        Record record;
        std::set<Uuid> adopted, staying;
        FieldTexts mine, theirs;
        bool runs;
    };
    // Each case after the first changes one thing about a running entry. A missing endedAt is not
    // the same as the text NULL, so such a row does not count as running. In the case with the
    // doubled quote, unescaping leaves one quote inside the key, which is then no UUID.
    const std::vector<Case> cases = {
        {"running on both sides under a chain key", entryA, {}, {}, running, running, true},
        {"another table", Record{LoggedTable::project, entry1}, {}, {}, running, running, false},
        {"adopted", entryA, {entry1}, {}, running, running, false},
        {"staying", entryA, {}, {entry1}, running, running, false},
        {"ended here",
         entryA,
         {},
         {},
         {{"endedAt", "'x'"}, {"deviceKey", "'" + keyA + "'"}},
         running,
         false},
        {"no endedAt there", entryA, {}, {}, running, {{"deviceKey", "NULL"}}, false},
        {"empty row there", entryA, {}, {}, running, {}, false},
        {"unquoted key",
         entryA,
         {},
         {},
         {{"endedAt", "NULL"}, {"deviceKey", keyA}},
         running,
         false},
        {"quoted text that is no UUID once unescaped",
         entryA,
         {},
         {},
         {{"endedAt", "NULL"}, {"deviceKey", "'AAAAAAAA-0000-4000-8000-0000000''0A'"}},
         running,
         false},
        {"another machine",
         entryA,
         {},
         {},
         {{"endedAt", "NULL"}, {"deviceKey", "'" + keyB + "'"}},
         running,
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runsOnChain(c.record, c.adopted, c.staying, {{c.record, c.mine}},
                              {{c.record, c.theirs}}, keys),
                  c.runs)
            << c.name;
    }
}

TEST(RejoinPlanStepsTest, SetsDeviceKey) {
    ActionSync::Wire wire(ActionSync::Wire::Values{
        .machine = keyA, .table = "time_entry", .fields = "{\"deviceKey\":\"NULL\"}"});
    // The field only has to be present: setting it to NULL counts too. The machine is compared
    // exactly, so the lower-case spelling does not match.
    EXPECT_TRUE(setsDeviceKey(wire, keyA, "time_entry"));
    EXPECT_FALSE(setsDeviceKey(wire, lowerA, "time_entry"));
    EXPECT_FALSE(setsDeviceKey(wire, keyA, "project"));
    wire.fields = "{\"note\":\"NULL\"}";
    EXPECT_FALSE(setsDeviceKey(wire, keyA, "time_entry"));
}

TEST(RejoinPlanStepsTest, StatedBookkeeping) {
    Stated stated;
    addStated(entryA, "note", {{"note", "'a'"}}, stated);
    addStated(entryA, "note", {{"note", "'b'"}, {"x", "1"}}, stated);
    // addStated fills gaps only: note keeps 'a' from the first call and x is added from the
    // second.
    EXPECT_EQ(stated[entryA]["note"], (FieldTexts{{"note", "'a'"}, {"x", "1"}}));
    addStated(entryA, "end", {}, stated);
    // Counts pairs of record and name, so "end" counts although it has no fields.
    EXPECT_EQ(statedCount(stated), 2u);
    setStated(entryA, "note", {{"note", "'c'"}}, stated);
    // setStated replaces the whole entry, so x is gone. The name was already there, so the count
    // does not rise until the other record is added.
    EXPECT_EQ(stated[entryA]["note"], (FieldTexts{{"note", "'c'"}}));
    const Record other{LoggedTable::timeEntry, entry2};
    setStated(other, "place", {}, stated);
    EXPECT_EQ(statedCount(stated), 3u);
}

TEST(RejoinPlanStepsTest, StatedWire) {
    // A:1 decided note and end, but wires were issued for end and place, so only end is in both.
    const Decided decided = {{"A:1", {entryA, {"note", "end"}}}};
    const Issued issued = {{entryA, {{"end", {"S:2", 2}}, {"place", {"S:3", 3}}}}};
    using Found = std::optional<std::pair<std::string, std::int64_t>>;
    // A name with a wire of its own gets that wire, even though A:1 did not decide it. For agent,
    // which has none, and for no name at all, the search falls back to what A:1 decided: note has
    // no wire, so end gives S:2.
    EXPECT_EQ(statedWire("A:1", std::string("place"), decided, issued), Found({"S:3", 3}));
    EXPECT_EQ(statedWire("A:1", std::string("agent"), decided, issued), Found({"S:2", 2}));
    EXPECT_EQ(statedWire("A:1", std::nullopt, decided, issued), Found({"S:2", 2}));
    EXPECT_EQ(statedWire("A:2", std::nullopt, decided, issued), std::nullopt);
    EXPECT_EQ(statedWire("A:1", std::nullopt, decided, {}), std::nullopt);
}

TEST(RejoinPlanStepsTest, StartsNewGroup) {
    // An action without a group stands under its own label, so it continues the group keyA:1 but
    // starts a new one after "g".
    EXPECT_FALSE(startsNewGroup(act(keyA, 1), keyA + ":1"));
    EXPECT_FALSE(startsNewGroup(act(keyA, 2, 0, "g"), "g"));
    EXPECT_TRUE(startsNewGroup(act(keyA, 2, 0, "h"), "g"));
    EXPECT_TRUE(startsNewGroup(act(keyA, 2), "g"));
}

TEST(RejoinPlanStepsTest, RowHelpers) {
    const std::map<Record, std::set<std::string>> map = {{entryA, {"note"}}};
    EXPECT_TRUE(holds(entryA, "note", map));
    EXPECT_FALSE(holds(entryA, "end", map));
    EXPECT_FALSE(holds(Record{LoggedTable::timeEntry, entry2}, "note", map));

    // A wanted name that the row lacks, here c, is left out and not added as empty.
    EXPECT_EQ(restricted({{"a", "1"}, {"b", "2"}}, {"b", "c"}), (FieldTexts{{"b", "2"}}));

    EXPECT_TRUE(agrees({{"k", "1"}}, {{"k", "1"}}, "k"));
    // Missing on both sides counts as agreement; missing on one side does not.
    EXPECT_TRUE(agrees({}, {}, "k"));
    EXPECT_FALSE(agrees({{"k", "1"}}, {}, "k"));
    EXPECT_FALSE(agrees({{"k", "1"}}, {{"k", "2"}}, "k"));

    LoggedAction moved = act(keyA, 1);
    const Record project{LoggedTable::project, entry2};
    moved.fields = "{\"projectId\":\"'not an id'\"}";
    // A value that is set but holds no valid id cannot point to the project, so it counts as
    // pointing elsewhere.
    EXPECT_TRUE(pointsElsewhere(moved, "projectId", project));
    moved.fields = encodeFieldsJSON({{"projectId", "'" + entry2.text() + "'"}});
    EXPECT_FALSE(pointsElsewhere(moved, "projectId", project));
    moved.fields = encodeFieldsJSON({{"projectId", "'" + entry1.text() + "'"}});
    EXPECT_TRUE(pointsElsewhere(moved, "projectId", project));
    // An action that does not set the field moves nothing, so the answer is false. Fields that
    // cannot be read are treated the same way below.
    EXPECT_FALSE(pointsElsewhere(moved, "planItemId", project));
    moved.fields = "not json";
    EXPECT_FALSE(pointsElsewhere(moved, "projectId", project));
}

}  // namespace
}  // namespace quib::rejoinPlanStepsTest
