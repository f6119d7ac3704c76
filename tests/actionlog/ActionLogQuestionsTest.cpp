/*
 * Checks which clashes between the logged actions of two machines become question rows in
 * log_confusion, and how decisions close them. A test writes a record into its table and, as a
 * separate step, an action describing the same change; the two must tell the same story, because
 * results depend on both. The fixtures build on each other: one supplies the parent records and
 * two known machines, the next adds an open overlap, and a rework recalculates the stored rows and
 * reads them back. What a machine knew is set through the seen value of an action; left out, the
 * action counts as concurrent with those of the other machine, which is what makes a question
 * possible. The remaining tests call the lookups and the decision rules directly, without going
 * through stored rows.
 */
#include "actionlog/ActionLogQuestions.hpp"

#include <gtest/gtest.h>

#include "QuestionLog.hpp"
#include "actionlog/Settle.hpp"

namespace quib {
namespace {

using namespace quib::testing;

const Uuid company1 = recordUuid(20);
const Uuid project1 = recordUuid(21);
const Uuid todo1 = recordUuid(22);
const Uuid company2 = recordUuid(23);

// A company, a project and a to-do, with both machines in the log.
struct TwoMachines : QuestionLog {
    // Parents come first, since the project takes the company's id and the to-do the project's.
    // Both machines are marked with 1, not 0: with 0 for one of them the log counts as having a
    // single machine and no question is found.
    TwoMachines() {
        company(company1);
        project(project1, company1);
        todo(todo1, project1);
        seenBy(machineA, 1);
        seenBy(machineB, 1);
    }
    // An entry inserted by one machine as one action.
    void timed(const Uuid& id, const std::string& machine, std::int64_t seq,
               std::int64_t start, std::optional<std::int64_t> end,
               std::optional<Uuid> planned = todo1, bool linkCopy = false,
               std::optional<std::string> seen = std::nullopt) {
        // The same project, to-do, start and end go into the row and into the action, so the two
        // agree. The link copy flag goes into the row alone, as entryFields does not take it.
        entry(id, project1, planned, start, end, linkCopy);
        act({.machine = machine, .seq = seq, .table = "time_entry", .target = id,
             .op = "insert", .fields = entryFields(id, project1, planned, start, end),
             .kind = "entry.create", .seen = seen});
    }
    void decide(const std::string& machine, std::int64_t seq, const Uuid& record,
                const std::string& unit, const std::string& chosen,
                std::optional<std::string> seen, std::string kind = "decision.create",
                std::optional<std::string> group = std::nullopt) {
        // A fresh id for each decision keeps two decisions from becoming two actions on one
        // record. The question they answer is named by the record, tbl and unit fields instead.
        Uuid id = Uuid::random();
        // The field values are SQL literals inside JSON, so text gets its single quotes from
        // quoted() and the fixed table name carries its own. The table is the same for every
        // decision made here, so decisions on another table need their own act() call.
        act({.machine = machine, .seq = seq, .table = "decision", .target = id, .op = "insert",
             .fields = "{\"chosen\":\"" + quoted(chosen) + "\",\"id\":\"" + idLiteral(id) +
                       "\",\"record\":\"" + idLiteral(record) + "\",\"tbl\":\"'time_entry'\"," +
                       "\"unit\":\"" + quoted(unit) + "\"}",
             .kind = kind, .seen = seen, .group = group});
    }
    std::vector<Row> rework() {
        // This call removes the stored overlap and archived rows and also stores the ones it finds
        // now, so the rows read next are the fresh result.
        ActionLog::clearSettledConfusions(db);
        return questions();
    }
};

TEST(ActionLogQuestions, OverlapCasesOfTwoEntriesOfOneTodo) {
    // One pair of entries: the first starts at 0 on machineA and ends at end1, the second runs
    // from start2 to end2 on machine2. An end without a value means the entry is still running;
    // question tells whether a row is expected.
    struct Case {
        const char* name;
        std::int64_t start2;
        std::optional<std::int64_t> end1, end2;
        std::string machine2 = machineB;
        std::optional<Uuid> todo = todo1;
        bool linkCopy = false;
        bool question;
    };
    // The same machine written in lower case must still count as the same machine, or its own two
    // entries would raise a question.
    std::string lowerA = Uuid::parse(machineA)->lowerText();
    // The limit is 60 seconds of shared time, inclusive: with the first entry ending at 1000, a
    // start at 941 shares 59 and raises nothing, while 940 shares 60 and does. Two running entries
    // overlap however far apart they start, since neither has an end. Apart from the first and the
    // touching pair, the cases without a question share 500 seconds, so it is the machine, the
    // to-do or the link copy that rules them out.
    const Case cases[] = {
        {"overlap of 59 s", 941, 1000, 2000, machineB, todo1, false, false},
        {"overlap of 60 s", 940, 1000, 2000, machineB, todo1, false, true},
        {"both running", 5000, std::nullopt, std::nullopt, machineB, todo1, false, true},
        {"one running", 500, 1000, std::nullopt, machineB, todo1, false, true},
        {"touching ends", 1000, 1000, 2000, machineB, todo1, false, false},
        {"same machine", 500, 1000, 2000, machineA, todo1, false, false},
        {"same machine in lower case", 500, 1000, 2000, lowerA, todo1, false, false},
        {"no to-do", 500, 1000, 2000, machineB, std::nullopt, false, false},
        {"link copy", 500, 1000, 2000, machineB, todo1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoMachines log;
        // For machineB this repeats what the fixture did; it matters for the lower case spelling,
        // which the fixture did not register.
        log.seenBy(c.machine2, 1);
        log.timed(e1, machineA, 1, 0, c.end1, c.todo);
        // Sequence 2 is needed for the cases on one machine, where 1 already belongs to the first
        // entry.
        log.timed(e2, c.machine2, 2, c.start2, c.end2, c.todo, c.linkCopy);
        std::vector<Row> rows = log.rework();
        if (!c.question) {
            EXPECT_TRUE(rows.empty());
            continue;
        }
        // A pair gives one row, filed under e1 with e2 named in the unit, and no mirrored row
        // under e2. The assertion stops the test before rows[0] could be read from an empty list.
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].text("kind"), "overlap");
        EXPECT_EQ(rows[0].text("tbl"), "time_entry");
        EXPECT_EQ(rows[0].uuid("record"), e1);
        EXPECT_EQ(rows[0].text("unit"), "overlap:" + e2.text());
        EXPECT_EQ(rows[0].integer("provisional"), -1);
        EXPECT_FALSE(rows[0].optionalText("closedBy"));
        // The id is derived from the record and the unit alone, so working the question out again
        // yields the same id and not a second identity for the same pair.
        EXPECT_EQ(rows[0].uuid("id"), DerivedID::make({"settle-across", e1.text(),
                                                       "overlap:" + e2.text()}));
    }
}

TEST(ActionLogQuestions, OverlapSidesAreStoredWithTheirActionsAndValues) {
    TwoMachines log;
    log.timed(e1, machineA, 1, 0, std::nullopt);
    log.timed(e2, machineB, 1, 100, std::nullopt);
    std::vector<Row> rows = log.rework();
    ASSERT_EQ(rows.size(), 1u);
    // A:1 and B:1 are both at wall 1000; A sorts first.
    std::string side1 = "{\"actions\":\"" + machineA + ":1\",\"head\":\"" + machineA +
                        ":1\",\"machine\":\"" + machineA + "\",\"values\":\"{\\\"endedAt\\\":" +
                        "\\\"NULL\\\",\\\"id\\\":\\\"'" + e1.text() +
                        "'\\\",\\\"startedAt\\\":\\\"'" + timeText(0) + "'\\\"}\"}";
    // The values are a JSON object stored as a string inside the side's own JSON, hence the
    // doubled escapes. Within it a missing end is the bare literal NULL, while ids and times keep
    // their single quotes. With one action on the record, that action is both the whole list and
    // the head.
    std::string side2 = "{\"actions\":\"" + machineB + ":1\",\"head\":\"" + machineB +
                        ":1\",\"machine\":\"" + machineB + "\",\"values\":\"{\\\"endedAt\\\":" +
                        "\\\"NULL\\\",\\\"id\\\":\\\"'" + e2.text() +
                        "'\\\",\\\"startedAt\\\":\\\"'" + timeText(100) + "'\\\"}\"}";
    // The whole text is compared, so key order, spacing, escaping and the order of the sides all
    // belong to the stored form.
    EXPECT_EQ(rows[0].text("sides"), "[" + side1 + "," + side2 + "]");
}

// The times still overlap, from 100 to 900 against an entry running since 0. What removes the
// question is that B's last action on its entry had seen A:1, so the two sides are no longer
// concurrent.
TEST(ActionLogQuestions, AnEditThatSawTheOtherSideRaisesNothing) {
    TwoMachines log;
    log.timed(e1, machineA, 1, 0, std::nullopt);
    log.timed(e2, machineB, 1, 100, std::nullopt);
    // The row is changed by hand because act() gets just the logged fields; without this the row
    // would still say that the entry is running.
    log.db.execute("UPDATE time_entry SET endedAt = ? WHERE id = ?",
                   {timeText(900), columnValue(e2)});
    log.act({.machine = machineB, .seq = 2, .table = "time_entry", .target = e2,
             .fields = "{\"endedAt\":\"" + quoted(timeText(900)) + "\"}", .kind = "entry.stop",
             .seen = seenOf(machineA, 1)});
    EXPECT_TRUE(log.rework().empty());
}

TEST(ActionLogQuestions, OneMachineFindsNothingAndDeletesStoredRowsOfTheTwoKindsOnly) {
    QuestionLog log;
    log.company(company1);
    log.project(project1, company1);
    log.todo(todo1, project1);
    log.seenBy(machineA, 3);
    // B has actions below but is marked with 0, so the log counts as having one machine. The two
    // running entries would otherwise be an overlap question.
    log.seenBy(machineB, 0);
    log.entry(e1, project1, todo1, 0, std::nullopt);
    log.entry(e2, project1, todo1, 10, std::nullopt);
    log.act({.machine = machineA, .seq = 1, .table = "time_entry", .target = e1, .op = "insert",
             .fields = QuestionLog::entryFields(e1, project1, todo1, 0, std::nullopt)});
    log.act({.machine = machineB, .seq = 1, .table = "time_entry", .target = e2, .op = "insert",
             .fields = QuestionLog::entryFields(e2, project1, todo1, 10, std::nullopt)});
    // One row of each kind is planted under a random id, so deletion cannot depend on recognising
    // a derived id. The overlap and archived rows must go, while the time row belongs to another
    // part of the log and must stay.
    for (const char* kind : {"overlap", "archived", "time"}) {
        log.db.execute(
            "INSERT INTO log_confusion(id, kind, tbl, record, unit, sides, provisional) "
            "VALUES (?, ?, 'time_entry', ?, 'u', '[]', -1)",
            {columnValue(Uuid::random()), std::string(kind), columnValue(e1)});
    }
    // The planted rows do not show up here: questions are worked out from the log, not read back
    // from log_confusion.
    EXPECT_TRUE(ActionLog::settledQuestions(log.db).empty());
    ActionLog::clearSettledConfusions(log.db);
    std::vector<Row> rows = log.questions();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text("kind"), "time");
}

