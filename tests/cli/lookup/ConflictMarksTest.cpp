/*
 * Checks how open questions in the log_confusion table become marks on entries, to-dos and
 * companies. Tests insert question rows directly, read them with ConflictMarks::read, and ask
 * through touches() whether a set of entries is affected. Questions are grouped into pages, so the
 * number of marks can be lower than the number of questions.
 */
#include "actionlog/ConflictMarks.hpp"

#include <gtest/gtest.h>

#include <string>

#include "cli/lookup/LookupFixture.hpp"

namespace quib::cli {
namespace {

using testing::at;

// Ids are stored as raw bytes in these columns, so binding the text form would match no record.
DatabaseValue blob(const Uuid& id) {
    return Blob(id.bytes().begin(), id.bytes().end());
}

class ConflictMarksTest : public testing::LookupDatabaseTest {
protected:
    // Inserts one question row and returns its id. A question is open while closedBy is NULL; with
    // open set to false a closing reference is written instead.
    Uuid question(const std::string& kind, const std::string& table, const Uuid& record,
                  const std::string& unit, bool open = true) {
        Uuid id = Uuid::random();
        db().execute(
            "INSERT INTO log_confusion(id, kind, tbl, record, unit, sides, provisional, closedBy) "
            "VALUES (?, ?, ?, ?, ?, '[]', 0, ?)",
            {blob(id), kind, table, blob(record), unit,
             open ? DatabaseValue(std::monostate{}) : DatabaseValue(std::string("K:1"))});
        return id;
    }
};

TEST_F(ConflictMarksTest, OneMachineHasNoOpenQuestions) {
    ConflictMarks marks = ConflictMarks::read(db());
    EXPECT_EQ(marks, ConflictMarks::none());
    EXPECT_TRUE(marks.isEmpty());
    EXPECT_FALSE(marks.touches({TimeEntry{}}, nullptr));
}

TEST_F(ConflictMarksTest, WithoutTheQuestionsTableMarksAreNone) {
    // A database that lacks the table must read as having no questions, not as an error.
    db().execute("DROP TABLE log_confusion");
    EXPECT_EQ(ConflictMarks::read(db()), ConflictMarks::none());
}

TEST_F(ConflictMarksTest, OverlapMarksBothEntriesAndTheToDoUnderOnePage) {
    Company acme = seedCompany("Acme");
    Project site = seedProject(acme, "Site");
    PlanItem todo = seedTodo(site, "Login");
    TimeEntry e1 =
        seedEntry(site, at("2026-03-10 08:00:00.000"), at("2026-03-10 09:00:00.000"), todo.id);
    TimeEntry e2 = seedEntry(site, at("2026-03-10 08:30:00.000"), at("2026-03-10 09:30:00.000"));
    // The row is recorded on the first entry and names the second in its unit, which is how one
    // question comes to mark both.
    Uuid q = question("overlap", "time_entry", e1.id, "overlap:" + e2.id.text());
    question("time", "time_entry", e2.id, "end", false);  // answered: no mark

    ConflictMarks marks = ConflictMarks::read(db());
    // The page key is the table name and the id joined by the unit separator character. The
    // overlap is filed under the to-do of the first entry.
    const std::string page = std::string("plan_item") + '\x1F' + todo.id.text();
    EXPECT_EQ(marks.count, 1);
    EXPECT_EQ(marks.questionCount, 1);
    // Asserted before the lookups below, because operator[] would quietly insert an empty mark for
    // an absent key.
    ASSERT_TRUE(marks.byEntry.count(e1.id));
    ASSERT_TRUE(marks.byEntry.count(e2.id));
    ASSERT_TRUE(marks.byTodo.count(todo.id));
    EXPECT_EQ(marks.byEntry[e2.id].questionIds, std::vector<Uuid>{q});
    EXPECT_EQ(marks.byTodo[todo.id].groupKey(), page);
    EXPECT_TRUE(marks.goneRecords.empty());
    EXPECT_TRUE(marks.touches({e2}, nullptr));
    // The copy keeps its project but has a new id and no to-do, so sharing a project with a marked
    // entry is not enough.
    TimeEntry unrelated = e2;
    unrelated.id = Uuid::random();
    unrelated.planItemId.reset();
    EXPECT_FALSE(marks.touches({unrelated}, nullptr));
}

TEST_F(ConflictMarksTest, TwoQuestionsOnOneEntryShareOnePageAndGoneRecordsTouchAll) {
    Company acme = seedCompany("Acme");
    Project site = seedProject(acme, "Site");
    TimeEntry e = seedEntry(site, at("2026-03-10 08:00:00.000"), at("2026-03-10 09:00:00.000"));
    question("time", "time_entry", e.id, "startedAt");
    question("time", "time_entry", e.id, "end");
    question("money", "company", acme.id, "currency");
    question("time", "repository_link", Uuid::random(), "place");

    ConflictMarks marks = ConflictMarks::read(db());
    EXPECT_EQ(marks.questionCount, 4);
    // Four questions make three pages: the two on the entry share one, the company and the link
    // have one each.
    EXPECT_EQ(marks.count, 3);
    EXPECT_EQ(marks.byEntry[e.id].questionIds.size(), 2u);
    EXPECT_EQ(marks.byEntry[e.id].groupKeys.size(), 1u);
    EXPECT_TRUE(marks.byCompany.count(acme.id));
    TimeEntry other;
    other.projectId = Uuid::random();
    // The callback maps a project to its company. Through it the entry is reached by the company's
    // currency question; without it, on the next line, that tie can't be seen.
    EXPECT_TRUE(marks.touches({other}, [&](const Uuid&) { return std::optional<Uuid>(acme.id); }));
    EXPECT_FALSE(marks.touches({other}, nullptr));

    const Uuid goneEntry = Uuid::random();
    question("time", "time_entry", goneEntry, "end");
    ConflictMarks withGone = ConflictMarks::read(db());
    // The link asked about above does not exist either, yet only the missing entry counts as gone.
    EXPECT_EQ(withGone.goneRecords, std::set<Uuid>{goneEntry});
    // What a gone entry belonged to is unknown, so even an empty selection is touched.
    EXPECT_TRUE(withGone.touches({}, nullptr));
}

}  // namespace
}  // namespace quib::cli
