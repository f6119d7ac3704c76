#include "sync/PathSyncReads.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "PathSyncFixture.hpp"

namespace quib::pathSyncReadsTest {
namespace {

using namespace quib::testing;
const std::string lowerA = "aaaaaaaa-0000-4000-8000-00000000000a";

ActionSync::Wire wireOf(const std::string& machine, std::int64_t seq,
                        const std::string& kind = "company.add") {
    return ActionSync::Wire(ActionSync::Wire::Values{.machine = machine,
                                                     .seq = seq,
                                                     .atWall = seq * 1000,
                                                     .kind = kind,
                                                     .table = "company",
                                                     .target = passTarget(machine, seq),
                                                     .op = "insert",
                                                     .fields = "{}"});
}

TEST(PathSyncReadsTest, AKeyStoredInLowerCaseIsFoundUnderItsUpperCase) {
    PassDatabase p;
    p.actions(lowerA, 1, 3);
    const std::optional<PathSync::ActionIdentity> identity =
        PathSync::actionIdentity(p.db(), macA, 2);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->atWall, 2000);
    EXPECT_EQ(identity->target, passTarget(lowerA, 2));
    EXPECT_FALSE(PathSync::actionIdentity(p.db(), macA, 4));
    EXPECT_EQ(PathSync::countActions(p.db(), macA, 1, 3), 3);
    PathSync::HighestCache cache;
    EXPECT_EQ(PathSync::highestSeq(p.db(), macA, cache), 3);
    const PathSync::Rebuilt rebuilt = PathSync::rebuildBatch(p.db(), macA, 1, 3, macA, 0);
    ASSERT_TRUE(rebuilt.batch);
    EXPECT_EQ(rebuilt.batch->wires.size(), 3u);
}

TEST(PathSyncReadsTest, EveryStoredFormIsOneBoundPlaceholderAndNoKeyBecomesSql) {
    PassDatabase p;
    // Two forms only log_seen knows: mixed case.
    const std::string mixed = "AaAaAaAa-0000-4000-8000-00000000000A";
    const std::string other = "aAaAaAaA-0000-4000-8000-00000000000a";
    p.db().execute("INSERT INTO log_seen(machine, seq) VALUES (?, 9), (?, 3)", {mixed, other});
    p.action(mixed, 7);
    const std::string hostile = "x');DROP TABLE action;--";
    StatementTrace trace(p.db());
    EXPECT_EQ(PathSync::countActions(p.db(), macA, 1, 9), 1);
    EXPECT_EQ(PathSync::countActions(p.db(), hostile, 1, 9), 0);
    EXPECT_FALSE(PathSync::actionIdentity(p.db(), hostile, 1));
    const std::vector<std::string> counts = trace.starting("SELECT COUNT(*) FROM action");
    ASSERT_EQ(counts.size(), 2u);
    // The key (its own upper case), lower case and the two mixed forms: four placeholders.
    EXPECT_NE(counts[0].find("machine IN (?,?,?,?) AND seq BETWEEN ? AND ?"), std::string::npos)
        << counts[0];
    // The hostile key as given and in upper and lower case.
    EXPECT_NE(counts[1].find("machine IN (?,?,?) AND"), std::string::npos) << counts[1];
    for (const std::string& sql : trace.statements()) {
        EXPECT_EQ(sql.find("DROP"), std::string::npos) << sql;
        EXPECT_EQ(sql.find("0000-4000"), std::string::npos) << sql;
    }
    EXPECT_TRUE(p.db().tableExists("action"));
}

TEST(PathSyncReadsTest, RebuildingABatchFromTheLog) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::int64_t, std::int64_t>> held;
        std::int64_t coveredTo;
        bool batch;
        bool covered;
    };
    const std::vector<Case> cases = {
        {"every seq present", {{1, 10}}, 0, true, false},
        {"the start folded, the rest present", {{6, 10}}, 5, false, true},
        {"a seq missing after the snapshot", {{6, 6}, {8, 10}}, 5, false, false},
        {"every seq folded", {}, 10, false, true},
        {"folded past the end", {}, 12, false, true},
        {"missing with no snapshot", {{1, 6}, {8, 10}}, 0, false, false},
        {"the end missing", {{6, 9}}, 5, false, false},
        {"rows under the snapshot too", {{3, 10}}, 5, false, false},
    };
    for (const Case& c : cases) {
        PassDatabase p;
        for (const auto& [from, to] : c.held) p.actions(macA, from, to);
        const PathSync::Rebuilt rebuilt =
            PathSync::rebuildBatch(p.db(), macA, 1, 10, macB, c.coveredTo);
        EXPECT_EQ(rebuilt.batch.has_value(), c.batch) << c.name;
        EXPECT_EQ(rebuilt.coveredBySnapshot, c.covered) << c.name;
        if (rebuilt.batch) {
            EXPECT_EQ(rebuilt.batch->first, 1) << c.name;
            EXPECT_EQ(rebuilt.batch->last, 10) << c.name;
            EXPECT_EQ(rebuilt.batch->writer, macB) << c.name;
            EXPECT_EQ(rebuilt.batch->wires.front(), wireOf(macA, 1)) << c.name;
        }
    }
}