// A database without the table is a valid state for both the full rework and the one for a group,
// and they must return quietly instead of failing on the first statement.
TEST(ActionLogQuestions, WithoutTheQuestionsTableTheReworkDoesNothing) {
    TwoMachines log;
    log.db.execute("DROP TABLE log_confusion");
    EXPECT_NO_THROW(ActionLog::clearSettledConfusions(log.db));
    EXPECT_NO_THROW(ActionLog::reworkGroupQuestions(log.db, machineA, "G"));
}

// The entry starts at second 0 and the project is archived at second 100. An empty end means still
// running, and units lists the expected questions in any order, since both lists are sorted before
// comparing.
struct ArchiveCase {
    const char* name;
    std::optional<std::int64_t> end;  // of the entry
    bool archiveCompanyToo;
    std::vector<std::string> units;
};

// What counts is whether the entry reaches past the archive: an end at 50 lies before 100 and
// raises nothing, an end at 500 or no end at all does. When project and company are both archived,
// the one entry gets a question for each, told apart by the unit.
TEST(ActionLogQuestions, ArchivedCases) {
    const ArchiveCase cases[] = {
        {"ended before the archive", 50, false, {}},
        {"running, placed concurrently", std::nullopt, false, {"archived:" + project1.text()}},
        {"ended after the archive", 500, false, {"archived:" + project1.text()}},
        {"project and company archived",
         std::nullopt,
         true,
         {"archived:" + company1.text(), "archived:" + project1.text()}},
    };
    for (const ArchiveCase& c : cases) {
        SCOPED_TRACE(c.name);
        TwoMachines log;
        // B archives the project at second 100 without having seen A's entry.
        log.db.execute("UPDATE project SET isArchived = 1, archivedAt = ?",
                       {timeText(100)});
        log.act({.machine = machineB, .seq = 1, .target = project1,
                 .fields = "{\"archivedAt\":\"" + quoted(timeText(100)) +
                           "\",\"isArchived\":\"1\"}",
                 .kind = "project.archive", .at = wallAt(100)});
        if (c.archiveCompanyToo) {
            // No WHERE is needed, as the fixture holds a single company.
            log.db.execute("UPDATE company SET isArchived = 1");
            log.act({.machine = machineB, .seq = 2, .table = "company", .target = company1,
                     .fields = "{\"isArchived\":\"1\"}", .kind = "company.archive",
                     .at = wallAt(101)});
        }
        // The entry has no to-do, so it is tied to the archive through its project alone. Unlike
        // the overlap, this kind of question does not need a to-do.
        log.entry(e1, project1, std::nullopt, 0, c.end);
        log.act({.machine = machineA, .seq = 1, .table = "time_entry", .target = e1,
                 .op = "insert",
                 .fields = QuestionLog::entryFields(e1, project1, std::nullopt, 0, c.end),
                 .kind = "entry.create", .at = wallAt(0)});
        std::vector<Row> rows = log.rework();
        std::vector<std::string> units;
        for (const Row& r : rows) {
            EXPECT_EQ(r.text("kind"), "archived");
            EXPECT_EQ(r.uuid("record"), e1);
            units.push_back(r.text("unit"));
        }
        // Sorting keeps the test independent of the order in which the rows are read back.
        std::sort(units.begin(), units.end());
        std::vector<std::string> expected = c.units;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(units, expected);
    }
}

