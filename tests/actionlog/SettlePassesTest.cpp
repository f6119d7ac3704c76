/*
 * Checks how concurrent actions from several machines are settled, one pass at a time and then all
 * together. Hand-written acts go through makeAll and items into a Run, a pass changes that Run in
 * place, and the test reads back what was put out or dropped and which pick governs. Expected
 * results name items by their index in the Run, so the time stamps and sequence numbers in a case
 * matter as much as its fields. Tests of a single pass plant the state an earlier pass would
 * leave, such as out or lineages, before the call. The later split tests use runPasses instead,
 * because their outcome depends on picks, ends and splits acting on each other.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "SettleFixture.hpp"
#include "actionlog/Settle.hpp"
#include "actionlog/SettleBaselines.hpp"
#include "actionlog/SettleDecisions.hpp"
#include "actionlog/SettleRepeatedInserts.hpp"
#include "actionlog/SettleSplits.hpp"
#include "actionlog/SettleYields.hpp"

namespace quib::Settle {
namespace {

using namespace quib::testing;

// The plan item whose deletion causes an unlink of a time entry; the two-deletion case needs a
// second, different item and uses recordUuid(5) for it.
const Uuid todo = recordUuid(4);

using Marks = std::map<std::size_t, std::set<std::string>>;

// Writes the row as JSON whose values are themselves literals, so text carries single quotes
// inside the double ones. The record is always p1, which makes picks with the same unit answers to
// one question.
std::string decisionFields(const std::string& unitName, const std::string& chosen) {
    return "{\"tbl\":\"'project'\",\"record\":\"" + idLiteral(p1) + "\",\"unit\":\"" +
           quoted(unitName) + "\",\"chosen\":\"" + quoted(chosen) + "\"}";
}

// Target and group come from seq alone: seq 1 gives recordUuid(91) and "pick1" on every machine.
// Picks by two machines at seq 1 therefore share a group name, and only the machine tells their
// groups apart.
Act decision(const std::string& machine, std::int64_t seq, const std::string& chosen,
             std::optional<std::string> seen = std::nullopt, std::string kind = "decision.create") {
    return {.machine = machine,
            .seq = seq,
            .table = "decision",
            .target = recordUuid(90 + static_cast<int>(seq)),
            .op = "insert",
            .fields = decisionFields("money", chosen),
            .kind = std::move(kind),
            .seen = std::move(seen),
            .group = "pick" + std::to_string(seq)};
}

// Neither pick has a seen clock, so they are concurrent and the first one governs.
TEST(SettleDecisionsTest, PicksUnseenByEachOther) {
    // Joins B's pick through machine B and the group "pick1". A's pick bears the same group name,
    // so this act going out with B's and not staying with A's also shows that groups are matched
    // per machine.
    Act extra = {.machine = machineB,
                 .seq = 2,
                 .target = p1,
                 .fields = R"({"name":"'x'"})",
                 .group = "pick1"};
    // Items 0 and 1 are the two picks and item 2 is the extra write, the numbers the checks below
    // use.
    std::vector<Act> acts = {decision(machineA, 1, "A:1"), decision(machineB, 1, "B:1"), extra};
    Settle::Run run = items(makeAll(acts), Schema{});
    applyDecisions(run);
    // The later pick is overruled with everything its write did.
    EXPECT_EQ(run.governing.at({"project", p1, "money"}), (Governing{0, "A:1"}));
    // Item 2 touches the project's name, not the question, and goes out only because its group's
    // pick was overruled.
    EXPECT_EQ(run.out, (std::set<std::size_t>{1, 2}));
    // The outcome speaks in "machine:seq" ids rather than indexes, so item 0 appears here as A's
    // first action.
    EXPECT_EQ(run.outcome().standing, (std::set<std::string>{machineA + ":1"}));
}

// A later pick takes over when it saw the governing one, or when exactly one of the two is a
// baseline. Otherwise the later pick is put out.
TEST(SettleDecisionsTest, StandingRule) {
    // The field governs is the index of the pick that answers the question at the end, and out
    // holds the overruled ones. A pick that was replaced by one that saw it is not in out.
    struct Case {
        std::string name;
        std::vector<Act> acts;
        std::size_t governs;
        std::set<std::size_t> out;
    };
    // In the last case y saw x and takes over, so z is measured against y. Having seen only x is
    // not enough, and item 2 goes out while item 1 governs.
    const std::vector<Case> cases = {
        {"one pick", {decision(machineA, 1, "x")}, 0, {}},
        {"a later pick that saw the first",
         {decision(machineA, 1, "x"), decision(machineB, 1, "y", seenOf(machineA, 1))},
         1,
         {}},
        {"an ordinary pick after a baseline it never saw",
         {decision(machineA, 1, "x", std::nullopt, "decision.baseline"),
          decision(machineB, 1, "y")},
         1,
         {}},
        {"a baseline after an ordinary pick",
         {decision(machineA, 1, "x"),
          decision(machineB, 1, "y", std::nullopt, "decision.baseline")},
         1,
         {}},
        {"a third pick that missed the second",
         {decision(machineA, 1, "x"), decision(machineB, 1, "y", seenOf(machineA, 1)),
          decision(machineC, 1, "z", seenOf(machineA, 1))},
         1,
         {2}},
    };
    for (const Case& c : cases) {
        Settle::Run run = items(makeAll(c.acts), Schema{});
        applyDecisions(run);
        // ASSERT rather than EXPECT, since the next line dereferences begin(), which an empty map
        // does not allow.
        ASSERT_EQ(run.governing.size(), 1u) << c.name;
        EXPECT_EQ(run.governing.begin()->second.index, c.governs) << c.name;
        EXPECT_EQ(run.out, c.out) << c.name;
    }
}

// A row needs a unit, a chosen action and a readable record id to count as a pick. The three rows
// break one of these each: a NULL unit, no chosen field, and a record that is no id literal.
TEST(SettleDecisionsTest, RowsThatNameNoQuestionAreIgnored) {
    // The last element is wrapped in std::string because the loop deduces one element type from
    // the braces, and a bare literal beside two strings would not compile.
    for (std::string fields :
         {"{\"tbl\":\"'project'\",\"record\":\"" + idLiteral(p1) +
              "\",\"unit\":\"NULL\",\"chosen\":\"'x'\"}",
          "{\"tbl\":\"'project'\",\"record\":\"" + idLiteral(p1) + "\",\"unit\":\"'money'\"}",
          std::string("{\"tbl\":\"'project'\",\"record\":\"'nope'\",\"unit\":\"'money'\","
                      "\"chosen\":\"'x'\"}")}) {
        // Starts as a valid pick and has only its fields replaced, so nothing but the fields can
        // be the reason it is ignored.
        Act bad = decision(machineA, 1, "x");
        bad.fields = fields;
        std::vector<Act> acts = {bad, decision(machineB, 1, "y")};
        Settle::Run run = items(makeAll(acts), Schema{});
        applyDecisions(run);
        // The bad row comes first and is unseen by B. Were it counted, it would govern as item 0
        // and put B's pick out; index 1 and an empty out show that it was skipped.
        EXPECT_EQ(run.governing.begin()->second.index, 1u) << fields;
        EXPECT_TRUE(run.out.empty()) << fields;
    }
}

// Every baseline targets p1 and carries no seen clock, so baselines from different machines are
// rival claims to the same record.
Act baseline(const std::string& machine, std::int64_t seq, std::string fields,
             std::string op = "insert") {
    return {.machine = machine,
            .seq = seq,
            .target = p1,
            .op = std::move(op),
            .fields = std::move(fields),
            .kind = "project.baseline"};
}

// Among baselines of one record from different machines, the greatest updatedAt stays and the rest
// go out. Claims from a single machine are no rivals, so both of its baselines stay.
TEST(SettleBaselinesTest, OneClaimPerRecordStays) {
    struct Case {
        std::string name;
        std::vector<Act> acts;
        std::set<std::size_t> out;
    };
    // Quoted values compare as text and bare ones as numbers: 10 beats 9.5, although as text "10"
    // sorts before "9.5". A tie keeps the earlier item, and a claim without updatedAt loses to one
    // that has it. In the delete case C's insert stays, since its kind is no baseline.
    const std::vector<Case> cases = {
        {"one machine",
         {baseline(machineA, 1, R"({"updatedAt":"1"})"),
          baseline(machineA, 2, R"({"updatedAt":"2"})")},
         {}},
        {"the later instant",
         {baseline(machineA, 1, R"({"updatedAt":"'2024-05-02'"})"),
          baseline(machineB, 1, R"({"updatedAt":"'2024-05-01'"})")},
         {1}},
        {"equal texts keep the earlier",
         {baseline(machineA, 1, R"({"updatedAt":"5"})"),
          baseline(machineB, 1, R"({"updatedAt":"5"})")},
         {1}},
        {"missing loses",
         {baseline(machineA, 1, "{}"), baseline(machineB, 1, R"({"updatedAt":"1"})")},
         {0}},
        {"numbers as numbers",
         {baseline(machineA, 1, R"({"updatedAt":"10"})"),
          baseline(machineB, 1, R"({"updatedAt":"9.5"})")},
         {1}},
        {"a delete beats inserts",
         {baseline(machineA, 1, R"({"updatedAt":"9"})"),
          baseline(machineB, 1, "{}", "delete"),
          {.machine = machineC, .seq = 1, .target = p1, .op = "insert", .kind = "project.create"}},
         {0}},
    };
    for (const Case& c : cases) {
        Settle::Run run = items(makeAll(c.acts), Schema{});
        settleBaselines(run);
        EXPECT_EQ(run.out, c.out) << c.name;
    }
}

// The first insert of a record is the reference, and a later one loses the fields whose literals
// match it. What differs stays on the later insert, so it still takes effect.
TEST(SettleRepeatedInsertsTest, RepeatsDropWhatTheySayAlike) {
    // The id matches in the repeats too, yet it is not among the fields expected to be dropped.
    const std::string fields = R"({"id":"X'01'","name":"'P'","rateMinor":"5"})";
    struct Case {
        std::string name;
        std::vector<Act> acts;
        Marks dropped;
    };
    // Literals are compared exactly, so the text '5' differs from the number 5 and rateMinor
    // stays. A delete the second insert has seen starts the record anew and nothing is dropped; an
    // unseen delete does not, and the repeat, stamped 3000 and thus item 2, still loses its
    // fields. An update with the same fields is no repeat.
    const std::vector<Case> cases = {
        {"identical",
         {{.machine = machineA, .seq = 1, .target = p1, .op = "insert", .fields = fields},
          {.machine = machineB, .seq = 1, .target = p1, .op = "insert", .fields = fields}},
         {{1, {"name", "rateMinor"}}}},
        {"one field differs",
         {{.machine = machineA, .seq = 1, .target = p1, .op = "insert", .fields = fields},
          {.machine = machineB,
           .seq = 1,
           .target = p1,
           .op = "insert",
           .fields = R"({"id":"X'01'","name":"'P'","rateMinor":"'5'"})"}},
         {{1, {"name"}}}},
        {"a re-creation after a seen delete",
         {{.machine = machineA, .seq = 1, .target = p1, .op = "insert", .fields = fields},
          {.machine = machineA, .seq = 2, .target = p1, .op = "delete"},
          {.machine = machineB,
           .seq = 1,
           .target = p1,
           .op = "insert",
           .fields = fields,
           .seen = seenOf(machineA, 2)}},
         {}},
        {"concurrent with the delete",
         {{.machine = machineA, .seq = 1, .target = p1, .op = "insert", .fields = fields},
          {.machine = machineA, .seq = 2, .target = p1, .op = "delete"},
          {.machine = machineB,
           .seq = 1,
           .target = p1,
           .op = "insert",
           .fields = fields,
           .at = 3000}},
         {{2, {"name", "rateMinor"}}}},
        {"a single insert and updates",
         {{.machine = machineA, .seq = 1, .target = p1, .op = "insert", .fields = fields},
          {.machine = machineB, .seq = 1, .target = p1, .fields = fields}},
         {}},
    };
    for (const Case& c : cases) {
        Settle::Run run = items(makeAll(c.acts), Schema{});
        settleInserts(run);
        EXPECT_EQ(run.dropped, c.dropped) << c.name;
    }
}

// With A's insert out, B's becomes the reference, and C's equal name is dropped. Measured against
// A's name 'A', C's 'B' would differ and stay.
TEST(SettleRepeatedInsertsTest, AnInsertSetOutIsNoReference) {
    std::vector<Act> acts = {
        {.machine = machineA,
         .seq = 1,
         .target = p1,
         .op = "insert",
         .fields = R"({"name":"'A'"})"},
        {.machine = machineB,
         .seq = 1,
         .target = p1,
         .op = "insert",
         .fields = R"({"name":"'B'"})"},
        {.machine = machineC,
         .seq = 1,
         .target = p1,
         .op = "insert",
         .fields = R"({"name":"'B'"})"},
    };
    Settle::Run run = items(makeAll(acts), Schema{});
    // Must happen before the pass, which reads out when it picks its reference.
    run.out.insert(0);
    settleInserts(run);
    EXPECT_EQ(run.dropped, (Marks{{2, {"name"}}}));
}

// Leaves op at its default, an update. The caller writes literals with their own quotes, and
// without a seen clock the change is concurrent with those of other machines.
Act entryChange(const std::string& machine, std::int64_t seq, std::string kind, std::string fields,
                std::optional<std::string> seen = std::nullopt, const Uuid& target = e1) {
    return {.machine = machine,
            .seq = seq,
            .table = "time_entry",
            .target = target,
            .fields = std::move(fields),
            .kind = std::move(kind),
            .seen = std::move(seen)};
}

// An insert of an entry from `start` to `end`, stamped at `at`.
Act entryInsert(const std::string& machine, std::int64_t seq, const Uuid& id,
                const std::string& start, const std::string& end, std::string kind, std::int64_t at,
                std::optional<std::string> group = std::nullopt,
                std::optional<std::string> seen = std::nullopt) {
    // Start and end are passed bare, such as 05:00, and get their quotes here. Changes meant to
    // match such an end must write it quoted, as '06:00', to be the same literal.
    return {.machine = machine,
            .seq = seq,
            .table = "time_entry",
            .target = id,
            .op = "insert",
            .fields = "{\"id\":\"" + idLiteral(id) + "\",\"startedAt\":\"'" + start +
                      "'\",\"endedAt\":\"'" + end + "'\"}",
            .kind = std::move(kind),
            .seen = std::move(seen),
            .at = at,
            .group = std::move(group)};
}

// C's pick of B's first action as e1's end, having seen `seen`.
Act pickOfBsEnd(std::string seen) {
    // Picks B's action 1 for the unit "end", so a test that uses it must make that action one that
    // sets e1's end. The stamp 7000 lies after the acts it chooses between and before the later
    // splits at 8000.
    return {.machine = machineC,
            .seq = 1,
            .table = "decision",
            .target = recordUuid(91),
            .op = "insert",
            .fields = "{\"tbl\":\"'time_entry'\",\"record\":\"" + idLiteral(e1) +
                      "\",\"unit\":\"'end'\",\"chosen\":\"'" + machineB + ":1'\"}",
            .kind = "decision.create",
            .seen = std::move(seen),
            .at = 7000,
            .group = "pick"};
}

// Of ends set without knowledge of each other, the earliest instant stands, whichever machine's
// item comes first. On equal instants the earlier item stands. An end set after seeing the other
// is no conflict, even when it is later.
TEST(SettleYieldsTest, TheEarliestOfConcurrentEndsStands) {
    // Both fields are present because an end and its stretches yield as one unit: the loser drops
    // the two together.
    const std::string at1000 = R"({"endedAt":"'2024-05-01 10:00:00'","stretches":"'[]'"})";
    const std::string at1005 = R"({"endedAt":"'2024-05-01 10:05:00'","stretches":"'[]'"})";
    struct Case {
        std::string name;
        std::vector<Act> acts;
        Marks dropped;
    };
    // In the first case item 0 ends at 10:05 and item 1 at 10:00, so item 0 loses. The trim case
    // has the same numbers and result, which shows that the kind of the change does not decide
    // here.
    const std::vector<Case> cases = {
        {"10:00 and 10:05",
         {entryChange(machineA, 1, "entry.stop", at1005),
          entryChange(machineB, 1, "entry.stop", at1000)},
         {{0, {"endedAt", "stretches"}}}},
        {"the same instant",
         {entryChange(machineA, 1, "entry.stop", at1000),
          entryChange(machineB, 1, "entry.stop", at1000)},
         {{1, {"endedAt", "stretches"}}}},
        {"a stop after seeing the other",
         {entryChange(machineA, 1, "entry.stop", at1000),
          entryChange(machineB, 1, "entry.stop", at1005, seenOf(machineA, 1))},
         {}},
        {"a trim against a stop",
         {entryChange(machineA, 1, "entry.trim", at1005),
          entryChange(machineB, 1, "entry.stop", at1000)},
         {{0, {"endedAt", "stretches"}}}},
    };
    for (const Case& c : cases) {
        Settle::Run run = items(makeAll(c.acts), Schema{});
        settleYields(run);
        EXPECT_EQ(run.dropped, c.dropped) << c.name;
    }
}

// The stop loses its end to a delete it did not see, but only while that delete itself stands.
TEST(SettleYieldsTest, AStopGivesWayToAConcurrentDelete) {
    std::vector<Act> acts = {
        entryChange(machineA, 1, "entry.stop", R"({"endedAt":"5"})"),
        {.machine = machineB,
         .seq = 1,
         .table = "time_entry",
         .target = e1,
         .op = "delete",
         .kind = "entry.delete"},
    };
    Settle::Run run = items(makeAll(acts), Schema{});
    settleYields(run);
    EXPECT_EQ(run.dropped, (Marks{{0, {"endedAt"}}}));
    Settle::Run kept = items(makeAll(acts), Schema{});
    // With the delete already out, nothing removes the entry, and the stop must keep its end.
    kept.out.insert(1);
    settleYields(kept);
    EXPECT_TRUE(kept.dropped.empty());
}

// An unlink made only because its plan item was deleted is a side effect, so it yields to a
// concurrent move of the entry, although the two write different fields.
TEST(SettleYieldsTest, AnUnlinkOfADeletionGivesWayToAMove) {
    const std::string unlink = R"({"planItemId":"NULL"})";
    const std::string move = "{\"projectId\":\"" + idLiteral(p1) + "\"}";
    // The shared group ties the unlink to the deletion beside it. The deletion takes seq + 1, so a
    // machine's next free number is seq + 2.
    auto unlinkWith = [&](const std::string& machine, std::int64_t seq, const Uuid& removed) {
        Act change = entryChange(machine, seq, "entry.unlink", unlink);
        change.group = "g";
        Act remove = {.machine = machine,
                      .seq = seq + 1,
                      .table = "plan_item",
                      .target = removed,
                      .op = "delete",
                      .kind = "todo.delete",
                      .group = "g"};
        return std::vector<Act>{change, remove};
    };
    std::vector<Act> acts = unlinkWith(machineA, 1, todo);
    // B's move has no seen clock, so it is concurrent with the unlink, item 0. Only planItemId is
    // dropped; the deletion itself is unmarked.
    acts.push_back(entryChange(machineB, 1, "entry.edit", move));
    Settle::Run run = items(makeAll(acts), Schema{});
    settleYields(run);
    EXPECT_EQ(run.dropped, (Marks{{0, {"planItemId"}}}));

    // Two such unlinks from two deletions: neither gives way.
    std::vector<Act> both = unlinkWith(machineA, 1, todo);
    for (const Act& act : unlinkWith(machineB, 1, recordUuid(5))) both.push_back(act);
    Settle::Run two = items(makeAll(both), Schema{});
    settleYields(two);
    EXPECT_TRUE(two.dropped.empty());
}

// A background change yields to a concurrent one by the user on the same record.
TEST(SettleYieldsTest, BackgroundGivesWayToTheUser) {
    Act user = {.machine = machineA, .seq = 1, .target = p1, .fields = R"({"rateMinor":"100"})"};
    // Shares only rateMinor with the user's change, yet both of its fields are expected to go.
    // Keeping amountMinor 1 would leave an amount that was written together with the dropped rate
    // of 90.
    Act work = {.machine = machineB,
                .seq = 1,
                .target = p1,
                .fields = R"({"rateMinor":"90","amountMinor":"1"})",
                .kind = "project.rescale",
                .background = true};
    Settle::Run run = items(makeAll({user, work}), Schema{});
    settleYields(run);
    EXPECT_EQ(run.dropped, (Marks{{1, {"amountMinor", "rateMinor"}}}));

    // Work that has seen the user's change was made on top of it and keeps its fields.
    work.seen = seenOf(machineA, 1);
    Settle::Run after = items(makeAll({user, work}), Schema{});
    settleYields(after);
    EXPECT_TRUE(after.dropped.empty());

    // With both in the background neither has precedence over the other, so nothing is dropped
    // even though they are concurrent again.
    user.background = true;
    work.seen.reset();
    Settle::Run bothBackground = items(makeAll({user, work}), Schema{});
    settleYields(bothBackground);
    EXPECT_TRUE(bothBackground.dropped.empty());
}

TEST(SettleYieldsTest, MarksLandOnlyAtTheEnd) {
    // The stop that gives way on its end still counts as the user's change against the
    // background stretch of the same unit.
    std::vector<Act> acts = {
        entryChange(machineA, 1, "entry.stop", R"({"endedAt":"9"})"),
        entryChange(machineB, 1, "entry.stop", R"({"endedAt":"5"})"),
        {.machine = machineC,
         .seq = 1,
         .table = "time_entry",
         .target = e1,
         .fields = R"({"stretches":"'[1]'"})",
         .kind = "entry.stretch"},
    };
    Settle::Run run = items(makeAll(acts), Schema{});
    settleYields(run);
    // Item 0 ends at 9 and loses to item 1's 5. Item 2 writes only stretches and the stops write
    // only endedAt, so its mark shows that the clash is found by unit, not by field name.
    EXPECT_EQ(run.dropped, (Marks{{0, {"endedAt"}}, {2, {"stretches"}}}));
}

// A split on one Mac: the cut of e1's end at 10, then the insert of the half (e2 unless
// given), both at `at` (-1: the fixture's wall of each seq).
std::vector<Act> splitGroup(const std::string& machine = machineA, const std::string& group = "s",
                            const Uuid& halfId = e2, std::int64_t at = -1) {
    // The cut is the group's first action and ends e1 at 10, the same value the half starts at.
    // The common group is what links the half to its cut.
    Act cut = entryChange(machine, 1, "entry.split", R"({"endedAt":"10"})");
    cut.group = group;
    cut.at = at;
    Act half = {.machine = machine,
                .seq = 2,
                .table = "time_entry",
                .target = halfId,
                .op = "insert",
                .fields = R"({"startedAt":"10"})",
                .kind = "entry.split",
                .at = at,
                .group = group};
    return {cut, half};
}

// The half stands only if its cut is part of what gives e1 its end. If the cut's end did not last,
// e1 would cover the half's time itself.
TEST(SettleSplitsTest, TheNewHalfFollowsItsCut) {
    // The lineage holds indexes of the items that e1's standing end builds on. settleSplits runs
    // alone here, so the test supplies what the end passes would have worked out.
    struct Case {
        std::string name;
        std::vector<std::size_t> lineage;
        bool otherEnd;  // another Mac changed e1's end without seeing the split
        bool halfOut;
    };
    const std::vector<Case> cases = {
        {"alone", {0}, false, false},
        {"another Mac's end last", {2}, true, true},
        {"no lineage", {}, false, true},
    };
    for (const Case& c : cases) {
        std::vector<Act> acts = splitGroup();
        if (c.otherEnd)
            acts.push_back(entryChange(machineB, 1, "entry.edit", R"({"endedAt":"11"})"));
        // Stamps the other Mac's edit after the split, so it becomes item 2 as the lineage {2}
        // expects. When there is no such edit, this stamps the half instead, which stays item 1.
        acts.back().at = 9000;
        Settle::Run run = items(makeAll(acts), Schema{});
        // The empty case leaves the key out altogether, so the pass must cope with an entry that
        // has no recorded lineage.
        if (!c.lineage.empty()) run.lineages[{{"time_entry", e1}, "end"}] = c.lineage;
        settleSplits(run);
        EXPECT_EQ(run.isOut(1), c.halfOut) << c.name;
    }
}

// e2, the half of e1's split, split again on the same Mac: a cut of e2's end and the
// insert of e3.
TEST(SettleSplitsTest, AHalfSplitFromAHalfThatWentOutGoesToo) {
    const Uuid e3 = recordUuid(6);
    struct Case {
        std::string name;
        // Empty means that the first cut is on no lineage, so e2 goes out.
        std::vector<std::size_t> firstLineage;  // e1's end
        bool e3Out;
    };
    const std::vector<Case> cases = {
        {"the first split stands", {0}, false},
        {"the first split does not stand", {}, true},
    };
    for (const Case& c : cases) {
        std::vector<Act> acts = splitGroup();
        // Item 2, a cut of e2 rather than of the default e1. Its own group "t" keeps the second
        // split apart from the first.
        Act cut = entryChange(machineA, 3, "entry.split", R"({"endedAt":"15"})", std::nullopt, e2);
        cut.group = "t";
        Act half = {.machine = machineA,
                    .seq = 4,
                    .table = "time_entry",
                    .target = e3,
                    .op = "insert",
                    .fields = R"({"startedAt":"15"})",
                    .kind = "entry.split",
                    .group = "t"};
        acts.push_back(cut);
        acts.push_back(half);
        Settle::Run run = items(makeAll(acts), Schema{});
        if (!c.firstLineage.empty()) run.lineages[{{"time_entry", e1}, "end"}] = c.firstLineage;
        // The second cut stands on e2's end in both cases. When e3 goes out, the cause can only be
        // that e2, the entry it was cut from, went out.
        run.lineages[{{"time_entry", e2}, "end"}] = {2};
        settleSplits(run);
        EXPECT_EQ(run.isOut(1), c.e3Out) << c.name;
        // Left standing alone, e3 would record again what e2's place holds.
        EXPECT_EQ(run.isOut(3), c.e3Out) << c.name;
    }
}

// The lineage {0, 2} says that B's end of 11 was built on the cut, so the split remains part of
// e1's history and its half stays.
TEST(SettleSplitsTest, ALaterEndThatSawTheCutKeepsTheHalf) {
    std::vector<Act> acts = splitGroup();
    acts.push_back(
        entryChange(machineB, 1, "entry.edit", R"({"endedAt":"11"})", seenOf(machineA, 1)));
    acts.back().at = 9000;
    Settle::Run run = items(makeAll(acts), Schema{});
    run.lineages[{{"time_entry", e1}, "end"}] = {0, 2};
    settleSplits(run);
    EXPECT_FALSE(run.isOut(1));
    // Being on the lineage is not enough: once the cut no longer carries its endedAt, the half
    // goes. The second call works on the same Run, where item 1 was still in.
    run.dropped[0] = {"endedAt"};
    settleSplits(run);
    EXPECT_TRUE(run.isOut(1));
}

// Another Mac brings e1 back already ending where its own split cuts it, without having
// seen A's changes of e1, and its split, made knowing both, cuts e1 there again. A pick for
// the brought-back end overrules that cut, which also built on A's side; the end that
// stands is still the one the cut gives, so the half it split off holds no time twice.
TEST(SettleSplitsTest, AHalfStandsWhileTheEndItsCutGivesStands) {
    const Uuid e3 = recordUuid(6);
    // Takes a bare time and quotes it, so that "06:00" gives the same literal as the end
    // entryInsert writes.
    auto cut = [](const std::string& machine, std::int64_t seq, const std::string& end,
                  std::int64_t at, std::string group, std::optional<std::string> seen) {
        Act change = entryChange(machine, seq, "entry.split", "{\"endedAt\":\"'" + end + "'\"}",
                                 std::move(seen));
        change.at = at;
        change.group = std::move(group);
        return change;
    };
    // A seen clock maps each machine to the last sequence number known from it. This one covers
    // A's two actions and B's three, so the pick was made knowing the cut it overrules.
    const std::string bothSides = "{\"" + machineA + "\":2,\"" + machineB + "\":3}";
    const Act pick = pickOfBsEnd(bothSides);
    struct Case {
        std::string name;
        std::string broughtBackEnd;  // where B's insert ends e1
        bool halfStands;
    };
    const std::vector<Case> cases = {
        {"the end the cut gives stands", "06:00", true},
        // The pick keeps an end the cut does not give: e1 runs on over the half's time.
        {"another end stands", "06:30", false},
    };
    for (const Case& c : cases) {
        // B's insert of e1 has no seen clock and so conflicts with A's edit to 07:00. B's cut has
        // seen A's action 2 and follows B's own insert, so it builds on both sides.
        std::vector<Act> acts = {
            entryInsert(machineA, 1, e1, "05:00", "08:00", "entry.add", 1000),
            entryChange(machineA, 2, "entry.edit", R"({"endedAt":"'07:00'"})"),
            entryInsert(machineB, 1, e1, "05:00", c.broughtBackEnd, "entry.create", 3000, "back"),
            cut(machineB, 2, "06:00", 4000, "b", seenOf(machineA, 2)),
            entryInsert(machineB, 3, e3, "06:00", "07:00", "entry.split", 4000, "b"),
            pick,
        };
        Settle::Run run = items(makeAll(acts), Schema{});
        runPasses(run);
        // Looks items up by "machine:seq", so the checks need not assume where each act lands in
        // the Run. It uses ADD_FAILURE because the ASSERT macros return without a value and cannot
        // be used in a lambda that returns one.
        auto at = [&](const std::string& id) {
            for (std::size_t i = 0; i < run.items.size(); ++i) {
                if (run.items[i].id == id) return i;
            }
            ADD_FAILURE() << "no item " << id;
            return run.items.size();
        };
        // Stops the case unless the pick really governs e1's end; the checks below mean nothing
        // otherwise.
        ASSERT_EQ(run.governing.count({"time_entry", e1, "end"}), 1u) << c.name;
        // The pick overrules the cut either way; only the end that stands differs.
        EXPECT_FALSE(run.carries(at(machineB + ":2"), "endedAt")) << c.name;
        EXPECT_TRUE(run.carries(at(machineB + ":1"), "endedAt")) << c.name;
        EXPECT_EQ(!run.isOut(at(machineB + ":3")), c.halfStands) << c.name;
    }
}

// A splits e1 at 06:00. B, rejoining, brings e1 back with an end it had from A's cut but no
// seen clock, so the two meet in a question on e1's end, and a pick keeps B's. When that end
// is where A's cut put it, nothing else holds the half's time; when it is another, e1 runs on
// over it. C, having all of that, may then split e1 again, earlier: that moves the end e1
// had beside the half, so the half fares as it did before.
TEST(SettleSplitsTest, AHalfStandsWhenABroughtBackEndIsTheOneItsCutGives) {
    const Uuid e3 = recordUuid(6);
    // Has seen only A's insert, so B's brought-back entry is concurrent with it and the two ends
    // meet in a question.
    Act cut =
        entryChange(machineA, 2, "entry.split", R"({"endedAt":"'06:00'"})", seenOf(machineA, 1));
    cut.at = 2000;
    cut.group = "s";
    const std::string all = "{\"" + machineA + "\":3,\"" + machineB + "\":1}";
    const Act pick = pickOfBsEnd(all);
    // Carries the clock of all of A's and B's actions, so it builds on the end in place and does
    // not reopen the question.
    Act cutAgain = entryChange(machineC, 2, "entry.split", R"({"endedAt":"'05:30'"})", all);
    cutAgain.at = 8000;
    cutAgain.group = "c";
    struct Case {
        std::string name;
        std::string broughtBackEnd;
        bool splitAgain;
        bool halfStands;
    };
    // The result follows from the brought-back end alone: 06:00 keeps the half and 06:30 does not,
    // with or without the second split.
    const std::vector<Case> cases = {
        {"the end the cut gives", "06:00", false, true},
        {"another end", "06:30", false, false},
        {"the end the cut gives, split again by a Mac that had the cut", "06:00", true, true},
        {"another end, split again by a Mac that had the cut", "06:30", true, false},
    };
    for (const Case& c : cases) {
        // The checks use these positions: 1 is A's cut, 2 its half e3, 3 B's insert, and 5 and 6
        // the second split when there is one. The rising stamps keep the items in this order.
        std::vector<Act> acts = {
            entryInsert(machineA, 1, e1, "05:00", "08:00", "entry.add", 1000, "a"),
            cut,
            entryInsert(machineA, 3, e3, "06:00", "08:00", "entry.split", 2000, "s"),
            entryInsert(machineB, 1, e1, "05:00", c.broughtBackEnd, "entry.create", 5000, "back"),
            pick,
        };
        if (c.splitAgain) {
            acts.push_back(cutAgain);
            // The new half runs from 05:30 to the end e1 had just before this cut, which is the
            // brought-back one.
            acts.push_back(entryInsert(machineC, 3, recordUuid(7), "05:30", c.broughtBackEnd,
                                       "entry.split", 8000, "c"));
        }
        Settle::Run run = items(makeAll(acts), Schema{});
        runPasses(run);
        ASSERT_EQ(run.governing.count({"time_entry", e1, "end"}), 1u) << c.name;
        EXPECT_FALSE(run.carries(1, "endedAt")) << c.name;
        EXPECT_TRUE(run.carries(3, "endedAt")) << c.name;
        EXPECT_EQ(!run.isOut(2), c.halfStands) << c.name;
        // Whatever becomes of e3, the second cut gives e1 its end and its own half stands.
        if (c.splitAgain) {
            EXPECT_TRUE(run.carries(5, "endedAt")) << c.name;
            EXPECT_FALSE(run.isOut(6)) << c.name;
        }
    }
}

// A splits e1 at 06:00 (half e3 to 08:00); B, not knowing of it, stops e1 at 09:00, and C
// picks B's end over the cut. B, having the cut but not the pick, splits e1 again at 05:30:
// its half e4 ends at 06:00, where A's cut put e1's end. e1's end is B's later one; e4 ends
// where e3 begins, so e3 stands: without it the time from 06:00 on would be held by nothing.
// Every Mac gets that, whatever order the actions come in.
TEST(SettleSplitsTest, AHalfStandsWhenALaterSplitEndsWhereItBegins) {
    const Uuid e3 = recordUuid(6);
    const Uuid e4 = recordUuid(7);
    // Covers A's split and B's stop but names no action of C, so B's second split is made without
    // knowing the pick.
    const std::string both = "{\"" + machineA + "\":3,\"" + machineB + "\":1}";
    Act cut =
        entryChange(machineA, 2, "entry.split", R"({"endedAt":"'06:00'"})", seenOf(machineA, 1));
    cut.at = 2000;
    cut.group = "s";
    // Saw only A's insert, which makes it concurrent with the cut. Its 09:00 is later than 06:00,
    // so it is the pick that lets it prevail.
    Act stop =
        entryChange(machineB, 1, "entry.stop", R"({"endedAt":"'09:00'"})", seenOf(machineA, 1));
    stop.at = 3000;
    Act cutAgain = entryChange(machineB, 2, "entry.split", R"({"endedAt":"'05:30'"})", both);
    cutAgain.at = 8000;
    cutAgain.group = "c";
    // Positions used below: 1 is the first cut, 2 its half e3, 3 the stop, 4 the pick, 5 the
    // second cut and 6 its half e4.
    const std::vector<Act> acts = {
        entryInsert(machineA, 1, e1, "05:00", "08:00", "entry.add", 1000, "a"),
        cut,
        entryInsert(machineA, 3, e3, "06:00", "08:00", "entry.split", 2000, "s"),
        stop,
        pickOfBsEnd(both),
        cutAgain,
        entryInsert(machineB, 3, e4, "05:30", "06:00", "entry.split", 8000, "c"),
    };
    Settle::Run run = items(makeAll(acts), Schema{});
    runPasses(run);
    ASSERT_EQ(run.governing.count({"time_entry", e1, "end"}), 1u);
    // The pick overrules the cut; B's later split ends e1.
    EXPECT_FALSE(run.carries(1, "endedAt"));
    // The second cut builds on the stop the pick chose, so it carries the end at 05:30.
    EXPECT_TRUE(run.carries(5, "endedAt"));
    // e1 to 05:30, e4 to 06:00, e3 to 08:00: the time runs on without a gap.
    EXPECT_FALSE(run.isOut(6));
    EXPECT_FALSE(run.isOut(2));

    // Taken from the run checked above, so the loop compares whole results with one already known
    // in detail, and settle with runPasses.
    const Outcome expected = run.outcome();
    std::vector<std::size_t> order(acts.size());
    // The indexes must start in ascending order, since next_permutation returns false after the
    // last ordering. From there the loop visits all 7! = 5040 arrival orders, the listed one
    // first.
    std::iota(order.begin(), order.end(), 0);
    do {
        std::vector<Act> arrived;
        for (std::size_t i : order) arrived.push_back(acts[i]);
        // ASSERT ends the test at the first order that differs instead of reporting thousands.
        ASSERT_EQ(settle(makeAll(arrived), Schema{}), expected);
    } while (std::next_permutation(order.begin(), order.end()));
}

// Two Macs split e1 alike without knowing of each other: both cuts give the end that
// stands, but only the first is on its lineage, and the other's half would hold the same
// time again.
TEST(SettleSplitsTest, AnAlikeSplitUnseenKeepsOneHalf) {
    std::vector<Act> acts = splitGroup();
    // The stamp 3000 puts B's split after A's, so its cut is item 2 and its half item 3. The
    // halves are different entries with the same start, which is why keeping both would count the
    // time twice.
    for (Act& act : splitGroup(machineB, "b", recordUuid(6), 3000)) acts.push_back(act);
    Settle::Run run = items(makeAll(acts), Schema{});
    runPasses(run);
    // Both cuts write 10, but the lineage names item 0 alone, and that decides which half stays.
    EXPECT_EQ(run.lineages.at({{"time_entry", e1}, "end"}), (std::vector<std::size_t>{0}));
    EXPECT_FALSE(run.isOut(1));
    EXPECT_TRUE(run.isOut(3));
}

// A split may remove the old entry instead of shortening it. The delete then plays the part of the
// cut, and the half stands as long as the delete does, with no lineage planted.
TEST(SettleSplitsTest, ADeleteAsTheCut) {
    // Comes before the delete in sequence, so the pass must find the cut by group and not by
    // expecting it first.
    Act half = {.machine = machineA,
                .seq = 1,
                .table = "time_entry",
                .target = e2,
                .op = "insert",
                .kind = "entry.split",
                .group = "s"};
    Act removed = {.machine = machineA,
                   .seq = 2,
                   .table = "time_entry",
                   .target = e1,
                   .op = "delete",
                   .kind = "entry.split",
                   .group = "s"};
    Settle::Run run = items(makeAll({half, removed}), Schema{});
    settleSplits(run);
    EXPECT_FALSE(run.isOut(0));
    // With the delete out e1 remains and covers its time again, so the half has to go.
    run.out.insert(1);
    settleSplits(run);
    EXPECT_TRUE(run.isOut(0));
    // Without any change that carries an end there is no cut to follow.
    Settle::Run lone = items(makeAll({half}), Schema{});
    settleSplits(lone);
    EXPECT_TRUE(lone.out.empty());
}

}  // namespace
}  // namespace quib::Settle
