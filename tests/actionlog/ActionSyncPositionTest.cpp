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

const std::string keyA = "AAAAAAAA-0000-4000-8000-000000000001";
const std::string keyALower = "aaaaaaaa-0000-4000-8000-000000000001";
const std::string keyB = "BBBBBBBB-0000-4000-8000-000000000002";
const std::string keySnapshot = "00000000-0000-4000-8000-000000000009";

struct Stretch {
    std::string machine;
    std::int64_t first = 1;
    std::int64_t last = 0;
};

struct Folded {
    std::string machine;
    std::int64_t lastSeq = 0;
};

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
    ActionSync::Position position;
    for (const Row& row : db.query("SELECT machine, MAX(s) AS s FROM (\n"
                                   "    SELECT machine, MAX(seq) AS s FROM action GROUP BY machine\n"
                                   "    UNION ALL SELECT machine, lastSeq FROM log_seq)\n"
                                   "GROUP BY machine")) {
        position[row.text("machine")] = row.integer("s");
    }
    return position;
}

std::vector<std::string> ids(const std::vector<ActionSync::Wire>& wires) {
    std::vector<std::string> out;
    for (const ActionSync::Wire& wire : wires) out.push_back(wire.id());
    return out;
}

TEST(ActionSyncPositionTest, PositionWalksToTheSameMapAsTheAggregate) {
    struct Case {
        const char* name;
        std::vector<Stretch> stretches;
        std::vector<Folded> folded;
        ActionSync::Position expected;
    };
    const std::vector<Case> cases = {
        {"empty log", {}, {}, {}},
        {"one machine", {{keyA, 1, 4}}, {}, {{keyA, 4}}},
        {"all folded", {}, {{keyB, 6}}, {{keyB, 6}}},
        {"folded above the log", {{keyA, 1, 7}}, {{keyA, 9}}, {{keyA, 9}}},
        {"folded below the log", {{keyA, 1, 7}}, {{keyA, 5}}, {{keyA, 7}}},
        {"log starts above one", {{keyB, 5, 8}}, {}, {{keyB, 8}}},
        {"two spellings of a key",
         {{keyA, 1, 3}, {keyALower, 1, 5}},
         {},
         {{keyA, 3}, {keyALower, 5}}},
        {"several machines, snapshot key among them",
         {{keySnapshot, 1, 2}, {keyA, 1, 3}, {keyB, 1, 1}},
         {{keyB, 4}, {keyALower, 2}},
         {{keySnapshot, 2}, {keyA, 3}, {keyB, 4}, {keyALower, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Database db = positionDatabase(c.stretches, c.folded);
        EXPECT_EQ(ActionSync::position(db), c.expected);
        EXPECT_EQ(ActionSync::position(db), scannedPosition(db));
    }
}

TEST(ActionSyncPositionTest, OutgoingSendsWhatThePeerLacksUpToTheCaps) {
    // A: 1-7, its lower-case spelling: 1-2, B: 1-3.
    Database db = positionDatabase({{keyA, 1, 7}, {keyALower, 1, 2}, {keyB, 1, 3}});
    struct Case {
        const char* name;
        ActionSync::Position lacking;
        std::optional<ActionSync::Position> machines;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"nothing known, no caps",
         {},
         std::nullopt,
         {keyA + ":1", keyA + ":2", keyA + ":3", keyA + ":4", keyA + ":5", keyA + ":6",
          keyA + ":7", keyB + ":1", keyB + ":2", keyB + ":3", keyA + ":1", keyA + ":2"}},
        {"lacking A from 6, caps A at 7",
         {{keyA, 5}, {keyALower, 2}},
         ActionSync::Position{{keyA, 7}},
         {keyA + ":6", keyA + ":7"}},
        {"A capped at 6, its other spelling too",
         {{keyA, 5}},
         ActionSync::Position{{keyA, 6}},
         {keyA + ":6", keyA + ":1", keyA + ":2"}},
        {"peer holds everything",
         {{keyA, 7}, {keyALower, 2}, {keyB, 3}},
         std::nullopt,
         {}},
        {"empty caps send nothing", {}, ActionSync::Position{}, {}},
        // Both spellings of A share the larger cap, 6; B has no cap and is skipped.
        {"caps compared upper-cased, larger wins",
         {{keyA, 4}, {keyALower, 1}},
         ActionSync::Position{{keyALower, 5}, {keyA, 6}},
         {keyA + ":5", keyA + ":6", keyA + ":2"}},
        {"lacking matched exactly",
         {{keyALower, 7}},
         ActionSync::Position{{keyA, 2}},
         {keyA + ":1", keyA + ":2"}},
        {"a negative cap sends nothing of that machine",
         {},
         ActionSync::Position{{keyB, -4}},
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
    const std::vector<Stretch> stretches = {
        {keyB, 1, 2}, {keyALower, 7, 8}, {keySnapshot, 1, 1}, {keyA, 2, 4}, {"b", 5, 5}};
    Database db = positionDatabase(stretches);
    std::vector<std::string> expected;
    for (const Row& row : db.query("SELECT DISTINCT machine FROM action ORDER BY machine")) {
        for (const Stretch& stretch : stretches) {
            if (stretch.machine != row.text("machine")) continue;
            for (std::int64_t seq = stretch.first; seq <= stretch.last; ++seq) {
                expected.push_back(
                    ActionSync::Wire(positionAction(stretch.machine, seq)).id());
            }
        }
    }
    EXPECT_EQ(ids(ActionSync::outgoing(db, {}, std::nullopt)), expected);
    EXPECT_EQ(expected.size(), 9u);
    // The wire carries the action's own values.
    std::vector<ActionSync::Wire> wires = ActionSync::outgoing(db, {}, ActionSync::Position{{"B", 9}});
    ASSERT_EQ(wires.size(), 1u);
    EXPECT_EQ(wires[0].seq, 5);
    EXPECT_EQ(wires[0].target, recordUuid(5));
    EXPECT_EQ(wires[0].kind, "entry.update");
}

TEST(ActionSyncPositionTest, SendingWaitsForTheJoin) {
    Database db = positionDatabase({{keyA, 1, 3}});
    EXPECT_TRUE(ActionSync::sending(db, {}, std::nullopt).empty());
    db.execute("INSERT INTO log_join(id, joinedAt) VALUES (1, 'now')");
    EXPECT_EQ(ids(ActionSync::sending(db, {{keyA, 1}}, std::nullopt)),
              (std::vector<std::string>{keyA + ":2", keyA + ":3"}));
}

TEST(ActionSyncPositionTest, SendingBeforeTheJoinDoesNotReadTheLog) {
    Database db = positionDatabase({{keyA, 1, 3}});
    testing::StatementTrace trace(db);
    EXPECT_TRUE(ActionSync::sending(db, {}, std::nullopt).empty());
    EXPECT_EQ(trace.statements(),
              (std::vector<std::string>{"SELECT EXISTS(SELECT 1 FROM log_join)"}));
}

TEST(ActionSyncPositionTest, AnUnreadableSeenTextFailsTheWholeRead) {
    Database db = positionDatabase({{keyA, 1, 2}});
    db.execute("UPDATE action SET seen = '{not json' WHERE seq = 2");
    EXPECT_THROW(ActionSync::outgoing(db, {}, std::nullopt), JsonParseError);
    // Below the bad action nothing is read that would fail.
    EXPECT_EQ(ids(ActionSync::outgoing(db, {}, ActionSync::Position{{keyA, 1}})),
              (std::vector<std::string>{keyA + ":1"}));
}

}  // namespace
}  // namespace quib