// Here the entry is logged first but carries the later time, 200 against 100. The archive side
// must therefore lead, although its machine sorts after A; the machine decides the order just when
// the times are equal.
TEST(ActionLogQuestions, ArchivedSidesComeInLogOrder) {
    TwoMachines log;
    log.db.execute("UPDATE project SET isArchived = 1, archivedAt = ?", {timeText(100)});
    log.entry(e1, project1, std::nullopt, 0, std::nullopt);
    log.act({.machine = machineA, .seq = 1, .table = "time_entry", .target = e1, .op = "insert",
             .fields = QuestionLog::entryFields(e1, project1, std::nullopt, 0, std::nullopt),
             .kind = "entry.create", .at = wallAt(200)});
    log.act({.machine = machineB, .seq = 1, .target = project1,
             .fields = "{\"archivedAt\":\"" + quoted(timeText(100)) + "\",\"isArchived\":\"1\"}",
             .kind = "project.archive", .at = wallAt(100)});
    // Asking for the questions directly gives the sides as structures, so they can be checked
    // field by field without parsing the stored JSON.
    std::vector<Settle::Question> found = ActionLog::settledQuestions(log.db);
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(found[0].sides.size(), 2u);
    EXPECT_EQ(found[0].sides[0].head, machineB + ":1");
    // The archive side carries the archive fields, and the entry side below carries the project
    // and the start, so each side shows the values its own record contributed.
    EXPECT_EQ(found[0].sides[0].values,
              (Settle::Fields{{"archivedAt", quoted(timeText(100))}, {"isArchived", "1"}}));
    EXPECT_EQ(found[0].sides[1].head, machineA + ":1");
    EXPECT_EQ(found[0].sides[1].values.at("projectId"), idLiteral(project1));
    EXPECT_EQ(found[0].sides[1].values.at("startedAt"), quoted(timeText(0)));
}

