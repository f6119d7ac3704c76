/*
 * Runs PlanItemService against the fixture's database and checks both the rows it stores and the
 * actions it logs. The usual path is to seed companies, projects, to-dos and entries, take mark(),
 * call the service, then read rows back with load and the log with actionsSince. mark() has to
 * follow the seeding, or the seeds' own actions would be counted as the service's. Where a call
 * logs several actions, their order is compared too, and a single group shows that they were
 * logged as one unit.
 */
#include "services/PlanItemService.hpp"

#include <gtest/gtest.h>

#include "ServicesFixture.hpp"
#include "database/RepositoryLink.hpp"
#include "model/Heartbeat.hpp"

namespace quib {
namespace {

using testing::at;
using PlanItemError = PlanItemService::PlanItemError;
using PlanItemCase = PlanItemError::Case;

class PlanItemServiceTest : public testing::ServicesTest {
protected:
    // Shares `app` with the fixture, so db(), load and actionsSince see what the service has
    // written.
    PlanItemService service{app};
    // Noon of the day in `day`: an entry seeded at 11:00 has begun by the time of the call, while
    // one at 12:30 still lies ahead.
    Instant now = at("2025-03-10 12:00:00.000");
    DayKey day = DayKey::unchecked("2025-03-10");

    // Turns a refusal into a value, and a call that goes through into nullopt, so a test can
    // compare the whole error, case and name together. Other exception types aren't caught and
    // fail the test.
    template <class Body>
    std::optional<PlanItemError> errorOf(Body&& body) {
        try {
            body();
        } catch (const PlanItemError& error) {
            return error;
        }
        return std::nullopt;
    }
    // Gives a timer a heartbeat row, so a test can show that stopping the timer also clears it.
    void beat(const Uuid& entryId) {
        app->write([&] { insertRecord(db(), Heartbeat{entryId, now}); });
    }
    std::int64_t heartbeats(const Uuid& entryId) {
        return db().scalarInteger("SELECT COUNT(*) FROM heartbeat WHERE entryId = ?",
                                  {columnValue(entryId)});
    }
};

TEST_F(PlanItemServiceTest, AddTrimsTheTitleAndPutsTheToDoLastCountingFinishedOnes) {
    Company company = seedCompany();
    Project project = seedProject(company);
    const std::int64_t before = mark();
    PlanItem first = service.add("  Draft  copy \n", project.id, day, now);
    // Only the ends are trimmed: the two spaces inside the title stay.
    EXPECT_EQ(first.title, "Draft  copy");
    // To-dos are numbered from 1, whereas a company's first project gets 0.
    EXPECT_EQ(first.sortOrder, 1);
    EXPECT_EQ(first.plannedDay, "2025-03-10");
    EXPECT_FALSE(first.completedAt.has_value());
    EXPECT_EQ(first.createdAt, now);
    EXPECT_EQ(load<PlanItem>(first.id), first);
    EXPECT_EQ(kinds(actionsSince(before)),
              std::vector<std::string>{"todo.create plan_item insert"});

    // Finishing the first to-do before adding the second is what gives the order check its
    // meaning. If only open to-dos counted, the second would get 1 again instead of 2.
    service.setCompleted(first.id, true, now, utc);
    PlanItem second = service.add("Review", project.id, day, now);
    EXPECT_EQ(second.sortOrder, 2);
}

TEST_F(PlanItemServiceTest, AddRefusalsInTheirOrderWithTheirSentences) {
    Company company = seedCompany("Acme");
    Project project = seedProject(company, "Site");
    Project archived = seedProject(company, "Old site");
    archived.isArchived = true;
    app->write([&] {
        ActionScope::scope(db(), ActionKind::projectArchive, [&] { updateRecord(db(), archived); });
    });
    Company closed = seedCompany("Closed Co");
    // This project is itself active and only its company is archived, so the refusal has to come
    // from the company and carry the company's name.
    Project underClosed = seedProject(closed, "Active");
    closed.isArchived = true;
    app->write([&] {
        ActionScope::scope(db(), ActionKind::companyArchive, [&] { updateRecord(db(), closed); });
    });

    const std::int64_t before = mark();
    auto blank = errorOf([&] { service.add(" \n ", project.id, day, now); });
    ASSERT_TRUE(blank);
    EXPECT_EQ(std::string(blank->what()), "A title is required.");
    auto missing = errorOf([&] { service.add("Call", Uuid::random(), day, now); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(std::string(missing->what()), "Project no longer exists.");
    auto archivedProject = errorOf([&] { service.add("Call", archived.id, day, now); });
    // An empty optional never equals an error, so this comparison also fails if the call went
    // through, and no separate check is needed before it.
    EXPECT_EQ(archivedProject, PlanItemError(PlanItemCase::archived, "Old site"));
    auto archivedCompany = errorOf([&] { service.add("Call", underClosed.id, day, now); });
    ASSERT_TRUE(archivedCompany);
    EXPECT_EQ(std::string(archivedCompany->what()),
              "Closed Co is archived, so to-dos cannot be added to it.");
    EXPECT_TRUE(actionsSince(before).empty());
    EXPECT_EQ(count("plan_item"), 0);
}

TEST_F(PlanItemServiceTest, SentencesUseTheLevelWords) {
    // The same error cases read differently by preset: what() above says "Project" and "to-dos",
    // while the creator preset gives "Video" and "tasks". The archived record's own name is passed
    // through as it is.
    LevelNames creator;
    creator.preset = LevelNames::Preset::creator;
    EXPECT_EQ(PlanItemError(PlanItemCase::noSuchProject).message(creator),
              "Video no longer exists.");
    EXPECT_EQ(PlanItemError(PlanItemCase::archived, "Acme").message(creator),
              "Acme is archived, so tasks cannot be added to it.");
}

TEST_F(PlanItemServiceTest, OperationsOnAMissingToDoWriteNothing) {
    Company company = seedCompany();
    Project project = seedProject(company);
    const Uuid gone = Uuid::random();
    const std::int64_t before = mark();
    // Each answers that there was nothing to change, so no caller reports a change.
    EXPECT_FALSE(service.rename(gone, "New", now));
    EXPECT_FALSE(service.move(gone, project.id, now));
    EXPECT_FALSE(service.setCompleted(gone, true, now, utc));
    EXPECT_FALSE(service.setCompleted(gone, false, now, utc));
    EXPECT_FALSE(service.reopen(gone, day, now));
    // No answer is checked for remove, so the empty log below is what shows that it did nothing.
    // It must not throw either.
    service.remove(gone, now);
    EXPECT_TRUE(actionsSince(before).empty());
}

TEST_F(PlanItemServiceTest, OperationsOnAToDoThatIsThereAnswerThatTheyFoundIt) {
    Company company = seedCompany();
    Project project = seedProject(company);
    PlanItem todo = seedTodo(project, "Design");
    EXPECT_TRUE(service.rename(todo.id, "Layout", now));
    // Already on the project: found, though nothing changes.
    EXPECT_TRUE(service.move(todo.id, project.id, now));
    EXPECT_TRUE(service.setCompleted(todo.id, true, now, utc));
    // Comes after the completion, so the last check shows that reopen cleared completedAt, not
    // that it was never set.
    EXPECT_TRUE(service.reopen(todo.id, day, now));
    EXPECT_FALSE(load<PlanItem>(todo.id)->completedAt.has_value());
}

TEST_F(PlanItemServiceTest, RenameAndMove) {
    Company company = seedCompany();
    Project site = seedProject(company, "Site");
    Project app2 = seedProject(company, "App");
    PlanItem todo = seedTodo(site, "Design");
    // Gives the target project a to-do already, so the move has something to be placed after.
    PlanItem there = seedTodo(app2, "Build");
    TimeEntry entry =
        seedEntry(site, at("2025-03-10 09:00:00.000"), at("2025-03-10 10:00:00.000"), todo.id);

    EXPECT_EQ(errorOf([&] { service.rename(todo.id, "   ", now); }),
              PlanItemError(PlanItemCase::emptyTitle));
    service.rename(todo.id, " Layout ", now);
    EXPECT_EQ(load<PlanItem>(todo.id)->title, "Layout");
    EXPECT_EQ(load<PlanItem>(todo.id)->updatedAt, now);

    // Moving a to-do to the project it is already on logs nothing, although the call still answers
    // that it found the to-do.
    std::int64_t before = mark();
    service.move(todo.id, site.id, now);
    EXPECT_TRUE(actionsSince(before).empty());
    EXPECT_EQ(errorOf([&] { service.move(todo.id, Uuid::random(), now); }),
              PlanItemError(PlanItemCase::noSuchProject));

    // A new mark leaves the rename out of the list, so exactly one action is expected for the
    // move.
    before = mark();
    service.move(todo.id, app2.id, now);
    PlanItem moved = *load<PlanItem>(todo.id);
    EXPECT_EQ(moved.projectId, app2.id);
    // The order is worked out afresh in the target project, one past its last to-do, and not
    // carried over from the old project.
    EXPECT_EQ(moved.sortOrder, there.sortOrder + 1);
    EXPECT_EQ(moved.plannedDay, todo.plannedDay);
    // Time already booked stays on the project it was booked to. After a move, an entry's project
    // can therefore differ from the project of its to-do.
    EXPECT_EQ(load<TimeEntry>(entry.id)->projectId, site.id);
    EXPECT_EQ(kinds(actionsSince(before)), std::vector<std::string>{"todo.move plan_item update"});
}

TEST_F(PlanItemServiceTest, CompletingStopsOnlyTheUsersTimersOnTheToDo) {
    Company company = seedCompany();
    Project project = seedProject(company);
    PlanItem todo = seedTodo(project, "Design");
    PlanItem other = seedTodo(project, "Other");
    // Four running timers, one for each case: begun before `now`, begun after it, on another
    // to-do, and an agent's on this one. Completing the to-do must stop the first two only.
    TimeEntry running = seedEntry(project, at("2025-03-10 11:00:00.000"), std::nullopt, todo.id);
    TimeEntry later = seedEntry(project, at("2025-03-10 12:30:00.000"), std::nullopt, todo.id);
    TimeEntry elsewhere = seedEntry(project, at("2025-03-10 11:00:00.000"), std::nullopt, other.id);
    TimeEntry agent =
        seedEntry(project, at("2025-03-10 11:00:00.000"), std::nullopt, todo.id, "session");
    beat(running.id);

    const std::int64_t before = mark();
    service.setCompleted(todo.id, true, now, utc);
    PlanItem done = *load<PlanItem>(todo.id);
    EXPECT_EQ(done.completedAt, now);
    // Completing also moves the planned day to the day of completion, worked out from `now` in the
    // given time zone. Here 12:00 UTC gives 2025-03-10.
    EXPECT_EQ(done.plannedDay, "2025-03-10");  // it was planned on 2025-01-01
    EXPECT_EQ(load<TimeEntry>(running.id)->endedAt, now);
    // This timer starts at 12:30, after `now` at 12:00. Ending it at `now` would put its end
    // before its start, so it ends at its own start with a length of zero.
    EXPECT_EQ(load<TimeEntry>(later.id)->endedAt, later.startedAt);
    EXPECT_EQ(heartbeats(running.id), 0);
    EXPECT_TRUE(load<TimeEntry>(elsewhere.id)->isRunning());
    EXPECT_TRUE(load<TimeEntry>(agent.id)->isRunning());
    const auto actions = actionsSince(before);
    // The timers are stopped before the to-do is marked finished, and the one that had not yet
    // begun is logged as a stop as well.
    EXPECT_EQ(kinds(actions), (std::vector<std::string>{"entry.stop time_entry update",
                                                        "entry.stop time_entry update",
                                                        "todo.complete plan_item update"}));
    EXPECT_EQ(groups(actions).size(), 1u);

    // Taking the completion back clears completedAt but doesn't restore the earlier planned day,
    // which stays where completing put it.
    service.setCompleted(todo.id, false, now, utc);
    PlanItem reopened = *load<PlanItem>(todo.id);
    EXPECT_FALSE(reopened.completedAt.has_value());
    EXPECT_EQ(reopened.plannedDay, "2025-03-10");
}

TEST_F(PlanItemServiceTest, ReopenOntoADayOnlyMovesForward) {
    Company company = seedCompany();
    Project project = seedProject(company);
    PlanItem early = seedTodo(project, "Early", true);
    PlanItem late = seedTodo(project, "Late", true);
    // Planned after `day`, while the other to-do keeps its seeded day, 2025-01-01, before it.
    late.plannedDay = "2025-04-01";
    app->write(
        [&] { ActionScope::scope(db(), ActionKind::todoEdit, [&] { updateRecord(db(), late); }); });
    // The result is the later of the two days. Early goes from 2025-01-01 up to 2025-03-10, and
    // Late keeps 2025-04-01 because reopening must not pull a plan back. Both lose their
    // completion either way.
    service.reopen(early.id, day, now);
    service.reopen(late.id, day, now);
    EXPECT_EQ(load<PlanItem>(early.id)->plannedDay, "2025-03-10");
    EXPECT_FALSE(load<PlanItem>(early.id)->completedAt.has_value());
    EXPECT_EQ(load<PlanItem>(late.id)->plannedDay, "2025-04-01");
    EXPECT_FALSE(load<PlanItem>(late.id)->completedAt.has_value());
}

TEST_F(PlanItemServiceTest, DeleteStopsTimersAndDetachesEntriesThatKeepTheirProject) {
    Company company = seedCompany();
    Project project = seedProject(company);
    PlanItem todo = seedTodo(project, "Design");
    TimeEntry running = seedEntry(project, at("2025-03-10 11:00:00.000"), std::nullopt, todo.id);
    TimeEntry finished =
        seedEntry(project, at("2025-03-10 09:00:00.000"), at("2025-03-10 10:00:00.000"), todo.id);
    beat(running.id);

    const std::int64_t before = mark();
    service.remove(todo.id, now);
    EXPECT_FALSE(load<PlanItem>(todo.id).has_value());
    TimeEntry stopped = *load<TimeEntry>(running.id);
    EXPECT_EQ(stopped.endedAt, now);
    EXPECT_FALSE(stopped.planItemId.has_value());
    // Only the link to the to-do goes. The entry still belongs to its project, so its time stays
    // in that project's totals.
    EXPECT_EQ(stopped.projectId, project.id);
    EXPECT_FALSE(load<TimeEntry>(finished.id)->planItemId.has_value());
    EXPECT_EQ(heartbeats(running.id), 0);
    const auto actions = actionsSince(before);
    // The running entry accounts for two rows, its stop and its unlink, and the finished one for a
    // single unlink. The to-do is deleted last, when neither entry points at it any more.
    EXPECT_EQ(kinds(actions),
              (std::vector<std::string>{
                  "entry.stop time_entry update", "entry.unlink time_entry update",
                  "entry.unlink time_entry update", "todo.delete plan_item delete"}));
    EXPECT_EQ(groups(actions).size(), 1u);
}

TEST_F(PlanItemServiceTest, DeleteKeepsTheLinkCopiesBookedOnTheToDoAsItsOtherEntries) {
    Company company = seedCompany();
    Project project = seedProject(company, "Site");
    Company agents = seedCompany("Claude", "USD", std::string("claude"));
    Project repo = seedProject(agents, "quib");
    // The link below takes its repository from this project, and that shared value is what ties
    // the agent's work to `project`.
    repo.repository = "github.com/acme/quib";
    app->write([&] {
        ActionScope::scope(db(), ActionKind::projectEdit, [&] { updateRecord(db(), repo); });
    });
    app->write([&] {
        ActionScope::scope(db(), ActionKind::linkCreate, [&] {
            insertRecord(db(),
                         RepositoryLink(*repo.repository, "quib", project.id, false, now, now));
        });
    });
    PlanItem agentTodo = seedTodo(repo, "Refactor");
    // Saving this entry on the linked repository is what brings the copy into being. The test
    // never inserts a copy itself, so the size check below also proves that the link works.
    TimeEntry source = seedEntry(repo, at("2025-03-10 09:00:00.000"), at("2025-03-10 10:00:00.000"),
                                 agentTodo.id, "session");
    const std::vector<TimeEntry> copies =
        fetchRecords<TimeEntry>(db(), "linkCopy = 1 AND planItemId IS NOT NULL");
    ASSERT_EQ(copies.size(), 1u);
    const Uuid linkTodo = *copies[0].planItemId;

    const std::int64_t before = mark();
    service.remove(linkTodo, now);
    // Deleting the to-do isn't taken as a wish to skip the copied time, so no skip is recorded.
    EXPECT_EQ(count("link_copy_skip"), 0);
    EXPECT_EQ(db().scalarInteger("SELECT COUNT(*) FROM time_entry WHERE linkCopy = 1"), 0);
    EXPECT_TRUE(load<TimeEntry>(source.id).has_value());
    // The row keeps its id, project and times and becomes an ordinary entry, while the agent's
    // source entry is untouched. No new link copy has taken its place by the end of the call.
    const std::optional<TimeEntry> kept = load<TimeEntry>(copies[0].id);
    ASSERT_TRUE(kept.has_value());
    EXPECT_FALSE(kept->linkCopy);
    EXPECT_FALSE(kept->planItemId.has_value());
    EXPECT_EQ(kept->projectId, project.id);
    EXPECT_EQ(kept->startedAt, copies[0].startedAt);
    EXPECT_EQ(kept->endedAt, copies[0].endedAt);
    // The row was already in the table, yet its first action is an insert. A link copy is derived
    // and isn't logged, so the log has to be given the whole row before an unlink can refer to it.
    EXPECT_EQ(
        kinds(actionsSince(before)),
        (std::vector<std::string>{"entry.edit time_entry insert", "entry.unlink time_entry update",
                                  "todo.delete plan_item delete"}));
}

TEST_F(PlanItemServiceTest, RolloverMovesOpenToDosOfEarlierDaysInTheBackground) {
    Company company = seedCompany();
    Project project = seedProject(company);
    PlanItem open = seedTodo(project, "Open");        // 2025-01-01
    PlanItem done = seedTodo(project, "Done", true);  // 2025-01-01, finished
    // Already on the target day, so it must not be counted or logged. Of the three to-dos only
    // "Open" is both unfinished and planned earlier, which is why rollover answers 1.
    PlanItem ahead = seedTodo(project, "Ahead");
    ahead.plannedDay = "2025-03-10";
    app->write([&] {
        ActionScope::scope(db(), ActionKind::todoEdit, [&] { updateRecord(db(), ahead); });
    });
    // Plants a leftover 'applying' row. The rollover must still log its change, and the row must
    // be gone afterwards.
    app->write([&] {
        db().execute("INSERT OR REPLACE INTO sync_state(key, value) VALUES ('applying', 1)");
    });

    const std::int64_t before = mark();
    EXPECT_EQ(service.rollover(day), 1);
    EXPECT_EQ(load<PlanItem>(open.id)->plannedDay, "2025-03-10");
    // A rollover isn't treated as an edit: unlike a rename, it leaves updatedAt alone, and its
    // action is marked as background.
    EXPECT_EQ(load<PlanItem>(open.id)->updatedAt, open.updatedAt);
    EXPECT_EQ(load<PlanItem>(done.id)->plannedDay, "2025-01-01");
    EXPECT_EQ(kinds(actionsSince(before)),
              std::vector<std::string>{"todo.rollover plan_item update"});
    EXPECT_EQ(db().scalarInteger("SELECT background FROM action WHERE kind = 'todo.rollover'"), 1);
    EXPECT_EQ(db().scalarInteger("SELECT COUNT(*) FROM sync_state WHERE key = 'applying'"), 0);
}

}  // namespace
}  // namespace quib
