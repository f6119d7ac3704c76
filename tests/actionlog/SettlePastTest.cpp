/*
 * Checks what an action's machine could have known. pastOf picks the actions a set of ids rests
 * on, seenValues gives the field values known just before one action, and rejoinSeen answers the
 * same for many actions at once. The first two are asked of a Run that items() builds from the
 * log, while rejoinSeen takes the log itself. Knowledge comes from a machine's own earlier seqs
 * and from seen entries, so the acts mix known and unknown work.
 */
#include <gtest/gtest.h>

#include "SettleFixture.hpp"
#include "actionlog/Settle.hpp"

namespace quib::Settle {
namespace {

using namespace quib::testing;


// Keeps the order given, so the comparisons below check the order pastOf returns as well as its
// members.
std::vector<std::string> idsOf(const std::vector<LoggedAction>& actions) {
    std::vector<std::string> ids;
    for (const LoggedAction& action : actions) ids.push_back(action.id());
    return ids;
}

TEST(SettlePastTest, ThePastOfAFirstActionIsItAndEveryBaseline) {
    std::vector<Act> acts = {
        {.machine = machineC, .seq = 1, .target = p1, .op = "insert", .kind = "project.baseline"},
        {.machine = machineA, .seq = 1, .target = p1},
        {.machine = machineA, .seq = 2, .target = p1},
        {.machine = machineB, .seq = 1, .target = p1},
    };
    Settle::Run run = items(makeAll(acts), Schema{});
    // A:2 is later on the same machine and B:1 was not seen, so both stay out. C:1 joins without
    // any seen entry because it is a baseline.
    EXPECT_EQ(idsOf(run.pastOf({machineA + ":1"})),
              (std::vector<std::string>{machineA + ":1", machineC + ":1"}));
    // An id the log does not hold adds nothing and raises no error.
    EXPECT_EQ(idsOf(run.pastOf({"nobody:1"})), (std::vector<std::string>{machineC + ":1"}));
}

TEST(SettlePastTest, ThePastOfConcurrentActionsLeavesOutAThirdMachinesUnseenWork) {
    std::vector<Act> acts = {
        {.machine = machineC, .seq = 1, .target = p1},
        {.machine = machineA, .seq = 1, .target = p1},
        {.machine = machineA, .seq = 2, .target = p1},
        {.machine = machineB, .seq = 1, .target = p1},
        {.machine = machineB, .seq = 2, .target = p1, .seen = seenOf(machineC, 1)},
        {.machine = machineC, .seq = 2, .target = p1},
        {.machine = machineA, .seq = 3, .target = p1},
    };
    Settle::Run run = items(makeAll(acts), Schema{});
    // Earlier seqs pull in A:1 and B:1, and B:2's seen entry for C up to 1 pulls in C:1. C:2 lies
    // past that 1, and A:3 comes after the wanted A:2.
    EXPECT_EQ(idsOf(run.pastOf({machineA + ":2", machineB + ":2"})),
              (std::vector<std::string>{machineA + ":1", machineB + ":1", machineC + ":1",
                                        machineA + ":2", machineB + ":2"}));
}

TEST(SettlePastTest, SeenValuesAreWhatTheMachineKnewBefore) {
    std::vector<Act> acts = {
        {.machine = machineA,
         .seq = 1,
         .table = "time_entry",
         .target = e1,
         .op = "insert",
         .fields = R"({"startedAt":"1","endedAt":"NULL","note":"'n'"})",
         .kind = "entry.add"},
        {.machine = machineB,
         .seq = 1,
         .table = "time_entry",
         .target = e1,
         .fields = R"({"endedAt":"4","stretches":"'[]'"})",
         .kind = "entry.stop"},
        {.machine = machineA,
         .seq = 2,
         .table = "time_entry",
         .target = e1,
         .fields = R"({"endedAt":"5","stretches":"'[]'"})",
         .kind = "entry.stop"},
        {.machine = machineA,
         .seq = 3,
         .table = "time_entry",
         .target = e1,
         .op = "delete",
         .kind = "entry.delete"},
        {.machine = machineA, .seq = 4, .table = "decision", .target = p1, .op = "insert"},
    };
    // seenValues takes an index into the run's items, not a seq: 0 is A's insert, 1 is B's stop,
    // and 2 to 4 are A:2 to A:4. It can be asked straight after items(), before any settling pass.
    Settle::Run run = items(makeAll(acts), Schema{});
    // The stop knew the entry's start and open end, and never saw B's stop.
    EXPECT_EQ(run.seenValues(2), (Fields{{"endedAt", "NULL"}, {"startedAt", "1"}}));
    // B's stop never saw the insert.
    EXPECT_EQ(run.seenValues(1), Fields{});
    // The delete covers every field any action of the entry touched in a unit.
    EXPECT_EQ(
        run.seenValues(3),
        (Fields{{"endedAt", "5"}, {"note", "'n'"}, {"startedAt", "1"}, {"stretches", "'[]'"}}));
    EXPECT_EQ(run.seenValues(4), Fields{});
}

TEST(SettlePastTest, RejoinSeenPrefersTheActionsOwnSawText) {
    std::vector<Act> acts = {
        {.machine = machineA,
         .seq = 1,
         .target = p1,
         .op = "insert",
         .fields = R"({"name":"'x'"})"},
        {.machine = machineA,
         .seq = 2,
         .target = p1,
         .fields = R"({"name":"'y'"})",
         .saw = R"({"name":"'q'"})"},
        {.machine = machineA, .seq = 3, .target = p1, .fields = R"({"name":"'z'"})"},
        {.machine = machineA,
         .seq = 4,
         .target = p1,
         .fields = R"({"note":"'n'"})",
         .saw = "not json"},
    };
    // std::nullopt asks about the whole log; a set of ids, as further down, limits the keys of the
    // answer.
    std::map<std::string, Fields> seen = rejoinSeen(makeAll(acts), Schema{}, std::nullopt);
    // The log alone would give 'x' from A:1; the saw text overrides it.
    EXPECT_EQ(seen.at(machineA + ":2"), (Fields{{"name", "'q'"}}));
    EXPECT_EQ(seen.at(machineA + ":3"), (Fields{{"name", "'y'"}}));
    // The saw text cannot be read, so the log decides, and nothing there wrote note before A:4.
    EXPECT_EQ(seen.at(machineA + ":4"), Fields{});
    std::map<std::string, Fields> only =
        rejoinSeen(makeAll(acts), Schema{}, std::set<std::string>{machineA + ":3"});
    EXPECT_EQ(only, (std::map<std::string, Fields>{{machineA + ":3", {{"name", "'y'"}}}}));
}

TEST(SettlePastTest, RejoinSeenSettlesAgainOverAnActionsOwnPast) {
    // B's change is in the shared past of the wanted actions but not in A:2's own past,
    // and B's action is not wanted: A:2 is answered from its own past alone.
    std::vector<Act> acts = {
        {.machine = machineA,
         .seq = 1,
         .target = p1,
         .op = "insert",
         .fields = R"({"name":"'x'"})"},
        {.machine = machineB, .seq = 1, .target = p1, .fields = R"({"name":"'b'"})"},
        {.machine = machineA, .seq = 2, .target = p1, .fields = R"({"name":"'y'"})"},
        {.machine = machineC,
         .seq = 1,
         .target = p1,
         .fields = R"({"note":"'c'"})",
         .seen = seenOf(machineB, 1)},
    };
    std::map<std::string, Fields> seen = rejoinSeen(
        makeAll(acts), Schema{}, std::set<std::string>{machineA + ":2", machineC + ":1"});
    EXPECT_EQ(seen.at(machineA + ":2"), (Fields{{"name", "'x'"}}));
    // C:1 did see B's rename, but it changes note, which no earlier action wrote.
    EXPECT_EQ(seen.at(machineC + ":1"), Fields{});
}

}  // namespace
}  // namespace quib::Settle