// An archived company becomes a question through an entry in one of its projects. This one has no
// project and the log holds no entry, so there is nothing for the archive to clash with.
TEST(ActionLogQuestions, AnArchivedCompanyWithoutProjectsRaisesNothing) {
    TwoMachines log;
    log.company(company2, true);
    log.act({.machine = machineB, .seq = 1, .table = "company", .target = company2,
             .op = "insert", .fields = "{\"isArchived\":\"1\"}", .kind = "company.create"});
    EXPECT_TRUE(log.rework().empty());
}

// Two running entries of one to-do timed concurrently, B's edited later without seeing
// anything of A: the decisions below are taken on that question.
struct Answered : TwoMachines {
    // Each machine has used sequence 1 here, so a decision by A and the later edit by B can both
    // take 2 on their own machine.
    Answered() {
        timed(e1, machineA, 1, 0, std::nullopt);
        timed(e2, machineB, 1, 100, std::nullopt);
    }
    // The edit moves the start from 100 to 150 and leaves the entry running, so the overlap
    // remains and only B's head changes. It has no seen value and a later time than the other
    // actions, so neither it nor A's decision knows of the other.
    void laterEditByB() {
        db.execute("UPDATE time_entry SET startedAt = ? WHERE id = ?",
                   {timeText(150), columnValue(e2)});
        act({.machine = machineB, .seq = 2, .table = "time_entry", .target = e2,
             .fields = "{\"startedAt\":\"" + quoted(timeText(150)) + "\"}",
             .kind = "entry.edit", .at = 5000});
    }
};

