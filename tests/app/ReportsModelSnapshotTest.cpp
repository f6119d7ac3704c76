/*
 * Drives a ReportsModel through the events that can change its report: writes, changed settings, a
 * moved time zone, midnight, data notices and passing time. A test seeds its rows and settings,
 * builds the model with make(), causes an event and then compares what the model shows. Many
 * events are only queued, so loop->runAll() has to come between the event and the expectation;
 * setters called on the model itself take effect at once. Three counters tell the reactions apart:
 * generation() rises when the observation restarts, refreshToken() when the model refreshes, and
 * the observation's fetchCount() when rows are read. The fixture's present is Wednesday 12 March
 * 2025 in UTC.
 */
#include <gtest/gtest.h>

#include "agents/AgentSessionService.hpp"
#include "app/ReportsModelFixture.hpp"
#include "services/AgentService.hpp"
#include "services/TimeEntryService.hpp"

namespace quib::testing {
namespace {

using RmProperty = ReportsModel::Property;

TEST_F(ReportsModelTest,
       AModelWithoutSettingsShowsTodayBilledWithoutRoundingInTheFreelancersWords) {
    finished(site, "2025-03-12 09:00:00.000", "2025-03-12 10:00:00.000");
    // With neither a period nor settings to read, the values expected below are the model's own
    // fallbacks.
    make(std::nullopt, true, false);
    EXPECT_EQ(model->period(), ReportPeriod::today());
    EXPECT_TRUE(model->billingEnabled());
    EXPECT_EQ(model->billingIncrementMinutes(), 0);
    EXPECT_FALSE(model->countsAgentTimeByDefault());
    EXPECT_EQ(model->levelNames(), LevelNames::freelancer());
    EXPECT_EQ(model->calendar(), utc);
    ASSERT_TRUE(model->report());
    // The entry of 09:00 to 10:00 lies within today, and it is there without a run of the loop:
    // make() already leaves a finished first snapshot.
    EXPECT_EQ(model->report()->entries.size(), 1u);
    EXPECT_FALSE(model->resetsWindowState()) << "the first snapshot reset the window state";
}

TEST_F(ReportsModelTest, AModelMadeWithoutAPeriodStartsWithTheSettingsPeriod) {
    // The setting has to be written before make(), because nullopt lets the model take its period
    // from the settings at construction.
    defaults->setReportsPeriod(ReportPeriod::lastMonth());
    make(std::nullopt);
    EXPECT_EQ(model->period(), ReportPeriod::lastMonth());
}

TEST_F(ReportsModelTest, TheModelFollowsWritesOfTheEntryService) {
    make();
    ASSERT_TRUE(model->report());
    EXPECT_TRUE(model->report()->entries.empty());
    // Tuesday 11 March falls in this week, the period that make() uses by default, so the new
    // entry belongs in the report.
    TimeEntryService(app).add(site.id, std::nullopt, at("2025-03-11 09:00:00.000"),
                              at("2025-03-11 10:00:00.000"), std::nullopt, std::nullopt, clock);
    loop->runAll();
    ASSERT_EQ(model->report()->entries.size(), 1u);
    // One write gives one notice for the report; a second would mean that the same change was
    // delivered twice.
    EXPECT_EQ(toldOf(RmProperty::report), 1u);
}

TEST_F(ReportsModelTest, WritingAnObservableFieldWithItsValueTellsNobodyAndReadsNothing) {
    make();
    const int generation = model->generation();
    // Emptied after make(), so that only the three setters below can fill it.
    told.clear();
    // This week, no company and no override are what make() already set, so each call writes the
    // value that is there.
    model->setPeriod(ReportPeriod::thisWeek());
    model->setCompanyId(std::nullopt);
    model->setAgentTimeOverride(std::nullopt);
    EXPECT_TRUE(told.empty());
    // An unchanged generation shows that no observation was restarted, which an empty list of
    // notices alone would not prove.
    EXPECT_EQ(model->generation(), generation);
}

TEST_F(ReportsModelTest, TheReportPeriodSettingMovesTheWindowEvenFromAnotherChoice) {
    make(ReportPeriod::yesterday());
    // The model was given yesterday explicitly, yet a later change of the setting still wins over
    // that choice.
    defaults->setReportsPeriod(ReportPeriod::lastWeek());
    loop->runAll();
    EXPECT_EQ(model->period(), ReportPeriod::lastWeek());
    // Already shown: only the observation restarts.
    model->choosePeriod(ReportPeriod::thisMonth());
    defaults->setReportsPeriod(ReportPeriod::thisMonth());
    // Read after the setting is written but before the loop delivers it, so the count does not yet
    // include the restart expected below.
    const int generation = model->generation();
    loop->runAll();
    EXPECT_EQ(model->period(), ReportPeriod::thisMonth());
    EXPECT_EQ(model->generation(), generation + 1);
}

TEST_F(ReportsModelTest, AnotherSettingRestartsTheObservationAndTheAgentSettingClearsTheOverride) {
    make();
    model->setAgentTimeOverride(true);
    // Taken after the override is set, so that a restart caused by that setter is not counted
    // against the setting below.
    const int generation = model->generation();
    defaults->setAsksAgentToName(true);
    loop->runAll();
    EXPECT_TRUE(model->appliedDefaults().asksAgentToName);
    EXPECT_EQ(model->generation(), generation + 1);
    // A setting that has nothing to do with agent time leaves the override alone.
    EXPECT_EQ(model->agentTimeOverride(), true);
    defaults->setCountsAgentTime(true);
    loop->runAll();
    EXPECT_TRUE(model->countsAgentTimeByDefault());
    // The override is dropped in favour of the new default. If it were kept, the changed setting
    // would have no visible effect in this window.
    EXPECT_EQ(model->agentTimeOverride(), std::nullopt);
}

TEST_F(ReportsModelTest, WeekStartResetsTheWindowStateAtTheNextSnapshotAndBillingDoesNot) {
    const TimeEntry entry = finished(site, "2025-03-12 09:00:00.000", "2025-03-12 10:00:00.000");
    make();
    model->selectEntries({entry.id});
    defaults->setBillingEnabled(false);
    // The loop runs after each setting separately, so that the selection can be checked between
    // them and its loss tied to the week start.
    loop->runAll();
    EXPECT_FALSE(model->billingEnabled());
    EXPECT_EQ(model->selectedEntryIds(), std::set<Uuid>{entry.id});
    defaults->setWeekStart(4);
    loop->runAll();
    EXPECT_EQ(model->calendar().firstWeekday(), 4);
    // Another first weekday gives another calendar, and the selection made under the old one is
    // dropped with the snapshot that brings it.
    EXPECT_TRUE(model->selectedEntryIds().empty());
}

TEST_F(ReportsModelTest, AZoneChangeUnderASetDaysZoneKeepsTheCalendarButRestarts) {
    defaults->setDayTimeZone("Asia/Tokyo");
    const TimeEntry entry = finished(site, "2025-03-12 01:00:00.000", "2025-03-12 02:00:00.000");
    make();
    model->selectEntries({entry.id});
    // Copied before the move, to compare the calendar by value afterwards.
    const Calendar before = model->calendar();
    const int generation = model->generation();
    zones->move("Europe/Berlin");
    loop->runAll();
    // calendar() takes its zone from the day setting, here Tokyo, so the move to Berlin shows only
    // in baseCalendar().
    EXPECT_EQ(model->calendar(), before);
    EXPECT_EQ(model->baseCalendar().zoneId(), "Europe/Berlin");
    EXPECT_EQ(model->generation(), generation + 1);
    // The selection goes even though calendar() compares equal: the changed base calendar is
    // enough to reset the window state.
    EXPECT_TRUE(model->selectedEntryIds().empty());
}

TEST_F(ReportsModelTest, AModelThatDoesNotTickStillFollowsTheZoneAndTheSettings) {
    // The second argument turns ticking off, which is why no timer is active below. Zone and
    // settings reach the model by other ways than a timer.
    make(ReportPeriod::thisWeek(), false);
    EXPECT_EQ(loop->activeTimers(), 0u);
    zones->move("Europe/Berlin");
    loop->runAll();
    EXPECT_EQ(model->calendar().zoneId(), "Europe/Berlin");
    defaults->setBillingIncrementMinutes(15);
    loop->runAll();
    EXPECT_EQ(model->billingIncrementMinutes(), 15);
    // Read after the zone and the billing step have been delivered, so that only the notice below
    // could change it.
    const int token = model->refreshToken();
    // Puts the window on screen, so that a missing refresh can't be explained by a hidden window.
    model->setIsOnScreen(true);
    center->post(ChangeNotification::name());
    loop->runAll();
    EXPECT_EQ(model->refreshToken(), token) << "no data notices without ticking";
}

TEST_F(ReportsModelTest, DataNoticesRefreshOnlyWhileTheWindowShows) {
    make();
    const int token = model->refreshToken();
    center->post(ChangeNotification::name());
    loop->runAll();
    EXPECT_EQ(model->refreshToken(), token) << "not on screen";
    model->setIsOnScreen(true);
    // On screen but covered: both conditions have to hold for a notice to refresh, and this breaks
    // only the second. The call itself must not refresh either, as the token is still the first
    // one below.
    model->windowVisibilityChanged(false, clock);
    center->post(ChangeNotification::name());
    loop->runAll();
    EXPECT_EQ(model->refreshToken(), token) << "hidden behind others";
    model->windowVisibilityChanged(true, clock);
    // The refresh happens inside the call, without the loop. It makes up for the notices that were
    // ignored while the window was hidden.
    EXPECT_EQ(model->refreshToken(), token + 1) << "becoming visible refreshes";
    // Visible to visible is no change, so a repeated report of the same state costs no second
    // refresh.
    model->windowVisibilityChanged(true, clock);
    EXPECT_EQ(model->refreshToken(), token + 1);
    center->post(ChangeNotification::name());
    loop->runAll();
    EXPECT_EQ(model->refreshToken(), token + 2);
}

TEST_F(ReportsModelTest, AOneDaySnapshotHasAgentBandsAndNoChartALongerOneTheReverse) {
    const Company agent = seedCompany("Claude", "USD", "claude");
    const Project repo = seedProject(agent, "quib");
    // An agent company with a session id on its entry: this one row has to supply the band
    // expected below.
    seedEntry(repo, at("2025-03-12 08:00:00.000"), at("2025-03-12 09:00:00.000"), std::nullopt,
              "session-1");
    make(ReportPeriod::today());
    EXPECT_FALSE(model->chart());
    ASSERT_EQ(model->agentBands().size(), 1u);
    EXPECT_EQ(model->agentBands()[0].companyId, agent.id);
    EXPECT_TRUE(model->hasAgentCompany());
    model->choosePeriod(ReportPeriod::thisWeek());
    EXPECT_TRUE(model->chart());
    // The same entry also lies in this week, so the bands are empty because of the longer period
    // and not for want of agent time.
    EXPECT_TRUE(model->agentBands().empty());
}

TEST_F(ReportsModelTest, AFilterOnAGoneCompanyReadsAllCompaniesAndClearsTheFilter) {
    const Company other = seedCompany("Other", "EUR", std::nullopt, 1);
    const Project web = seedProject(other, "Web");
    finished(site, "2025-03-11 09:00:00.000", "2025-03-11 10:00:00.000");
    finished(web, "2025-03-11 11:00:00.000", "2025-03-11 12:00:00.000");
    make();
    // A random id matches no stored company, as when the filtered company has been deleted.
    model->setCompanyId(Uuid::random());
    EXPECT_EQ(model->companyId(), std::nullopt);
    ASSERT_TRUE(model->report());
    // One entry of each company: the read falls back to all companies instead of showing an empty
    // report.
    EXPECT_EQ(model->report()->entries.size(), 2u);
    EXPECT_EQ(model->report()->companyIds, std::nullopt);
    // The observation that the cleared filter started is the one kept.
    ASSERT_NE(model->observation(), nullptr);
    // The write goes to the other company's project. It can only reach the report if the
    // observation in place covers all companies, which raises the count from two to three.
    TimeEntryService(app).add(web.id, std::nullopt, at("2025-03-11 13:00:00.000"),
                              at("2025-03-11 14:00:00.000"), std::nullopt, std::nullopt, clock);
    loop->runAll();
    EXPECT_EQ(model->report()->entries.size(), 3u);
}

TEST_F(ReportsModelTest, AnArchivedCompanyIsOfferedOnlyWhileItIsTheFilter) {
    Company old = newCompany("Old", "USD", std::nullopt, 1);
    old.isArchived = true;
    seed(old);
    make();
    // Collects the names in the order offered, so the comparisons below check the order as well as
    // the content.
    auto offered = [&] {
        std::vector<std::string> names;
        for (const Company& company : model->companyChoices()) names.push_back(company.name);
        return names;
    };
    EXPECT_EQ(offered(), std::vector<std::string>{"Acme"});
    model->setCompanyId(old.id);
    EXPECT_EQ(model->companyId(), old.id);
    // The archived company has to be listed while it is the filter, or the menu could not show the
    // current choice.
    EXPECT_EQ(offered(), (std::vector<std::string>{"Acme", "Old"}));
}

TEST_F(ReportsModelTest, MidnightRestartsTodaysReportEvenWhileHidden) {
    finished(site, "2025-03-12 09:00:00.000", "2025-03-12 10:00:00.000");
    make(ReportPeriod::today());
    ASSERT_EQ(model->report()->entries.size(), 1u);
    // Stops half a second before midnight, so that the next move of one second crosses the day
    // boundary and little else. The window has not been put on screen.
    moveTo(at("2025-03-12 23:59:59.500"));
    const int generation = model->generation();
    moveTo(at("2025-03-13 00:00:00.500"));
    EXPECT_GT(model->generation(), generation);
    // The observed range itself has moved to the 13th, so yesterday's entry drops out because it
    // is no longer read, not through a later filter.
    EXPECT_EQ(model->observedRange()->lower, at("2025-03-13 00:00:00.000"));
    EXPECT_TRUE(model->report()->entries.empty());
}

TEST_F(ReportsModelTest, ARunningEntryIsRecomputedEverySecondOnlyWhileShown) {
    seedEntry(site, at("2025-03-12 10:00:00.000"), std::nullopt);
    make();
    const Instant first = model->report()->now;
    moveBy(Milliseconds{1000});
    // The entry is running and a second has passed, but with the window hidden no work has been
    // queued.
    EXPECT_EQ(loop->pending(), 0u) << "hidden: nothing recomputed";
    EXPECT_EQ(model->report()->now, first);
    model->setIsOnScreen(true);
    moveBy(Milliseconds{1000});
    EXPECT_TRUE(model->isTicking());
    // The loop has not run since the last tick, so that recompute is still waiting. This second
    // tick must not queue another, or a slow computation would build up a backlog.
    moveBy(Milliseconds{1000});  // at most one in flight
    EXPECT_EQ(loop->pending(), 1u);
    // Read before the queued recompute is delivered, to show that it works from the rows already
    // fetched.
    const std::size_t fetches = model->observation()->fetchCount();
    loop->runAll();
    EXPECT_FALSE(model->isTicking());
    EXPECT_GT(model->report()->now, first);
    EXPECT_EQ(model->observation()->fetchCount(), fetches) << "no database read";
}

TEST_F(ReportsModelTest, WithNothingRunningTheReportIsRecomputedOnceAMinute) {
    finished(site, "2025-03-12 09:00:00.000", "2025-03-12 10:00:00.000");
    make(ReportPeriod::today());
    model->setIsOnScreen(true);
    // Taken once the window is on screen, so the minute below is measured from the report then
    // shown.
    const Instant computed = model->report()->now;
    moveBy(Milliseconds{59'000});
    loop->runAll();
    EXPECT_EQ(model->report()->now, computed);
    // Completes the minute: at 59 seconds the report still has its old time, at 60 it is computed
    // anew, exactly 60 seconds later.
    moveBy(Milliseconds{1000});
    loop->runAll();
    EXPECT_EQ(model->report()->now, computed + std::chrono::seconds{60});
}

TEST_F(ReportsModelTest, APastPeriodWithoutProgressIsNeverRecomputed) {
    seedEntry(site, at("2025-03-12 10:00:00.000"), std::nullopt);
    // Last week is 3 to 9 March, and the running entry started on the 12th. Nothing in the period
    // can grow, so time passing changes nothing.
    make(ReportPeriod::lastWeek());
    model->setIsOnScreen(true);
    const int token = model->refreshToken();
    // Two minutes, twice the interval after which a current period is recomputed with nothing
    // running.
    moveBy(Milliseconds{120'000});
    loop->runAll();
    EXPECT_EQ(model->refreshToken(), token);
}

TEST_F(ReportsModelTest, APeriodChangedWhileARecomputeIsInFlightDropsItsResult) {
    seedEntry(site, at("2025-03-12 10:00:00.000"), std::nullopt);
    make();
    model->setIsOnScreen(true);
    moveBy(Milliseconds{1000});
    ASSERT_TRUE(model->isTicking());
    // The recompute queued by the tick is for this week and has not been delivered when the period
    // changes.
    model->choosePeriod(ReportPeriod::lastWeek());
    loop->runAll();
    EXPECT_FALSE(model->isTicking());
    // Had the late result been accepted, the report would be back on this week's range while the
    // period says last week.
    EXPECT_EQ(model->report()->range, ReportPeriod::lastWeek().range(model->calendar(), clock));
}

TEST_F(ReportsModelTest, AFailedRefreshKeepsTheReportAndTheNextGoodOneClearsTheError) {
    finished(site, "2025-03-12 09:00:00.000", "2025-03-12 10:00:00.000");
    make();
    // A copy, so that the comparison after the failed refresh is with the old content.
    const std::optional<Report> shown = model->report();
    // With the table renamed, the next read fails with a database error that mentions the company
    // table.
    db().executeScript("ALTER TABLE company RENAME TO company_away");
    model->refresh(clock);
    EXPECT_EQ(model->report(), shown);
    ASSERT_TRUE(model->lastError());
    EXPECT_NE(model->lastError()->find("company"), std::string::npos);
    db().executeScript("ALTER TABLE company_away RENAME TO company");
    model->refresh(clock);
    EXPECT_EQ(model->lastError(), std::nullopt);
}

TEST_F(ReportsModelTest, AFailedFirstReadLeavesNoReportAndNoCSV) {
    // Renamed before make(), so that even the first read fails and there is no older report to
    // keep.
    db().executeScript("ALTER TABLE company RENAME TO company_away");
    make();
    EXPECT_FALSE(model->report());
    EXPECT_TRUE(model->lastError());
    EXPECT_FALSE(model->canOpenExport());
    EXPECT_EQ(model->entriesCSV(), std::nullopt);
    EXPECT_EQ(model->summaryCSV(), std::nullopt);
    db().executeScript("ALTER TABLE company_away RENAME TO company");
}

TEST_F(ReportsModelTest, AReleasedModelLeavesNoTimerAndNoRegistration) {
    make();
    // Counted while the model lives, so that zero after reset() shows that the model gave back its
    // own timers.
    EXPECT_EQ(loop->activeTimers(), 2u);  // the clock and the day
    model.reset();
    EXPECT_EQ(loop->activeTimers(), 0u);
    // No expectation follows: a registration left behind would call into the destroyed model as
    // soon as the notice, the zone change or the loop reaches it.
    center->post(ChangeNotification::name());
    zones->move("Europe/Berlin");
    loop->runAll();
}

// A window opened at 11:00 on a day whose agent session waits since 10:20 with no reply shows
// its entry ended at 10:25 and the copy on the linked project.
TEST_F(ReportsModelTest, AWindowOpensOnTheAgentTimeThatHasEnded) {
    const RepositoryIdentity repository{"github.com/acme/site", "site"};
    // The project is linked before the session starts, so that the agent's time has a project to
    // be copied to.
    AgentService(app).link(repository, site.id, at("2025-03-12 08:00:00.000"));
    AgentSessionService sessions(app);
    ASSERT_TRUE(sessions.prompted(Agent::claude(), "s1", repository, std::string("/home/ann/site"),
                                  true, std::nullopt, std::nullopt, std::nullopt,
                                  AgentPresence::unknown(), at("2025-03-12 10:00:00.000")));
    sessions.turnEnded("s1", false, std::nullopt, AgentPresence::unknown(),
                       at("2025-03-12 10:20:00.000"));

    // The loop is not run: the waiting time has to be settled and read by the time make() returns.
    make(ReportPeriod::today());
    ASSERT_TRUE(model->report());
    const Report& report = *model->report();
    // Five minutes after the turn ended at 10:20. The window opens at 11:00, so that end is
    // already past.
    const Instant ended = at("2025-03-12 10:25:00.000");
    ASSERT_EQ(report.agentEntries.size(), 1u);
    EXPECT_EQ(report.agentEntries[0].endedAt, ended);
    // The agent's own row is in agentEntries and its copy in entries; both carry the same end.
    ASSERT_EQ(report.entries.size(), 1u);
    EXPECT_EQ(report.entries[0].projectId, site.id);
    EXPECT_EQ(report.entries[0].endedAt, ended);
    // Reads the row back from the database: the end is stored, not just worked out for display.
    EXPECT_EQ(storedEntry(report.agentEntries[0].id).endedAt, ended);
}

}  // namespace
}  // namespace quib::testing
