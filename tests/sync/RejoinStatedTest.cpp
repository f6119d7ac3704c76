/*
 * Checks what is worked out from one Mac's own actions when its state meets another side's: which
 * new entries are pieces split off an edited entry, which of the other side's values must be
 * stated, and which rows have to come along. The gatherStated tests share one path: act builds
 * actions, all turns them into a selection of pointers, and the saw map is keyed by action id. Row
 * values are SQL literal texts throughout. The fixture near the end logs real writes through a
 * database, and its tests pass that log through Settle::run before asking for rows.
 */
#include "sync/RejoinStated.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "RejoinLogFixture.hpp"
#include "actionlog/ActionLog.hpp"
#include "actionlog/ReplayError.hpp"
#include "actionlog/Settle.hpp"
#include "sync/RejoinDigest.hpp"
#include "sync/RejoinValues.hpp"

namespace quib::rejoinStatedTest {
namespace {

using ActionSync::Record;
using Rejoin::Change;
using Rejoin::FieldTexts;
using Rejoin::RowMap;
using Rejoin::Stated;

// keyA is the machine of the actions that act builds and of the fixture's database. keyB appears
// only as the other Mac whose delete may race with them.
const std::string keyA = "AAAAAAAA-0000-4000-8000-00000000000A";
const std::string keyB = "BBBBBBBB-0000-4000-8000-00000000000B";
const Uuid company1 = *Uuid::parse("C0000000-0000-4000-8000-000000000001");
const Uuid company2 = *Uuid::parse("C0000000-0000-4000-8000-000000000002");
const Uuid project1 = *Uuid::parse("B0000000-0000-4000-8000-000000000001");
const Uuid project2 = *Uuid::parse("B0000000-0000-4000-8000-000000000002");
const Uuid entry1 = *Uuid::parse("E0000000-0000-4000-8000-000000000001");
const Uuid entry2 = *Uuid::parse("E0000000-0000-4000-8000-000000000002");
// Pieces are ordinary time entries. They differ from entryA and entryB in id only, so nothing in
// the record itself marks one as a piece.
const Uuid piece1 = *Uuid::parse("F0000000-0000-4000-8000-000000000001");
const Uuid piece2 = *Uuid::parse("F0000000-0000-4000-8000-000000000002");
const Record companyX{LoggedTable::company, company1};
const Record projectP{LoggedTable::project, project1};
const Record entryA{LoggedTable::timeEntry, entry1};
const Record entryB{LoggedTable::timeEntry, entry2};
const Record pieceA{LoggedTable::timeEntry, piece1};
const Record pieceB{LoggedTable::timeEntry, piece2};

// Child table, then its reference column, then the parent table. These two links are enough to
// climb from an entry to its project and on to the company, or down from a deleted project to its
// entries.
const std::map<std::string, Settle::Schema::Rules> cascade = {
    {"project", {{"companyId", "company"}}},
    {"time_entry", {{"projectId", "project"}}},
};

// Rows hold literal texts, so an id has to be spelled exactly as sqlLiteral spells its column
// value. The plain text of the UUID would not compare equal.
std::string blob(const Uuid& id) {
    return Rejoin::sqlLiteral(columnValue(id));
}
// The quotes belong to the value: 08:00 becomes '2026-01-01 08:00'. With one fixed day and
// two-digit hours, the order of the texts is the order of the times.
std::string at(const std::string& time) {
    return "'2026-01-01 " + time + "'";
}

// The machine is fixed, so seq alone tells two actions of a test apart. atWall follows seq (2
// gives 2000), which keeps the order of the clock and the order of the log the same.
LoggedAction act(std::int64_t seq, const Record& record, const std::string& op,
                 const FieldTexts& fields) {
    LoggedAction a;
    a.machine = keyA;
    a.seq = seq;
    a.atWall = seq * 1000;
    a.table = std::string(tableName(record.table));
    a.target = record.id;
    a.op = op;
    a.kind = Rejoin::kind(record, op);
    a.fields = encodeFieldsJSON(fields);
    return a;
}

// The selection points into the given vector and copies nothing. The vector must outlive it and
// must not be resized meanwhile, or the pointers dangle.
Rejoin::Selection all(const std::vector<LoggedAction>& actions) {
    Rejoin::Selection out;
    for (const LoggedAction& a : actions) out.push_back(&a);
    return out;
}

// --- entry splits ---

FieldTexts entryRow(const std::string& start, const std::string& end, const std::string& created,
                    const std::string& updated) {
    // An end of NULL stays bare, which makes it an SQL null and the entry a running one; through
    // at it would become a quoted text. Project and note are the same in each row, so a piece
    // matches its entry until a case changes one of them.
    return {{"startedAt", at(start)},      {"endedAt", end == "NULL" ? "NULL" : at(end)},
            {"createdAt", at(created)},    {"updatedAt", at(updated)},
            {"projectId", blob(project1)}, {"note", "'n'"}};
}

// The x is a filler. The cases reach different results with this same change, because the ends
// that matter are read from the two row maps.
Change update(const Record& record) {
    return Change{.record = record, .op = "update", .fields = {{"endedAt", "x"}}};
}
// The fields stay empty for the same reason: the times, project and note of a possible piece come
// from its row in own.
Change insert(const Record& record, bool reported = false) {
    return Change{.record = record, .op = "insert", .reported = reported};
}

// An entry was split when it ends earlier here than there and a new entry takes over at that end.
// In the matching cases the piece starts where the one before it ends and was created when that
// one was last updated.
TEST(RejoinStatedTest, EntrySplits) {
    using Splits = std::map<Record, std::vector<Record>>;
    // The end of 10:00 meets the start of the piece below, and the update at 10:05 meets its
    // creation at 10:05. Changing one of these times on one side only would break the pairing the
    // cases build on.
    const FieldTexts shortened = entryRow("08:00", "10:00", "08:00", "10:05");
    const FieldTexts piece = entryRow("10:00", "12:00", "10:05", "10:05");
    struct Case {
        const char* name;
        // own holds the rows of this Mac and theirs those of the other side. An end of 10:00 here
        // against 12:00 or NULL there is a shortening; against 09:00 it is not, and no split is
        // expected.
        RowMap own, theirs;
        std::vector<Change> changes;
        Splits splits;
    };
    // The order of the changes does not set the order of the pieces. The chain case lists pieceB
    // before pieceA, yet expects pieceA first, as it starts at 10:00 and pieceB at 11:00. Where
    // two entries could both claim one piece, entryA gets it and entryB is left out of the result.
    const std::vector<Case> cases = {
        {"ended earlier here, one piece",
         {{entryA, shortened}, {pieceA, piece}},
         {{entryA, entryRow("08:00", "12:00", "08:00", "09:00")}},
         {update(entryA), insert(pieceA)},
         {{entryA, {pieceA}}}},
        {"still running there",
         {{entryA, shortened}, {pieceA, piece}},
         {{entryA, entryRow("08:00", "NULL", "08:00", "09:00")}},
         {update(entryA), insert(pieceA)},
         {{entryA, {pieceA}}}},
        {"ends later here",
         {{entryA, shortened}, {pieceA, piece}},
         {{entryA, entryRow("08:00", "09:00", "08:00", "09:00")}},
         {update(entryA), insert(pieceA)},
         {}},
        {"a chain of two",
         {{entryA, shortened},
          {pieceA, entryRow("10:00", "11:00", "10:05", "11:05")},
          {pieceB, entryRow("11:00", "12:00", "11:05", "11:05")}},
         {{entryA, entryRow("08:00", "NULL", "08:00", "09:00")}},
         {update(entryA), insert(pieceB), insert(pieceA)},
         {{entryA, {pieceA, pieceB}}}},
        {"two passing pieces stop the chain",
         {{entryA, shortened}, {pieceA, piece}, {pieceB, piece}},
         {{entryA, entryRow("08:00", "NULL", "08:00", "09:00")}},
         {update(entryA), insert(pieceA), insert(pieceB)},
         {}},
        {"a piece is claimed once",
         {{entryA, shortened}, {entryB, shortened}, {pieceA, piece}},
         {{entryA, entryRow("08:00", "NULL", "08:00", "09:00")},
          {entryB, entryRow("08:00", "NULL", "08:00", "09:00")}},
         {update(entryA), update(entryB), insert(pieceA)},
         {{entryA, {pieceA}}}},
        {"a reported insert is never a piece",
         {{entryA, shortened}, {pieceA, piece}},
         {{entryA, entryRow("08:00", "NULL", "08:00", "09:00")}},
         {update(entryA), insert(pieceA, true)},
         {}},
        {"a piece with another note",
         {{entryA, shortened},
          {pieceA,
           [&] {
               // Only the note differs from the matching piece; the times still fit. The empty
               // result therefore rests on the note alone.
               FieldTexts other = piece;
               other["note"] = "'other'";
               return other;
           }()}},
         {{entryA, entryRow("08:00", "NULL", "08:00", "09:00")}},
         {update(entryA), insert(pieceA)},
         {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Rejoin::entrySplits(c.own, c.theirs, c.changes), c.splits) << c.name;
    }
}

// --- stated values ---

TEST(RejoinStatedTest, GatherStatedOfUpdates) {
    // Only the note is set by the actions below. startedAt is there to show that a field nobody
    // set is not stated.
    const RowMap rows = {{entryA, {{"note", "'theirs'"}, {"startedAt", at("08:00")}}}};
    struct Case {
        const char* name;
        std::string set;                 // what this Mac's action sets the note to
        std::optional<std::string> saw;  // what it saw of the note
        std::set<std::string> touched;
        // Nested as record, then unit, then the fields of that unit with their values. For the
        // note, unit and field share a name; further down the unit end holds endedAt and the unit
        // place holds projectId.
        Stated stated;
    };
    // Their value is stated when this Mac set something else, the unit is not touched, and the
    // action had not seen that value. With 'mine' set and 'old' seen, 'theirs' is stated; with
    // 'theirs' seen, nothing is. A digest of their value counts as having seen the value itself.
    const std::vector<Case> cases = {
        {"saw another value",
         "'mine'",
         "'old'",
         {},
         {{entryA, {{"note", {{"note", "'theirs'"}}}}}}},
        {"a touched unit", "'mine'", "'old'", {"note"}, {}},
        {"left equal to theirs", "'theirs'", "'old'", {}, {}},
        {"saw only their current value", "'mine'", "'theirs'", {}, {}},
        {"saw their value as a digest", "'mine'", Rejoin::digest("'theirs'"), {}, {}},
        {"saw nothing of it",
         "'mine'",
         std::nullopt,
         {},
         {{entryA, {{"note", {{"note", "'theirs'"}}}}}}},
    };
    for (const Case& c : cases) {
        const std::vector<LoggedAction> work = {act(1, entryA, "update", {{"note", c.set}})};
        std::map<std::string, FieldTexts> saw;
        // Without a saw the action gets no entry in the map at all. The expected result is then
        // the same as for having seen a different value: theirs is stated.
        if (c.saw) saw[work[0].id()] = {{"note", *c.saw}};
        std::map<Record, std::set<std::string>> touched;
        if (!c.touched.empty()) touched[entryA] = c.touched;
        Stated stated;
        Rejoin::gatherStated(stated, all(work), touched, rows, saw, cascade);
        EXPECT_EQ(stated, c.stated) << c.name;
    }
    // A record the other side no longer holds.
    const std::vector<LoggedAction> work = {act(1, entryB, "update", {{"note", "'mine'"}})};
    Stated stated;
    // rows holds entryA only. There is no value of entryB to state, although the action set 'mine'
    // and had seen 'old'.
    Rejoin::gatherStated(stated, all(work), {}, rows, {{work[0].id(), {{"note", "'old'"}}}},
                         cascade);
    EXPECT_TRUE(stated.empty());
}

TEST(RejoinStatedTest, GatherStatedFollowsTheSawOfLaterActions) {
    const RowMap rows = {{entryA, {{"note", "'theirs'"}}}};
    // The first action saw their value, the second saw another one: the last saw counts.
    const std::vector<LoggedAction> work = {act(1, entryA, "update", {{"note", "'m1'"}}),
                                            act(2, entryA, "update", {{"note", "'m2'"}})};
    // 'else' is neither their value nor the 'm1' that the first action wrote, so something came in
    // between and the earlier sight of 'theirs' no longer holds.
    std::map<std::string, FieldTexts> saw = {{work[0].id(), {{"note", "'theirs'"}}},
                                             {work[1].id(), {{"note", "'else'"}}}};
    Stated stated;
    Rejoin::gatherStated(stated, all(work), {}, rows, saw, cascade);
    EXPECT_EQ(stated, (Stated{{entryA, {{"note", {{"note", "'theirs'"}}}}}}));
    // When the second saw what the first wrote, only the first saw counts.
    saw[work[1].id()] = {{"note", "'m1'"}};
    // The result is filled through a reference. Without clearing it, the entry from the first call
    // could still be there and make the check for emptiness fail.
    stated.clear();
    Rejoin::gatherStated(stated, all(work), {}, rows, saw, cascade);
    EXPECT_TRUE(stated.empty());
}

// A delete sets no fields, so the units to look at come from their row. Both note and agent differ
// from the ? that was seen, but agent is touched, which leaves the note alone to be stated.
TEST(RejoinStatedTest, GatherStatedOfADelete) {
    const RowMap rows = {{entryA, {{"note", "'theirs'"}, {"agent", "NULL"}}}};
    const std::vector<LoggedAction> work = {act(1, entryA, "delete", {})};
    Stated stated;
    Rejoin::gatherStated(stated, all(work), {{entryA, {"agent"}}}, rows,
                         {{work[0].id(), {{"note", "?"}, {"agent", "?"}}}}, cascade);
    EXPECT_EQ(stated, (Stated{{entryA, {{"note", {{"note", "'theirs'"}}}}}}));
    stated.clear();
    // Now both current values were seen and nothing is touched, so the delete goes against nothing
    // unknown to it.
    Rejoin::gatherStated(stated, all(work), {}, rows,
                         {{work[0].id(), {{"note", "'theirs'"}, {"agent", "NULL"}}}}, cascade);
    EXPECT_TRUE(stated.empty());
}

// Start and end are separate units, yet an edit of one can clash with the other side's value of
// the other. An end set to 09:00 against their start of 10:00 would give an entry that ends before
// it starts, so their start is stated although the action never set it.
TEST(RejoinStatedTest, GatherStatedAcrossTheStartAndTheEnd) {
    const RowMap rows = {
        {entryA, {{"startedAt", at("10:00")}, {"endedAt", at("10:30")}, {"stretches", "NULL"}}}};
    struct Case {
        const char* name;
        FieldTexts sets, saw;
        std::set<std::string> touched;
        Stated stated;
    };
    // Where endedAt is set, the saw holds their current end of 10:30, so the end itself is never
    // up for stating and the start alone decides. An end of 10:10 lies after 10:00 and states
    // nothing, even with the start unseen. The last two cases mirror this with a start of 11:00
    // against their end of 10:30.
    const std::vector<Case> cases = {
        {"an end before their start states their start",
         {{"endedAt", at("09:00")}, {"stretches", "NULL"}},
         {{"endedAt", at("10:30")}, {"stretches", "NULL"}, {"startedAt", at("08:00")}},
         {},
         {{entryA, {{"startedAt", {{"startedAt", at("10:00")}}}}}}},
        {"not when it saw their start",
         {{"endedAt", at("09:00")}, {"stretches", "NULL"}},
         {{"endedAt", at("10:30")}, {"stretches", "NULL"}, {"startedAt", at("10:00")}},
         {},
         {}},
        {"not when the start is touched",
         {{"endedAt", at("09:00")}, {"stretches", "NULL"}},
         {{"endedAt", at("10:30")}, {"stretches", "NULL"}},
         {"startedAt"},
         {}},
        {"an end after their start states nothing",
         {{"endedAt", at("10:10")}, {"stretches", "NULL"}},
         {{"endedAt", at("10:30")}, {"stretches", "NULL"}},
         {},
         {}},
        {"a start after their end states their end",
         {{"startedAt", at("11:00")}},
         {{"startedAt", at("10:00")}, {"endedAt", at("09:00")}},
         {},
         {{entryA, {{"end", {{"endedAt", at("10:30")}}}}}}},
        {"not when the end is touched",
         {{"startedAt", at("11:00")}},
         {{"startedAt", at("10:00")}},
         {"end"},
         {}},
    };
    for (const Case& c : cases) {
        const std::vector<LoggedAction> work = {act(1, entryA, "update", c.sets)};
        std::map<Record, std::set<std::string>> touched;
        if (!c.touched.empty()) touched[entryA] = c.touched;
        Stated stated;
        Rejoin::gatherStated(stated, all(work), touched, rows, {{work[0].id(), c.saw}}, cascade);
        EXPECT_EQ(stated, c.stated) << c.name;
    }
}

// Deleting a project also takes its entries, so the place of each child the other side still has
// under it is stated. entryA is such a child. entryB was moved to project2 by this Mac, which had
// seen project1, so it is left out.
TEST(RejoinStatedTest, GatherStatedOfTheChildrenOfADelete) {
    const RowMap rows = {
        {projectP, {{"companyId", blob(company1)}, {"name", "'P'"}}},
        {entryA, {{"projectId", blob(project1)}}},
        {entryB, {{"projectId", blob(project1)}}},
    };
    // This Mac deletes the project and moved one entry elsewhere.
    const std::vector<LoggedAction> work = {
        act(1, entryB, "update", {{"projectId", blob(project2)}}),
        act(2, projectP, "delete", {}),
    };
    const std::map<std::string, FieldTexts> saw = {{work[0].id(), {{"projectId", blob(project1)}}}};
    Stated stated;
    Rejoin::gatherStated(stated, all(work), {}, rows, saw, cascade);
    // The project itself is missing from the result: the delete has no saw of its own here, and
    // only its child is stated.
    EXPECT_EQ(stated, (Stated{{entryA, {{"place", {{"projectId", blob(project1)}}}}}}));

    // The parent table named here is not a logged one, so the climb cannot turn the reference of
    // an entry into a record.
    const std::map<std::string, Settle::Schema::Rules> unknown = {
        {"time_entry", {{"projectId", "elsewhere"}}}};
    // Caught by hand because the text is checked too: it must name both the id the reference holds
    // and the unknown table.
    try {
        Rejoin::gatherStated(stated, all(work), {}, rows, saw, unknown);
        // Without this line a call that does not throw would pass unnoticed.
        ADD_FAILURE() << "no failure";
    } catch (const ReplayError& error) {
        EXPECT_EQ(std::string(error.what()), "action the one on record " + project1.text() +
                                                 " names a table Quib does not log: elsewhere");
    }
}

// --- sparing and needed rows ---

class RejoinStatedLog : public ::testing::Test {
protected:
    // Leaves a log of four actions: the announcement, the creation of X, the creation of Y and the
    // edit of Y. Tests rely on the edit being last, since they take it with log.back().
    void SetUp() override {
        mac.write(ActionKind::companyCreate,
                  "INSERT INTO company(id, name, colorHex, currencyCode, createdAt, updatedAt) "
                  "VALUES (?, 'X', '#000000', 'EUR', 'c', 'u')",
                  {columnValue(company1)});
        mac.write(ActionKind::companyCreate,
                  "INSERT INTO company(id, name, colorHex, currencyCode, createdAt, updatedAt) "
                  "VALUES (?, 'Y', '#000000', 'EUR', 'c', 'u')",
                  {columnValue(company2)});
        mac.write(ActionKind::companyEdit, "UPDATE company SET name = 'Y2' WHERE id = ?",
                  {columnValue(company2)});
        log = ActionLog::actions(mac.db, std::nullopt, std::nullopt);
        // The machine's announcement comes first.
        ASSERT_EQ(log.size(), 4u);
        // Index 0 is the announcement, so X is at 1. A fatal failure in SetUp also keeps the test
        // body from running on a log of another shape.
        ASSERT_EQ(log[1].target, company1);
        madeX = log[1].seq;
        editedY = log.back().seq;
    }

    // Another Mac's delete of X, having seen A up to `seen`.
    LoggedAction deleteX(std::int64_t seen, const std::string& kind = "company.delete") {
        // The clock puts this delete after the whole log, 10 past the last atWall. Whether it
        // races with the edit of Y is therefore decided by seen alone: with madeX it does not know
        // the edit, with editedY it does. It reads log.back(), so SetUp must have filled the log.
        LoggedAction d;
        d.machine = keyB;
        d.seq = 1;
        d.atWall = log.back().atWall + 10;
        d.kind = kind;
        d.table = "company";
        d.target = company1;
        d.op = "delete";
        d.fields = "{}";
        d.seen = "{\"" + keyA + "\":" + std::to_string(seen) + "}";
        return d;
    }

    rejoinfixture::LoggingDatabase mac{keyA};
    std::vector<LoggedAction> log;
    std::int64_t madeX = 0;
    std::int64_t editedY = 0;
};

// The delete of X and the given edit of Y concern different records, and still the delete is left
// out when neither knew of the other, so X stays. Deletes of the kinds baseline and snapshot, and
// a delete that is itself given, take effect regardless.
TEST_F(RejoinStatedLog, SparingLeavesOutDeletesThatRaceWithGivenActions) {
    struct Case {
        const char* name;
        bool sawTheEdit;
        std::string kind;
        bool givenDelete;
        bool xStays;
    };
    const std::vector<Case> cases = {
        {"racing with an edit of another record", false, "company.delete", false, true},
        {"after the edit", true, "company.delete", false, false},
        {"a baseline delete stays", false, "company.baseline", false, false},
        {"a snapshot delete stays", false, "company.snapshot", false, false},
        {"a given delete stays", false, "company.delete", true, false},
    };
    for (const Case& c : cases) {
        std::vector<LoggedAction> whole = log;
        whole.push_back(deleteX(c.sawTheEdit ? editedY : madeX, c.kind));
        // The causality has to cover the added delete as well, so it is worked out from whole and
        // not from the fixture's log.
        const Settle::Causality run = Settle::run(whole);
        // The last action of the fixture's log is the edit of Y. In whole the last one is the
        // delete, which is pushed as given further down.
        std::vector<LoggedAction> given = {log.back()};
        if (c.givenDelete) given.push_back(whole.back());
        const Rejoin::Rows rows = Rejoin::Rows::sparing(whole, given, run);
        EXPECT_EQ(rows.rows.contains(companyX), c.xStays) << c.name;
        EXPECT_TRUE(rows.rows.contains(Record{LoggedTable::company, company2})) << c.name;
        EXPECT_TRUE(rows.tombstones.empty()) << c.name;
    }
}

// A needed row is one an action rests on and the other side lacks. The search starts at the record
// of the action and climbs through the cascade: entryA, then projectP, then companyX, which is
// missing from own on purpose.
TEST_F(RejoinStatedLog, NeededRows) {
    const RowMap own = {
        {projectP, {{"companyId", blob(company1)}, {"name", "'P'"}}},
        {entryA, {{"projectId", blob(project1)}, {"note", "'n'"}}},
    };
    Rejoin::Read read;
    read.log = log;
    const Settle::Causality run = Settle::run(log);
    const std::vector<LoggedAction> edit = {act(1, entryA, "update", {{"note", "'m'"}})};
    const std::vector<LoggedAction> make = {
        act(1, entryA, "insert", {{"projectId", blob(project1)}, {"note", "'n'"}})};

    // The entry and the project from this Mac's rows; the company, which this Mac lacks,
    // from the replay of the log.
    Rejoin::Rows needed = Rejoin::neededRows(all(edit), own, {}, cascade, {}, read, {}, run);
    ASSERT_EQ(needed.rows.size(), 3u);
    EXPECT_EQ(needed.rows.at(entryA), own.at(entryA));
    // The name comes from the fixture's INSERT and arrives as a literal, quotes included.
    EXPECT_EQ(needed.rows.at(companyX).at("name"), "'X'");
    EXPECT_TRUE(needed.tombstones.empty());

    // A row the other side holds stops the climb; an inserted record never comes back.
    needed = Rejoin::neededRows(all(make), own, {{projectP, {}}}, cascade, {}, read, {}, run);
    EXPECT_TRUE(needed.rows.empty());
    needed = Rejoin::neededRows(all(make), own, {}, cascade, {}, read, {}, run);
    // The project and the company. The entry is not among them, as its insert will make it.
    EXPECT_EQ(needed.rows.size(), 2u);
    EXPECT_FALSE(needed.rows.contains(entryA));

    // Start records count too.
    needed = Rejoin::neededRows({}, own, {{companyX, {}}}, cascade, {projectP}, read, {}, run);
    // No action is selected here. projectP counts as a start record, and the climb ends there
    // because the other side holds its company.
    EXPECT_EQ(needed.rows, (RowMap{{projectP, own.at(projectP)}}));
}

// The same climb of three rows runs twice, first with each row at hand and then without the
// company. Only the second has to turn to the log.
TEST_F(RejoinStatedLog, NeededRowsReplayOnlyWhenThisMacLacksARow) {
    // A log no replay can read: the replay would fail if it ran.
    LoggedAction broken = log.front();
    broken.table = "nonsense";
    Rejoin::Read read;
    read.log = {broken};
    // Causality is still worked out for the broken log without trouble; the unknown table matters
    // only once rows are rebuilt.
    const Settle::Causality run = Settle::run(read.log);
    const RowMap own = {
        {companyX, {{"name", "'X'"}}},
        {projectP, {{"companyId", blob(company1)}}},
        {entryA, {{"projectId", blob(project1)}}},
    };
    const std::vector<LoggedAction> edit = {act(1, entryA, "update", {{"note", "'m'"}})};
    EXPECT_EQ(Rejoin::neededRows(all(edit), own, {}, cascade, {}, read, {}, run).rows.size(), 3u);
    RowMap lacking = own;
    lacking.erase(companyX);
    // The climb is the same up to the project, but the company now has to come from the replay,
    // which fails on the table name.
    EXPECT_ANY_THROW(Rejoin::neededRows(all(edit), lacking, {}, cascade, {}, read, {}, run));
}

}  // namespace
}  // namespace quib::rejoinStatedTest
