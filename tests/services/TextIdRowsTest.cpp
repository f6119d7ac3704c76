// Rows that hold their id as text, as an older version or a peer wrote them: every service
// finds them by the id's value, changes and deletes them, and leaves the stored form alone.
#include <gtest/gtest.h>

#include "EntryServiceFixture.hpp"
#include "model/DayKey.hpp"
#include "services/CompanyService.hpp"
#include "services/PlanItemService.hpp"
#include "services/ProjectService.hpp"

namespace quib {
namespace {

using testing::at;

// Pairs two helpers around the service calls: seedAsText writes a row under a text key, and
// storedForm reads back which form the key has now. A service that finds the row but rewrites its
// id on the way would pass the value checks and fail on storedForm.
class TextIdRowsTest : public testing::EntryServiceTest {
protected:
    // Stores the record with its id as upper- or lower-case text.
    template <class Record>
    Record seedAsText(const Record& record, bool lowerCase) {
        // The key goes to insertRecord beside the record, so only the stored id column is text.
        // The record itself keeps its Uuid, which the tests hand to the services.
        const ColumnValue key(lowerCase ? record.id.lowerText() : record.id.text());
        // The scope's kind stays entryCreate for plan items, projects and companies too. That does
        // no harm here, because these tests don't look at the recorded kinds.
        app->write([&] {
            ActionScope::scope(db(), ActionKind::entryCreate,
                               [&] { insertRecord(db(), record, key); });
        });
        return record;
    }

