// The timer service's simple operations (stops, heartbeats, finished entries, restarts)
// and the sentences of its errors.
#include "timers/TimerService.hpp"

#include <gtest/gtest.h>

#include "services/PlanItemService.hpp"
#include "timers/TimerServiceFixture.hpp"

namespace quib {
namespace {

using testing::at;
using testing::hereKey;
using testing::laptopKey;
using testing::studioKey;
using Error = TimerService::TimerError;

// ---- errors -----------------------------------------------------------------------

RemoteRun runOn(std::optional<std::string> name) {
    RemoteRun run;
    // A random id makes two runs of the same name unequal, so tests that compare runs must keep
    // and reuse the object.
    run.entry.id = Uuid::random();
    // The runs share one machine key, so a sentence that names both Studio and Laptop shows that
    // repeats are dropped by name and not by key.
    run.machineKey = studioKey;
    run.machineName = std::move(name);
    return run;
}

// Sets the preset and leaves the custom words at their defaults.
LevelNames preset(LevelNames::Preset p) {
    LevelNames names;
    names.preset = p;
    return names;
}

LevelNames customProject(std::string singular, std::string plural) {
    LevelNames names;
    names.preset = LevelNames::Preset::custom;
    // Words are given for the project level alone; the other levels have no custom entry from
    // here.
    names.custom[LevelNames::Level::project] = {std::move(singular), std::move(plural)};
    return names;
}

struct MessageCase {
    // Printed on failure, since the cases share one assertion.
    const char* name;
    Error error;
    LevelNames names;
    std::string sentence;
};

TEST(TimerErrorTest, SentencesInTheUsersWords) {
    // Covers how a sentence is put together. Names keep their first position when repeats drop
    // out, so A, B, A reads "A and B". Unnamed Macs fold into a single "another Mac", even with
    // one that really bears that name. Empty custom words fall back to "Project", and the range
    // sentence has no level word in it.
    const std::vector<MessageCase> cases = {
        {"two Macs", Error::runningElsewhere({runOn("Studio"), runOn("Laptop")}),
         LevelNames::freelancer(), "Running on Studio and Laptop already."},
        {"repeats dropped", Error::runningElsewhere({runOn("A"), runOn("B"), runOn("A")}),
         LevelNames::freelancer(), "Running on A and B already."},
        {"unnamed Macs", Error::runningElsewhere({runOn(std::nullopt), runOn(std::nullopt)}),
         LevelNames::freelancer(), "Running on another Mac already."},
        {"a Mac named another Mac",
         Error::runningElsewhere({runOn(std::nullopt), runOn("another Mac")}),
         LevelNames::freelancer(), "Running on another Mac already."},
        {"creator project", Error::projectNotFound(), preset(LevelNames::Preset::creator),
         "Video no longer exists."},
        {"personal project", Error::projectNotFound(), preset(LevelNames::Preset::personal),
         "Project no longer exists."},
        {"personal to-do", Error::planItemNotFound(), preset(LevelNames::Preset::personal),
         "Task no longer exists."},
        {"creator to-do", Error::planItemNotFound(), preset(LevelNames::Preset::creator),
         "Task no longer exists."},
        {"freelancer to-do", Error::planItemNotFound(), LevelNames::freelancer(),
         "To-do no longer exists."},
        {"custom project", Error::projectNotFound(), customProject("Gig", "Gigs"),
         "Gig no longer exists."},
        {"custom without words", Error::projectNotFound(), customProject("", ""),
         "Project no longer exists."},
        {"range", Error::invalidRange(), preset(LevelNames::Preset::creator),
         "The end must be after the start."},
    };
    for (const MessageCase& c : cases) {
        EXPECT_EQ(c.error.message(c.names), c.sentence) << c.name;
    }
}

TEST(TimerErrorTest, TheDescriptionIsInTheFreelancersWordsAndEqualityKeepsOrder) {
    // Neither errorDescription nor what takes level names, so both use the freelancer's words.
    EXPECT_EQ(Error::projectNotFound().errorDescription(), "Project no longer exists.");
    EXPECT_STREQ(Error::planItemNotFound().what(), "To-do no longer exists.");
    // Kept in variables because each call of runOn draws a new id, and equal errors need the very
    // same runs.
    const RemoteRun a = runOn("A");
    const RemoteRun b = runOn("B");
    EXPECT_EQ(Error::runningElsewhere({a, b}), Error::runningElsewhere({a, b}));
    // The same runs in another order make a different error, so code that compares refusals
    // depends on a steady order.
    EXPECT_NE(Error::runningElsewhere({a, b}), Error::runningElsewhere({b, a}));
    EXPECT_NE(Error::projectNotFound(), Error::planItemNotFound());
    // Called through the base type, the message must still be the timer error's own, in the words
    // passed in.
    const LevelLabelledError& labelled = Error::projectNotFound();
    EXPECT_EQ(labelled.message(preset(LevelNames::Preset::creator)), "Video no longer exists.");
}

// ---- operations -------------------------------------------------------------------

class TimerOperationsTest : public testing::TimerServiceTest {
protected:
    // Declared in the order they depend on each other, as each seed takes the one above it.
    Company acme = seedCompany();
    Project site = seedProject(acme);
    PlanItem todo = seedTodo(site);
};

TEST_F(TimerOperationsTest, AStopWithinTheSecondOfTheStartIsDiscardedWithItsHeartbeat) {
    const TimeEntry entry = timers().start(site.id, todo.id, true, at("2025-03-10 12:00:00.100"));
    // Makes sure there is a heartbeat to lose, or the later check for its absence would prove
    // nothing.
    ASSERT_TRUE(heartbeatOf(entry.id));
    const std::int64_t before = mark();
    // False tells the caller that the entry was discarded instead of stopped. Start and stop, .100
    // and .500, fall in the same clock second.
    EXPECT_FALSE(timers().stop(entry.id, at("2025-03-10 12:00:00.500"), true));
    EXPECT_FALSE(load<TimeEntry>(entry.id));
    EXPECT_FALSE(heartbeatOf(entry.id));
    EXPECT_EQ(kinds(actionsSince(before)),
              std::vector<std::string>{"entry.delete time_entry delete"});
    // The highest rowid is the newest action, here the delete, and it must be marked as
    // background.
    EXPECT_EQ(db().scalarInteger("SELECT background FROM action ORDER BY rowid DESC LIMIT 1"), 1);
}

TEST_F(TimerOperationsTest, WithoutDiscardingAShortStopStays) {
    const TimeEntry entry = timers().start(site.id, todo.id, true, at("2025-03-10 12:00:00.100"));
    const std::int64_t before = mark();
    // The same times as in the discarding test, but false as the last argument keeps the 400 ms
    // entry.
    EXPECT_TRUE(timers().stop(entry.id, at("2025-03-10 12:00:00.500"), false));
    const TimeEntry stopped = *load<TimeEntry>(entry.id);
    EXPECT_EQ(stopped.endedAt, at("2025-03-10 12:00:00.500"));
    EXPECT_EQ(stopped.updatedAt, clockNow);  // the service's clock
    // Stopping removes the heartbeat even though the entry itself stays.
    EXPECT_FALSE(heartbeatOf(entry.id));
    EXPECT_EQ(kinds(actionsSince(before)),
              std::vector<std::string>{"entry.stop time_entry update"});

    // A whole second later an entry stays even when discarding.
    const TimeEntry next = timers().start(site.id, todo.id, false, at("2025-03-10 13:00:00.900"));
    // Only 100 ms pass, from .900 to the next full second, but the clock second changes. The
    // discard rule therefore goes by the second and not by the elapsed time.
    EXPECT_TRUE(timers().stop(next.id, at("2025-03-10 13:00:01.000"), true));
    EXPECT_TRUE(load<TimeEntry>(next.id));
}

TEST_F(TimerOperationsTest, AStopBeforeTheStartEndsAtTheStartAndMissingOrStoppedIsDone) {
    const TimeEntry entry = timers().start(site.id, todo.id, false, now);
    // The stop time lies before the start, so the end is set to the start. The entry has no length
    // and discarding is on, yet it is kept and the call returns true.
    EXPECT_TRUE(timers().stop(entry.id, at("2025-03-10 11:00:00.000"), true));
    EXPECT_EQ(load<TimeEntry>(entry.id)->endedAt, now);

    // Taken after the real stop, so the log must stay empty for the two calls that find nothing to
    // do.
    const std::int64_t before = mark();
    EXPECT_TRUE(timers().stop(Uuid::random(), now, true));
    // A second stop with a later time reports success and leaves the first end in place.
    EXPECT_TRUE(timers().stop(entry.id, at("2025-03-10 14:00:00.000"), false));
    EXPECT_TRUE(actionsSince(before).empty());
    EXPECT_EQ(load<TimeEntry>(entry.id)->endedAt, now);
}

// Four running entries, of which two qualify: the one with this Mac's key and the one without a
// key. Studio's and the agent session's keep running.
TEST_F(TimerOperationsTest, StopAllStopsThisMacsTimersOnly) {
    const TimeEntry mine = entryOf(site, todo.id, hereKey, at("2025-03-10 10:00:00.000"));
    const PlanItem other = seedTodo(site, "Build");
    const TimeEntry keyless = entryOf(site, other.id, std::nullopt, at("2025-03-10 12:00:00.200"));
    const TimeEntry studio = entryOf(site, std::nullopt, studioKey, at("2025-03-10 10:00:00.000"));
    // Carries this Mac's key like the first entry, so it is the session that keeps it out of the
    // stop.
    const TimeEntry agent = entryOf(site, std::nullopt, hereKey, at("2025-03-10 10:00:00.000"),
                                    std::nullopt, "session");
    const Instant stopAt = at("2025-03-10 12:00:00.600");
    const std::int64_t before = mark();
    // Discarding is on and is judged per entry: the one from 10:00 is stopped, while the one from
    // 12:00:00.200 ends within the same second and is deleted.
    timers().stopAll(stopAt, true);
    EXPECT_EQ(load<TimeEntry>(mine.id)->endedAt, stopAt);
    EXPECT_EQ(load<TimeEntry>(mine.id)->updatedAt, clockNow);
    EXPECT_FALSE(load<TimeEntry>(keyless.id));  // under a second: discarded
    EXPECT_TRUE(load<TimeEntry>(studio.id)->isRunning());
    EXPECT_TRUE(load<TimeEntry>(agent.id)->isRunning());
    const auto actions = actionsSince(before);
    EXPECT_EQ(kinds(actions), (std::vector<std::string>{"entry.stop time_entry update",
                                                        "entry.delete time_entry delete"}));
    // Stopping and deleting several entries still makes one group of actions.
    EXPECT_EQ(groups(actions).size(), 1u);
}

// Given a company, stopAll goes by the entry's company and not by its device key, so Studio's
// timer ends too. Agent time and other companies stay untouched.
TEST_F(TimerOperationsTest, StopAllOfACompanyStopsOtherMacsTimersButNotAgentTime) {
    const Company other = seedCompany("Other");
    const Project elsewhere = seedProject(other);
    // Ends a moment after it starts, to show that this form of stopAll takes no discard argument
    // and keeps short entries.
    const TimeEntry studio = entryOf(site, std::nullopt, studioKey, at("2025-03-10 11:59:59.900"));
    const TimeEntry mine = entryOf(site, todo.id, hereKey, at("2025-03-10 10:00:00.000"));
    const TimeEntry agent = entryOf(site, std::nullopt, studioKey, at("2025-03-10 10:00:00.000"),
                                    std::nullopt, "session");
    const TimeEntry otherCompany =
        entryOf(elsewhere, std::nullopt, hereKey, at("2025-03-10 10:00:00.000"));
    timers().stopAll(acme.id, now);
    EXPECT_EQ(load<TimeEntry>(studio.id)->endedAt, now);  // short, yet kept
    EXPECT_EQ(load<TimeEntry>(mine.id)->endedAt, now);
    EXPECT_TRUE(load<TimeEntry>(agent.id)->isRunning());
    EXPECT_TRUE(load<TimeEntry>(otherCompany.id)->isRunning());
}

TEST_F(TimerOperationsTest, BeatRenewsTheHeartbeatsOfThisMacsTimers) {
    // Seeded without a heartbeat, so the first beat has to create one and the second, fifteen
    // seconds later, has to replace its time.
    const TimeEntry mine = entryOf(site, todo.id, hereKey, at("2025-03-10 10:00:00.000"));
    const TimeEntry studio = entryOf(site, std::nullopt, studioKey, at("2025-03-10 10:00:00.000"));
    const std::int64_t before = mark();
    timers().beat(now);
    EXPECT_EQ(heartbeatOf(mine.id), now);
    // Another Mac's timer gets no heartbeat from here, or it would look alive because of this Mac.
    EXPECT_FALSE(heartbeatOf(studio.id));
    timers().beat(at("2025-03-10 12:00:15.000"));
    EXPECT_EQ(heartbeatOf(mine.id), at("2025-03-10 12:00:15.000"));
    EXPECT_TRUE(actionsSince(before).empty());  // heartbeats are not logged
}

TEST_F(TimerOperationsTest, AddEntryChecksItsRangeAndTargetAndTrimsTheNote) {
    const Instant start = at("2025-03-10 09:00:00.000");
    const std::int64_t before = mark();
    // Start and end are the same instant: an empty range is refused, not just a reversed one.
    auto range = testing::thrownError<Error>(
        [&] { timers().addEntry(site.id, std::nullopt, start, start, "x", std::nullopt, now); });
    ASSERT_TRUE(range);
    EXPECT_EQ(range->kind(), Error::Case::invalidRange);
    auto project = testing::thrownError<Error>([&] {
        timers().addEntry(Uuid::random(), std::nullopt, start, now, std::nullopt, std::nullopt,
                          now);
    });
    ASSERT_TRUE(project);
    EXPECT_EQ(project->kind(), Error::Case::projectNotFound);
    // The project is real and the item is not, so the error must name the item. None of the three
    // refusals may log anything.
    auto item = testing::thrownError<Error>([&] {
        timers().addEntry(site.id, Uuid::random(), start, now, std::nullopt, std::nullopt, now);
    });
    ASSERT_TRUE(item);
    EXPECT_EQ(item->kind(), Error::Case::planItemNotFound);
    EXPECT_TRUE(actionsSince(before).empty());

    // The note is nothing but white space and ends up as no note. The last argument is clockNow
    // and the end is now, so the checks can tell the creation time from the end of the range.
    const TimeEntry added =
        timers().addEntry(site.id, todo.id, start, now, "  \n ", "Europe/Paris", clockNow);
    EXPECT_EQ(load<TimeEntry>(added.id), added);
    EXPECT_EQ(added.note, std::nullopt);
    EXPECT_EQ(added.deviceKey, hereKey);
    EXPECT_EQ(added.startZone, "Europe/Paris");
    EXPECT_EQ(added.endedAt, now);
    EXPECT_EQ(added.createdAt, clockNow);
    EXPECT_EQ(kinds(actionsSince(before)),
              std::vector<std::string>{"entry.add time_entry insert"});
}

// The entry in hand was made before the move and still carries the old project. The restart has to
// go by where the to-do is today, or the new entry would land in the project it left.
TEST_F(TimerOperationsTest, RestartFollowsTheTodoToItsNewProject) {
    const Project moved = seedProject(acme, "Moved");
    const TimeEntry earlier = entryOf(site, todo.id, hereKey, at("2025-03-10 09:00:00.000"),
                                      at("2025-03-10 10:00:00.000"));
    PlanItemService(app).move(todo.id, moved.id, now);
    // True asks for a heartbeat, which the new entry gets at now.
    const TimerStart result = timers().restart(earlier, true, now);
    EXPECT_EQ(result.entry.projectId, moved.id);
    EXPECT_EQ(result.entry.planItemId, todo.id);
    EXPECT_EQ(heartbeatOf(result.entry.id), now);

    // Without its to-do the entry's own project is taken.
    const TimeEntry plain = entryOf(site, std::nullopt, hereKey, at("2025-03-10 09:00:00.000"),
                                    at("2025-03-10 10:00:00.000"));
    EXPECT_EQ(timers().restart(plain, false, now).entry.projectId, site.id);
}

TEST_F(TimerOperationsTest, RemoteRunsLeaveOutEntriesWithoutAKey) {
    entryOf(site, todo.id, std::nullopt, at("2025-03-10 09:00:00.000"));
    // Checked before the keyed entry exists, so the empty list is due to the missing key.
    EXPECT_TRUE(timers().remoteRuns(site.id, todo.id).empty());
    // A service without a key counts every keyed entry as another Mac's.
    const TimeEntry keyed = entryOf(site, todo.id, laptopKey, at("2025-03-10 10:00:00.000"));
    EXPECT_EQ(timers().remoteRuns(site.id, todo.id).size(), 1u);
    // With no key of its own the service can't recognise an entry as local. The keyless entry is
    // still left out, so one run remains and not two.
    const auto all = timers(std::nullopt).remoteRuns(site.id, todo.id);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].entry.id, keyed.id);
}

TEST_F(TimerOperationsTest, StartReturnsTheEntryOfAPlanItem) {
    const TimeEntry started = timers().start(todo, false, now);
    EXPECT_EQ(started.planItemId, todo.id);
    EXPECT_EQ(started.projectId, site.id);
    // The entry is still running, so the later time is ignored and the same entry comes back, its
    // start unchanged.
    EXPECT_EQ(timers().start(todo, false, at("2025-03-10 13:00:00.000")), started);
    EXPECT_EQ(timers().deviceKey(), hereKey);
    // Built from the app alone, the service takes the app's device key.
    EXPECT_EQ(TimerService(app).deviceKey(), app->deviceKey());
}

}  // namespace
}  // namespace quib