TEST(PathSyncReadsTest, ABackwardRangeRebuildsNoEmptyBatch) {
    PassDatabase p;
    p.actions(macA, 1, 10);
    const PathSync::Rebuilt rebuilt = PathSync::rebuildBatch(p.db(), macA, 5, 4, macB, 0);
    EXPECT_FALSE(rebuilt.batch);
    EXPECT_FALSE(rebuilt.coveredBySnapshot);
}

TEST(PathSyncReadsTest, ABatchMatchesTheLogOnlyWhenSomeWireAgreesAndNoneDiffers) {
    PassDatabase p;
    p.actions(macA, 1, 2);
    const std::map<std::string, PathState::Stamp> known = {{"confirmed", {}}};
    struct Case {
        const char* name;
        std::vector<ActionSync::Wire> wires;
        std::optional<std::string> name_;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"all agree", {wireOf(macA, 1), wireOf(macA, 2)}, std::nullopt, true},
        {"one agrees, one not held", {wireOf(macA, 2), wireOf(macA, 3)}, std::nullopt, true},
        {"one differs in kind",
         {wireOf(macA, 1), wireOf(macA, 2, "company.edit")},
         std::nullopt,
         false},
        {"none held", {wireOf(macA, 5)}, std::nullopt, false},
        {"no wires", {}, std::nullopt, false},
        {"confirmed before, not read again",
         {wireOf(macA, 1, "company.edit")},
         std::string("confirmed"),
         true},
        {"a name not confirmed is read",
         {wireOf(macA, 1, "company.edit")},
         std::string("other"),
         false},
    };
    for (const Case& c : cases) {
        const Batch batch(macA, macA, c.wires);
        EXPECT_EQ(PathSync::batchMatchesLog(p.db(), batch, macA, c.name_, known), c.matches)
            << c.name;
    }
}

TEST(PathSyncReadsTest, CountsAndHighestSeqs) {
    PassDatabase p;
    p.actions(macA, 1, 5);
    p.db().execute("INSERT INTO log_seq(machine, lastSeq) VALUES (?, 8)", {lowerA});
    EXPECT_EQ(PathSync::countActions(p.db(), macA, 2, 4), 3);
    EXPECT_EQ(PathSync::countActions(p.db(), macA, 4, 2), 0);
    EXPECT_EQ(PathSync::countActions(p.db(), macB, 1, 5), 0);

    PathSync::HighestCache cache;
    EXPECT_EQ(PathSync::highestSeq(p.db(), macA, cache), 8);
    EXPECT_EQ(PathSync::highestSeq(p.db(), macB, cache), std::nullopt);
    // Answers, none included, are kept for the rest of the check.
    p.actions(macB, 1, 2);
    p.actions(macA, 9, 9);
    EXPECT_EQ(PathSync::highestSeq(p.db(), macB, cache), std::nullopt);
    EXPECT_EQ(PathSync::highestSeq(p.db(), macA, cache), 8);
    PathSync::HighestCache fresh;
    EXPECT_EQ(PathSync::highestSeq(p.db(), macB, fresh), 2);
}

TEST(PathSyncReadsTest, OutgoingNamesThisMacsOwnSnapshot) {
    struct Case {
        const char* name;
        std::string maker;
        std::optional<PathSync::OwnSnapshot> snapshot;
    };
    const std::vector<Case> cases = {
        {"made under the older key", lowerA, PathSync::OwnSnapshot{snapA, 3}},
        {"made by another Mac", macD, std::nullopt},
    };
    for (const Case& c : cases) {
        PassDatabase p;
        p.rejoined(macA, macB, 4);
        p.actions(macA, 1, 6);
        p.actions(macB, 1, 2);
        p.actions(snapA, 1, 3);
        p.head(snapA, 100, c.maker);
        p.db().execute("INSERT INTO log_join(id, joinedAt) VALUES (1, 'j')");
        const PathSync::Keys keys = PathSync::readKeys(p.db(), macB);
        const PathSync::Outgoing out = PathSync::outgoing(p.db(), {{macA, 2}}, keys);
        EXPECT_EQ(out.snapshot, c.snapshot) << c.name;
        // Under the older key only what it owned (up to 4) beyond what the path holds.
        std::vector<std::string> ids;
        for (const ActionSync::Wire& wire : PathSync::outgoingWires(p.db(), out))
            ids.push_back(wire.id());
        std::vector<std::string> expected = {std::string(macA) + ":3", std::string(macA) + ":4",
                                             std::string(macB) + ":1", std::string(macB) + ":2"};
        if (c.snapshot) {
            for (int seq = 1; seq <= 3; ++seq)
                expected.push_back(std::string(snapA) + ":" + std::to_string(seq));
        }
        std::sort(ids.begin(), ids.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ids, expected) << c.name;
    }
}

