/*
 * Drives the model through database commits, refreshes and setting changes, and checks when it
 * reads again and what it keeps when something fails. Most tests build the model with make(), let
 * settle() finish the work queued at the start, change the database or the clock, then run the
 * loop or call refresh(). fetchCount() tells how many reads an observation made, and a different
 * observation pointer tells that observing began anew. A commit reaches the model through the
 * loop, while refresh() has done its reading by the time it returns. The last test follows the
 * same path on a database file, with a real loop and a second thread.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/AppModelFixture.hpp"
#include "platform/MainLoop.hpp"
#include "services/DataServices.hpp"

namespace quib::testing {
namespace {

using Property = AppModel::Property;

// The loop is not run between make() and the checks, so the one company can only have come from a
// read made during the start. Calling observeDatabase() again replaces the observation, and the
// new one counts from 1 rather than going on to 2.
TEST_F(AppModelTest, TheFirstSnapshotArrivesBeforeTheObservationStartReturns) {
    make();
    ASSERT_NE(model->observation(), nullptr);
    EXPECT_EQ(model->observation()->fetchCount(), 1u);
    EXPECT_EQ(model->companies().size(), 1u);
    const DatabaseObservation* first = model->observation();
    model->observeDatabase();
    EXPECT_NE(model->observation(), first);
    EXPECT_EQ(model->observation()->fetchCount(), 1u);
}

TEST_F(AppModelTest, AWriteThroughTheServicesDeliversOneSnapshot) {
    make();
    settle();  // the start's sync
    // Forget what the start reported, so the count at the end covers the timer alone.
    told.clear();
    TimerService(app, hereKey).start(site.id, std::nullopt, true, clock);
    EXPECT_TRUE(model->runningEntries().empty()) << "delivered through the loop";
    // One queued task carries the whole delivery. Until it runs, the model shows the state from
    // before the commit.
    EXPECT_EQ(loop->runAll(), 1u);
    EXPECT_EQ(model->runningEntries().size(), 1u);
    // The start's read plus one for the commit makes 2.
    EXPECT_EQ(model->observation()->fetchCount(), 2u);
    EXPECT_EQ(toldOf(Property::runningEntries), 1u);
}

TEST_F(AppModelTest, ACommitTouchingNothingTheReadUsesReadsNothing) {
    // The table is made before the model, so the insert is the one change that happens while the
    // observation is active.
    db().executeScript("CREATE TABLE scratch(x INTEGER)");
    make();
    settle();  // the start's sync
    app->write([&] { db().execute("INSERT INTO scratch VALUES (1)"); });
    // Nothing is even queued: the commit is ruled out before the loop is involved, not by a read
    // that finds no difference.
    EXPECT_EQ(loop->pending(), 0u);
    EXPECT_EQ(model->observation()->fetchCount(), 1u);
}

TEST_F(AppModelTest, EmptyingThePathStateIsSeen) {
    // Stored before make(), so the first read holds the error and the empty state at the end is a
    // real change.
    db().execute("INSERT INTO path_state(id, lastError) VALUES (1, 'The folder is gone')");
    // The delete the sync's leave runs, kept prepared before the observation began.
    app->write([&] { db().execute("DELETE FROM path_state WHERE 0"); });
    app->write([&] { db().execute("DELETE FROM log_join"); });
    make();
    settle();
    ASSERT_EQ(model->pathState().lastError, "The folder is gone");
    // SQLite may empty a table without visiting its rows when a DELETE has no WHERE, and its
    // update hook then reports no rows. A change watcher that relies on that hook alone would miss
    // this commit.
    app->write([&] { db().execute("DELETE FROM path_state"); });
    EXPECT_EQ(loop->runAll(), 1u);
    EXPECT_EQ(model->pathState(), PathState{});
}

TEST_F(AppModelTest, RefreshRollsYesterdaysOpenToDosOverAndAppliesTheSecondRead) {
    make();
    // Today is 2025-03-10 here. The open to-do from the 9th moves to the 10th, and the one planned
    // for the 11th stays where it is.
    seed(newTodo(site, "Left over", "2025-03-09"));
    seed(newTodo(site, "Tomorrow", "2025-03-11"));
    model->refresh();
    std::map<std::string, std::string> planned;
    // The loop has not run since refresh(), so the moved day shows that the model took the rows as
    // they stood after the rollover.
    for (const PlanItem& item : model->items()) planned[item.title] = item.plannedDay;
    EXPECT_EQ(planned, (std::map<std::string, std::string>{{"Left over", "2025-03-10"},
                                                           {"Tomorrow", "2025-03-11"}}));
}

TEST_F(AppModelTest, RefreshJustAfterMidnightStartsTheNewDay) {
    // Fold choices stored for the 10th are valid at the start and must go, from the model and from
    // the store, once the day turns.
    store.setDictionary(AppModel::collapseOverridesKey,
                        {{acme.id.text(), PlistValue::boolean(false)}});
    store.setString(AppModel::collapseOverridesDayKey, "2025-03-10");
    make();
    ASSERT_EQ(model->collapseOverrides().size(), 1u);
    model->setLastError("Old trouble");
    // Empties the loop while it is still the 10th, so the one pending task found later belongs to
    // the new day.
    settle();
    clock = at("2025-03-11 00:00:01.000");
    model->refresh();
    EXPECT_EQ(model->today().string(), "2025-03-11");
    EXPECT_EQ(model->lastError(), std::nullopt);
    EXPECT_TRUE(model->collapseOverrides().empty());
    EXPECT_FALSE(store.contains(AppModel::collapseOverridesKey));
    EXPECT_FALSE(store.contains(AppModel::collapseOverridesDayKey));
    EXPECT_EQ(model->lastSyncStart(), clock);
    EXPECT_EQ(loop->pending(), 1u) << "the new day's sync";
    // The new day's observation read once; refresh itself read nothing more.
    EXPECT_EQ(model->observation()->fetchCount(), 1u);
}

TEST_F(AppModelTest, AFailingRolloverKeepsTodayAndIsTriedAgain) {
    make();
    // Seeded after make(), so the start could not move it. It goes from the 9th straight to the
    // 11th once the rollover succeeds.
    seed(newTodo(site, "Left over", "2025-03-09"));
    // RAISE(ABORT) fails the update of plan_item while reads still work, so the error comes from
    // the rollover itself.
    db().executeScript(
        "CREATE TRIGGER refuse BEFORE UPDATE ON plan_item BEGIN SELECT RAISE(ABORT, "
        "'The to-do cannot move'); END");
    clock = at("2025-03-11 00:00:01.000");
    model->refresh();
    // The day must not advance past a failed rollover. With the clock unchanged, the second
    // refresh moves both the day and the to-do and clears the error.
    EXPECT_EQ(model->today().string(), "2025-03-10");
    ASSERT_TRUE(model->lastError());
    EXPECT_NE(model->lastError()->find("The to-do cannot move"), std::string::npos);
    db().executeScript("DROP TRIGGER refuse");
    model->refresh();
    EXPECT_EQ(model->today().string(), "2025-03-11");
    EXPECT_EQ(model->lastError(), std::nullopt);
    ASSERT_EQ(model->items().size(), 1u);
    EXPECT_EQ(model->items()[0].plannedDay, "2025-03-11");
}

TEST_F(AppModelTest, AFailedReadLeavesTheModelAsItWas) {
    make();
    // A copy of the value, so the later comparison is with the companies as they were before the
    // failed read.
    const auto companies = model->companies();
    // With the table renamed, the read's query fails and SQLite's message names the missing table.
    db().executeScript("ALTER TABLE company RENAME TO company_away");
    model->refresh();
    EXPECT_EQ(model->companies(), companies);
    ASSERT_TRUE(model->lastError());
    EXPECT_NE(model->lastError()->find("company"), std::string::npos);
    db().executeScript("ALTER TABLE company_away RENAME TO company");
}

TEST_F(AppModelTest, TheDaysZoneSettingRestartsTheObservationOnlyWhenItChanges) {
    make();
    settle();  // the start's sync
    // The notice is a witness: it outlasts a setting that changes nothing and is gone after a real
    // change of zone.
    model->setZoneNotice(ZoneNotice("Europe/Berlin", "Asia/Tokyo"));
    const DatabaseObservation* first = model->observation();
    // No zone was set, so this sets what is already there: no task is queued and the observation
    // object stays the same.
    model->defaults().setDayTimeZone(std::nullopt);
    EXPECT_EQ(loop->runAll(), 0u);
    EXPECT_EQ(model->observation(), first);
    EXPECT_TRUE(model->zoneNotice());

    model->defaults().setDayTimeZone("Asia/Tokyo");
    settle();
    EXPECT_NE(model->observation(), first);
    EXPECT_FALSE(model->zoneNotice());
    EXPECT_EQ(model->calendar().zoneId(), "Asia/Tokyo");
    // Armed again: the next change is seen too.
    const DatabaseObservation* second = model->observation();
    model->defaults().setDayTimeZone(std::nullopt);
    settle();
    EXPECT_NE(model->observation(), second);
}

// The whole way on a database file: a timer started on another thread arrives on the loop's
// thread as one read of the day.
TEST(AppModelOnDisk, ATimerStartedOnAnotherThreadArrivesAsOneSnapshotOnTheLoop) {
    namespace fs = std::filesystem;
    // mkdtemp fills in the X characters in place, so it needs a writable string, and that string
    // then holds the name of the folder made.
    std::string pattern = (fs::temp_directory_path() / "quib-app-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    AppDatabase::OpenOptions options;
    options.directory = folder / "data";
    options.createIfMissing = true;
    options.groupEndSteps = DataServices::groupEndSteps();
    options.dataSteps = DataServices::dataSteps();
    auto app = AppDatabase::onDisk(options);
    Company company = newCompany("Acme", "USD", std::nullopt, 0);
    Project project = newProject(company, "Site", BillingType::hourly, 0);
    app->write([&] {
        ActionScope::scope(app->writer(), ActionKind::entryCreate, [&] {
            insertRecord(app->writer(), company);
            insertRecord(app->writer(), project);
        });
    });

    auto loop = std::make_shared<MainLoop>();
    // Guards deliveries and running, which the observer writes on the loop's thread while the test
    // waits on its own.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::thread::id> deliveries;
    std::size_t running = 0;
    std::shared_ptr<AppModel> model;
    // The model is made, read and released through loop->call, so it is not touched from the
    // test's thread.
    loop->call([&] {
        AppModel::Arguments given;
        given.db = app;
        given.store = UserDefaults::inMemory();
        given.calendar = Calendar::utc();
        given.loop = loop;
        given.zoneWatch = std::make_shared<ManualZoneWatch>("UTC");
        model = AppModel::make(given);
        model->observe([&](AppModel::Property property) {
            if (property != AppModel::Property::runningEntries) return;
            std::lock_guard guard(mutex);
            deliveries.push_back(std::this_thread::get_id());
            running = model->runningEntries().size();
            changed.notify_all();
        });
    });
    std::size_t readsBefore = 0;
    // The baseline is taken after the start, so its reads do not count towards the one expected
    // for the timer.
    loop->call([&] { readsBefore = model->observation()->fetchCount(); });

    std::thread other([&] {
        TimerService(app).start(project.id, std::nullopt, true,
                                toInstant(std::chrono::system_clock::now()));
    });
    other.join();
    {
        std::unique_lock lock(mutex);
        // The predicate covers a delivery that came before the wait began as well as a spurious
        // wake-up. Thirty seconds is just the upper limit.
        const bool arrived =
            changed.wait_for(lock, std::chrono::seconds(30), [&] { return !deliveries.empty(); });
        // The observer takes this mutex on the loop's thread. Holding it during loop->call could
        // leave both threads waiting for each other.
        lock.unlock();
        if (!arrived) {
            loop->call([&] {
                ADD_FAILURE() << "no delivery; reads " << model->observation()->fetchCount()
                              << ", error " << model->lastError().value_or("none");
                for (const auto& t : model->observation()->tablesRead()) ADD_FAILURE() << t;
                model.reset();
            });
            return;
        }
    }
    std::thread::id loopThread;
    std::size_t readsAfter = 0;
    loop->call([&] {
        loopThread = std::this_thread::get_id();
        readsAfter = model->observation()->fetchCount();
        model.reset();
    });
    EXPECT_EQ(running, 1u);
    // Comparing with a vector of one id checks two things at once: there was a single delivery,
    // and it came on the loop's thread.
    EXPECT_EQ(deliveries, std::vector<std::thread::id>{loopThread});
    EXPECT_EQ(readsAfter, readsBefore + 1);
    // The loop and the database are let go before their folder is deleted. The error code overload
    // keeps a failed deletion from throwing.
    loop.reset();
    app.reset();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace
}  // namespace quib::testing
