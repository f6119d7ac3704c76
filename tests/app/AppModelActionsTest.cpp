/*
 * Exercises the app model's actions and the answers it derives from running timers, using entries
 * of this Mac and of two others, studio and laptop. Rows are seeded straight into the database, so
 * a test calls make() or refresh() before it asks the model about them. The model's own actions
 * show up without a further refresh. An entry without an end is running, and its machine key
 * decides whether this Mac may stop it or follow it. A fixed clock makes the model's times
 * comparable, while some stamps come from the system's clock instead.
 */
#include <gtest/gtest.h>

#include "app/AppModelFixture.hpp"
#include "database/RecordAccess.hpp"

namespace quib::testing {
namespace {

class AppModelActionsTest : public AppModelTest {
protected:
    // Counts open entries of every machine, not just this Mac's.
    std::int64_t runningCount() {
        return db().scalarInteger("SELECT COUNT(*) FROM time_entry WHERE endedAt IS NULL");
    }
    // Planned for the model's current day, so the to-do appears in items().
    PlanItem todayTodo(const std::string& title = "Design") {
        PlanItem t = newTodo(site, title, "2025-03-10");
        seed(t);
        return t;
    }
};

// The menu bar's entry and the shortcut's to-do.

TEST_F(AppModelActionsTest, TheMenuBarFollowsThisMacsTimersOnly) {
    // No end is given, so this timer is running, but on the other Mac.
    const TimeEntry studio = entryOf(site, std::nullopt, studioKey, at("2025-03-10 08:00:00.000"));
    make();
    EXPECT_EQ(model->newestRunningEntry(), nullptr);
    EXPECT_EQ(model->oldestRunningEntry(), nullptr);
    EXPECT_EQ(model->menuBarEntry(), nullptr);
    // No way of following may fall back to another Mac's timer when nothing runs here.
    for (const MenuBarFollow& follow :
         {MenuBarFollow::newest(), MenuBarFollow::oldest(), MenuBarFollow::following(acme.id)}) {
        EXPECT_EQ(model->menuBarEntry(follow), nullptr);
    }
    ASSERT_NE(model->oldestRunningEntryAnywhere(), nullptr);
    EXPECT_EQ(model->oldestRunningEntryAnywhere()->id, studio.id);

    // Two of this Mac's at the same instant: the first listed, newest and oldest alike.
    const Company beta = seedCompany("Beta");
    const Project betaSite = seedProject(beta, "Beta site");
    const TimeEntry first = runningHere(at("2025-03-10 09:00:00.000"));
    // Starts at the same instant as the one above, in another company, so that the start time
    // alone cannot choose between them.
    const TimeEntry second =
        entryOf(betaSite, std::nullopt, hereKey, at("2025-03-10 09:00:00.000"));
    model->refresh();
    const std::vector<TimeEntry> local = model->localRunningEntries();
    ASSERT_EQ(local.size(), 2u);
    ASSERT_NE(model->newestRunningEntry(), nullptr);
    EXPECT_EQ(model->newestRunningEntry()->id, local[0].id);
    EXPECT_EQ(model->oldestRunningEntry()->id, local[0].id);
    // The order of the two is left open; what matters is that newest and oldest both name the
    // first one listed.
    EXPECT_TRUE(local[0].id == first.id || local[0].id == second.id);

    // A followed company running only elsewhere, or gone, falls back to the newest here.
    const Company elsewhere = seedCompany("Elsewhere");
    const Project far = seedProject(elsewhere, "Far");
    entryOf(far, std::nullopt, studioKey, at("2025-03-10 09:30:00.000"));
    const TimeEntry newest =
        entryOf(betaSite, std::nullopt, hereKey, at("2025-03-10 09:40:00.000"));
    model->refresh();
    // Elsewhere's timer started at 09:30 on the other Mac, so the answer is this Mac's newest,
    // from 09:40.
    EXPECT_EQ(model->menuBarEntry(MenuBarFollow::following(elsewhere.id))->id, newest.id);
    EXPECT_EQ(model->menuBarEntry(MenuBarFollow::following(Uuid::random()))->id, newest.id);
    // A followed company with a timer here wins over a newer one: Acme's dates from 09:00 and is
    // still chosen over Beta's from 09:40.
    EXPECT_EQ(model->menuBarEntry(MenuBarFollow::following(acme.id))->id, first.id);
    EXPECT_EQ(model->menuBarEntry()->id, newest.id);
}

TEST_F(AppModelActionsTest, TheShortcutsToDo) {
    const PlanItem task = todayTodo();
    // Stopped here today, then started again on another Mac.
    const TimeEntry stopped = entryOf(site, task.id, hereKey, at("2025-03-10 09:00:00.000"),
                                      at("2025-03-10 09:30:00.000"));
    make();
    // Nothing runs here, so the shortcut offers the to-do that was stopped here last.
    EXPECT_EQ(model->toggleShortcutItemId(), task.id);

    // Now the same to-do runs on the other Mac, and the shortcut withholds it until a decision to
    // keep both is stored for the pair.
    const TimeEntry studio = entryOf(site, task.id, studioKey, at("2025-03-10 10:00:00.000"));
    model->refresh();
    EXPECT_EQ(model->toggleShortcutItemId(), std::nullopt);
    decide(stopped.id, studio.id);
    model->refresh();
    EXPECT_EQ(model->toggleShortcutItemId(), task.id);

    // The newest timer here has no to-do: nothing, though a to-do was stopped earlier.
    runningHere(at("2025-03-10 10:30:00.000"));
    model->refresh();
    EXPECT_EQ(model->toggleShortcutItemId(), std::nullopt);
}

// Timer actions.

TEST_F(AppModelActionsTest, StartingAToDoRunningElsewhereAsks) {
    // Gives the machine key a name, which the question and the error message below both use.
    device(studioKey, "Studio");
    const PlanItem task = todayTodo();
    entryOf(site, task.id, studioKey, at("2025-03-10 10:00:00.000"));
    make();
    model->setLastError("left over");
    const std::int64_t entries = count("time_entry");
    // Called without a choice, start() writes nothing: it clears the old error and leaves a
    // pending question that lists the other runs.
    model->start(task);
    EXPECT_EQ(count("time_entry"), entries);
    ASSERT_TRUE(model->pendingElsewhere());
    EXPECT_EQ(model->pendingElsewhere()->itemId, task.id);
    ASSERT_EQ(model->pendingElsewhere()->runs.size(), 1u);
    EXPECT_EQ(model->pendingElsewhere()->runs[0].machineName, "Studio");
    EXPECT_EQ(model->lastError(), std::nullopt);

    // With an explicit ask the refusal arrives as an error message, and the pending question is
    // dropped.
    model->start(task, RunningElsewhere::ask());
    EXPECT_EQ(model->lastError(), "Running on Studio already.");
    EXPECT_FALSE(model->pendingElsewhere());
    EXPECT_EQ(count("time_entry"), entries);

    model->start(task, RunningElsewhere::both());
    EXPECT_EQ(model->lastError(), std::nullopt);
    // One on the other Mac and one here: starting both does not end the first.
    EXPECT_EQ(runningCount(), 2);
    model->cancelElsewhere();
    EXPECT_FALSE(model->pendingElsewhere());
}

TEST_F(AppModelActionsTest, StopsHereAndNeverOfAnotherMac) {
    const TimeEntry studio = entryOf(site, std::nullopt, studioKey, at("2025-03-10 10:00:00.000"));
    const TimeEntry here = runningHere(at("2025-03-10 10:00:00.000"));
    make();
    model->setLastError("left over");
    // An entry of another Mac is passed over without an error. The old message is still cleared,
    // and the entry stays open.
    model->stop(studio);
    EXPECT_EQ(model->lastError(), std::nullopt);
    EXPECT_FALSE(storedEntry(studio.id).endedAt);
    model->stop(here);
    EXPECT_EQ(storedEntry(here.id).endedAt, clock);

    const TimeEntry again = runningHere(at("2025-03-10 10:10:00.000"));
    // Ends entries at the instant passed in, 10:50, not at the model's clock, and again leaves the
    // other Mac's timer running.
    model->stopAll(at("2025-03-10 10:50:00.000"));
    EXPECT_EQ(storedEntry(again.id).endedAt, at("2025-03-10 10:50:00.000"));
    EXPECT_FALSE(storedEntry(studio.id).endedAt);
    EXPECT_EQ(model->runningEntries().size(), 1u);
}

TEST_F(AppModelActionsTest, ToggleTheLastTimer) {
    make();
    model->setLastError("kept");
    // With nothing to stop or restart the call returns false and leaves the last error as it was.
    EXPECT_FALSE(model->toggleLastTimer(clock));
    EXPECT_EQ(model->lastError(), "kept");

    const PlanItem task = todayTodo();
    const TimeEntry here = runningHere(at("2025-03-10 10:00:00.000"), task.id);
    model->refresh();
    // A timer runs here, so the toggle stops it at the given instant. The next toggle would
    // restart the same to-do.
    EXPECT_TRUE(model->toggleLastTimer(at("2025-03-10 10:40:00.000")));
    EXPECT_EQ(storedEntry(here.id).endedAt, at("2025-03-10 10:40:00.000"));
    EXPECT_EQ(model->lastError(), std::nullopt);

    // Running again on another Mac without "both": the restart is refused without a word.
    entryOf(site, task.id, studioKey, at("2025-03-10 10:45:00.000"));
    model->refresh();
    const std::int64_t entries = count("time_entry");
    // Returns true although no entry is written: the result says that there was a timer to act on,
    // not that one started.
    EXPECT_TRUE(model->toggleLastTimer(at("2025-03-10 10:50:00.000")));
    EXPECT_EQ(count("time_entry"), entries);
    EXPECT_EQ(model->lastError(), std::nullopt);
    EXPECT_FALSE(model->pendingElsewhere());
}

TEST_F(AppModelActionsTest, KeptBothAsksTheDatabaseOncePerSet) {
    const PlanItem task = todayTodo();
    const TimeEntry stopped = entryOf(site, task.id, hereKey, at("2025-03-10 09:00:00.000"),
                                      at("2025-03-10 09:30:00.000"));
    const TimeEntry studio = entryOf(site, task.id, studioKey, at("2025-03-10 10:00:00.000"));
    const TimeEntry laptop = entryOf(site, task.id, laptopKey, at("2025-03-10 10:05:00.000"));
    // An entry without a machine key cannot be told to belong to another Mac.
    const TimeEntry keyless = entryOf(site, task.id, std::nullopt, at("2025-03-10 10:06:00.000"));
    const TimeEntry local = entryOf(site, task.id, hereKey, at("2025-03-10 10:07:00.000"));
    decide(stopped.id, studio.id);
    make();
    // The pair with studio has its decision, so the keyless entry alone makes this a no. A set
    // with such an entry, or with one of this Mac's, is not cached either, hence the size of 0.
    EXPECT_FALSE(model->keptBoth(stopped, {studio, keyless}));
    EXPECT_FALSE(model->keptBoth(stopped, {local}));
    EXPECT_EQ(model->keptBothCacheSize(), 0u);

    // One pair without a decision: no.
    EXPECT_FALSE(model->keptBoth(stopped, {studio, laptop}));
    // Stored after the no was cached, so the model does not see it until the refresh below.
    const Uuid laptopDecision = decide(stopped.id, laptop.id);
    EXPECT_FALSE(model->keptBoth(stopped, {laptop, studio})) << "the cached answer";
    model->refresh();  // an applied snapshot empties the cache
    EXPECT_TRUE(model->keptBoth(stopped, {laptop, studio}));
    // The same set in another order is answered from the cache, without the database.
    app->write([&] { db().execute("DELETE FROM decision"); });
    EXPECT_TRUE(model->keptBoth(stopped, {studio, laptop}));
    EXPECT_EQ(model->keptBothCacheSize(), 1u);
    (void)laptopDecision;
}

TEST_F(AppModelActionsTest, OnlyThePairsNewestDecisionCountsWhicheverEntryStopped) {
    const TimeEntry a = entryOf(site, std::nullopt, studioKey, at("2025-03-10 09:00:00.000"));
    const TimeEntry b = entryOf(site, std::nullopt, laptopKey, at("2025-03-10 09:10:00.000"));
    decide(a.id, b.id, "both");
    make();
    EXPECT_TRUE(model->keptBoth(a, {b}));
    EXPECT_TRUE(model->keptBoth(b, {a}));
    // The ids are swapped and the choice is different. Being newer, it overrules the first
    // decision in whichever direction the pair is asked about.
    decide(b.id, a.id, "move");
    // Needed before asking again, since the earlier yes answers are still cached.
    model->refresh();
    EXPECT_FALSE(model->keptBoth(a, {b}));
    EXPECT_FALSE(model->keptBoth(b, {a}));
}

TEST_F(AppModelActionsTest, TheLastStoppedEntryNeedsAListedCompany) {
    const Company gone = seedCompany("Gone");
    const Project old = seedProject(gone, "Old");
    // Ended at 10:00, later than the entry below at 08:30, so it would be the last one stopped if
    // its company were not archived.
    entryOf(old, std::nullopt, hereKey, at("2025-03-10 09:00:00.000"),
            at("2025-03-10 10:00:00.000"));
    const TimeEntry earlier = entryOf(site, std::nullopt, hereKey, at("2025-03-10 08:00:00.000"),
                                      at("2025-03-10 08:30:00.000"));
    app->write([&] { db().execute("UPDATE company SET isArchived = 1 WHERE name = 'Gone'"); });
    make();
    ASSERT_TRUE(model->lastStoppedEntryToday());
    EXPECT_EQ(model->lastStoppedEntryToday()->id, earlier.id);
}

// To-do and project actions.

TEST_F(AppModelActionsTest, AddingToDos) {
    make();
    model->setLastError("left over");
    // Blanks are trimmed before the check, so this title counts as empty. A refused to-do must not
    // change the remembered project.
    EXPECT_FALSE(model->addToDo("   ", site.id, false));
    EXPECT_EQ(model->lastError(), "A title is required.");
    EXPECT_FALSE(store.storedString("lastAddedProjectId"));
    EXPECT_FALSE(model->lastAddedProjectId());

    // addItem() does not remember the project; only addToDo() stores it as the last one used.
    model->addItem("Plain", site.id);
    EXPECT_EQ(model->lastError(), std::nullopt);
    EXPECT_FALSE(store.storedString("lastAddedProjectId"));
    ASSERT_EQ(model->items().size(), 1u);
    EXPECT_EQ(model->items()[0].plannedDay, "2025-03-10");

    const std::optional<PlanItem> added = model->addToDo("  Started ", site.id, true);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->title, "Started");
    EXPECT_EQ(store.storedString("lastAddedProjectId"), site.id.text());
    EXPECT_EQ(model->lastAddedProjectId(), site.id);
    ASSERT_NE(model->runningEntry(*added), nullptr);
    // The start takes the model's clock; the insert the system's.
    EXPECT_EQ(model->runningEntry(*added)->startedAt, clock);
    EXPECT_NE(added->createdAt, clock);
}

TEST_F(AppModelActionsTest, AFailedStartKeepsTheAddedToDo) {
    make();
    // The trigger lets the to-do in but aborts the insert of its timer. The to-do must outlive
    // that failure, so the two cannot share one transaction that rolls back as a whole.
    app->write([&] {
        db().execute(
            "CREATE TEMP TRIGGER refuse BEFORE INSERT ON time_entry BEGIN SELECT RAISE(ABORT, "
            "'no timers today'); END");
    });
    const std::optional<PlanItem> added = model->addToDo("Kept", site.id, true);
    ASSERT_TRUE(added);
    // The to-do is returned and the error is set as well, so a result with a value does not mean
    // that the timer started.
    ASSERT_TRUE(model->lastError());
    EXPECT_NE(model->lastError()->find("no timers today"), std::string::npos)
        << *model->lastError();
    EXPECT_TRUE(load<PlanItem>(added->id));
    EXPECT_EQ(store.storedString("lastAddedProjectId"), site.id.text());
    EXPECT_EQ(count("time_entry"), 0);
}

TEST_F(AppModelActionsTest, AddingProjectsFollowsTheBillingSetting) {
    make();
    const std::optional<Project> billed = model->addProject("  Billed ", acme.id);
    ASSERT_TRUE(billed);
    EXPECT_EQ(billed->name, "Billed");
    EXPECT_EQ(billed->billingType, BillingType::hourly);
    EXPECT_EQ(billed->rateMinor, 0);
    EXPECT_NE(model->project(billed->id), nullptr);
    // The setting is read at each add, so the same model gives the next project the other billing
    // type.
    model->defaults().setBillingEnabled(false);
    const std::optional<Project> free = model->addProject("Free", acme.id);
    ASSERT_TRUE(free);
    EXPECT_EQ(free->billingType, BillingType::nonBillable);
    // A space and a line break trim to nothing, so the name is refused.
    EXPECT_FALSE(model->addProject(" \n", acme.id));
    EXPECT_EQ(model->lastError(), "A name is required.");
}

TEST_F(AppModelActionsTest, ToggleCompletedFlipsTheStoredState) {
    const PlanItem task = todayTodo();
    make();
    // A copy from before the toggle; it goes on saying that the to-do is open.
    const PlanItem stale = model->items()[0];
    model->toggleCompleted(stale);
    ASSERT_TRUE(load<PlanItem>(task.id)->completedAt);
    EXPECT_EQ(*load<PlanItem>(task.id)->completedAt, clock);  // the model's clock
    // The value passed is out of date (still open): the stored row decides, so it reopens.
    model->toggleCompleted(stale);
    EXPECT_FALSE(load<PlanItem>(task.id)->completedAt);
    EXPECT_EQ(model->lastError(), std::nullopt);

    // A row that is gone: the service finds nothing and nothing fails.
    PlanItem missing = stale;
    missing.id = Uuid::random();
    model->toggleCompleted(missing);
    EXPECT_EQ(model->lastError(), std::nullopt);
}

TEST_F(AppModelActionsTest, RenameMoveAndRemove) {
    const Project other = seedProject(acme, "Other");
    const PlanItem task = todayTodo();
    make();
    model->rename(task, "  Renamed ");
    EXPECT_EQ(load<PlanItem>(task.id)->title, "Renamed");
    EXPECT_NE(load<PlanItem>(task.id)->updatedAt, clock);  // the system's clock
    // The refusal leaves an error, which the successful move below then clears.
    model->rename(task, "");
    EXPECT_EQ(model->lastError(), "A title is required.");
    model->move(task, other.id);
    EXPECT_EQ(load<PlanItem>(task.id)->projectId, other.id);
    EXPECT_EQ(model->lastError(), std::nullopt);
    model->remove(task);
    EXPECT_FALSE(load<PlanItem>(task.id));
    // The list is already up to date here, without a refresh by the test.
    EXPECT_TRUE(model->items().empty());
}

// The quick add's directory and the company groups.

TEST_F(AppModelActionsTest, TheDirectoryPicksItsDefaultBeforeDroppingArchivedProjects) {
    const Project archived = seedProject(acme, "Archived");
    const Project other = seedProject(acme, "Other");
    const PlanItem a = todayTodo("A");
    seed(newTodo(site, "B", "2025-03-10"));
    PlanItem c = newTodo(site, "C", "2025-03-10");
    // Completed, yet still counted: the 3 below is A, B and C. Projects without to-dos do not
    // appear in the counts.
    c.completedAt = at("2025-03-10 08:00:00.000");
    seed(c);
    make();
    AddToDoDirectory directory = model->addToDoDirectory();
    EXPECT_EQ(directory.toDoCounts, (std::map<Uuid, int>{{site.id, 3}}));
    ASSERT_TRUE(directory.defaultDestination);
    // The first project in the model's own order, whichever of the seeded ones that is.
    EXPECT_EQ(directory.defaultDestination->projectId, model->projects()[0].id);
    EXPECT_EQ(directory.defaultDestination->reason, AddToDoDefault::Reason::firstProject);
    (void)a;

    // A deleted last used project: the first project.
    store.setString("lastAddedProjectId", Uuid::random().text());
    directory = model->addToDoDirectory();
    EXPECT_EQ(directory.defaultDestination->reason, AddToDoDefault::Reason::firstProject);
    store.setString("lastAddedProjectId", other.id.text());
    EXPECT_EQ(model->addToDoDirectory().defaultDestination,
              (AddToDoDefault{other.id, AddToDoDefault::Reason::lastUsed}));

    // The model's lists hold an archived project this Mac's timer runs on.
    AppSnapshot lists;
    lists.companies = model->companies();
    lists.projects = model->projects();
    Project shelved = archived;
    shelved.isArchived = true;
    for (Project& p : lists.projects) {
        if (p.id == archived.id) p = shelved;
    }
    // Two running timers: the archived project's here from 10:00 and Other's on the studio Mac
    // from 10:30. Only the one here counts, and it also beats Other as the last used project.
    lists.todayEntries = {newEntry(shelved, at("2025-03-10 10:00:00.000"), std::nullopt,
                                   std::nullopt, hereKey, std::nullopt),
                          newEntry(other, at("2025-03-10 10:30:00.000"), std::nullopt, std::nullopt,
                                   studioKey, std::nullopt)};
    model->apply(lists);
    directory = model->addToDoDirectory();
    EXPECT_EQ(directory.defaultDestination,
              (AddToDoDefault{archived.id, AddToDoDefault::Reason::runningTimer}));
    // The default still names the archived project while the list no longer holds it, so a lookup
    // of the default can return null.
    EXPECT_EQ(directory.project(archived.id), nullptr);
    EXPECT_EQ(directory.projects.size(), lists.projects.size() - 1);
}

TEST_F(AppModelActionsTest, GroupsExpandByDefaultWhileSomethingRunsOrCounts) {
    const Company quiet = seedCompany("Quiet");
    seedProject(quiet, "Nothing");
    const Company remote = seedCompany("Remote");
    const Project far = seedProject(remote, "Far");
    entryOf(far, std::nullopt, studioKey, at("2025-03-10 10:00:00.000"));
    seedEntry(site, at("2025-03-10 08:00:00.000"), at("2025-03-10 08:10:00.000"));
    make();
    EXPECT_TRUE(model->isExpanded(remote));  // a timer running on another Mac
    EXPECT_TRUE(model->isExpanded(acme));    // time today
    EXPECT_FALSE(model->isExpanded(quiet));

    // Acme is open by default, so expanding it changes nothing and no override is stored.
    model->expand(acme);
    EXPECT_TRUE(model->collapseOverrides().empty());
    EXPECT_FALSE(store.storedDictionary("collapseOverrides"));

    // Quiet is closed by default, so opening it does need an override.
    model->expand(quiet);
    EXPECT_EQ(model->collapseOverrides(), (std::map<Uuid, bool>{{quiet.id, true}}));
    EXPECT_TRUE(model->isExpanded(quiet));

    // Open by default, the group goes to false and then to true. The second toggle keeps an
    // explicit true instead of removing the override.
    model->toggleCollapsed(remote);
    model->toggleCollapsed(remote);
    EXPECT_EQ(model->collapseOverrides().at(remote.id), true);
    const auto stored = store.storedDictionary("collapseOverrides");
    ASSERT_TRUE(stored);
    ASSERT_TRUE(stored->count(remote.id.text()));
    EXPECT_EQ(*stored->at(remote.id.text()).asBool(), true);
    EXPECT_EQ(store.storedString("collapseOverridesDay"), "2025-03-10");

    // Restarted the same day: the same overrides.
    make();
    // Acme is absent, because expanding it stored nothing.
    EXPECT_EQ(model->collapseOverrides(),
              (std::map<Uuid, bool>{{quiet.id, true}, {remote.id, true}}));
}

TEST_F(AppModelActionsTest, StoredOverridesOfAnotherDayOrOfAnotherShapeAreIgnored) {
    const Uuid one = Uuid::random();
    // Writes the overrides together with their day, since the model accepts them only when that
    // day is the current one.
    const auto storeOverrides = [&](PlistValue::Dictionary overrides, const std::string& day) {
        store.setDictionary("collapseOverrides", std::move(overrides));
        store.setString("collapseOverridesDay", day);
    };
    storeOverrides({{one.text(), PlistValue::boolean(false)}}, "2025-03-09");
    make();
    EXPECT_TRUE(model->collapseOverrides().empty());
    // One value that is not a boolean voids the whole dictionary, including the well-formed entry
    // beside it.
    storeOverrides({{one.text(), PlistValue::boolean(false)}, {"x", PlistValue::integer(1)}},
                   "2025-03-10");
    make();
    EXPECT_TRUE(model->collapseOverrides().empty());
    // Here the values are all booleans, but "x" is no id. Only that entry is skipped and the other
    // one is kept.
    storeOverrides({{one.text(), PlistValue::boolean(false)}, {"x", PlistValue::boolean(true)}},
                   "2025-03-10");
    make();
    EXPECT_EQ(model->collapseOverrides(), (std::map<Uuid, bool>{{one, false}}));
}

}  // namespace
}  // namespace quib::testing
