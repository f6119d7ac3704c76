/*
 * These tests build a run from a few literal actions, set its marks by hand and check what the
 * outcome and the queries read from them. The marks, such as dropped fields, actions that are out
 * and the members of a question, name actions by position counted from 0. The literals are
 * therefore listed in time order, and moving one or changing its clock shifts what the numbers
 * mean. No settling rule runs here, so a failure points at how the marks are read, not at how they
 * are made.
 */
#include <gtest/gtest.h>

#include "SettleFixture.hpp"
#include "actionlog/Settle.hpp"

namespace quib::Settle {
namespace {

using namespace quib::testing;


using FieldSets = std::map<std::string, std::set<std::string>>;

TEST(SettleOutcomeTest, KindsReadBackOnlyFromTheirTexts) {
    // Each kind must survive the way to text and back; a text that belongs to no kind gives
    // nothing, not a default kind.
    for (Kind kind : allKinds) EXPECT_EQ(kindFromRawValue(rawValue(kind)), kind);
    EXPECT_EQ(rawValue(Kind::deleteVsChange), "deleteVsChange");
    EXPECT_EQ(kindFromRawValue("Time"), std::nullopt);
    EXPECT_EQ(kindFromRawValue(""), std::nullopt);
}

TEST(SettleOutcomeTest, FieldSetsFollowTheMarks) {
    std::vector<Act> acts = {
        {.machine = machineA,
         .seq = 1,
         .target = p1,
         .op = "insert",
         .fields = R"({"id":"X'00'","createdAt":"1","name":"'A'"})"},
        {.machine = machineB,
         .seq = 1,
         .target = p1,
         .op = "insert",
         .fields = R"({"createdAt":"2","name":"'B'"})"},
        {.machine = machineA,
         .seq = 2,
         .target = p1,
         .fields = R"({"name":"'C'","updatedAt":"3"})"},
        {.machine = machineA,
         .seq = 3,
         .target = p1,
         .fields = R"({"name":"'D'","note":"'n'","updatedAt":"4"})"},
        {.machine = machineA, .seq = 4, .target = p1, .op = "delete", .kind = "project.baseline"},
        {.machine = machineA, .seq = 5, .table = "decision", .target = p1, .op = "insert"},
        {.machine = machineA, .seq = 6, .target = p1, .fields = R"({"note":"'m'"})"},
    };
    Settle::Run run = items(makeAll(acts), Schema{});
    // Positions 2 and 3 are A:2 and A:3, which both lose the name. Positions 4 and 6, put out
    // below, are the delete and the last update.
    run.dropped[2] = {"name"};
    run.dropped[3] = {"name"};
    run.out = {4, 6};
    Outcome outcome = run.outcome();
    // The first insert applies whole and is not listed, nor are the delete and the decision. A:3
    // still has its note, so its update time applies, while A:6 is out and applies nothing.
    EXPECT_EQ(outcome.fields, (FieldSets{
                                  // The second insert applies no "createdAt" but always "id".
                                  {machineB + ":1", {"id", "name"}},
                                  // Its only change lost, so the update time stays too.
                                  {machineA + ":2", {}},
                                  {machineA + ":3", {"note", "updatedAt"}},
                                  {machineA + ":6", {}},
                              }));
}

// The number goes into the anchor, so questions on the same record and unit get different ids. The
// members are not part of the question; a test puts them in apartOf.
Question questionOn(const Uuid& record, const std::string& unit, int n,
                    std::optional<std::string> closedBy = std::nullopt) {
    Question question;
    question.id = questionId(record, unit, "anchor:" + std::to_string(n));
    question.table = "project";
    question.record = record;
    question.unit = unit;
    question.closedBy = std::move(closedBy);
    return question;
}

TEST(SettleOutcomeTest, QuestionsALaterDeleteMadeMootAreDropped) {
    // 0: A:1 and 1: B:1 change the name concurrently; then a delete that:
    struct Case {
        std::string name;
        Act remove;
        // Whether the delete, at position 2, is put out before the outcome is taken.
        bool removeOut;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"saw every member",
         {.machine = machineC,
          .seq = 1,
          .target = p1,
          .op = "delete",
          .seen = "{\"" + machineA + "\":1,\"" + machineB + "\":1}"},
         false,
         false},
        {"is out",
         {.machine = machineC,
          .seq = 1,
          .target = p1,
          .op = "delete",
          .seen = "{\"" + machineA + "\":1,\"" + machineB + "\":1}"},
         true,
         true},
        {"missed a member",
         {.machine = machineC, .seq = 1, .target = p1, .op = "delete", .seen = seenOf(machineA, 1)},
         false,
         true},
        {"is a member",
         {.machine = machineC,
          .seq = 1,
          .target = p1,
          .op = "delete",
          .seen = "{\"" + machineA + "\":1,\"" + machineB + "\":1}"},
         false,
         true},
    };
    for (const Case& c : cases) {
        std::vector<Act> acts = {
            {.machine = machineA, .seq = 1, .target = p1, .fields = R"({"name":"'A'"})"},
            {.machine = machineB, .seq = 1, .target = p1, .fields = R"({"name":"'B'"})"},
            c.remove,
        };
        // The two changes stand at wall time 1000, so this puts the delete behind both. What
        // separates the cases is then its seen text, its mark and its membership, not its place in
        // time.
        acts[2].at = 5000;
        Settle::Run run = items(makeAll(acts), Schema{});
        run.questions.push_back(questionOn(p1, "name", 1));
        // apartOf runs parallel to questions: entry i lists the positions of the actions that
        // question i is about. Leaving it shorter would leave a question without its members.
        run.apartOf.push_back(c.name == "is a member" ? std::vector<std::size_t>{0, 1, 2}
                                                      : std::vector<std::size_t>{0, 1});
        if (c.removeOut) run.out.insert(2);
        // A delete that saw only A:1 is concurrent with B:1, so the question still matters. One
        // that is out removes nothing, and one that is itself a member is part of what is asked.
        EXPECT_EQ(run.outcome().questions.size(), c.kept ? 1u : 0u) << c.name;
    }
}

TEST(SettleOutcomeTest, ClosedQuestionsStayAndComeFirst) {
    std::vector<Act> acts = {
        {.machine = machineA, .seq = 1, .target = p1, .fields = R"({"name":"'A'"})"},
        {.machine = machineB, .seq = 1, .target = p1, .op = "delete", .seen = seenOf(machineA, 1)},
    };
    Settle::Run run = items(makeAll(acts), Schema{});
    Question open = questionOn(p1, "name", 1);
    Question closed = questionOn(p1, "name", 2, "decision:1");
    // This record's id sorts before that of p1, so its open question precedes even the closed one
    // there. Closed before open counts within a record.
    Question other = questionOn(recordUuid(0), "zzz", 3);
    run.questions = {open, closed, other};
    run.apartOf = {{0}, {0}, {}};
    // The delete saw the open question's member, so that one goes; the closed one stays.
    EXPECT_EQ(run.outcome().questions, (std::vector<Question>{other, closed}));
    run.questions = {open, closed};
    run.apartOf = {{}, {}};
    // With the delete forgotten, the open question on p1 stays too, and the order of the two can
    // be compared.
    run.deletesOf.clear();
    EXPECT_EQ(run.outcome().questions, (std::vector<Question>{closed, open}));
}

TEST(SettleOutcomeTest, QuestionIdsAreDerivedFromRecordUnitAndAnchor) {
    Uuid id = questionId(p1, "money", machineA + ":3");
    // The id depends on nothing but these four texts in this order, so two machines that settle
    // the same log arrive at the same question id.
    EXPECT_EQ(id, DerivedID::make({"settle-question", p1.text(), "money", machineA + ":3"}));
    EXPECT_NE(id, questionId(p1, "money", machineA + ":4"));
}

TEST(SettleOutcomeTest, StandingDecisionsAreNotOut) {
    std::vector<Act> acts = {
        {.machine = machineA, .seq = 1, .table = "decision", .target = p1, .op = "insert"},
        {.machine = machineB, .seq = 1, .table = "decision", .target = p1, .op = "insert"},
    };
    Settle::Run run = items(makeAll(acts), Schema{});
    // Each entry ties a table, record and unit to the position and the id of the decision that
    // governs it. Position 1 is put out below, so just the first decision stands.
    run.governing[{"project", p1, "name"}] = {0, machineA + ":1"};
    run.governing[{"project", p1, "money"}] = {1, machineB + ":1"};
    run.out = {1};
    EXPECT_EQ(run.outcome().standing, (std::set<std::string>{machineA + ":1"}));
}

TEST(SettleQueriesTest, CarriesTouchesAndDrops) {
    std::vector<Act> acts = {
        {.machine = machineA,
         .seq = 1,
         .table = "time_entry",
         .target = p1,
         .op = "insert",
         .fields = R"({"endedAt":"5","stretches":"'[]'","note":"'x'"})",
         .kind = "entry.add"},
        {.machine = machineA,
         .seq = 2,
         .table = "time_entry",
         .target = p1,
         .op = "delete",
         .fields = R"({"endedAt":"5"})",
         .kind = "entry.delete"},
    };
    Settle::Run run = items(makeAll(acts), Schema{});
    EXPECT_TRUE(run.touches(0, "end"));
    EXPECT_FALSE(run.touches(1, "end"));  // never a delete
    run.dropped[0] = {"endedAt"};
    // The unit "end" covers both endedAt and stretches. With one of them dropped the action still
    // touches it through the other; dropUnit then drops the rest.
    EXPECT_TRUE(run.touches(0, "end"));
    run.dropUnit(0, "end");
    // A unit that the action has no field of leaves the dropped set as it was.
    run.dropUnit(0, "nothing");
    EXPECT_EQ(run.dropped[0], (std::set<std::string>{"endedAt", "stretches"}));
    EXPECT_FALSE(run.touches(0, "end"));
    EXPECT_FALSE(run.carries(0, "endedAt"));
    EXPECT_TRUE(run.carries(0, "note"));
    run.out.insert(0);
    // The note was never dropped; an action that is out carries nothing at all.
    EXPECT_FALSE(run.carries(0, "note"));
    // The names come from what the actions hold, whatever the marks say: action 0 is out here, and
    // its fields are still listed.
    EXPECT_EQ(run.unitNames({"time_entry", p1}), (std::vector<std::string>{"end", "note"}));
    EXPECT_EQ(run.fieldNames({"time_entry", p1}),
              (std::vector<std::string>{"endedAt", "note", "stretches"}));
    EXPECT_TRUE(run.unitNames({"time_entry", recordUuid(9)}).empty());
}

TEST(SettleQueriesTest, ValuesBeforeAnActionAsItsMachineKnewThem) {
    std::vector<Act> acts = {
        {.machine = machineA,
         .seq = 1,
         .target = p1,
         .op = "insert",
         .fields = R"({"name":"'one'"})"},
        {.machine = machineB, .seq = 1, .target = p1, .fields = R"({"name":"'unseen'"})"},
        {.machine = machineA, .seq = 2, .target = p1, .op = "delete"},
        {.machine = machineA, .seq = 3, .target = p1, .fields = R"({"name":"'three'"})"},
    };
    Settle::Run run = items(makeAll(acts), Schema{});
    const Rec rec{"project", p1};
    EXPECT_EQ(run.valueBefore(rec, "name", 0), std::nullopt);
    // Position 3 is A:3. Going back from it, the delete at 2 ends the search, B's change at 1 is
    // not in what A had seen, and the insert at 0 holds 'one'.
    EXPECT_EQ(run.valueBefore(rec, "name", 3), std::nullopt);  // a live delete between
    EXPECT_EQ(run.lastSeenValue(rec, "name", 3), "'one'");     // which this reading passes
    run.out.insert(2);
    EXPECT_EQ(run.valueBefore(rec, "name", 3), "'one'");  // B's change was never seen
    run.out.insert(0);
    // With the insert out as well there is no value left to find, while lastSeenValue pays no heed
    // to the marks and still gives 'one'.
    EXPECT_EQ(run.valueBefore(rec, "name", 3), std::nullopt);
    EXPECT_EQ(run.lastSeenValue(rec, "name", 3), "'one'");
}

}  // namespace
}  // namespace quib::Settle