// Choosing a side is valid for the values that were seen: once B:2 exists, an answer that saw just
// B:1 no longer closes the question. Choosing both merely accepts that the two entries exist, so
// having seen both inserts is enough and the later edit does not reopen it.
TEST(ActionLogQuestions, DecisionsCloseOrLeaveTheOverlapOpen) {
    std::string unit = "overlap:" + e2.text();
    struct Case {
        const char* name;
        std::string chosen;
        bool laterEdit;
        std::optional<std::string> closedBy;
    };
    const Case cases[] = {
        {"an answer that saw both heads", machineA, false, machineA + ":2"},
        {"a side answer that missed a later change", machineA, true, std::nullopt},
        {"a both answer that saw both inserts", "both", true, machineA + ":2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answered log;
        // A:2 follows A:1 on its own machine, so the seen value has to name B's insert alone for
        // the decision to know both sides.
        log.decide(machineA, 2, e1, unit, c.chosen, seenOf(machineB, 1));
        if (c.laterEdit) log.laterEditByB();
        std::vector<Row> rows = log.rework();
        // A closed question keeps its row; closedBy then holds the id of the deciding action.
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].optionalText("closedBy"), c.closedBy);
    }
}

// A decision is matched on table, record and unit together. The stored one names e1 in its unit,
// so asking for e2 or for another table finds nothing, and the last lookup shows that it was
// stored and can be found.
TEST(ActionLogQuestions, DecisionsOnAnotherUnitOrTableAreNotRead) {
    Answered log;
    log.decide(machineA, 2, e1, "overlap:" + e1.text(), "both", seenOf(machineB, 1));
    EXPECT_TRUE(ActionLog::decisionActions(log.db, "time_entry", e1, "overlap:" + e2.text())
                    .empty());
    EXPECT_TRUE(ActionLog::decisionActions(log.db, "project", e1, "overlap:" + e1.text())
                    .empty());
    EXPECT_EQ(ActionLog::decisionActions(log.db, "time_entry", e1, "overlap:" + e1.text())
                  .size(),
              1u);
}

// Going through the list in order, A:1 is kept, B:1 is dropped because it had not seen A:1, and
// B:2 is kept because it had. That B:2 also follows the dropped B:1 makes no difference.
TEST(ActionLogQuestions, StandingDecisionsKeepOnlyThoseThatSawTheKeptOnes) {
    std::vector<LoggedAction> decisions = makeAll({
        {.machine = machineA, .seq = 1, .table = "decision", .op = "insert"},
        {.machine = machineB, .seq = 1, .table = "decision", .op = "insert"},
        {.machine = machineB, .seq = 2, .table = "decision", .op = "insert",
         .seen = seenOf(machineA, 1)},
    });
    // The causality has to come from a run over these same decisions, since standing is judged by
    // what that run knows of each action.
    Settle::Causality causality = Settle::run(decisions);
    std::vector<LoggedAction> standing = ActionLog::standingDecisions(decisions, causality);
    ASSERT_EQ(standing.size(), 2u);
    EXPECT_EQ(standing[0].id(), machineA + ":1");
    EXPECT_EQ(standing[1].id(), machineB + ":2");
    // A decision missing from the run does not stand.
    EXPECT_TRUE(ActionLog::standingDecisions(decisions, Settle::run({})).empty());
}

