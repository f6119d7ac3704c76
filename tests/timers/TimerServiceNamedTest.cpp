// Starting on a to-do given by its title.
#include <gtest/gtest.h>

#include "model/QuibFold.hpp"
#include "services/PlanItemService.hpp"
#include "services/TimeEntryService.hpp"
#include "timers/TimerServiceFixture.hpp"

namespace quib {
namespace {

using testing::at;
using testing::hereKey;
using testing::studioKey;
using PlanItemError = PlanItemService::PlanItemError;

// The company and project are seeded by member initialisers, so they are stored while the fixture
// is being constructed, before any SetUp(). `day` is the date of `now`, the day on which new and
// reopened to-dos are planned.
class StartNamedTest : public testing::TimerServiceTest {
protected:
    Company acme = seedCompany();
    // Members are initialised in the order they are declared, so `acme` has to stay above `site`,
    // which is built from it.
    Project site = seedProject(acme);
    DayKey day = *DayKey::parse("2025-03-10");

    // Falls back to `site` when no project is given. The defaults describe the plain case: reuse a
    // timer running elsewhere, and let the title alone find the to-do. `reopening` is the id of a
    // to-do picked by hand.
    TimerStart startNamed(std::string_view title,
                          RunningElsewhere elsewhere = RunningElsewhere::reuse(),
                          std::optional<Uuid> reopening = std::nullopt,
                          const std::optional<Project>& project = std::nullopt) {
        // The `true` asks for a heartbeat, which the test of a new to-do then finds stamped with
        // `now`.
        return timers().startNamed(title, project ? project->id : site.id, day, elsewhere,
                                   reopening, true, now);
    }
    // Lets a test choose the completion, planned day and creation time, on which the choice
    // between to-dos of one title and the moving of the planned day are tested. Without
    // `completedAt` the to-do is open.
    PlanItem todoAt(const std::string& title, std::optional<Instant> completedAt,
                    const std::string& plannedDay, Instant createdAt) {
        PlanItem t;
        t.id = Uuid::random();
        t.projectId = site.id;
        t.title = title;
        t.plannedDay = plannedDay;
        t.completedAt = completedAt;
        t.createdAt = t.updatedAt = createdAt;
        seed(t);
        return t;
    }
    // Works out the expected id on its own: the fixed word, the project's id and the cleaned,
    // folded title, in that order. The project is part of it, so one title gives different ids on
    // two projects. A suffix is added as a fourth part and yields another id for the same title.
    Uuid derived(const Project& project, const std::string& title,
                 std::optional<std::string> suffix = std::nullopt) {
        const std::string folded = QuibFold::fold(QuibFold::line(title));
        if (suffix) return DerivedID::make({"link-todo", project.id.text(), folded, *suffix});
        return DerivedID::make({"link-todo", project.id.text(), folded});
    }
};

// Case and doubled spaces do not keep a title from matching. `typed` reports the input only when
// it differs from the stored title, and with its spaces already tidied: "fix  LOGIN bug" comes
// back as "fix LOGIN bug".
TEST_F(StartNamedTest, ATitleTypedLooselyStartsOnTheOpenTodo) {
    const PlanItem open = seedTodo(site, "Fix login bug");
    const std::int64_t before = mark();
    const TimerStart result = startNamed("fix  LOGIN bug");
    ASSERT_TRUE(result.todo);
    EXPECT_EQ(result.todo->item, open);
    EXPECT_FALSE(result.todo->created);
    EXPECT_FALSE(result.todo->reopened);
    EXPECT_EQ(result.todo->typed, "fix LOGIN bug");
    EXPECT_EQ(result.entry.planItemId, open.id);
    // An open to-do is used as it is: the start of the entry is the only recorded change.
    EXPECT_EQ(kinds(actionsSince(before)),
              std::vector<std::string>{"entry.start time_entry insert"});

    // Typed as stored: nothing to tell.
    EXPECT_EQ(startNamed("Fix login bug").todo->typed, std::nullopt);
}

// The completed to-do is older, is planned earlier and even matches the typed capital letter, and
// still loses to the open one. Were it chosen, finished work would be reopened beside an open
// to-do of the same title.
TEST_F(StartNamedTest, TheOpenTodoWinsOverAnEarlierCompletedOneOfTheSameTitle) {
    todoAt("Review", at("2025-03-01 10:00:00.000"), "2025-03-01", at("2025-02-01 00:00:00.000"));
    const PlanItem open = todoAt("review", std::nullopt, "2025-03-05", at("2025-02-02 00:00:00.000"));
    EXPECT_EQ(startNamed("Review").todo->item.id, open.id);
}

// The planned day becomes the later of the stored day and the day of the start. 2025-03-01 moves
// up to 2025-03-10, while 2025-03-20 is already past it and stays.
TEST_F(StartNamedTest, ACompletedTodoIsReopenedAndMovedForwardButNeverBack) {
    const PlanItem past =
        todoAt("Review", at("2025-03-01 10:00:00.000"), "2025-03-01", at("2025-02-01 00:00:00.000"));
    const std::int64_t before = mark();
    const TimerStart result = startNamed("Review");
    ASSERT_TRUE(result.todo);
    EXPECT_TRUE(result.todo->reopened);
    EXPECT_FALSE(result.todo->created);
    EXPECT_EQ(result.todo->item.id, past.id);
    EXPECT_FALSE(result.todo->item.completedAt);
    EXPECT_EQ(result.todo->item.plannedDay, "2025-03-10");
    // The stamp is the 12:00:00 passed to the call, not the 12:00:05 that the service's own clock
    // would give.
    EXPECT_EQ(result.todo->item.updatedAt, now);
    EXPECT_EQ(kinds(actionsSince(before)),
              (std::vector<std::string>{"todo.reopen plan_item update",
                                        "entry.start time_entry insert"}));

    const PlanItem later =
        todoAt("Plan", at("2025-03-01 10:00:00.000"), "2025-03-20", at("2025-02-01 00:00:00.000"));
    EXPECT_EQ(startNamed("Plan").todo->item.plannedDay, "2025-03-20");
    (void)later;
}

// "  Write   tests " is stored as "Write tests", and the id is derived from that cleaned title, so
// a Mac that is given the same title on the same project arrives at the same id.
TEST_F(StartNamedTest, ANewTodoGetsTheIdEveryMacDerives) {
    seedTodo(site, "Other");
    const std::int64_t before = mark();
    const TimerStart result = startNamed("  Write   tests ");
    ASSERT_TRUE(result.todo);
    EXPECT_TRUE(result.todo->created);
    const PlanItem& made = result.todo->item;
    EXPECT_EQ(made.id, derived(site, "Write tests"));
    EXPECT_EQ(made.title, "Write tests");
    EXPECT_EQ(made.plannedDay, "2025-03-10");
    EXPECT_EQ(made.sortOrder, 1);  // one past the largest order
    EXPECT_FALSE(made.completedAt);
    // Extra spaces alone are not worth telling: once tidied, the typed title equals the stored
    // one.
    EXPECT_EQ(result.todo->typed, std::nullopt);
    EXPECT_EQ(result.entry.planItemId, made.id);
    EXPECT_EQ(heartbeatOf(result.entry.id), now);
    const auto actions = actionsSince(before);
    EXPECT_EQ(kinds(actions), (std::vector<std::string>{"todo.create plan_item insert",
                                                        "entry.start time_entry insert"}));
    // The to-do and its timer are recorded in one change group, not as two separate changes.
    EXPECT_EQ(groups(actions).size(), 1u);
}

// No to-do on `site` has the title any more, so a new one is needed, but its first derived id
// still belongs to the moved row. The suffix "2" gives the next id to use.
TEST_F(StartNamedTest, AnIdHeldByAnotherProjectGetsASuffix) {
    const Project other = seedProject(acme, "Other");
    // Made on `site` first, then moved away: its id is taken by another project.
    const PlanItem first = startNamed("Deploy").todo->item;
    // The move changes the project and keeps the id, which is what causes the clash below.
    PlanItemService(app).move(first.id, other.id, now);
    timers().stopAll(now, false);
    const TimerStart again = startNamed("Deploy");
    EXPECT_TRUE(again.todo->created);
    EXPECT_EQ(again.todo->item.id, derived(site, "Deploy", "2"));
}

// After the rename no title matches "draft", but the id derived from it is still that of the first
// to-do. That row is taken instead of a second one being made, and since its timer was never
// stopped, the start reports it as already running.
TEST_F(StartNamedTest, ARenamedTodoIsFoundAgainByItsDerivedId) {
    const PlanItem made = startNamed("Draft").todo->item;
    PlanItemService(app).rename(made.id, "Draft v2", now);
    const TimerStart again = startNamed("draft");
    EXPECT_FALSE(again.todo->created);
    EXPECT_EQ(again.todo->item.id, made.id);
    EXPECT_TRUE(again.alreadyRunning);
}

TEST_F(StartNamedTest, EmptyTitlesAndArchivedPlacesAreRefusedBeforeAnyWrite) {
    const std::int64_t before = mark();
    // Spaces, tabs and line breaks leave nothing once the title is tidied, so this counts as
    // empty.
    auto empty = testing::thrownError<PlanItemError>([&] { startNamed(" \n\t "); });
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->kind(), PlanItemError::Case::emptyTitle);
    EXPECT_EQ(empty->message(LevelNames::freelancer()), "A title is required.");

