/*
 * Builds small action logs in a fresh database and checks the two halves of a sync exchange:
 * stating how far each machine's log reaches, and choosing which actions a peer still needs.
 * positionDatabase writes the log from Stretch and Folded rows, and scannedPosition and a DISTINCT
 * query serve as slow reference answers. A position produced by one side is fed back as the other
 * side's "lacking" argument, so both must key machines the same way. The later tests watch the SQL
 * itself, because the fast paths must not fall back to scanning the log.
 */
#include "actionlog/ActionSyncPosition.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "MergeReadsFixture.hpp"
#include "SettleFixture.hpp"
#include "actionlog/LoggedAction.hpp"
#include "database/Database.hpp"
#include "database/SchemaTemplate.hpp"
#include "database/Transaction.hpp"
#include "support/Json.hpp"

namespace quib {
namespace {

using testing::putAction;
using testing::recordUuid;

// posA and posALower are one UUID in two letter cases. The log keeps them as separate machines,
// while a wire's id shows both in upper case, and many expectations below turn on that difference.
const std::string posA = "AAAAAAAA-0000-4000-8000-000000000001";
const std::string posALower = "aaaaaaaa-0000-4000-8000-000000000001";
const std::string posB = "BBBBBBBB-0000-4000-8000-000000000002";
const std::string posSnapshot = "00000000-0000-4000-8000-000000000009";

// An inclusive run of seqs for one machine. The defaults 1 to 0 form an empty run, so a Stretch
// given only a machine writes no action.
struct Stretch {
    std::string machine;
    std::int64_t first = 1;
    std::int64_t last = 0;
};

// A log_seq row: the last seq recorded for a machine, which may have no action rows left to show
// it.
struct Folded {
    std::string machine;
    std::int64_t lastSeq = 0;
};

// The seq doubles as the wall time and as the target's number, so a wire can be traced back to its
// action by its target alone. Two machines with the same seq therefore act on the same record.
LoggedAction positionAction(const std::string& machine, std::int64_t seq) {
    LoggedAction action;
    action.machine = machine;
    action.seq = seq;
    action.atWall = seq;
    action.kind = "entry.update";
    action.table = "time_entry";
    action.target = recordUuid(static_cast<int>(seq));
    action.op = "update";
    action.fields = "{}";
    return action;
}

Database positionDatabase(const std::vector<Stretch>& stretches,
                          const std::vector<Folded>& folded = {}) {
    Database db = SchemaTemplate::freshSchemaDatabase();
    writeTransaction(db, [&] {
        for (const Stretch& stretch : stretches) {
            for (std::int64_t seq = stretch.first; seq <= stretch.last; ++seq) {
                putAction(db, positionAction(stretch.machine, seq));
            }
        }
        for (const Folded& f : folded) {
            db.execute("INSERT INTO log_seq(machine, lastSeq) VALUES (?, ?)",
                       {f.machine, f.lastSeq});
        }
    });
    return db;
}

// The position as the plain aggregate over the whole log states it.
ActionSync::Position scannedPosition(Database& db) {
    // Takes the larger of the highest logged seq and the folded lastSeq for each machine. With
    // actions 1-7 and lastSeq 9 the outer MAX gives 9; with lastSeq 5 it gives 7.
    ActionSync::Position position;
    for (const Row& row : db.query("SELECT machine, MAX(s) AS s FROM (\n"
                                   "    SELECT machine, MAX(seq) AS s FROM action GROUP BY machine\n"
                                   "    UNION ALL SELECT machine, lastSeq FROM log_seq)\n"
                                   "GROUP BY machine")) {
        // The outer GROUP BY yields one row per machine, so no assignment overwrites an earlier
        // one.
        position[row.text("machine")] = row.integer("s");
    }
    return position;
}

std::vector<std::string> ids(const std::vector<ActionSync::Wire>& wires) {
    std::vector<std::string> out;
    for (const ActionSync::Wire& wire : wires) out.push_back(wire.id());
    return out;
}

// A position must cover machines found only in the action table, only in log_seq, or in both. A
// log that starts at seq 5 must still be found, so the walk cannot assume that seq 1 exists.
TEST(ActionSyncPositionTest, PositionWalksToTheSameMapAsTheAggregate) {
    struct Case {
        const char* name;
        std::vector<Stretch> stretches;
        std::vector<Folded> folded;
        ActionSync::Position expected;
    };
    const std::vector<Case> cases = {
        {"empty log", {}, {}, {}},
        {"one machine", {{posA, 1, 4}}, {}, {{posA, 4}}},
        {"all folded", {}, {{posB, 6}}, {{posB, 6}}},
        {"folded above the log", {{posA, 1, 7}}, {{posA, 9}}, {{posA, 9}}},
        {"folded below the log", {{posA, 1, 7}}, {{posA, 5}}, {{posA, 7}}},
        {"log starts above one", {{posB, 5, 8}}, {}, {{posB, 8}}},
        {"two spellings of a key",
         {{posA, 1, 3}, {posALower, 1, 5}},
         {},
         {{posA, 3}, {posALower, 5}}},
        {"several machines, snapshot key among them",
         {{posSnapshot, 1, 2}, {posA, 1, 3}, {posB, 1, 1}},
         {{posB, 4}, {posALower, 2}},
         {{posSnapshot, 2}, {posA, 3}, {posB, 4}, {posALower, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Database db = positionDatabase(c.stretches, c.folded);
        // The literal map and the aggregate are both compared, so a mistake in the reference query
        // would show up against the hand-written values.
        EXPECT_EQ(ActionSync::position(db), c.expected);
        EXPECT_EQ(ActionSync::position(db), scannedPosition(db));
    }
}

// "lacking" holds the last seq the peer has for each machine, so sending starts one above it, or
// at the log's start when the machine is not listed. "machines" holds the highest seq to send: no
// value means no caps, while an empty map means no machine may be sent.
TEST(ActionSyncPositionTest, OutgoingSendsWhatThePeerLacksUpToTheCaps) {
    // A: 1-7, its lower-case spelling: 1-2, B: 1-3.
    Database db = positionDatabase({{posA, 1, 7}, {posALower, 1, 2}, {posB, 1, 3}});
    struct Case {
        const char* name;
        ActionSync::Position lacking;
        std::optional<ActionSync::Position> machines;
        std::vector<std::string> expected;
    };
    // Starting points match a machine's exact spelling, but caps ignore case. With A held to 5 and
    // capped at 6, A sends 6, and the lower-case spelling, unknown to the peer but under the same
    // cap, sends its 1 and 2.
    const std::vector<Case> cases = {
        {"nothing known, no caps",
         {},
         std::nullopt,
         {posA + ":1", posA + ":2", posA + ":3", posA + ":4", posA + ":5", posA + ":6",
          posA + ":7", posB + ":1", posB + ":2", posB + ":3", posA + ":1", posA + ":2"}},
        {"lacking A from 6, caps A at 7",
         {{posA, 5}, {posALower, 2}},
         ActionSync::Position{{posA, 7}},
         {posA + ":6", posA + ":7"}},
        {"A capped at 6, its other spelling too",
         {{posA, 5}},
         ActionSync::Position{{posA, 6}},
         {posA + ":6", posA + ":1", posA + ":2"}},
        {"peer holds everything",
         {{posA, 7}, {posALower, 2}, {posB, 3}},
         std::nullopt,
         {}},
        {"empty caps send nothing", {}, ActionSync::Position{}, {}},
        // Both spellings of A share the larger cap, 6; B has no cap and is skipped.
        {"caps compared upper-cased, larger wins",
         {{posA, 4}, {posALower, 1}},
         ActionSync::Position{{posALower, 5}, {posA, 6}},
         {posA + ":5", posA + ":6", posA + ":2"}},
        {"lacking matched exactly",
         {{posALower, 7}},
         ActionSync::Position{{posA, 2}},
         {posA + ":1", posA + ":2"}},
        {"a negative cap sends nothing of that machine",
         {},
         ActionSync::Position{{posB, -4}},
         {}},
    };
    // A wire names its machine in canonical (upper-case) form, so the lower-case
    // spelling's actions show under A's name, after B's.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(ActionSync::outgoing(db, c.lacking, c.machines)), c.expected);
    }
}

TEST(ActionSyncPositionTest, OutgoingListsTheLogsMachinesAsTheDistinctScanDoes) {
    // Listed out of order on purpose, with runs that start above 1, so the expected order can come
    // only from the query below and not from the insertion order.
    const std::vector<Stretch> stretches = {
        {posB, 1, 2}, {posALower, 7, 8}, {posSnapshot, 1, 1}, {posA, 2, 4}, {"b", 5, 5}};
    Database db = positionDatabase(stretches);
    std::vector<std::string> expected;
    for (const Row& row : db.query("SELECT DISTINCT machine FROM action ORDER BY machine")) {
        for (const Stretch& stretch : stretches) {
            if (stretch.machine != row.text("machine")) continue;
            for (std::int64_t seq = stretch.first; seq <= stretch.last; ++seq) {
                // The id goes through Wire so that the expected text gets the same canonical form
                // as the ids under test.
                expected.push_back(
                    ActionSync::Wire(positionAction(stretch.machine, seq)).id());
            }
        }
    }
    EXPECT_EQ(ids(ActionSync::outgoing(db, {}, std::nullopt)), expected);
    // 2 + 2 + 1 + 3 + 1 actions. Without this count, two empty lists would also compare equal.
    EXPECT_EQ(expected.size(), 9u);
    // The wire carries the action's own values.
    std::vector<ActionSync::Wire> wires = ActionSync::outgoing(db, {}, ActionSync::Position{{"B", 9}});
    // An ASSERT, since the next lines index wires[0]. The cap key "B" reaches the machine "b"
    // because caps ignore case, and posB is a different key, so one action is left.
    ASSERT_EQ(wires.size(), 1u);
    EXPECT_EQ(wires[0].seq, 5);
    EXPECT_EQ(wires[0].target, recordUuid(5));
    EXPECT_EQ(wires[0].kind, "entry.update");
}

// With no log_join row nothing is sent, even to a peer that knows nothing. Once the row exists, a
// peer holding A up to 1 gets 2 and 3.
TEST(ActionSyncPositionTest, SendingWaitsForTheJoin) {
    Database db = positionDatabase({{posA, 1, 3}});
    EXPECT_TRUE(ActionSync::sending(db, {}, std::nullopt).empty());
    db.execute("INSERT INTO log_join(id, joinedAt) VALUES (1, 'now')");
    EXPECT_EQ(ids(ActionSync::sending(db, {{posA, 1}}, std::nullopt)),
              (std::vector<std::string>{posA + ":2", posA + ":3"}));
}

TEST(ActionSyncPositionTest, SendingBeforeTheJoinDoesNotReadTheLog) {
    Database db = positionDatabase({{posA, 1, 3}});
    // Started after the setup, so the list holds just what sending runs: the join check and no
    // read of the action table.
    testing::StatementTrace trace(db);
    EXPECT_TRUE(ActionSync::sending(db, {}, std::nullopt).empty());
    EXPECT_EQ(trace.statements(),
              (std::vector<std::string>{"SELECT EXISTS(SELECT 1 FROM log_join)"}));
}

TEST(ActionSyncPositionTest, NothingNewReadsNoActionsAndNeverScansTheLog) {
    Database db = positionDatabase({{posA, 1, 40}, {posB, 1, 30}, {posSnapshot, 1, 5}},
                                   {{posALower, 3}});
    // Without this row sending would stop at the join check, and the assertions below would hold
    // without testing the walk.
    db.execute("INSERT INTO log_join(id, joinedAt) VALUES (1, 'now')");
    testing::StatementTrace trace(db);
    const ActionSync::Position position = ActionSync::position(db);
    // The log's own position is passed as what the peer holds, so each machine is already up to
    // date and no action row should be loaded.
    EXPECT_TRUE(ActionSync::sending(db, position, std::nullopt).empty());
    EXPECT_TRUE(trace.starting("SELECT * FROM action").empty());
    // The trace covers both position and sending, so neither may group or deduplicate over the
    // log.
    for (const std::string& sql : trace.statements()) {
        EXPECT_EQ(sql.find("GROUP BY"), std::string::npos) << sql;
        EXPECT_EQ(sql.find("DISTINCT"), std::string::npos) << sql;
    }
}

TEST(ActionSyncPositionTest, AnUnreadableSeenTextFailsTheWholeRead) {
    Database db = positionDatabase({{posA, 1, 2}});
    // Only the last of the two actions is damaged. The read throws instead of returning action 1
    // alone, so a caller never mistakes a partial list for a full one.
    db.execute("UPDATE action SET seen = '{not json' WHERE seq = 2");
    EXPECT_THROW(ActionSync::outgoing(db, {}, std::nullopt), JsonParseError);
    // Below the bad action nothing is read that would fail.
    EXPECT_EQ(ids(ActionSync::outgoing(db, {}, ActionSync::Position{{posA, 1}})),
              (std::vector<std::string>{posA + ":1"}));
}

}  // namespace
}  // namespace quib
