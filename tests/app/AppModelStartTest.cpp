/*
 * Checks what the model picks up when it is built and how it keeps its settings and notices in
 * step with the store. The tests put rows in the database and values in the store before make(),
 * because the start itself is what they examine. It stops timers left running, joins notices,
 * restores a pending idle question, compares time zones and brings agent sessions up to date. Many
 * checks look at the model and at the store, since a value dropped from one must not come back
 * from the other. Later tests go on to answering and dismissing notices, and to a store file that
 * cannot be parsed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agents/AgentSessionService.hpp"
#include "app/AppModelFixture.hpp"
#include "services/AgentService.hpp"
#include "timers/AppNotices.hpp"
#include "timers/PendingIdlePrompt.hpp"

namespace quib::testing {
namespace {

using Property = AppModel::Property;

TEST_F(AppModelTest, TheStartStopsTimersAnUncleanQuitLeftAndSaysSo) {
    const TimeEntry left = runningHere(at("2025-03-10 09:00:00.000"));
    // The last heartbeat decides the end. The entry runs from 09:00 to 10:50, whatever the time of
    // the new start.
    heartbeat(left, at("2025-03-10 10:50:00.000"));
    make();
    EXPECT_EQ(model->recoveryNotice(),
              "Quib did not quit cleanly. 1 timer was stopped at 10:50, the last time it was "
              "running.");
    // The notice is stored as well as shown, so it is not lost if the app quits before anyone
    // reads it.
    EXPECT_EQ(store.storedString(AppNotices::recoveryNoticeKey), model->recoveryNotice());
    EXPECT_EQ(model->lastError(), std::nullopt);
    EXPECT_TRUE(model->runningEntries().empty());
    ASSERT_EQ(model->todayEntries().size(), 1u);
    EXPECT_EQ(model->todayEntries()[0].endedAt, at("2025-03-10 10:50:00.000"));
}

TEST_F(AppModelTest, TheToolsLeftLineComesFirstAndTheAppsOwnLast) {
    const Calendar days = utc;
    // Two entries ending at 08:00 and 08:30 make one line, which names the later end. The 08:40
    // passed along is not the time it shows.
    AppNotices::leaveRecoveryNotice(
        {newEntry(site, at("2025-03-10 07:00:00.000"), at("2025-03-10 08:00:00.000"), {}, {}, {}),
         newEntry(site, at("2025-03-10 07:30:00.000"), at("2025-03-10 08:30:00.000"), {}, {}, {})},
        at("2025-03-10 08:40:00.000"), days, store);
    const TimeEntry left = runningHere(at("2025-03-10 09:00:00.000"));
    heartbeat(left, at("2025-03-10 10:50:00.000"));
    make();
    // The lines are in the order they were written: first the one already in the store, then the
    // one this start adds.
    const std::vector<std::string> lines = AppNotices::noticeLines(model->recoveryNotice());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "Quib did not quit cleanly. 2 timers were stopped at 08:30, the last time it was "
              "running.");
    EXPECT_EQ(lines[1],
              "Quib did not quit cleanly. 1 timer was stopped at 10:50, the last time it was "
              "running.");
    // The left mark is used up once its line has been joined, so a later start will not find it
    // again.
    EXPECT_FALSE(store.contains(AppNotices::noticeLeftKey));
}

TEST_F(AppModelTest, AFailedRecoveryLeavesTheStoredNoticeAsTheToolWroteIt) {
    AppNotices::addNotice("A line of the tool.", at("2025-03-10 08:00:00.000"), utc, store);
    // A copy of the whole store, taken before the start has any chance to change it.
    const PlistValue::Dictionary before = store.dictionaryRepresentation();
    const TimeEntry left = runningHere(at("2025-03-10 09:00:00.000"));
    heartbeat(left, at("2025-03-10 10:50:00.000"));
    // Makes the stopping of the entry fail in the database, so there is no recovered timer to
    // write about.
    db().executeScript(
        "CREATE TRIGGER refuse BEFORE UPDATE ON time_entry BEGIN SELECT RAISE(ABORT, "
        "'The entry cannot be stopped'); END");
    make();
    ASSERT_TRUE(model->lastError());
    EXPECT_NE(model->lastError()->find("The entry cannot be stopped"), std::string::npos);
    for (const auto key :
         {AppNotices::recoveryNoticeKey, AppNotices::noticeWrittenKey, AppNotices::noticeLeftKey}) {
        // A key that was absent before must still be absent. The lookup is dereferenced only after
        // contains() has confirmed the key.
        EXPECT_EQ(store.object(key), before.contains(key)
                                         ? std::optional<PlistValue>(before.find(key)->second)
                                         : std::nullopt)
            << key;
    }
}

TEST_F(AppModelTest, ThresholdAndSleepBehaviourComeFromTheStoreUnlessPinned) {
    struct Case {
        std::optional<PlistValue> stored;
        double threshold;
    };
    // A stored 45 and a stored true give 300, the same as no value at all, so a value that is not
    // accepted falls back to the default. Integer and real numbers are both read.
    const std::vector<Case> cases{{std::nullopt, 300},
                                  {PlistValue::integer(45), 300},
                                  {PlistValue::boolean(true), 300},
                                  {PlistValue::integer(900), 900},
                                  {PlistValue::real(600), 600}};
    for (const Case& c : cases) {
        // A new store for each case, so no earlier value is left to be read.
        UserDefaults fresh = UserDefaults::inMemory();
        if (c.stored) fresh.set(AppModel::idleThresholdKey, *c.stored);
        EXPECT_EQ(AppModel::storedIdleThreshold(fresh), c.threshold);
    }
    store.setInt(AppModel::idleThresholdKey, 45);
    store.setString(AppModel::sleepBehaviorKey, "ask");
    make();
    EXPECT_EQ(model->idleThreshold(), 300);
    EXPECT_FALSE(model->idleThresholdIsPinned());
    EXPECT_EQ(model->sleepBehavior(), SleepBehavior::ask);

    AppModel::Arguments pinned = arguments();
    // A threshold given at construction wins over the store: it stays at 120 although 600 is
    // stored and the settings are reloaded.
    pinned.idleThreshold = 120;
    make(pinned);
    store.setInt(AppModel::idleThresholdKey, 600);
    model->reloadSettings();
    EXPECT_EQ(model->idleThreshold(), 120);
}

TEST_F(AppModelTest, AnIdleQuestionIsRestoredWithTheEntriesStillThere) {
    const TimeEntry a =
        seedEntry(site, at("2025-03-10 08:00:00.000"), at("2025-03-10 09:00:00.000"));
    const TimeEntry b =
        seedEntry(site, at("2025-03-10 09:00:00.000"), at("2025-03-10 09:30:00.000"));
    const TimeEntry gone =
        seedEntry(site, at("2025-03-10 09:30:00.000"), at("2025-03-10 09:40:00.000"));
    IdlePrompt prompt;
    prompt.idleSince = at("2025-03-10 08:30:00.000");
    // The deleted entry sits in the middle, which shows that the rest keep their order when it is
    // taken out.
    prompt.entryIds = {a.id, gone.id, b.id};
    PendingIdlePrompt::save(prompt, store);
    app->write([&] {
        ActionScope::scope(db(), ActionKind::entryDelete, [&] {
            db().execute("DELETE FROM time_entry WHERE id = ?", {columnValue(gone.id)});
        });
    });
    make();
    ASSERT_TRUE(model->idlePrompt());
    EXPECT_EQ(model->idlePrompt()->entryIds, (std::vector<Uuid>{a.id, b.id}));
    // The question comes back marked as stopped. Both of its remaining entries have already ended.
    EXPECT_TRUE(model->idlePrompt()->stoppedBySleep);
    // The shortened question is written back, so the store does not go on naming the deleted
    // entry.
    EXPECT_EQ(PendingIdlePrompt::load(store), model->idlePrompt());
}

TEST_F(AppModelTest, AnIdleQuestionWhoseEntriesAreAllGoneIsDropped) {
    IdlePrompt prompt;
    // A random id that matches no entry, so nothing is left to ask about.
    prompt.entryIds = {Uuid::random()};
    PendingIdlePrompt::save(prompt, store);
    make();
    EXPECT_FALSE(model->idlePrompt());
    // The stored question goes too, or the next start would have to drop it again.
    EXPECT_FALSE(store.contains(PendingIdlePrompt::storeKey));
}

TEST_F(AppModelTest, TheZoneNoticeFollowsAChainOfMovesUnderOneDaysZone) {
    // A zone seen before is what makes later moves comparable. Without one, the start records the
    // zone and shows nothing.
    store.setString(AppModel::lastSeenTimeZoneKey, "UTC");
    make();
    EXPECT_FALSE(model->zoneNotice());
    struct Step {
        std::string zone;
        std::optional<ZoneNotice> notice;
    };
    // The notice keeps the zone the chain began with: after Tokyo and New York it says UTC to New
    // York, not Tokyo to New York. Etc/UTC is the same clock as that first zone, so the notice is
    // withdrawn.
    const std::vector<Step> steps{
        {"Asia/Tokyo", ZoneNotice("UTC", "Asia/Tokyo")},
        {"America/New_York", ZoneNotice("UTC", "America/New_York")},
        // Two names of one clock: nothing changes.
        {"US/Eastern", ZoneNotice("UTC", "America/New_York")},
        {"Etc/UTC", std::nullopt},
    };
    for (const Step& step : steps) {
        zones->move(step.zone);
        settle();
        EXPECT_EQ(model->zoneNotice(), step.notice) << step.zone;
        // The calendar and the stored zone take each new name, even US/Eastern, which leaves the
        // notice as it was.
        EXPECT_EQ(model->baseCalendar().zoneId(), step.zone);
        EXPECT_EQ(store.storedString(AppModel::lastSeenTimeZoneKey), step.zone);
    }
    EXPECT_FALSE(store.contains(AppNotices::zoneNoticeKey));
}

TEST_F(AppModelTest, TheFirstLaunchOnlyRecordsTheZone) {
    // Moved before the model exists, with no earlier zone stored, so there is nothing to compare
    // Tokyo with.
    zones->move("Asia/Tokyo");
    make();
    EXPECT_EQ(store.storedString(AppModel::lastSeenTimeZoneKey), "Asia/Tokyo");
    EXPECT_FALSE(model->zoneNotice());
}

TEST_F(AppModelTest, AnsweringTheZoneNotice) {
    struct Case {
        ZoneNotice notice;
        bool action;
        std::optional<std::string> daysZone;
    };
    // Accepting with no days zone in the notice fixes the days to the old zone, Berlin. Accepting
    // when the notice already names Berlin as its third value leaves no days zone set. Declining
    // sets none either.
    const std::vector<Case> cases{
        {ZoneNotice("Europe/Berlin", "Asia/Tokyo"), true, "Europe/Berlin"},
        {ZoneNotice("Europe/Berlin", "Asia/Tokyo", "Europe/Berlin"), true, std::nullopt},
        {ZoneNotice("Europe/Berlin", "Asia/Tokyo"), false, std::nullopt},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty store and a new model, so the zone set by the first case
        // does not reach the others.
        store = UserDefaults::inMemory();
        make();
        model->setZoneNotice(c.notice);
        EXPECT_EQ(AppModel::storedZoneNotice(store), c.notice);
        model->answerZoneNotice(c.action);
        EXPECT_FALSE(model->zoneNotice());
        EXPECT_FALSE(store.contains(AppNotices::zoneNoticeKey));
        EXPECT_EQ(model->defaults().dayTimeZone(), c.daysZone);
    }
}

TEST_F(AppModelTest, ADismissalElsewhereKeepsLinesWrittenAfterIt) {
    make();
    model->addNotice("First line.");
    // The dismissal carries the very time at which the first line was written, and that line goes.
    // The limit is inclusive.
    const Instant dismissed = clock;
    clock += std::chrono::seconds(1);
    model->addNotice("Second line.");
    model->noticeDismissedElsewhere(dismissed);
    EXPECT_EQ(model->recoveryNotice(), "Second line.");
    // Now the limit equals the time of the second line, which goes as well, and the stored key
    // with it.
    model->noticeDismissedElsewhere(clock);
    EXPECT_EQ(model->recoveryNotice(), std::nullopt);
    EXPECT_FALSE(store.contains(AppNotices::recoveryNoticeKey));
}

TEST_F(AppModelTest, NoticeItemsPairLinesWithTheirShownTextAndADismissalClearsThem) {
    make();
    model->addNotice("Stopped.");
    // A day later the line is no longer from today, so its shown text gains the date.
    clock += std::chrono::hours(24);
    model->refresh();
    settle();
    model->setPopoverIsOpen(true);
    const auto items = model->noticeItems();
    ASSERT_EQ(items.size(), 1u);
    // The line stays as it was written, and the date is added just to the text for display. Code
    // that handles the stored line should use this one.
    EXPECT_EQ(items[0].line, "Stopped.");
    EXPECT_EQ(items[0].text, "Mon, 10 Mar: Stopped.");
    EXPECT_EQ(model->shownNoticeLines(), std::vector<std::string>{"Mon, 10 Mar: Stopped."});
    model->dismissNotice();
    EXPECT_FALSE(model->recoveryNotice());
    EXPECT_FALSE(store.contains(AppNotices::recoveryNoticeKey));
}

TEST_F(AppModelTest, AStoreThatCannotBeWrittenKeepsValuesInMemoryAndSaysWhy) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("quib-damaged-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         ".plist");
    // Text that does not parse as a property list, so the store opens damaged.
    std::ofstream(file) << "this is no property list";
    store = UserDefaults::file(file);
    make();
    // The setter must not let the store's failure out. The value still holds in memory, and
    // lastError() carries the store's own reason.
    EXPECT_NO_THROW(model->setIdleThreshold(600));
    EXPECT_EQ(model->idleThreshold(), 600);
    ASSERT_TRUE(model->lastError());
    EXPECT_EQ(*model->lastError(), *store.damage());
    EXPECT_NO_THROW(model->addNotice("Kept anyway."));
    EXPECT_EQ(model->recoveryNotice(), "Kept anyway.");
    std::filesystem::remove(file);
    // The store's lock file beside it too, so runs leave nothing behind.
    std::filesystem::remove(file.string() + ".lock");
}

TEST_F(AppModelTest, StoredFoldChoicesHoldForTheirDayOnly) {
    const Uuid company = acme.id;
    // An entry whose key is not an id is skipped by itself, and the company's choice beside it
    // still holds.
    PlistValue::Dictionary choices{{company.text(), PlistValue::boolean(true)},
                                   {"not an id", PlistValue::boolean(false)}};
    store.setDictionary(AppModel::collapseOverridesKey, choices);
    store.setString(AppModel::collapseOverridesDayKey, "2025-03-10");
    EXPECT_EQ(AppModel::storedCollapseOverrides(DayKey::unchecked("2025-03-10"), store),
              (std::map<Uuid, bool>{{company, true}}));
    // The same choices read for the next day give nothing, because the stored day no longer
    // matches.
    EXPECT_TRUE(AppModel::storedCollapseOverrides(DayKey::unchecked("2025-03-11"), store).empty());
    // A value that is not a boolean is treated more strictly than a bad key: it voids the whole
    // dictionary, the valid choice included.
    choices.insert_or_assign("x", PlistValue::integer(1));
    store.setDictionary(AppModel::collapseOverridesKey, choices);
    EXPECT_TRUE(AppModel::storedCollapseOverrides(DayKey::unchecked("2025-03-10"), store).empty());
}

// A session whose turn ended at 09:30 with no reply has ended at 09:35: the model's first
// read already shows that, and the copy on the linked project, before any tick.
TEST_F(AppModelTest, TheFirstReadShowsAWaitingSessionsEntryEndedAndItsCopy) {
    const RepositoryIdentity repository{"github.com/ann/quib", "quib"};
    // The link exists before the session begins, so the agent's time has a project to be copied
    // to.
    AgentService(app).link(repository, site.id, at("2025-03-10 08:00:00.000"));
    AgentSessionService sessions(app);
    ASSERT_TRUE(sessions.prompted(Agent::claude(), "s1", repository, std::string("/home/ann/quib"),
                                  true, std::nullopt, std::nullopt, std::nullopt,
                                  AgentPresence::unknown(), at("2025-03-10 09:00:00.000")));
    sessions.turnEnded("s1", false, std::nullopt, AgentPresence::unknown(),
                       at("2025-03-10 09:30:00.000"));

    make();
    const Instant ended = at("2025-03-10 09:35:00.000");
    ASSERT_EQ(model->agentEntries().size(), 1u);
    EXPECT_EQ(model->agentEntries()[0].endedAt, ended);
    // From 09:00 to 09:35 is 35 minutes, or 2100 seconds. The waiting time up to the end is
    // counted.
    EXPECT_EQ(model->agentTodaySeconds(), 2100);
    ASSERT_EQ(model->todayEntries().size(), 1u);
    EXPECT_EQ(model->todayEntries()[0].projectId, site.id);
    // The copy names the agent entry it came from and shares its end, so the two are told apart by
    // this field and not by their times.
    EXPECT_EQ(model->todayEntries()[0].copiedFromId, model->agentEntries()[0].id);
    EXPECT_EQ(model->todayEntries()[0].endedAt, ended);
    EXPECT_EQ(model->lastAgentCheck(), clock) << "the tick's check, made at the start";
}

}  // namespace
}  // namespace quib::testing