    // Goes to the service directly, because the helper takes a whole Project and this id belongs
    // to none.
    auto missing = testing::thrownError<PlanItemError>([&] {
        timers().startNamed("X", Uuid::random(), day, RunningElsewhere::reuse(), std::nullopt,
                            false, now);
    });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind(), PlanItemError::Case::noSuchProject);

    const Company closed = seedCompany("Closed Co");
    const Project inClosed = seedProject(closed, "Inside");
    app->write([&] {
        ActionScope::scope(db(), ActionKind::entryCreate, [&] {
            db().execute("UPDATE company SET isArchived = 1 WHERE id = ?", {columnValue(closed.id)});
            db().execute("UPDATE project SET isArchived = 1 WHERE id = ?", {columnValue(site.id)});
        });
    });
    // A second mark, taken after the company and the projects have been changed, so that only a
    // write made by the refused starts themselves could show up.
    const std::int64_t afterSetup = mark();
    auto project = testing::thrownError<PlanItemError>([&] { startNamed("X"); });
    ASSERT_TRUE(project);
    // The error names the place that is archived: the project itself here, and below the company,
    // although the project inside it is not archived.
    EXPECT_EQ(*project, PlanItemError(PlanItemError::Case::archived, "Site"));
    auto company = testing::thrownError<PlanItemError>(
        [&] { startNamed("X", RunningElsewhere::reuse(), std::nullopt, inClosed); });
    ASSERT_TRUE(company);
    EXPECT_EQ(*company, PlanItemError(PlanItemError::Case::archived, "Closed Co"));
    EXPECT_TRUE(actionsSince(afterSetup).empty());
    EXPECT_EQ(count("plan_item"), 0);
    (void)before;
}