// B's decision has not seen A:1, which would drop an ordinary decision as in the test above. The
// baseline kind lets it stand all the same, after A:1.
TEST(ActionLogQuestions, ADecisionASnapshotCarriesStandsAsTheDecisionsPassLetsIt) {
    std::vector<LoggedAction> decisions = makeAll({
        {.machine = machineA, .seq = 1, .table = "decision", .op = "insert"},
        {.machine = machineB,
         .seq = 1,
         .table = "decision",
         .op = "insert",
         .kind = "decision.baseline",
         .at = 2000},
    });
    std::vector<LoggedAction> standing =
        ActionLog::standingDecisions(decisions, Settle::run(decisions));
    ASSERT_EQ(standing.size(), 2u);
    EXPECT_EQ(standing.back().id(), machineB + ":1");
}

// The answer is the group of the decision, given when it chose both and that same group also
// inserted one of the two entries. One entry is enough: e2 is named in the unit but has no insert
// here.
TEST(ActionLogQuestions, LookUpActionAnswersOnlyAnEarlyBothAnswer) {
    std::string unit = "overlap:" + e2.text();
    struct Case {
        const char* name;
        std::string kind;
        std::string chosen;
        std::string group;
        bool answers;
    };
    // The first case meets every condition and each of the others breaks one: the group, the
    // chosen value or the kind of the decision.
    const Case cases[] = {
        {"both in the group that inserted an entry", "decision.create", "both", "G1", true},
        {"both in a group that inserted neither", "decision.create", "both", "G2", false},
        {"a side, not both", "decision.create", machineA, "G1", false},
        {"a snapshot kind", "decision.snapshot", "both", "G1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoMachines log;
        log.entry(e1, project1, todo1, 0, std::nullopt);
        log.act({.machine = machineA, .seq = 1, .table = "time_entry", .target = e1,
                 .op = "insert",
                 .fields = QuestionLog::entryFields(e1, project1, todo1, 0, std::nullopt),
                 .kind = "entry.create", .group = "G1"});
        log.decide(machineA, 2, e1, unit, c.chosen, std::nullopt, c.kind, c.group);
        std::optional<std::string> found = ActionLog::lookUpAction(log.db, machineA + ":2");
        if (c.answers) {
            EXPECT_EQ(found, "G1");
        } else {
            EXPECT_FALSE(found);
        }
    }
    TwoMachines log;
    // These ids lack the colon, the number or a clean number after it, and the last has the right
    // shape but names no logged action. All must give an empty result and not an exception.
    for (const char* id : {"", "no colon", "A:", "A:x1", "A:1x", "A:99"}) {
        EXPECT_FALSE(ActionLog::lookUpAction(log.db, id)) << id;
    }
}

// Decision fields are free text and may not parse. The first action chooses both but has an
// unusable record and unit, the second is not JSON at all, and both must read as no answer.
TEST(ActionLogQuestions, HostileDecisionFieldsAreNoAnswer) {
    TwoMachines log;
    Uuid id = Uuid::random();
    // A record that is no UUID and a unit that names no entry.
    log.act({.machine = machineA, .seq = 1, .table = "decision", .target = id, .op = "insert",
             .fields = "{\"chosen\":\"'both'\",\"record\":\"'x'); DROP TABLE action; --'\","
                       "\"tbl\":\"'time_entry'\",\"unit\":\"'overlap:nope'\"}",
             .group = "G"});
    log.act({.machine = machineA, .seq = 2, .table = "decision", .target = id, .op = "insert",
             .fields = "not json", .group = "G"});
    EXPECT_FALSE(ActionLog::lookUpAction(log.db, machineA + ":1"));
    EXPECT_FALSE(ActionLog::lookUpAction(log.db, machineA + ":2"));
    EXPECT_FALSE(ActionLog::chosenSide(ActionLog::actions(log.db, id, machineA).back()));
    // The record text contains SQL, and the table still being there shows that it was handled as a
    // value and not run as a statement.
    EXPECT_TRUE(log.db.tableExists("action"));
}

TEST(ActionLogQuestions, TwoReworksGiveIdenticalRows) {
    Answered log;
    log.db.execute("UPDATE project SET isArchived = 1");
    // Sequence 3 leaves a gap after B:1, because laterEditByB() is not called here; the rework has
    // to cope with missing numbers.
    log.act({.machine = machineB, .seq = 3, .target = project1,
             .fields = "{\"isArchived\":\"1\"}", .kind = "project.archive"});
    log.decide(machineA, 2, e1, "overlap:" + e2.text(), "both", seenOf(machineB, 1));
    // The overlap, and A's entry in the project B archived; B's own entry is no question.
    EXPECT_EQ(log.rework().size(), 2u);
    auto first = log.questionValues();
    // This run starts with the rows of the first one in the table, including the closed overlap,
    // so it must replace them without duplicates or changed values.
    log.rework();
    EXPECT_EQ(log.questionValues(), first);
}

// The end is set to 100, then 200, then 100 again, then to text that is no literal. A:3 is the
// source: A:1 set the same value but is older, and A:4 is passed over as unreadable.
TEST(ActionLogQuestions, ValueSourceFindsTheNewestActionThatSetTheValue) {
    TwoMachines log;
    log.timed(e1, machineA, 1, 0, 100, todo1);
    log.act({.machine = machineA, .seq = 2, .table = "time_entry", .target = e1,
             .fields = "{\"endedAt\":\"" + quoted(timeText(200)) + "\"}"});
    log.act({.machine = machineA, .seq = 3, .table = "time_entry", .target = e1,
             .fields = "{\"endedAt\":\"" + quoted(timeText(100)) + "\"}"});
    log.act({.machine = machineA, .seq = 4, .table = "time_entry", .target = e1,
             .fields = "{\"endedAt\":\"not a literal\"}"});
    ActionLog::QuestionCache cache;
    auto source = ActionLog::valueSource(log.db, LoggedTable::timeEntry, e1, "endedAt", cache);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->first.id(), machineA + ":3");
    EXPECT_EQ(source->second, quoted(timeText(100)));
    // The same cache is used for another record, so what was loaded for e1 must not be returned
    // for e2, which has no actions.
    EXPECT_FALSE(ActionLog::valueSource(log.db, LoggedTable::timeEntry, e2, "endedAt", cache));
    // All four actions are listed, including the one whose value could not be read; skipping it is
    // up to valueSource.
    EXPECT_EQ(ActionLog::recordActions(log.db, LoggedTable::timeEntry, e1, cache).size(), 4u);
}

}  // namespace
}  // namespace quib