    // The id of `table`'s row as stored, for the row whose id is `id` in any form.
    std::string storedForm(const std::string& table, const Uuid& id) {
        // The three bindings cover the forms an id can be stored in. With a single binding, a row
        // whose key had been rewritten to another form would read as "none" and hide what it
        // became.
        const DatabaseValue value =
            db().scalar("SELECT id FROM " + table + " WHERE id IN (?, ?, ?)",
                        {columnValue(id), ColumnValue(id.text()), ColumnValue(id.lowerText())});
        // Text comes back exactly as stored, so comparing it with text() or lowerText() also
        // checks the letter case.
        if (const auto* text = std::get_if<std::string>(&value)) return *text;
        if (std::holds_alternative<Blob>(value)) return "blob";
        return "none";
    }
};

TEST_F(TextIdRowsTest, AnEntryWithATextIdIsEditedSplitCopiedAndDeleted) {
    // Both passes share one database, so the first has to leave time_entry empty; the count at the
    // end of the loop checks that.
    for (const bool lowerCase : {true, false}) {
        const TimeEntry entry = seedAsText(
            testing::newEntry(project, at("2025-03-10 09:00:00.000"), at("2025-03-10 10:00:00.000"),
                              std::nullopt, std::nullopt, std::nullopt),
            lowerCase);
        const std::string form = lowerCase ? entry.id.lowerText() : entry.id.text();

        EntryEdit edit;
        edit.id = entry.id;
        edit.projectId = project.id;
        edit.startedAt = entry.startedAt;
        edit.endedAt = at("2025-03-10 10:30:00.000");
        edit.note = "moved end";
        service.update(edit, now, utc);
        std::optional<TimeEntry> edited = load<TimeEntry>(entry.id);
        ASSERT_TRUE(edited.has_value());
        EXPECT_EQ(edited->endedAt, at("2025-03-10 10:30:00.000"));
        EXPECT_EQ(edited->note, "moved end");
        EXPECT_EQ(storedForm("time_entry", entry.id), form);

        // The edit moved the end to 10:30, so the copy starts there. It is a new row and gets a
        // blob id, although its source is keyed by text.
        const TimeEntry copy = service.duplicate(entry.id, now);
        EXPECT_EQ(copy.startedAt, at("2025-03-10 10:30:00.000"));
        EXPECT_EQ(storedForm("time_entry", copy.id), "blob");

        // The entry now spans 09:00 to 10:30. Splitting at 10:00 leaves 09:00 to 10:00 under the
        // old text id, and the rest goes to a second entry with its own id.
        const auto parts = service.split(entry.id, at("2025-03-10 10:00:00.000"), now);
        EXPECT_EQ(parts.first.id, entry.id);
        EXPECT_EQ(load<TimeEntry>(entry.id).value().endedAt, at("2025-03-10 10:00:00.000"));
        EXPECT_EQ(storedForm("time_entry", entry.id), form);

        service.remove(std::vector<Uuid>{entry.id, copy.id, parts.second.id});
        EXPECT_EQ(storedForm("time_entry", entry.id), "none");
        EXPECT_EQ(count("time_entry"), 0);
    }
}

TEST_F(TextIdRowsTest, StoppingARunningTextIdEntryDropsItsHeartbeat) {
    const TimeEntry entry =
        seedAsText(testing::newEntry(project, at("2025-03-10 09:00:00.000"), std::nullopt,
                                     std::nullopt, std::nullopt, std::nullopt),
                   true);
    // Plain SQL binds entryId as the same lower-case text as the entry's id, so stopping the timer
    // has to find a heartbeat whose key is not a blob.
    app->write([&] {
        db().execute("INSERT INTO heartbeat(entryId, lastAliveAt) VALUES (?, ?)",
                     {ColumnValue(entry.id.lowerText()), columnValue(now)});
    });
    EntryEdit edit;
    edit.id = entry.id;
    edit.projectId = project.id;
    edit.startedAt = entry.startedAt;
    edit.endedAt = at("2025-03-10 11:00:00.000");
    service.update(edit, now, utc);
    EXPECT_EQ(load<TimeEntry>(entry.id).value().endedAt, at("2025-03-10 11:00:00.000"));
    EXPECT_EQ(count("heartbeat"), 0);
}

TEST_F(TextIdRowsTest, AToDoWithATextIdIsRenamedFinishedMovedAndDeleted) {
    PlanItemService todos{app};
    const Project other = seedProject(company, "Other");
    const PlanItem todo = seedAsText(testing::newTodo(project, "Design", "2025-03-10"), false);

    EXPECT_TRUE(todos.rename(todo.id, "Design review", now));
    EXPECT_EQ(load<PlanItem>(todo.id).value().title, "Design review");
    EXPECT_TRUE(todos.setCompleted(todo.id, true, now, utc));
    EXPECT_TRUE(load<PlanItem>(todo.id).value().isCompleted());
    EXPECT_TRUE(todos.reopen(todo.id, DayKey(now, utc), now));
    EXPECT_FALSE(load<PlanItem>(todo.id).value().isCompleted());
    EXPECT_TRUE(todos.move(todo.id, other.id, now));
    EXPECT_EQ(load<PlanItem>(todo.id).value().projectId, other.id);
    // Checked after four changes in a row, so a rewrite of the key by any one of them would show
    // here.
    EXPECT_EQ(storedForm("plan_item", todo.id), todo.id.text());

    todos.remove(todo.id, now);
    EXPECT_EQ(storedForm("plan_item", todo.id), "none");
}

TEST_F(TextIdRowsTest, AProjectAndACompanyWithTextIdsAreEditedReorderedAndDeleted) {
    ProjectService projects{app};
    CompanyService companies{app};
    Project blog = testing::newProject(company, "Blog", BillingType::hourly, 0);
    // Starting at 7 makes the 0 expected later visible as the work of reorder, which numbers the
    // projects by their place in the list.
    blog.sortOrder = 7;
    Project site = seedAsText(blog, true);

    site.name = "Journal";
    projects.update(site, std::nullopt, now, utc);
    EXPECT_EQ(load<Project>(site.id).value().name, "Journal");
    projects.reorder({site.id, project.id}, now);
    EXPECT_EQ(load<Project>(site.id).value().sortOrder, 0);
    EXPECT_EQ(load<Project>(project.id).value().sortOrder, 1);
    EXPECT_EQ(storedForm("project", site.id), site.id.lowerText());
    projects.remove(site.id, now);
    EXPECT_EQ(storedForm("project", site.id), "none");

    // The company is keyed in upper case and the project above in lower case, so the test meets
    // both forms.
    Company globex = seedAsText(testing::newCompany("Globex", "USD", std::nullopt, 5), false);
    globex.name = "Globex Ltd";
    companies.update(globex, std::nullopt, now, utc);
    EXPECT_EQ(load<Company>(globex.id).value().name, "Globex Ltd");
    EXPECT_EQ(storedForm("company", globex.id), globex.id.text());
    companies.remove(globex.id, now);
    EXPECT_EQ(storedForm("company", globex.id), "none");
}

}  // namespace
}  // namespace quib
