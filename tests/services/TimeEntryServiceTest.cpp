/*
 * Runs TimeEntryService against a seeded database, pinning what it stores, what it refuses and the
 * sentence given with a refusal. The cases call the service with a fixed current time, then
 * compare the returned entry, the stored row and the actions logged since a mark. Adding a
 * finished entry is lenient about archived projects and finished to-dos, while the target check
 * for a running entry refuses both. The last case needs no database, since it builds the errors
 * directly and checks their wording and equality.
 */
#include "services/TimeEntryService.hpp"

#include "services/CompanyService.hpp"

#include <gtest/gtest.h>

#include "ServicesFixture.hpp"
#include "actionlog/OpenFixture.hpp"

namespace quib {
namespace {

using testing::at;
using TimeEntryError = TimeEntryService::TimeEntryError;
using Case = TimeEntryError::Case;

// The base fixture is built before these members, so `app` already exists when the service is
// constructed from it. The clock stands at noon, which makes the refusal of a future end
// repeatable.
class TimeEntryServiceTest : public testing::ServicesTest {
protected:
    TimeEntryService service{app};
    Instant now = at("2025-03-10 12:00:00.000");

    // Runs the body and hands back the error it threw. An empty optional means that nothing was
    // thrown, which is how the accepted targets below are checked.
    template <class Body>
    std::optional<TimeEntryError> errorOf(Body&& body) {
        return testing::thrownError<TimeEntryError>(std::forward<Body>(body));
    }
};

TEST_F(TimeEntryServiceTest, AddWritesATrimmedFinishedEntryInOneEntryAddScope) {
    Company company = seedCompany();
    Project project = seedProject(company);
    // Taken after the seeding, so the actions that made the company and the project do not appear
    // in the list compared below.
    const std::int64_t before = mark();
    TimeEntry entry = service.add(project.id, std::nullopt, at("2025-03-10 09:00:00.000"),
                                  at("2025-03-10 10:00:00.000"), std::string("  call with  Ann \n"),
                                  std::string("Europe/Berlin"), now);
    // Only the outer whitespace goes. The two spaces inside "call with  Ann" are kept as typed.
    EXPECT_EQ(entry.note, std::optional<std::string>("call with  Ann"));
    EXPECT_EQ(entry.startZone, std::optional<std::string>("Europe/Berlin"));
    EXPECT_EQ(entry.deviceKey, app->deviceKey());
    EXPECT_FALSE(entry.linkCopy);
    EXPECT_EQ(entry.createdAt, now);
    EXPECT_EQ(load<TimeEntry>(entry.id), entry);
    EXPECT_EQ(kinds(actionsSince(before)), std::vector<std::string>{"entry.add time_entry insert"});

    TimeEntry blank =
        service.add(project.id, std::nullopt, at("2025-03-10 10:00:00.000"),
                    at("2025-03-10 11:00:00.000"), std::string(" \n\t"), std::nullopt, now);
    // A note of nothing but whitespace is stored as no note at all, not as an empty string.
    EXPECT_FALSE(blank.note.has_value());
}

TEST_F(TimeEntryServiceTest, TimeRefusalsOpenNoTransaction) {
    Company company = seedCompany();
    Project project = seedProject(company);
    struct Row {
        std::string start;
        std::string end;
        std::string sentence;
    };
    // The second row is 400 milliseconds long but lies within one second, so it counts as having
    // no length. The third ends half a second after `now` and is still refused, so the check for a
    // future end does look at fractions.
    const std::vector<Row> rows{
        {"2025-03-10 10:00:00.000", "2025-03-10 09:00:00.000", "End is before the start"},
        {"2025-03-10 10:00:00.100", "2025-03-10 10:00:00.500", "End is the same as the start"},
        {"2025-03-10 11:00:00.000", "2025-03-10 12:00:00.500", "End is in the future"},
    };
    const std::int64_t before = mark();
    for (const Row& row : rows) {
        auto error = errorOf([&] {
            service.add(project.id, std::nullopt, at(row.start), at(row.end), std::nullopt,
                        std::nullopt, now);
        });
        ASSERT_TRUE(error.has_value()) << row.sentence;
        EXPECT_EQ(std::string(error->what()), row.sentence);
    }
    // Covers the three refusals together: none of them left an action behind.
    EXPECT_TRUE(actionsSince(before).empty());
}

TEST_F(TimeEntryServiceTest, AddAcceptsArchivedTargetsButNotMissingOrMismatchedOnes) {
    Company company = seedCompany();
    Project project = seedProject(company);
    PlanItem done = seedTodo(project, "Done", true);
    Project other = seedProject(company, "Other");
    PlanItem foreign = seedTodo(other, "Foreign");
    // Archives the project before the adds below, so the accepted entry has both an archived
    // project and a finished to-do as its target.
    app->write([&] {
        ActionScope::scope(db(), ActionKind::projectArchive, [&] {
            db().execute("UPDATE project SET isArchived = 1 WHERE id = ?",
                         {columnValue(project.id)});
        });
    });
    const Instant s = at("2025-03-10 09:00:00.000");
    const Instant e = at("2025-03-10 10:00:00.000");
    EXPECT_NO_THROW(service.add(project.id, done.id, s, e, std::nullopt, std::nullopt, now));

    auto mismatch = errorOf(
        [&] { service.add(project.id, foreign.id, s, e, std::nullopt, std::nullopt, now); });
    ASSERT_TRUE(mismatch);
    EXPECT_EQ(mismatch->kind(), Case::planItemMismatch);
    EXPECT_EQ(std::string(mismatch->what()), "To-do belongs to another project.");
    // The error keeps its kind, and the words are filled in when the message is asked for.
    // `what()` uses the default words, while `message` takes the custom ones, so "To-do" becomes
    // "Ticket" and "project" becomes "Client", with the capital the custom word has.
    LevelNames custom;
    custom.preset = LevelNames::Preset::custom;
    custom.custom[LevelNames::Level::todo] = {"Ticket", "Tickets"};
    custom.custom[LevelNames::Level::project] = {"Client", "Clients"};
    EXPECT_EQ(mismatch->message(custom), "Ticket belongs to another Client.");

    auto noProject = errorOf(
        [&] { service.add(Uuid::random(), std::nullopt, s, e, std::nullopt, std::nullopt, now); });
    ASSERT_TRUE(noProject);
    EXPECT_EQ(noProject->kind(), Case::projectNotFound);
    auto noTodo = errorOf(
        [&] { service.add(project.id, Uuid::random(), s, e, std::nullopt, std::nullopt, now); });
    ASSERT_TRUE(noTodo);
    EXPECT_EQ(std::string(noTodo->what()), "To-do no longer exists.");
    // The one row is the accepted entry on the archived project. The mismatch and the two unknown
    // ids wrote nothing.
    EXPECT_EQ(count("time_entry"), 1);
}

TEST_F(TimeEntryServiceTest, CheckedTargetForARunningEntry) {
    Company company = seedCompany("Acme");
    Project project = seedProject(company, "Site");
    PlanItem done = seedTodo(project, "Ship it", true);
    Project other = seedProject(company, "Other");
    PlanItem moved = seedTodo(other, "Moved");

    // Checks a target inside a write, as for an entry that is left running. `keeping` names the
    // to-do the entry already has, if there is one.
    auto target = [&](const Uuid& p, std::optional<Uuid> todo, std::optional<Uuid> keeping) {
        return errorOf([&] {
            app->write([&] { TimeEntryService::checkedTarget(db(), p, todo, true, keeping); });
        });
    };
    EXPECT_FALSE(target(project.id, std::nullopt, std::nullopt));
    auto finished = target(project.id, done.id, std::nullopt);
    ASSERT_TRUE(finished);
    EXPECT_EQ(std::string(finished->what()),
              "Ship it is finished, so a timer cannot be left running on it.");
    // The to-do belongs to another project, which is normally refused. It passes here because the
    // entry already has it, and the next line shows the same pair refused without that allowance.
    EXPECT_FALSE(target(project.id, moved.id, moved.id));
    ASSERT_TRUE(target(project.id, moved.id, std::nullopt));

    app->write([&] {
        ActionScope::scope(db(), ActionKind::companyArchive, [&] {
            db().execute("UPDATE company SET isArchived = 1 WHERE id = ?",
                         {columnValue(company.id)});
        });
    });
    auto companyArchived = target(project.id, std::nullopt, std::nullopt);
    ASSERT_TRUE(companyArchived);
    // The project itself is not archived yet, so the refusal comes from its company and carries
    // the company's name. Comparing whole errors checks the name along with the case.
    EXPECT_EQ(*companyArchived, TimeEntryError(Case::archived, "Acme"));
    app->write([&] {
        ActionScope::scope(db(), ActionKind::projectArchive, [&] {
            db().execute("UPDATE project SET isArchived = 1 WHERE id = ?",
                         {columnValue(project.id)});
        });
    });
    // Both levels are archived by now, and the message names the project, so the project's own
    // state is reported ahead of its company's.
    auto projectArchived = target(project.id, std::nullopt, std::nullopt);
    ASSERT_TRUE(projectArchived);
    EXPECT_EQ(std::string(projectArchived->what()),
              "Site is archived, so a timer cannot be left running on it.");
}

TEST_F(TimeEntryServiceTest, AnEntryBelongsToTheMachineKeyTheDatabaseHolds) {
    Company company = seedCompany();
    Project project = seedProject(company);
    // The fixture's database holds no key, which is what makes the first half a test of an entry
    // without one.
    ASSERT_FALSE(app->deviceKey().has_value());
    TimeEntry keyless = service.add(project.id, std::nullopt, at("2025-03-10 09:00:00.000"),
                                    at("2025-03-10 10:00:00.000"), std::nullopt, std::nullopt, now);
    EXPECT_FALSE(keyless.deviceKey.has_value());

    testing::DataFolder folder;
    std::shared_ptr<AppDatabase> onDisk = folder.open();
    ASSERT_TRUE(onDisk->deviceKey().has_value());
    Company c = CompanyService(onDisk).add("Acme", "#000000", "USD", std::nullopt, true, true, now);
    // No project is seeded in this second database. The entry goes on the one that adding the
    // company created with it.
    const Uuid general =
        onDisk->writer()
            .query("SELECT id FROM project WHERE companyId = ?", {columnValue(c.id)})
            .front()
            .uuid("id");
    TimeEntry mine = TimeEntryService(onDisk).add(
        general, std::nullopt, at("2025-03-10 09:00:00.000"), at("2025-03-10 10:00:00.000"),
        std::nullopt, std::nullopt, now);
    EXPECT_EQ(mine.deviceKey, onDisk->deviceKey());
}

TEST(TimeEntryErrorTest, SentencesUseTheLevelWordsGiven) {
    LevelNames creator;
    creator.preset = LevelNames::Preset::creator;
    const TimeEntryError missing(Case::projectNotFound);
    EXPECT_EQ(missing.message(creator), "Video no longer exists.");
    EXPECT_EQ(std::string(missing.what()), "Project no longer exists.");
    EXPECT_EQ(TimeEntryError(Case::agentTimeStays).message(LevelNames::freelancer()),
              "That entry is an agent's own record and stays under its company. Copy it instead "
              "(quib-cli agent copy).");
    EXPECT_EQ(std::string(TimeEntryError(Case::alreadyRunning, "Design").what()),
              "A timer is already running on Design.");
    // A validation result converts to the service error of the matching case, so both sources of a
    // refusal compare equal.
    EXPECT_EQ(TimeEntryError(EntryValidation{EntryValidation::Case::startInFuture}),
              TimeEntryError(Case::startInFuture));
    // Equality covers the name as well as the case.
    EXPECT_FALSE(TimeEntryError(Case::archived, "A") == TimeEntryError(Case::archived, "B"));
}

}  // namespace
}  // namespace quib