namespace quib {
namespace {

using namespace quib::testing;

// The first group of a machine that joins a log of one other machine works everything
// out again; a later group leaves the questions it cannot change as they are.
TEST(ActionLogQuestionsGroup, TheGroupThatBringsASecondMachineReworksEverything) {
    // With no earlier action of A, group G turns a log of one machine into one of two, and the
    // full rework deletes the planted row. With an earlier action the rework stays within reach of
    // the group, so that row survives.
    for (bool ownBefore : {false, true}) {
        SCOPED_TRACE(ownBefore ? "later group" : "first group");
        // The plain fixture is used because TwoMachines would mark A as known from the start and
        // there would be no first group.
        QuestionLog log;
        log.company(company1);
        log.project(project1, company1);
        log.seenBy(machineB, 1);
        log.act({.machine = machineB, .seq = 1, .table = "company", .target = company1,
                 .op = "insert", .fields = "{}"});
        if (ownBefore) {
            log.seenBy(machineA, 1);
            log.act({.machine = machineA, .seq = 1, .target = project1, .fields = "{}"});
        }
        // A row no group of A can reach: only a full rework removes it.
        log.db.execute(
            "INSERT INTO log_confusion(id, kind, tbl, record, unit, sides, provisional) "
            "VALUES (?, 'overlap', 'time_entry', ?, 'u', '[]', -1)",
            {columnValue(Uuid::random()), columnValue(recordUuid(99))});
        log.entry(e1, project1, std::nullopt, 0, std::nullopt);
        // The sequence is 2 in both cases, so in the first one A's earliest action does not have
        // number 1. The project is not archived and no other entry exists, so this insert raises
        // no question that could disturb the count.
        log.act({.machine = machineA, .seq = 2, .table = "time_entry", .target = e1,
                 .op = "insert",
                 .fields = QuestionLog::entryFields(e1, project1, std::nullopt, 0, std::nullopt),
                 .group = "G"});
        // The group is logged and counted before the rework runs, as the rework judges the log as
        // it stands at that moment.
        log.seenBy(machineA, 2);
        ActionLog::reworkGroupQuestions(log.db, machineA, "G");
        EXPECT_EQ(log.questions().size(), ownBefore ? 1u : 0u);
    }
}

}  // namespace
}  // namespace quib