// The Mac that wrote them is forgotten and writes no more; the path, made anew, holds none
// of them: this Mac sends what its log holds up to the forget, or later work whose clocks
// name them would wait for them for good on a Mac that joins without them.
TEST(PathSyncReadsTest, OutgoingCarriesAForgottenMacsActionsUpToItsForget) {
    PassDatabase p;
    p.actions(macA, 1, 2);
    p.actions(macD, 1, 5);
    p.device(macD, std::nullopt, 3);
    p.db().execute("INSERT INTO log_join(id, joinedAt) VALUES (1, 'j')");
    const PathSync::Keys keys = PathSync::readKeys(p.db(), macA);
    std::vector<std::string> ids;
    for (const ActionSync::Wire& wire :
         PathSync::outgoingWires(p.db(), PathSync::outgoing(p.db(), {{macD, 1}}, keys))) {
        ids.push_back(wire.id());
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{std::string(macA) + ":1", std::string(macA) + ":2",
                                             std::string(macD) + ":2", std::string(macD) + ":3"}));
}

// A rejoin forgot its old key at the open end, not knowing where it ended; its Mac was put
// back and holds only the start. The path, made anew, holds none of the rest: this Mac sends
// all its log holds of the key, or later work whose clocks name the rest would wait for it
// for good on the put-back Mac.
TEST(PathSyncReadsTest, OutgoingCarriesAllOfAKeyForgottenAtTheOpenEnd) {
    PassDatabase p;
    p.actions(macA, 1, 2);
    p.actions(macD, 1, 5);
    p.device(macD, std::nullopt, std::numeric_limits<std::int64_t>::max());
    p.db().execute("INSERT INTO log_join(id, joinedAt) VALUES (1, 'j')");
    const PathSync::Keys keys = PathSync::readKeys(p.db(), macA);
    std::vector<std::string> ids;
    for (const ActionSync::Wire& wire :
         PathSync::outgoingWires(p.db(), PathSync::outgoing(p.db(), {{macD, 2}}, keys))) {
        ids.push_back(wire.id());
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{std::string(macA) + ":1", std::string(macA) + ":2",
                                             std::string(macD) + ":3", std::string(macD) + ":4",
                                             std::string(macD) + ":5"}));
}

// The devbox wrote 1 to 5; put back to its copy at 1, it wrote 2 again and sent it to a path
// made anew, which holds it up to 2. Only this Mac's log keeps its first 3 to 5: stamped
// before the path's 2, they were written first, and the devbox, never sending them again,
// cannot tell it lost them until it meets them on the path. Numbers in their writer's order
// are its own to send.
TEST(PathSyncReadsTest, OutgoingCarriesAnotherMacsFirstVersionsPastAllThePathHolds) {
    struct Case {
        const char* name;
        std::int64_t rewrittenWall;  // the wall of the devbox's 2 in this log
        ActionSync::Position path;
        std::vector<std::int64_t> relayed;
    };
    const std::vector<Case> cases = {
        {"its 2 written after its 3 to 5", 9000, {{macD, 2}}, {3, 4, 5}},
        {"in its own order", 2000, {{macD, 2}}, {}},
        {"the path holds all of it", 9000, {{macD, 5}}, {}},
        {"the path holds none of it", 9000, {}, {}},
    };
    for (const Case& c : cases) {
        PassDatabase p;
        p.actions(macA, 1, 2);
        p.actions(macD, 1, 5);
        p.db().execute("UPDATE action SET atWall = ? WHERE machine = ? AND seq = 2",
                       {c.rewrittenWall, std::string(macD)});
        p.db().execute("INSERT INTO log_join(id, joinedAt) VALUES (1, 'j')");
        const PathSync::Keys keys = PathSync::readKeys(p.db(), macA);
        std::vector<std::string> ids;
        for (const ActionSync::Wire& wire :
             PathSync::outgoingWires(p.db(), PathSync::outgoing(p.db(), c.path, keys))) {
            ids.push_back(wire.id());
        }
        std::sort(ids.begin(), ids.end());
        std::vector<std::string> expected = {std::string(macA) + ":1", std::string(macA) + ":2"};
        for (std::int64_t seq : c.relayed)
            expected.push_back(std::string(macD) + ":" + std::to_string(seq));
        EXPECT_EQ(ids, expected) << c.name;
    }
}

TEST(PathSyncReadsTest, Sorts) {
    std::vector<ActionSync::Wire> wires = {wireOf(macA, 5), wireOf(macB, 3), wireOf(macA, 9)};
    sortWiresBySeq(wires);
    EXPECT_EQ(wires, (std::vector{wireOf(macB, 3), wireOf(macA, 5), wireOf(macA, 9)}));
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges = {{7, 9}, {1, 4}, {5, 6}};
    sortRangesByFirst(ranges);
    EXPECT_EQ(ranges, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 4}, {5, 6}, {7, 9}}));
}

}  // namespace
}  // namespace quib::pathSyncReadsTest
