/*
 * Builds small logs of acts from up to three machines, settles them, and checks which concurrent
 * changes to one unit of a record become questions, which side stands meanwhile and which fields
 * lose effect. Most tests go through settledRun, which makes items, runs the passes and hands back
 * the Run; its dropped, out and lineages use item indexes, while an Outcome names acts as
 * "machine:seq". What a machine had seen decides concurrency: an act that had seen the other
 * change continues it, one that had not competes with it. Picks answer questions, and a pick that
 * had seen both sides overrules log order.
 */
#include <gtest/gtest.h>

#include "SettleFixture.hpp"
#include "actionlog/Settle.hpp"
#include "actionlog/SettleCurrency.hpp"
#include "actionlog/SettleUnitQuestions.hpp"
#include "actionlog/SettleUnits.hpp"

namespace quib::Settle {
// A named namespace: unity batches join the test files' anonymous namespaces.
namespace units_test {

using namespace quib::testing;

// Four distinct records. No act inserts otherJob; it only serves as a second destination when an
// entry is moved.
const Uuid firm = recordUuid(40);
const Uuid job = recordUuid(41);
const Uuid stint = recordUuid(42);
const Uuid otherJob = recordUuid(43);

// The fields of an act are JSON whose values are strings holding literals, so an id literal needs
// JSON double quotes around it. Text carries its own single quotes inside them, as in "'P'", and a
// number is written "100".
std::string idText(const Uuid& id) {
    return "\"" + idLiteral(id) + "\"";
}

// Maps a child table to the column that points at its parent and to the parent's table. The tests
// about a currency change against a project's rate need the project-to-company row, because those
// two acts touch different records.
Schema unitCascades() {
    Schema schema;
    schema.cascade["project"] = {{"companyId", "company"}};
    schema.cascade["time_entry"] = {{"projectId", "project"}};
    return schema;
}

// Returns the Run rather than its Outcome so that tests can look at lineages, dropped and out.
// Item indexes follow the settled log order, not the order of the vector: an act with an early
// `at` gets a lower index even when it is listed last.
Settle::Run settledRun(const std::vector<Act>& acts) {
    Settle::Run run = items(makeAll(acts), unitCascades());
    runPasses(run);
    return run;
}

// The common base of the project tests. It names no table and relies on the default of Act, under
// which this record is later looked up as {"project", job}.
Act projectInsert() {
    return {.machine = machineA,
            .seq = 1,
            .target = job,
            .op = "insert",
            .fields = R"({"id":)" + idText(job) + R"(,"companyId":)" + idText(firm) +
                      R"(,"name":"'P'","rateMinor":"100"})",
            .kind = "project.create"};
}

// A change of the project by a machine that had seen A's first `sawOfA` actions.
Act projectEdit(const std::string& machine, std::int64_t seq, std::string fields, std::int64_t at,
                std::optional<std::string> seen = std::nullopt) {
    // Like projectInsert, this leaves the table at its default, and the op as well. A caller that
    // leaves out `seen` makes an act that claims no knowledge of other machines' work.
    return {.machine = machine,
            .seq = seq,
            .target = job,
            .fields = std::move(fields),
            .kind = "project.edit",
            .seen = std::move(seen),
            .at = at};
}

// The fields of a decision that settles the money unit of the project. `chosen` is the head act of
// the preferred side, such as machine B's ":1", and is quoted because it is stored as text.
std::string moneyPick(const std::string& chosen) {
    return R"({"tbl":"'project'","record":)" + idText(job) + R"(,"unit":"'money'","chosen":")" +
           quoted(chosen) + "\"}";
}

// Builds the insert of a decision. `seen` matters as much as the choice: a pick answers the sides
// it had received, and a change it had not seen can open the matter again.
Act pickBy(const std::string& machine, std::int64_t seq, std::string fields, std::string seen,
           std::int64_t at) {
    return {.machine = machine,
            .seq = seq,
            .table = "decision",
            .target = recordUuid(80),
            .op = "insert",
            .fields = std::move(fields),
            .kind = "decision.create",
            .seen = std::move(seen),
            .at = at};
}

// What machine B knows in most cases: the insert, but not A's later edit. That gap is what makes
// the two edits concurrent.
const std::string sawA1 = seenOf(machineA, 1);

// Both edits start from the rate 100, and B's had seen only the insert. A's 110 is earlier in the
// log and stands for now; B's 120 waits as the other side.
TEST(SettleUnitsTest, ConcurrentRateChangesAskOneMoneyQuestion) {
    std::vector<Act> acts = {
        projectInsert(),
        projectEdit(machineA, 2, R"({"rateMinor":"110","updatedAt":"2"})", 2000),
        projectEdit(machineB, 1, R"({"rateMinor":"120","updatedAt":"3"})", 3000, sawA1),
    };
    Settle::Run run = settledRun(acts);
    Outcome outcome = run.outcome();
    // Asserted rather than expected, because the lines below index into the vector and must not
    // run on an empty one.
    ASSERT_EQ(outcome.questions.size(), 1u);
    const Question& question = outcome.questions[0];
    // The id is derived from the record, the unit and one anchoring act, so the same log gives the
    // same question wherever it is settled.
    EXPECT_EQ(question.id,
              DerivedID::make({"settle-question", job.text(), "money", machineA + ":2"}));
    EXPECT_EQ(question.kind, Kind::money);
    EXPECT_EQ(question.unit, "money");
    // An index into sides, which are in log order here: 0 means that A's 110 is in effect while
    // the question is open.
    EXPECT_EQ(question.provisional, 0u);
    EXPECT_FALSE(question.closedBy.has_value());
    ASSERT_EQ(question.sides.size(), 2u);
    // A side holds its head act, its machine, the acts that belong to it and the values it
    // proposes. Both edits also wrote updatedAt, yet it is absent here because it is not part of
    // the money unit.
    EXPECT_EQ(question.sides[0],
              (Side{machineA + ":2", machineA, {machineA + ":2"}, {{"rateMinor", "110"}}}));
    EXPECT_EQ(question.sides[1],
              (Side{machineB + ":1", machineB, {machineB + ":1"}, {{"rateMinor", "120"}}}));
    // The later change lost its only real change, so it leaves the update time alone too.
    EXPECT_EQ(outcome.fields.at(machineB + ":1"), std::set<std::string>{});
    // An act missing from the map applies in full; one present with an empty set applies nothing.
    // The two must not be confused when reading outcome.fields.
    EXPECT_EQ(outcome.fields.count(machineA + ":2"), 0u);
    // The lineage of a unit lists the items that produced its present value, here the insert and
    // A's edit. The losing edit, item 2, is not in it.
    EXPECT_EQ(run.lineages.at(RecUnit{Rec{"project", job}, "money"}),
              (std::vector<std::size_t>{0, 1}));
}

TEST(SettleUnitsTest, WhichConcurrentChangesAsk) {
    // dropped is keyed by item index. With the times used here, 0 is the insert, 1 is A's edit and
    // 2 is B's act.
    struct Case {
        std::string name;
        std::vector<Act> acts;
        std::size_t questions;
        std::map<std::size_t, std::set<std::string>> dropped;
    };
    // Asking and giving way are separate results. A concurrent rename or an equal rate asks
    // nothing, yet the later act still loses its field. In the third-Mac case item 3 had seen both
    // rates, so it follows A's line and keeps its 130, while item 2 stays dropped and the question
    // between 110 and 120 remains.
    const std::vector<Case> cases = {
        {"concurrent renames: the earlier stands, nothing asked",
         {projectInsert(), projectEdit(machineA, 2, R"({"name":"'Q'"})", 2000),
          projectEdit(machineB, 1, R"({"name":"'R'"})", 3000, sawA1)},
         0,
         {{2, {"name"}}}},
        {"a rename made after receiving the other: a chain, both apply",
         {projectInsert(), projectEdit(machineA, 2, R"({"name":"'Q'"})", 2000),
          projectEdit(machineB, 1, R"({"name":"'R'"})", 3000, seenOf(machineA, 2))},
         0,
         {}},
        {"the same rate on both sides: no question, the later still gives way",
         {projectInsert(), projectEdit(machineA, 2, R"({"rateMinor":"110"})", 2000),
          projectEdit(machineB, 1, R"({"rateMinor":"110"})", 3000, sawA1)},
         0,
         {{2, {"rateMinor"}}}},
        {"a third Mac that knew both continues the winning line",
         {projectInsert(),
          projectEdit(machineA, 2, R"({"rateMinor":"110"})", 2000),
          projectEdit(machineB, 1, R"({"rateMinor":"120"})", 3000, sawA1),
          {.machine = machineC,
           .seq = 1,
           .target = job,
           .fields = R"({"rateMinor":"130"})",
           .seen = R"({")" + machineA + R"(":2,")" + machineB + R"(":1})",
           .at = 4000}},
         1,
         {{2, {"rateMinor"}}}},
        {"a rescale is never a live money change",
         {projectInsert(),
          projectEdit(machineA, 2, R"({"rateMinor":"110"})", 2000),
          {.machine = machineB,
           .seq = 1,
           .target = job,
           .fields = R"({"rateMinor":"1"})",
           .kind = "project.rescale",
           .seen = sawA1,
           .at = 3000}},
         0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settle::Run run = settledRun(c.acts);
        EXPECT_EQ(run.questions.size(), c.questions);
        // Comparing the whole map also catches a field dropped from an item that should have been
        // left alone.
        EXPECT_EQ(run.dropped, c.dropped);
    }
}

// First C, having seen both rates, picks B's 120 over A's earlier 110. Then A sets 140 without
// having seen that pick, which must open a second question without disturbing the first.
TEST(SettleUnitsTest, APickOfTheLaterSideAndAChangeAfterIt) {
    const std::string later = machineB + ":1";
    std::vector<Act> acts = {
        projectInsert(),
        projectEdit(machineA, 2, R"({"rateMinor":"110"})", 2000),
        projectEdit(machineB, 1, R"({"rateMinor":"120"})", 3000, sawA1),
        pickBy(machineC, 1, moneyPick(later),
               R"({")" + machineA + R"(":2,")" + machineB + R"(":1})", 4000),
    };
    Outcome outcome = settledRun(acts).outcome();
    // The pick overrules the earlier change and leaves the question answered.
    ASSERT_EQ(outcome.questions.size(), 1u);
    const Question& closed = outcome.questions[0];
    // closedBy names the pick that answered the question. The question is still reported, and its
    // sides keep their log order; only provisional moves from 0 to 1 to point at the chosen side.
    EXPECT_EQ(closed.closedBy, machineC + ":1");
    EXPECT_EQ(closed.provisional, 1u);
    EXPECT_EQ(closed.sides[0].head, machineA + ":2");
    EXPECT_EQ(closed.sides[1].head, later);
    // Kept for the second half, where the answered question must still have this id after more
    // acts have been added.
    const Uuid closedId =
        DerivedID::make({"settle-question", job.text(), "money", machineA + ":2"});
    EXPECT_EQ(closed.id, closedId);
    // The pick reverses the usual result: the earlier act now applies nothing and the later one
    // applies whole.
    EXPECT_EQ(outcome.fields.at(machineA + ":2"), std::set<std::string>{});
    EXPECT_EQ(outcome.fields.count(later), 0u);
    // Holds the id of the pick that is in force, not that of the change it chose.
    EXPECT_EQ(outcome.standing, (std::set<std::string>{machineC + ":1"}));

    // A changes the rate again without having seen the pick: asked again under a new id,
    // the answered question stays, and the pick still decides the rate.
    acts.push_back(projectEdit(machineA, 3, R"({"rateMinor":"140"})", 5000));
    // The whole log is settled again from the start; nothing is carried over from the first
    // outcome.
    outcome = settledRun(acts).outcome();
    ASSERT_EQ(outcome.questions.size(), 2u);
    EXPECT_EQ(outcome.questions[0].id, closedId);
    EXPECT_TRUE(outcome.questions[0].closedBy.has_value());
    const Question& reopened = outcome.questions[1];
    EXPECT_FALSE(reopened.closedBy.has_value());
    // The anchor is A's new act, although it is the second side. Anchoring on the first side's
    // head would name B's old change, while the new act ties the id to the event that reopened the
    // matter.
    EXPECT_EQ(reopened.id,
              DerivedID::make({"settle-question", job.text(), "money", machineA + ":3"}));
    EXPECT_EQ(reopened.sides[0].head, later);
    EXPECT_EQ(reopened.sides[1].head, machineA + ":3");
    // Side 0 is now the picked 120, so the decided rate stays in effect and the 140 applies
    // nothing until someone answers.
    EXPECT_EQ(reopened.provisional, 0u);
    EXPECT_EQ(outcome.fields.at(machineA + ":3"), std::set<std::string>{});
    EXPECT_EQ(outcome.fields.count(later), 0u);
}

// Calls questionKind directly, without running the passes. The heads are plain item indexes, and
// the table and unit come from each case, so the same five acts serve for entries, projects and
// companies.
TEST(SettleUnitsTest, WhichUnitsAsk) {
    // Items: 0 an edit, 1 a stop, 2 a refile, 3 background work, 4 a duplicate.
    std::vector<Act> acts = {
        {.machine = machineA, .seq = 1, .target = stint, .kind = "entry.edit"},
        {.machine = machineA, .seq = 2, .target = stint, .kind = "entry.stop"},
        {.machine = machineA, .seq = 3, .target = stint, .kind = "entry.refile"},
        {.machine = machineA, .seq = 4, .target = stint, .kind = "entry.edit", .background = true},
        {.machine = machineA, .seq = 5, .target = stint, .kind = "entry.duplicate"},
    };
    Settle::Run run = items(makeAll(acts), Schema{});
    struct Case {
        std::string table;
        std::string unit;
        std::vector<std::size_t> heads;
        std::optional<Kind> kind;
    };
    // The rows pair up to show what tips the result. An edit against a stop asks about the end,
    // two stops do not. An edit against a refile asks about the place, an edit against a duplicate
    // does not, although that same pair asks about money. Background heads ask nothing, a
    // company's money sits in its currency unit, and an empty list of heads gives no kind.
    const std::vector<Case> cases = {
        {"time_entry", "startedAt", {0, 1}, Kind::time},
        {"time_entry", "end", {0, 1}, Kind::time},
        {"time_entry", "end", {1, 1}, std::nullopt},
        {"time_entry", "place", {0, 2}, Kind::move},
        {"time_entry", "place", {0, 4}, std::nullopt},
        {"time_entry", "place", {3, 3}, std::nullopt},
        {"time_entry", "note", {0, 2}, std::nullopt},
        {"project", "money", {0, 4}, Kind::money},
        {"project", "money", {3, 3}, std::nullopt},
        {"project", "name", {0, 2}, std::nullopt},
        {"project", "archived", {0, 2}, std::nullopt},
        {"company", "currency", {0, 2}, Kind::money},
        {"company", "money", {0, 2}, std::nullopt},
        {"project", "money", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table + " " + c.unit);
        EXPECT_EQ(questionKind(run, c.table, c.unit, c.heads), c.kind);
    }
}

// Two machines move one entry to different parents at the same time. The kind of act and the
// background flag decide whether a person is asked, but not who wins.
TEST(SettleUnitsTest, ThePlaceOfAnEntryAsksOnlyForUserMoves) {
    struct Case {
        std::string name;
        std::string kind;
        bool background;
        std::size_t questions;
    };
    const std::vector<Case> cases = {
        {"two edits", "entry.edit", false, 1},
        {"two background moves", "entry.edit", true, 0},
        {"moves of another kind", "entry.duplicate", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Act> acts = {
            {.machine = machineA,
             .seq = 1,
             .table = "time_entry",
             .target = stint,
             .op = "insert",
             .fields = R"({"projectId":)" + idText(job) + "}",
             .kind = "entry.add"},
            {.machine = machineA,
             .seq = 2,
             .table = "time_entry",
             .target = stint,
             .fields = R"({"projectId":)" + idText(otherJob) + "}",
             .kind = c.kind,
             .background = c.background},
            {.machine = machineB,
             .seq = 1,
             .table = "time_entry",
             .target = stint,
             .fields = R"({"projectId":)" + idText(firm) + "}",
             .kind = c.kind,
             .seen = sawA1,
             .at = 3000,
             .background = c.background},
        };
        // B's act has the time 3000 and sorts last, so it is item 2 in all three cases.
        Settle::Run run = settledRun(acts);
        ASSERT_EQ(run.questions.size(), c.questions);
        if (c.questions != 0) {
            EXPECT_EQ(run.questions[0].kind, Kind::move);
            EXPECT_EQ(run.questions[0].unit, "place");
        }
        // Holds even where nothing is asked: the later move gives way silently, and the entry
        // stays where A put it.
        EXPECT_EQ(run.dropped.at(2), (std::set<std::string>{"projectId"}));
    }
}

// The entry runs 09:00 to 11:00; A moves its start, B its end.
std::vector<Act> spanLog(std::string startFields, std::string endFields, std::int64_t endAt,
                         std::string endSeen = seenOf(machineA, 1)) {
    // endAt places B's act in the log: 3000 puts it after A's edit, 1500 between the insert and
    // that edit. The default endSeen covers only the insert, so the two edits are concurrent
    // unless a caller says otherwise.
    return {
        {.machine = machineA,
         .seq = 1,
         .table = "time_entry",
         .target = stint,
         .op = "insert",
         .fields = R"({"startedAt":"'2026-03-02 09:00:00'","endedAt":"'2026-03-02 11:00:00'"})",
         .kind = "entry.add"},
        {.machine = machineA,
         .seq = 2,
         .table = "time_entry",
         .target = stint,
         .fields = std::move(startFields),
         .kind = "entry.edit"},
        {.machine = machineB,
         .seq = 1,
         .table = "time_entry",
         .target = stint,
         .fields = std::move(endFields),
         .kind = "entry.edit",
         .seen = std::move(endSeen),
         .at = endAt},
    };
}

// The start and the end are separate units, so neither edit overwrites the other. They clash only
// in combination: a start of 10:00 with an end of 09:30 would make the entry end before it begins.
TEST(SettleUnitsTest, AStartAgainstAConcurrentEnd) {
    const std::string start10 = R"({"startedAt":"'2026-03-02 10:00:00'"})";
    const std::string end0930 = R"({"endedAt":"'2026-03-02 09:30:00'"})";
    std::vector<Act> acts = spanLog(start10, end0930, 3000);
    Settle::Run run = settledRun(acts);
    ASSERT_EQ(run.questions.size(), 1u);
    const Question& question = run.questions[0];
    EXPECT_EQ(question.kind, Kind::time);
    EXPECT_EQ(question.table, "time_entry");
    // The question is filed under the end even though one side changed the start. A pick must
    // therefore name the unit "end" whichever side it chooses.
    EXPECT_EQ(question.unit, "end");
    EXPECT_EQ(question.provisional, 0u);
    EXPECT_EQ(question.id,
              DerivedID::make({"settle-question", stint.text(), "end", machineA + ":2"}));
    ASSERT_EQ(question.sides.size(), 2u);
    // Each side shows the field it changed itself, so the two sides of this question carry
    // different columns.
    EXPECT_EQ(question.sides[0], (Side{machineA + ":2",
                                       machineA,
                                       {machineA + ":2"},
                                       {{"startedAt", "'2026-03-02 10:00:00'"}}}));
    EXPECT_EQ(
        question.sides[1],
        (Side{
            machineB + ":1", machineB, {machineB + ":1"}, {{"endedAt", "'2026-03-02 09:30:00'"}}}));
    // The start came first and stands; the end change gives way and leaves its line.
    EXPECT_EQ(run.dropped, (std::map<std::size_t, std::set<std::string>>{{2, {"endedAt"}}}));
    const Rec rec{"time_entry", stint};
    // With item 2 removed, the end goes back to the insert's 11:00, which fits the new start of
    // 10:00.
    EXPECT_EQ(run.lineages.at(RecUnit{rec, "end"}), (std::vector<std::size_t>{0}));
    EXPECT_EQ(run.lineages.at(RecUnit{rec, "startedAt"}), (std::vector<std::size_t>{0, 1}));
}

// Concurrent or not, a start and an end are left alone when they fit together, and a pair that
// does not fit is left alone when one act had seen the other or one act wrote both.
TEST(SettleUnitsTest, WhenAStartAndAnEndAreLeftAlone) {
    struct Case {
        std::string name;
        std::vector<Act> acts;
        std::size_t questions;
    };
    const std::string start10 = R"({"startedAt":"'2026-03-02 10:00:00'"})";
    // The boundary is strict: an end of 10:00 against a start of 10:00 is accepted. NULL means
    // that there is no end to compare. In the last case A's single edit wrote both times, so B's
    // note has nothing to clash with.
    const std::vector<Case> cases = {
        {"the end stays after the new start",
         spanLog(start10, R"({"endedAt":"'2026-03-02 11:30:00'"})", 3000), 0},
        {"the entry still runs", spanLog(start10, R"({"endedAt":"NULL"})", 3000), 0},
        {"an end equal to the start",
         spanLog(start10, R"({"endedAt":"'2026-03-02 10:00:00'"})", 3000), 0},
        {"the end set after receiving the start",
         spanLog(start10, R"({"endedAt":"'2026-03-02 09:30:00'"})", 3000, seenOf(machineA, 2)), 0},
        {"one edit that set both",
         spanLog(R"({"startedAt":"'2026-03-02 10:00:00'","endedAt":"'2026-03-02 09:30:00'"})",
                 R"({"note":"'n'"})", 3000),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settle::Run run = settledRun(c.acts);
        EXPECT_EQ(run.questions.size(), c.questions);
        // No question is not enough to prove this, since a field can also give way without one
        // being asked.
        EXPECT_TRUE(run.dropped.empty());
    }
}

// Covers the two ways in which the end wins over the start: by coming first in the log, or by
// being picked.
TEST(SettleUnitsTest, AnEndFirstOrChosenStands) {
    const std::string start10 = R"({"startedAt":"'2026-03-02 10:00:00'"})";
    const std::string end0930 = R"({"endedAt":"'2026-03-02 09:30:00'"})";
    // B's end change comes first in the log.
    Settle::Run run = settledRun(spanLog(start10, end0930, 1500));
    ASSERT_EQ(run.questions.size(), 1u);
    // At 1500 B's act is item 1 and A's start becomes item 2, which is why the start is the one
    // dropped below.
    EXPECT_EQ(run.questions[0].sides[0].head, machineB + ":1");
    EXPECT_EQ(run.questions[0].provisional, 0u);
    EXPECT_EQ(run.dropped, (std::map<std::size_t, std::set<std::string>>{{2, {"startedAt"}}}));

    // The start came first, but a pick that saw both chose the end.
    std::vector<Act> acts = spanLog(start10, end0930, 3000);
    // The pick had seen A's second act and B's first, so it knew both sides when it chose the end.
    acts.push_back(pickBy(machineC, 1,
                          R"({"tbl":"'time_entry'","record":)" + idText(stint) +
                              R"(,"unit":"'end'","chosen":")" + quoted(machineB + ":1") + "\"}",
                          R"({")" + machineA + R"(":2,")" + machineB + R"(":1})", 4000));
    run = settledRun(acts);
    ASSERT_EQ(run.questions.size(), 1u);
    EXPECT_EQ(run.questions[0].closedBy, machineC + ":1");
    EXPECT_EQ(run.questions[0].provisional, 1u);
    // The id still hangs on the start, the first side, so answering the question does not change
    // its identity.
    EXPECT_EQ(run.questions[0].id,
              DerivedID::make({"settle-question", stint.text(), "end", machineA + ":2"}));
    // Item 1 is the start again, because B's end is back at 3000. Losing it returns the start to
    // the insert's 09:00, which fits the chosen end of 09:30.
    EXPECT_EQ(run.dropped, (std::map<std::size_t, std::set<std::string>>{{1, {"startedAt"}}}));
    EXPECT_EQ(run.lineages.at(RecUnit{Rec{"time_entry", stint}, "startedAt"}),
              (std::vector<std::size_t>{0}));
}

// A's company in dollars with one project; A switches it to yen (restating the project's
// rate in the same write) while B, unaware, raises the rate.
std::vector<Act> currencyLog(std::int64_t rateAt) {
    // The shared group "yen" marks the currency change and the rescale as one write, so they must
    // stand or fall together. B had seen A's first two acts only, and rateAt decides whether its
    // rate sorts before or after that write.
    return {
        {.machine = machineA,
         .seq = 1,
         .table = "company",
         .target = firm,
         .op = "insert",
         .fields = R"({"id":)" + idText(firm) + R"(,"currencyCode":"'USD'"})",
         .kind = "company.create"},
        {.machine = machineA,
         .seq = 2,
         .target = job,
         .op = "insert",
         .fields = R"({"id":)" + idText(job) + R"(,"companyId":)" + idText(firm) +
                   R"(,"rateMinor":"100"})",
         .kind = "project.create"},
        {.machine = machineA,
         .seq = 3,
         .table = "company",
         .target = firm,
         .fields = R"({"currencyCode":"'JPY'"})",
         .kind = "company.edit",
         .group = "yen"},
        {.machine = machineA,
         .seq = 4,
         .target = job,
         .fields = R"({"rateMinor":"1"})",
         .kind = "project.rescale",
         .group = "yen"},
        {.machine = machineB,
         .seq = 1,
         .target = job,
         .fields = R"({"rateMinor":"150","updatedAt":"9"})",
         .kind = "project.edit",
         .seen = seenOf(machineA, 2),
         .at = rateAt},
    };
}

// The same clash in both log orders. Whichever side comes first stands, and its head anchors the
// question id.
TEST(SettleUnitsTest, ACurrencyChangeAgainstAConcurrentRateChange) {
    const std::string currency = machineA + ":3";
    const std::string rescale = machineA + ":4";
    const std::string rate = machineB + ":1";
    // The rescale is listed among the acts of the currency side, but its rate is not among the
    // values shown: it only follows from the currency.
    const Side currencySide{currency, machineA, {currency, rescale}, {{"currencyCode", "'JPY'"}}};
    const Side projectSide{rate, machineB, {rate}, {{"rateMinor", "150"}}};
    struct Case {
        std::string name;
        std::int64_t rateAt;
        std::vector<Side> sides;
        std::string anchor;
        std::map<std::string, std::set<std::string>> fields;
    };
    // At 5000 the rate is last and applies nothing, not even its updatedAt. At 2500 it sorts
    // before the currency change, and then both acts of the "yen" group apply nothing. A rescale
    // left in force alone would put a yen amount under a dollar company.
    const std::vector<Case> cases = {
        {"the currency first: it stands with its rescale, the rate gives way",
         5000,
         {currencySide, projectSide},
         currency,
         {{rate, {}}}},
        {"the rate first: it stands, the currency and its rescale take no effect",
         2500,
         {projectSide, currencySide},
         rate,
         {{currency, {}}, {rescale, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome = settle(makeAll(currencyLog(c.rateAt)), unitCascades());
        ASSERT_EQ(outcome.questions.size(), 1u);
        const Question& question = outcome.questions[0];
        EXPECT_EQ(question.kind, Kind::money);
        EXPECT_EQ(question.table, "company");
        EXPECT_EQ(question.record, firm);
        EXPECT_EQ(question.unit, "currency");
        EXPECT_EQ(question.sides, c.sides);
        EXPECT_EQ(question.provisional, 0u);
        EXPECT_EQ(question.id,
                  DerivedID::make({"settle-question", firm.text(), "currency", c.anchor}));
        // The exact comparison also proves that the winning acts are absent from the map and so
        // apply whole.
        EXPECT_EQ(outcome.fields, c.fields);
    }
}

// With the rate at 5000 the currency would stand by log order. The pick had seen all four of A's
// acts and B's rate, and it chooses the rate.
TEST(SettleUnitsTest, APickOfTheRateOverrulesAnEarlierCurrencyChange) {
    std::vector<Act> acts = currencyLog(5000);
    acts.push_back(pickBy(machineC, 1,
                          R"({"tbl":"'company'","record":)" + idText(firm) +
                              R"(,"unit":"'currency'","chosen":")" + quoted(machineB + ":1") +
                              "\"}",
                          R"({")" + machineA + R"(":4,")" + machineB + R"(":1})", 6000));
    Outcome outcome = settle(makeAll(acts), unitCascades());
    ASSERT_EQ(outcome.questions.size(), 1u);
    EXPECT_EQ(outcome.questions[0].closedBy, machineC + ":1");
    EXPECT_EQ(outcome.questions[0].sides[0].head, machineA + ":3");
    EXPECT_EQ(outcome.questions[0].provisional, 1u);
    // Overruling the currency takes its rescale along, just as when it loses by order.
    EXPECT_EQ(outcome.fields, (std::map<std::string, std::set<std::string>>{
                                  {machineA + ":3", {}}, {machineA + ":4", {}}}));
}

// Each case swaps B's act in currencyLog for another one. The first four must raise nothing; the
// last asks, but only because two currency changes compete with each other.
TEST(SettleUnitsTest, CurrencyChangesThatMeetNoClash) {
    struct Case {
        std::string name;
        Act other;
        std::size_t questions;
        std::set<std::size_t> out;
    };
    // The reasons differ: the first had seen the whole write, the second touches no money, the
    // third is background work, and the fourth takes the project out of the company whose currency
    // changed.
    const std::vector<Case> cases = {
        {"a rate change made after receiving the currency change",
         {.machine = machineB,
          .seq = 1,
          .target = job,
          .fields = R"({"rateMinor":"150"})",
          .seen = seenOf(machineA, 4),
          .at = 5000},
         0,
         {}},
        {"a rename",
         {.machine = machineB,
          .seq = 1,
          .target = job,
          .fields = R"({"name":"'N'"})",
          .seen = seenOf(machineA, 2),
          .at = 5000},
         0,
         {}},
        {"a background rate change",
         {.machine = machineB,
          .seq = 1,
          .target = job,
          .fields = R"({"rateMinor":"150"})",
          .seen = seenOf(machineA, 2),
          .at = 5000,
          .background = true},
         0,
         {}},
        {"a money change that moves the project to another company",
         {.machine = machineB,
          .seq = 1,
          .target = job,
          .fields = R"({"rateMinor":"150","companyId":)" + idText(recordUuid(49)) + "}",
          .seen = seenOf(machineA, 2),
          .at = 5000},
         0,
         {}},
        // The other Mac's currency change came first; A's lost in the currency unit and
        // takes its rescale with it, asked about there rather than here.
        {"a currency change that lost to another one",
         {.machine = machineB,
          .seq = 1,
          .table = "company",
          .target = firm,
          .fields = R"({"currencyCode":"'EUR'"})",
          .kind = "company.edit",
          .seen = seenOf(machineA, 2),
          .at = 2500},
         1,
         {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Act> acts = currencyLog(0);
        // Replaces B's rate change, so the 0 passed to currencyLog has no effect; each case brings
        // its own time.
        acts.back() = c.other;
        Settle::Run run = settledRun(acts);
        EXPECT_EQ(run.questions.size(), c.questions);
        // out holds the items that take no effect as a whole. In the last case B's act at 2500 is
        // item 2, A's currency change item 3 and its rescale item 4.
        EXPECT_EQ(run.out, c.out);
        for (const Question& question : run.questions) EXPECT_EQ(question.unit, "currency");
    }
}

// Which columns count as money depends on the table, so the same fields are filtered once for a
// project and once for a company.
TEST(SettleUnitsTest, MoneyFieldsKeepOnlyTheMoneyUnit) {
    Fields fields = {{"rateMinor", "1"},
                     {"currencyCode", "'EUR'"},
                     {"name", "'n'"},
                     {"updatedAt", "2"},
                     {"capReset", "NULL"}};
    EXPECT_EQ(moneyFields(fields, "project"),
              (Fields{{"rateMinor", "1"}, {"currencyCode", "'EUR'"}, {"capReset", "NULL"}}));
    // For a company even currencyCode is filtered out, since there it belongs to the currency
    // unit.
    EXPECT_TRUE(moneyFields(fields, "company").empty());
}

}  // namespace units_test
}  // namespace quib::Settle
