/*
 * Checks what Compaction::readPathGate answers about one Mac whose log is shared through a path:
 * how far its own batches reach, which marks hold it, and which other machines are still joining.
 * The fixture logs three companies under gateKey. Except in the first test, a test calls join()
 * first, then stores a PathState with write() and reads the answer back through gate(). Expected
 * limits come from the logged actions themselves, through own().
 */
#include <gtest/gtest.h>

#include "actionlog/Batch.hpp"
#include "actionlog/PathState.hpp"
#include "database/Transaction.hpp"
#include "sync/CompactionCut.hpp"
#include "sync/CompactionFixture.hpp"

namespace quib {
namespace {

using namespace quib::testing;

const std::string gateKey = "11111111-1111-4111-8111-111111111111";
const std::string gatePeerKey = "22222222-2222-4222-8222-222222222222";
const std::string gateNewKey = "33333333-3333-4333-8333-333333333333";

class CompactionGate : public ::testing::Test {
protected:
    FoldMac mac{gateKey, "Desk"};
    Database& db() { return mac.db(); }

    // The companies are made at three different times, so the walls of their actions differ and a
    // limit shows which action it came from.
    void SetUp() override {
        mac.addCompany("One", foldTime(-2, 10));
        mac.addCompany("Two", foldTime(-1, 10));
        mac.addCompany("Three", foldTime(0, 10));
    }
    // Joining takes two things, the log_join row and a path id in the state. Either one alone
    // still gives the empty gate, as the first test shows.
    void join() {
        writeTransaction(db(), [&] {
            db().execute(
                "INSERT INTO log_join(id, joinedAt) VALUES (1, '2024-03-01 09:00:00.000')");
        });
        PathState state;
        state.pathId = "path-1";
        write(state);
    }
    void write(const PathState& state) {
        writeTransaction(db(), [&] { writePathState(db(), state, true); });
    }
    Compaction::PathGate gate() {
        Transaction read(db(), Transaction::Mode::deferred);
        return Compaction::readPathGate(db(), gateKey);
    }
    // The seq and wall of this Mac's actions, in seq order.
    std::vector<std::pair<std::int64_t, std::int64_t>> own() {
        // The tests compare limits with these pairs, so the expected values follow whatever the
        // fixture logged instead of fixed times.
        std::vector<std::pair<std::int64_t, std::int64_t>> list;
        for (const Row& row : db().query(
                 "SELECT seq, atWall FROM action WHERE machine = ? ORDER BY seq", {gateKey})) {
            list.emplace_back(row.integer("seq"), row.integer("atWall"));
        }
        return list;
    }
};

TEST_F(CompactionGate, ADatabaseOffAPathGivesTheEmptyGate) {
    // The state carries marks for this Mac's own key, so the empty gate below cannot come merely
    // from having nothing to report.
    PathState state;
    state.behind = {{gateKey, {1, 0, std::nullopt}}};
    state.ownChecked = {{gateKey + "/" + Batch::name(1, 1, gateKey), {}}};
    write(state);  // a path id, no join
    EXPECT_EQ(gate(), Compaction::PathGate{});

    // The other half alone: the join is now recorded, but the path id is gone.
    writeTransaction(db(), [&] {
        db().execute("INSERT INTO log_join(id, joinedAt) VALUES (1, '2024-03-01 09:00:00.000')");
        db().execute("UPDATE path_state SET pathId = NULL WHERE id = 1");
    });
    EXPECT_EQ(gate(), Compaction::PathGate{});
}

TEST_F(CompactionGate, OwnBatchesBoundWhatIsNotInTheFolderYet) {
    join();
    // The cases name seqs by number and walls by index, so they rest on this Mac's seqs running
    // from 1 without a gap: actions[2] is the action with seq 3.
    const auto actions = own();
    ASSERT_GE(actions.size(), 4U);
    const std::int64_t last = actions.back().first;

    struct Case {
        const char* label;
        std::vector<std::pair<std::int64_t, std::int64_t>> batches;
        std::optional<std::int64_t> limit;
    };
    // The limit is the wall of the first own action that no batch covers. With 1 to 1 and 3 to
    // last sent, seq 2 is missing, so the limit is actions[1].second although later actions are
    // sent. The last case lists its batches backwards, and with every seq covered there is no
    // limit.
    const Case cases[] = {
        {"no batch: the first own action", {}, actions[0].second},
        {"the first two sent", {{1, 2}}, actions[2].second},
        {"a gap after the first", {{1, 1}, {3, last}}, actions[1].second},
        {"everything sent", {{3, last}, {1, 2}}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Reading the stored state first keeps the path id that join() wrote; a fresh PathState
        // would take the database off its path.
        PathState state = PathState::read(db());
        // Neither of these may count: a name under the own key that is no batch, and a peer's
        // batch. The peer's covers 1 to last, so taking it for an own one would remove the limit
        // in every case.
        state.ownChecked = {
            {gateKey + "/junk", {}},
            {gatePeerKey + "/" + Batch::name(1, last, gatePeerKey), {}},
        };
        std::vector<Compaction::BatchRange> expected;
        for (const auto& [first, lastSeq] : c.batches) {
            const std::string name = Batch::name(first, lastSeq, gateKey);
            // Folder keys are compared in normal form.
            state.ownChecked[Uuid::parse(gateKey)->lowerText() + "/" + name] = {};
            expected.push_back({first, lastSeq, name});
        }
        // The gate lists batches by first seq, whatever order they were given in.
        std::sort(expected.begin(), expected.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        write(state);
        const Compaction::PathGate read = gate();
        EXPECT_TRUE(read.joined) << c.label;
        EXPECT_EQ(read.limit, c.limit) << c.label;
        Compaction::Batches batches;
        // With no own batch the gate has no entry for this Mac at all, which is not equal to an
        // entry with an empty list.
        if (!expected.empty()) batches[gateKey] = expected;
        EXPECT_EQ(read.batches, batches) << c.label;
    }
}

TEST_F(CompactionGate, OnlyThisMacsMarksHoldIt) {
    join();
    struct Case {
        const char* label;
        std::map<std::string, PathState::Behind> behind;
        std::map<std::string, Instant> unverified;
        bool isBehind;
        bool isUnverified;
    };
    const Instant at = foldTime(0, 1);
    // A peer's marks leave both flags false, and the two flags are independent of each other. The
    // last case has a bare key with no slash after it, which still counts as this Mac's own
    // unverified file.
    const Case cases[] = {
        {"none", {}, {}, false, false},
        {"own key behind, any case",
         {{Uuid::parse(gateKey)->lowerText(), {2, 1, std::nullopt}}},
         {},
         true,
         false},
        {"a peer behind", {{gatePeerKey, {2, 1, std::nullopt}}}, {}, false, false},
        {"an own file unverified",
         {},
         {{gateKey + "/" + Batch::name(1, 2, gateKey), at}},
         false,
         true},
        {"a peer's file unverified", {}, {{gatePeerKey + "/x", at}}, false, false},
        {"a name without a folder", {}, {{gateKey, at}}, false, true},
    };
    for (const auto& c : cases) {
        // The path id is kept from the stored state while both marks are overwritten, so nothing
        // carries over from the case before.
        PathState state = PathState::read(db());
        state.behind = c.behind;
        state.unverified = c.unverified;
        write(state);
        const Compaction::PathGate read = gate();
        EXPECT_EQ(read.behind, c.isBehind) << c.label;
        EXPECT_EQ(read.unverified, c.isUnverified) << c.label;
    }
}

TEST_F(CompactionGate, MachinesNeverSeenHereAreJoining) {
    join();
    // Three machines have an action waiting in the inbox, but only one is reported. The peer has a
    // log_seq row and so is already known here, and the third is a snapshot's key, not another
    // Mac's.
    writeTransaction(db(), [&] {
        db().execute("INSERT INTO log_seq(machine, lastSeq) VALUES (?, 4)", {gatePeerKey});
        for (const std::string& machine : {Uuid::parse(gateNewKey)->lowerText(), gatePeerKey,
                                           Compaction::snapshotKey(gateKey, foldMidnight(-1))}) {
            db().execute(
                "INSERT INTO action_inbox(machine, seq, atWall, atCount, kind, tbl, target, op, "
                "fields, receivedAt) VALUES (?, 1, 0, 0, 'company.create', 'company', ?, "
                "'insert', '{}', '2024-03-01 09:00:00.000')",
                {machine, columnValue(Uuid::random())});
        }
    });
    EXPECT_EQ(gate().joining, (std::vector<std::string>{gateNewKey}));

    const std::string waiting = "44444444-4444-4444-8444-444444444444";
    const std::string copied = "55555555-5555-4555-8555-555555555555";
    PathState state = PathState::read(db());
    // Builds a skipped batch whose name and key belong to the same machine, so that only the key
    // and the reason differ between the items below.
    const auto skipped = [](std::string key, Skipped::Why why) {
        Skipped item;
        item.name = Batch::name(1, 1, key);
        item.key = key;
        item.why = why;
        return item;
    };
    // A dataless file is enough to report its machine as joining, while a conflict copy is not.
    // The peer stays out here too.
    state.skipped = {skipped(waiting, Skipped::Why::dataless),
                     skipped(copied, Skipped::Why::conflictCopy),
                     skipped(gatePeerKey, Skipped::Why::partial)};
    write(state);
    // The inbox rows are still there, so the new machine is listed along with the one found
    // through its skipped file.
    EXPECT_EQ(gate().joining, (std::vector<std::string>{gateNewKey, waiting}));
}

}  // namespace
}  // namespace quib