// The title matches the picked to-do, yet it lies on another project, so the pick is refused
// instead of being replaced by a new to-do on `site`.
TEST_F(StartNamedTest, ReopeningATodoOfAnotherProjectIsRefused) {
    const Project other = seedProject(acme, "Other");
    const PlanItem there = seedTodo(other, "There");
    auto refusal = testing::thrownError<TimerService::TimerError>(
        [&] { startNamed("There", RunningElsewhere::reuse(), there.id); });
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->kind(), TimerService::TimerError::Case::planItemNotFound);

    // A to-do picked on this project is taken whatever the title says.
    const PlanItem picked = seedTodo(site, "Picked", true);
    const TimerStart result = startNamed("Something else", RunningElsewhere::reuse(), picked.id);
    EXPECT_EQ(result.todo->item.id, picked.id);
    EXPECT_TRUE(result.todo->reopened);
    EXPECT_EQ(result.todo->typed, "Something else");
}

// The completed to-do would have to be reopened for this start. Because the start is refused over
// Studio's running timer, the reopening must not remain either: the record is unchanged and no
// action is logged.
TEST_F(StartNamedTest, ARefusedStartLeavesTheTodoAsItWas) {
    const PlanItem done = seedTodo(site, "Ship", true);
    entryOf(site, done.id, studioKey, at("2025-03-10 10:00:00.000"));
    const std::int64_t before = mark();
    auto refusal = testing::thrownError<TimerService::TimerError>(
        [&] { startNamed("Ship", RunningElsewhere::ask()); });
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->kind(), TimerService::TimerError::Case::runningElsewhere);
    EXPECT_EQ(load<PlanItem>(done.id), done);
    EXPECT_TRUE(actionsSince(before).empty());
}

// The to-do can be inserted, but the entry is then refused because the project's company is gone.
// Finding no to-do afterwards shows that both steps share one transaction.
TEST_F(StartNamedTest, ATodoMadeForAProjectWithoutItsCompanyIsRolledBack) {
    const Company gone = seedCompany("Gone");
    const Project orphan = seedProject(gone, "Orphan");
    db().execute("PRAGMA foreign_keys = OFF");
    app->write([&] {
        ActionScope::scope(db(), ActionKind::entryCreate, [&] {
            db().execute("DELETE FROM company WHERE id = ?", {columnValue(gone.id)});
        });
    });
    db().execute("PRAGMA foreign_keys = ON");
    const std::int64_t before = mark();
    EXPECT_TRUE(testing::thrownError<TimeEntryService::TimeEntryError>(
        [&] { startNamed("New work", RunningElsewhere::reuse(), std::nullopt, orphan); }));
    EXPECT_EQ(count("plan_item"), 0);
    EXPECT_TRUE(actionsSince(before).empty());
}

// With both() the new timer starts beside Studio's, and one decision is recorded for the pair.
// `keptBothDecisions` runs parallel to `keptBoth`, so its first element is the action of the
// decision on the first kept entry.
TEST_F(StartNamedTest, KeepingBothBesideAnotherMacSettlesTheDecisions) {
    const PlanItem open = seedTodo(site, "Pair");
    entryOf(site, open.id, studioKey, at("2025-03-10 10:00:00.000"));
    const TimerStart result = startNamed("Pair", RunningElsewhere::both());
    // Has to stop the test on a mismatch, since the first element is read right below.
    ASSERT_EQ(result.decisionIds.size(), 1u);
    EXPECT_EQ(result.decisions,
              std::vector<std::string>{*ConflictService::decisionAction(db(), result.decisionIds[0])});
    EXPECT_EQ(result.keptBoth.size(), 1u);
    EXPECT_EQ(result.keptBothDecisions, std::vector<std::optional<std::string>>{result.decisions[0]});
}

}  // namespace
}  // namespace quib
