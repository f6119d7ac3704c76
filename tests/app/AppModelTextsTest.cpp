/*
 * Checks the sentences the model writes about sync age, other Macs and running timers. Most of the
 * tests fill one AppSnapshot, hand it to the model with put and read a text back, so they need no
 * rows in the database. The snapshot is kept between puts, so a later step changes one part and
 * the earlier parts stay in force. Two tests at the end go through the database instead, because
 * they depend on what is stored there.
 */
#include <gtest/gtest.h>

#include "app/AppModelFixture.hpp"

namespace quib::testing {
namespace {

const std::string miniKey = "DDDDDDDD-0000-4000-8000-000000000004";
// This Mac's entry in the name list is "Unnamed (EEEEEEEE)", built from the start of its key. The
// texts treat such a name as no name and write "another Mac".
const std::string unnamedKey = "EEEEEEEE-0000-4000-8000-000000000005";

// The texts over lists put into the model by hand, the popover open at 11:30 on 2025-03-10.
class AppModelTextsTest : public AppModelTest {
protected:
    AppSnapshot lists;

    void SetUp() override {
        AppModelTest::SetUp();
        make();
        // Needs the model made above. A test may call it again to move the popover to another
        // time.
        openPopoverAt("2025-03-10 11:30:00.000");
        lists = AppSnapshot{};
        lists.companies = {acme};
        lists.projects = {site};
        lists.machineNames = {{studioKey, "Studio"},
                              {laptopKey, "Laptop"},
                              {miniKey, "Mini"},
                              {unnamedKey, "Unnamed (EEEEEEEE)"}};
    }
    void openPopoverAt(const std::string& time) {
        // The clock has to move first, so that the refresh and the opening both read the new time.
        clock = at(time);
        model->refresh();
        model->setPopoverIsOpen(true);
    }
    void put() { model->apply(lists); }
    // Sets up all that the offline line depends on: sync switched on, a joined path and the time
    // something was last received. A missing time for the last run gives "Not synced since", a
    // given one "Offline since". It ends with put, so the model has the change on return.
    void staleSince(const std::string& received, std::optional<std::string> ran) {
        SyncConfig config;
        config.enabled = true;
        config.path = SyncConfig::Path::folder;
        config.folder = "/nonexistent/quib-sync";
        model->syncSettings().setConfig(config);
        lists.syncJoined = true;
        lists.pathState.lastReceiveAt = at(received);
        lists.pathState.lastRunAt = ran ? std::optional<Instant>(at(*ran)) : std::nullopt;
        put();
    }
    static TimeEntry running(const Project& project, std::optional<Uuid> todo,
                             std::optional<std::string> key,
                             const std::string& start = "2025-03-10 10:00:00.000") {
        // An entry without an end is a running one. The key names the Mac it runs on, and nullopt
        // leaves that unknown.
        return newEntry(project, at(start), std::nullopt, todo, std::move(key), std::nullopt);
    }
};

TEST_F(AppModelTextsTest, TheOfflineLine) {
    put();
    EXPECT_FALSE(model->offlineLine());  // sync off
    // At 11:30 the last receipt is 2 h 18 min old although a pass ran at 11:00, which reads as
    // being offline.
    staleSince("2025-03-10 09:12:00.000", "2025-03-10 11:00:00.000");
    EXPECT_EQ(model->offlineLine(), "Offline since 09:12");
    EXPECT_EQ(model->asOfText(), "09:12");
    staleSince("2025-03-10 09:12:00.000", std::nullopt);
    EXPECT_EQ(model->offlineLine(), "Not synced since 09:12");
    // The configuration is still on; leaving the joined state alone takes both texts away.
    lists.syncJoined = false;
    put();
    EXPECT_FALSE(model->offlineLine());
    EXPECT_FALSE(model->asOfText());
    // Exactly at the threshold of 300 s: stale.
    staleSince("2025-03-10 11:25:00.000", std::nullopt);
    EXPECT_EQ(model->offlineLine(), "Not synced since 11:25");
    // One second later than the case above makes 299 s, which is still fresh.
    staleSince("2025-03-10 11:25:01.000", std::nullopt);
    EXPECT_FALSE(model->offlineLine());
}

TEST_F(AppModelTextsTest, AnEarlierDayIsWrittenInTheDaysZone) {
    model->defaults().setDayTimeZone(std::string("Europe/Berlin"));
    // 08:12 UTC is 09:12 in Berlin in winter. The day is not the popover's day, so the date is
    // written as well.
    staleSince("2025-03-03 08:12:00.000", std::nullopt);
    EXPECT_EQ(model->offlineLine(), "Not synced since 3 Mar 2025 at 09:12");
    // 23:30 UTC is already the next day in Berlin, the popover's day.
    EXPECT_EQ(model->asOfTimeText(at("2025-03-09 23:30:00.000")), "00:30");
}

TEST_F(AppModelTextsTest, NoLineWithinTheFirstRunsGrace) {
    openPopoverAt("2025-03-10 11:00:30.000");  // 30 s after the model's start
    staleSince("2025-03-10 09:12:00.000", std::nullopt);
    EXPECT_FALSE(model->offlineLine());
    // The end of the first run ends the grace too: the clock has not moved, yet the line appears.
    model->syncRunEnded({});
    EXPECT_EQ(model->offlineLine(), "Not synced since 09:12");
    EXPECT_EQ(model->syncFreshness().reason, SyncFreshness::Reason::stalled);
}

TEST_F(AppModelTextsTest, NamingTheMacThatRunsAnEntry) {
    put();
    // Cases without a usable name come first: no key, a malformed key, the placeholder name and a
    // key missing from the list. The last case is the Studio's key in lower case, so keys must be
    // matched without regard to case.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {std::nullopt, "Running on another Mac"},
        {std::string("not-a-key"), "Running on another Mac"},
        {unnamedKey, "Running on another Mac"},
        {"FFFFFFFF-0000-4000-8000-00000000000F", "Running on another Mac"},
        {studioKey, "Running on Studio"},
        {"bbbbbbbb-0000-4000-8000-000000000002", "Running on Studio"},
    };
    for (const auto& [key, text] : cases) {
        EXPECT_EQ(model->runningElsewhere(running(site, std::nullopt, key)), text)
            << key.value_or("none");
    }
    staleSince("2025-03-10 09:12:00.000", std::nullopt);
    const AppModel::MetaParts parts =
        model->runningElsewhereParts(running(site, std::nullopt, studioKey));
    // The name and the age stay separate parts so they can be shown apart; text() joins them with
    // a space.
    EXPECT_EQ(parts, (AppModel::MetaParts{"Running on Studio", "(as of 09:12)"}));
    EXPECT_EQ(parts.text(), "Running on Studio (as of 09:12)");
}

TEST_F(AppModelTextsTest, AlsoRunningNamesEachOtherMacOnce) {
    const PlanItem task = newTodo(site, "Design", "2025-03-10");
    lists.items = {task};
    // The Studio appears twice but is named once, and the names follow the order of the entries.
    lists.todayEntries = {running(site, task.id, studioKey), running(site, task.id, laptopKey),
                          running(site, task.id, studioKey), running(site, task.id, miniKey)};
    put();
    EXPECT_FALSE(model->alsoRunningText(task)) << "runs only on other Macs";
    // The text needs a timer of this Mac on the same task as well. This Mac is then not named
    // among the others.
    lists.todayEntries.push_back(running(site, task.id, hereKey));
    put();
    EXPECT_EQ(model->alsoRunningText(task), "Also running on Studio, Laptop and Mini");
    staleSince("2025-03-10 09:12:00.000", std::nullopt);
    EXPECT_EQ(model->alsoRunningText(task),
              "Also running on Studio, Laptop and Mini (as of 09:12)");
}

TEST_F(AppModelTextsTest, TheElsewhereQuestion) {
    const PlanItem task = newTodo(site, "Design", "2025-03-10");
    lists.items = {task};
    put();
    RemoteRun studio;
    studio.machineName = "Studio";
    RemoteRun laptop;
    laptop.machineName = "Laptop";
    // The names come from the runs themselves, and the second Studio is dropped.
    EXPECT_EQ(model->elsewhereQuestionText(ElsewhereQuestion{task.id, {studio, laptop, studio}}),
              "Design is running on Studio and Laptop. Move it here?");
    LevelNames creator;
    creator.preset = LevelNames::Preset::creator;
    model->defaults().setLevelNames(creator);
    EXPECT_EQ(
        model->elsewhereQuestionText(ElsewhereQuestion{Uuid::random(), {RemoteRun{}, RemoteRun{}}}),
        "Task is running on another Mac. Move it here?");
    staleSince("2025-03-10 09:12:00.000", std::nullopt);
    EXPECT_EQ(model->elsewhereQuestionText(ElsewhereQuestion{task.id, {studio}}),
              "Design is running on Studio (as of 09:12). Move it here?");
}

TEST_F(AppModelTextsTest, UnlistedAndUngroupedTimers) {
    put();
    EXPECT_TRUE(model->unlistedRunningEntries().empty());
    EXPECT_FALSE(model->unlistedRunningText());
    EXPECT_FALSE(model->ungroupedRunningText());

    const Company missing = newCompany("Missing", "USD", std::nullopt, 0);
    // The orphan's company is left out of the snapshot on purpose, so a timer on this project has
    // no group to appear in.
    const Project orphan = newProject(missing, "Orphan", BillingType::hourly, 0);
    const PlanItem listed = newTodo(site, "Listed", "2025-03-10");
    const PlanItem stray = newTodo(orphan, "Stray", "2025-03-10");
    lists.projects = {site, orphan};
    lists.items = {listed, stray};
    // The first timer belongs to a listed task and is not counted. The second has no task, so it
    // counts as unlisted, though its project and company are known.
    lists.todayEntries = {running(site, listed.id, hereKey),
                          running(site, std::nullopt, studioKey)};
    put();
    EXPECT_EQ(model->unlistedRunningText(), "1 timer running elsewhere");
    EXPECT_FALSE(model->ungroupedRunningText());  // its project and company are known
    // This timer runs on this Mac and still counts in "running elsewhere", so here the word means
    // outside the list, not on another Mac. It is also the one that belongs to no known company.
    lists.todayEntries.push_back(running(orphan, stray.id, hereKey));
    put();
    EXPECT_EQ(model->unlistedRunningText(), "2 timers running elsewhere");
    EXPECT_EQ(model->ungroupedRunningText(), "1 more timer running");
    lists.todayEntries.clear();
    for (int i = 0; i < 12; ++i)
        lists.todayEntries.push_back(running(orphan, std::nullopt, hereKey));
    put();
    EXPECT_EQ(model->ungroupedRunningText(), "12 more timers running");
    EXPECT_EQ(model->unlistedRunningText(), "12 timers running elsewhere");
}

// Over the database: what other Macs last changed, and stopping the unlisted timers.
class AppModelRemoteTextsTest : public AppModelTest {};

TEST_F(AppModelRemoteTextsTest, TheHelpAddsTheOtherMacsLastChangeFromAMinuteOn) {
    device(studioKey, "Studio");
    const TimeEntry studio = entryOf(site, std::nullopt, studioKey, at("2025-03-10 09:39:00.000"));
    const TimeEntry laptop = entryOf(site, std::nullopt, laptopKey, at("2025-03-10 09:39:01.000"));
    app->write([&] {
        // Both Macs last changed something at 09:40. Their rows are written before the model is
        // made, so remoteLastChanges has them from the start.
        for (const std::string& key : {studioKey, laptopKey}) {
            db().execute("INSERT INTO log_seq(machine, lastSeq, lastWall) VALUES (?, 1, ?)",
                         {key, at("2025-03-10 09:40:00.000").time_since_epoch().count()});
        }
    });
    make();
    ASSERT_EQ(model->remoteLastChanges().size(), 2u);
    model->setPopoverIsOpen(true);
    EXPECT_EQ(model->runningElsewhereHelp(studio),
              "Running on Studio. Studio's last change 09:40.");
    EXPECT_EQ(model->runningElsewhereHelp(laptop), "Running on another Mac.");  // 59 s
    // Only the copy is changed. A start at 09:39:00 makes a gap of 60 s, so the sentence is added,
    // and the Laptop, which has no device row, is called "Another Mac".
    TimeEntry early = laptop;
    early.startedAt = at("2025-03-10 09:39:00.000");
    EXPECT_EQ(model->runningElsewhereHelp(early),
              "Running on another Mac. Another Mac's last change 09:40.");
}

TEST_F(AppModelRemoteTextsTest, StoppingTheUnlistedTimersKeepsTheStopsBeforeAFailure) {
    make();
    // With nothing to stop, the call still clears an error left from an earlier step.
    model->setLastError("left over");
    model->stopUnlisted(clock);
    EXPECT_EQ(model->lastError(), std::nullopt);

    const TimeEntry first = runningHere(at("2025-03-10 10:00:00.000"));
    const TimeEntry second = entryOf(site, std::nullopt, studioKey, at("2025-03-10 10:01:00.000"));
    const TimeEntry third = runningHere(at("2025-03-10 10:02:00.000"));
    app->write([&] {
        // The trigger refuses changes to the Studio's timer alone, which starts between the other
        // two.
        db().execute(
            "CREATE TEMP TRIGGER refuse BEFORE UPDATE ON time_entry WHEN OLD.deviceKey = '" +
            studioKey + "' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    });
    model->refresh();
    ASSERT_EQ(model->unlistedRunningEntries().size(), 3u);
    model->stopUnlisted(at("2025-03-10 10:30:00.000"));
    // The timers are stopped in order of their start, each kept on its own. The first stop
    // therefore survives, the second fails, and the third is not tried, leaving two running.
    EXPECT_EQ(storedEntry(first.id).endedAt, at("2025-03-10 10:30:00.000"));
    EXPECT_FALSE(storedEntry(second.id).endedAt);
    EXPECT_FALSE(storedEntry(third.id).endedAt);
    ASSERT_TRUE(model->lastError());
    EXPECT_NE(model->lastError()->find("refused"), std::string::npos) << *model->lastError();
    EXPECT_EQ(model->runningEntries().size(), 2u);
}

}  // namespace
}  // namespace quib::testing
