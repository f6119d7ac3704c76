// Agent time in the window, the exports, the entry sheet's choices and the edits made from it.
#include <gtest/gtest.h>

#include "app/ReportsModelFixture.hpp"
#include "model/EntryFields.hpp"

namespace quib::testing {
namespace {

// Adds one agent company with a project and a finished entry of an hour. The model is not made
// here, so each test can first set the defaults and then choose its period.
class ReportsModelAgentTest : public ReportsModelTest {
protected:
    Company claude;
    Project repo;
    TimeEntry agentEntry;
    // GoogleTest does not chain overridden SetUp methods, so the base version has to be called by
    // hand, before anything is seeded.
    void SetUp() override {
        ReportsModelTest::SetUp();
        claude = seedCompany("Claude", "USD", "claude", 5);
        repo = seedProject(claude, "quib");
        agentEntry = seedEntry(repo, at("2025-03-12 08:00:00.000"), at("2025-03-12 09:00:00.000"),
                               std::nullopt, "session-1");
    }
};

// Without an agent company there is nothing to switch. The unchanged generation shows that the
// toggle did not even start a new computation.
TEST_F(ReportsModelTest, NoAgentCompanyNoAgentTimeRow) {
    make();
    EXPECT_EQ(model->agentTimeRow(), std::nullopt);
    const int generation = model->generation();
    model->toggleAgentTime();
    EXPECT_EQ(model->generation(), generation);
}

// The override is three-valued: on, off, or empty to follow the setting. With the setting on, the
// first toggle stores false, and the second empties it instead of storing true, so later changes
// of the setting count again.
TEST_F(ReportsModelAgentTest, TheOverrideIsSetOnceAndClearedByTheSecondToggle) {
    defaults->setCountsAgentTime(true);
    make();
    // The first field tells whether agent time is counted, the second whether the switch can be
    // used.
    EXPECT_EQ(model->agentTimeRow(), (AgentTimeRow{true, true}));
    model->toggleAgentTime();
    EXPECT_EQ(model->agentTimeOverride(), false);
    EXPECT_EQ(model->agentTimeRow(), (AgentTimeRow{false, true}));
    model->toggleAgentTime();
    EXPECT_EQ(model->agentTimeOverride(), std::nullopt);
    // Sets the override once more, so that closing the window has something to clear. It does not
    // outlive the window.
    model->toggleAgentTime();
    model->windowClosed();
    EXPECT_EQ(model->agentTimeOverride(), std::nullopt);
}

// A company filter settles the question itself: counted for the agent company, not counted for an
// ordinary one. The switch is disabled in both cases, and toggling it must leave no override
// behind for when the filter is lifted.
TEST_F(ReportsModelAgentTest, AFilterOnACompanyDisablesTheSwitch) {
    make();
    model->setCompanyId(claude.id);
    EXPECT_EQ(model->agentTimeRow(), (AgentTimeRow{true, false}));
    model->setCompanyId(acme.id);
    EXPECT_EQ(model->agentTimeRow(), (AgentTimeRow{false, false}));
    model->toggleAgentTime();
    EXPECT_EQ(model->agentTimeOverride(), std::nullopt);
}

// An open band, an unfolded row and a mark are set up first. Closing the band has to reset the
// other two, or they would come back when it is opened again.
TEST_F(ReportsModelAgentTest, ClosingABandClearsItsMarkAndFoldsItsRows) {
    make(ReportPeriod::today());
    const AgentBandRowID row{repo.id, std::nullopt};
    model->toggleAgentBand(claude.id);
    model->toggleAgentRowFold(row);
    // The mark from 08:10 to 08:20 lies inside the agent entry of 08:00 to 09:00.
    model->setAgentMark(
        AgentMark{agentEntry.id, {at("2025-03-12 08:10:00.000"), at("2025-03-12 08:20:00.000")}});
    loop->runAll();
    EXPECT_TRUE(model->agentMark()) << "a finished entry covering the mark keeps it";
    // Toggling an unrelated company must leave this band alone, so that the next toggle closes it.
    model->toggleAgentBand(Uuid::random());
    model->toggleAgentBand(claude.id);
    EXPECT_FALSE(model->isAgentBandOpen(claude.id));
    EXPECT_EQ(model->agentMark(), std::nullopt);
    EXPECT_FALSE(model->isAgentRowUnfolded(row));
}

// The first click on a block opens its section, selects the entry and returns true. A second click
// returns false and leaves the section open.
TEST_F(ReportsModelAgentTest, AgentOnlySelectionsSurviveOnlyOneDaySnapshots) {
    make(ReportPeriod::today());
    EXPECT_TRUE(model->clickAgentBlock(agentEntry.id));
    EXPECT_TRUE(model->isAgentSectionOpen(claude.id));
    EXPECT_EQ(model->selectedEntryIds(), std::set<Uuid>{agentEntry.id});
    // A new snapshot of a single day keeps the selection, unlike the list of several days in the
    // next test.
    model->refresh(clock);
    EXPECT_EQ(model->selectedEntryIds(), std::set<Uuid>{agentEntry.id});
    EXPECT_FALSE(model->clickAgentBlock(agentEntry.id));
    EXPECT_TRUE(model->isAgentSectionOpen(claude.id));
    // The section is closed here, the entry selected while it is closed, then the section opened
    // and closed again. That last closing is the one that must empty the selection.
    model->toggleAgentSection(claude.id);
    model->selectEntry(agentEntry.id, ReportSelectionGesture::replace);
    model->toggleAgentSection(claude.id);
    model->toggleAgentSection(claude.id);
    EXPECT_TRUE(model->selectedEntryIds().empty()) << "closing a section deselects its entries";
}

TEST_F(ReportsModelAgentTest, AnAgentOnlySelectionIsDroppedByADayListSnapshot) {
    make();
    // The entry is present in the week's report and known as agent time, so the selection is not
    // lost merely because the id cannot be found.
    ASSERT_TRUE(model->reportEntry(agentEntry.id)->isAgentTime);
    model->selectEntry(agentEntry.id, ReportSelectionGesture::replace);
    model->refresh(clock);
    EXPECT_TRUE(model->selectedEntryIds().empty());
    // The anchor goes with the selection; otherwise a later range selection could start from an
    // entry that is no longer selected.
    EXPECT_EQ(model->selectionAnchor(), std::nullopt);
}

// A focus on Acme would hide the agent entry, so opening its menu lifts the focus, opens the
// section and selects the entry.
TEST_F(ReportsModelAgentTest, AnAgentEntrysMenuOpensItsSectionAndOffersItsProjectAlone) {
    make(ReportPeriod::today());
    // Copied before the focus is set, so the menu items are asked for with an entry that does not
    // depend on it.
    const std::optional<ReportEntry> shown = model->reportEntry(agentEntry.id);
    ASSERT_TRUE(shown);
    model->focusOn({ReportFocus::Target::company(acme.id), "Acme"}, false, 1);
    model->selectForMenu(agentEntry.id);
    EXPECT_TRUE(model->isAgentSectionOpen(claude.id));
    EXPECT_TRUE(model->focus().isEmpty());
    EXPECT_EQ(model->selectedEntryIds(), std::set<Uuid>{agentEntry.id});
    const std::vector<ReportFocusMenuItem> items = model->focusMenuItems(*shown);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title(), "Focus on Claude \u00B7 quib");
}

// The limit is 60 uncopied seconds in the chosen column. At 59.9 the call changes nothing; at 60
// it switches to that day and opens the company's band.
TEST_F(ReportsModelAgentTest, AgentTimeOfAColumnOpensAtAMinuteAndNotBelow) {
    make();
    model->setIsOnScreen(true);
    // Midnight, because a bucket is found by its start.
    const Instant wednesday = at("2025-03-12 00:00:00.000");
    ASSERT_GE(model->report()->buckets.size(), 3u);
    // Only 59.9 uncopied seconds: nothing.
    Report shown = *model->report();
    for (ReportBucket& bucket : shown.buckets)
        if (bucket.start == wednesday) bucket.agentUncopiedSeconds = 59.9;
    // Built from the model's own inputs, groups and chart, with just one bucket altered. Applying
    // it puts in an exact number of seconds that seeded entries would give only indirectly.
    ReportsSnapshot snapshot;
    snapshot.inputs = *model->inputs();
    snapshot.report = shown;
    snapshot.dayGroups = model->dayGroups();
    snapshot.chart = model->chart();
    model->apply(snapshot);
    model->openAgentTime(wednesday, clock);
    EXPECT_EQ(model->period(), ReportPeriod::thisWeek());
    EXPECT_TRUE(model->showsEmptyState()) << "under a minute of uncopied agent time";
    // The snapshot holds its own copy of the report, so it is this copy that has to be changed,
    // not the variable shown.
    for (ReportBucket& bucket : snapshot.report.buckets)
        if (bucket.start == wednesday) bucket.agentUncopiedSeconds = 60;
    model->apply(snapshot);
    model->openAgentTime(wednesday, clock);
    EXPECT_EQ(model->period(), ReportPeriod::today());
    EXPECT_TRUE(model->isAgentBandOpen(claude.id));
}

// The empty state depends on single columns in a report of several days, but on the presence of an
// agent entry in a report of one day.
TEST_F(ReportsModelAgentTest, AWeekWithoutOwnEntriesShowsTheEmptyStateBelowAMinuteOfAgentTime) {
    make();
    Report shown = *model->report();
    // The seeded agent entry is not among the report's entries, so the buckets alone decide below.
    ASSERT_TRUE(shown.entries.empty());
    // Three buckets of 59 seconds already add up to 177, well over a minute. The window still
    // counts as empty, so the limit applies to each bucket and not to their sum.
    for (ReportBucket& bucket : shown.buckets) bucket.agentUncopiedSeconds = 59;
    ReportsSnapshot snapshot;
    snapshot.inputs = *model->inputs();
    snapshot.report = shown;
    model->apply(snapshot);
    EXPECT_TRUE(model->showsEmptyState());
    // One bucket that reaches a full minute is enough.
    snapshot.report.buckets[2].agentUncopiedSeconds = 60;
    model->apply(snapshot);
    EXPECT_FALSE(model->showsEmptyState());
    model->choosePeriod(ReportPeriod::today());
    EXPECT_FALSE(model->showsEmptyState()) << "one day with an agent entry";
    EXPECT_TRUE(model->canOpenExport()) << "agent time alone opens the export sheet";
}

// The zone chosen for days wins over the calendar's, which is used only when none is set.
// Etc/Zulu, another name for UTC, is written as UTC.
TEST_F(ReportsModelTest, TheEntriesCSVNamesTheDaysZone) {
    finished(site, "2025-03-12 09:00:00.000", "2025-03-12 10:00:00.000");
    struct Case {
        std::optional<std::string> daysZone;
        std::string calendarZone;
        std::string named;
    };
    const Case cases[] = {{"Europe/Berlin", "UTC", "Europe/Berlin"},
                          {std::nullopt, "Etc/Zulu", "UTC"},
                          {std::nullopt, "America/New_York", "America/New_York"}};
    for (const Case& c : cases) {
        defaults->setDayTimeZone(c.daysZone);
        // The calendar is handed over when the model is made, so each case needs a new model. The
        // setting is changed first, so the model starts with it.
        model = ReportsModel::make(app, defaults, ReportPeriod::thisWeek(), false,
                                   Calendar(c.calendarZone), surroundings());
        const std::optional<std::string> csv = model->entriesCSV();
        ASSERT_TRUE(csv);
        // The comma in the search text ties the name to the start of a column that follows another
        // one.
        EXPECT_NE(csv->find("," + c.named), std::string::npos) << *csv;
        EXPECT_TRUE(model->summaryCSV());
        EXPECT_TRUE(model->canOpenExport());
    }
}

// For the companies, an empty optional means no filter, while a set holding only an unknown id is
// a filter that matches nothing. Mixing up the two would export everything for a company that is
// gone.
TEST_F(ReportsModelTest, AnExportReportUsesTheWindowsSettingsAndAGoneCompanyGivesNone) {
    finished(site, "2025-03-12 09:00:00.000", "2025-03-12 10:00:00.000");
    make();
    const Report all =
        model->exportReport(ReportPeriod::thisWeek(), std::nullopt, std::nullopt, clock);
    EXPECT_EQ(all.entries.size(), 1u);
    const Report gone = model->exportReport(ReportPeriod::thisWeek(),
                                            std::set<Uuid>{Uuid::random()}, std::nullopt, clock);
    EXPECT_TRUE(gone.entries.empty());
    EXPECT_TRUE(gone.companies.empty());
    // With no value given for agent time, the export takes over the window's override. An explicit
    // false wins over it, as the last check shows.
    model->setAgentTimeOverride(true);
    EXPECT_TRUE(model->exportReport(ReportPeriod::today(), std::nullopt, std::nullopt, clock)
                    .countsAgentTime);
    EXPECT_FALSE(
        model->exportReport(ReportPeriod::today(), std::nullopt, false, clock).countsAgentTime);
}

TEST_F(ReportsModelTest, AnEntryEndingAtItsStartIsRefusedWithNothingWritten) {
    make();
    const std::int64_t before = count("time_entry");
    // 09:00:00.200 and 09:00:00.900 differ by 700 milliseconds but fall in the same second, so
    // they count as equal. Times are compared in whole seconds.
    EXPECT_FALSE(model->addEntry(site.id, std::nullopt, at("2025-03-12 09:00:00.200"),
                                 at("2025-03-12 09:00:00.900"), std::nullopt, std::nullopt, clock));
    EXPECT_EQ(model->lastError(), "End is the same as the start");
    EXPECT_FALSE(model->addEntry(site.id, std::nullopt, at("2025-03-12 09:00:00.000"),
                                 at("2025-03-12 08:00:00.000"), std::nullopt, std::nullopt, clock));
    EXPECT_EQ(model->lastError(), "End is before the start");
    // Counted after both refusals, so neither of them may have left a row behind.
    EXPECT_EQ(count("time_entry"), before);
    EXPECT_EQ(model->savedEntryId(), std::nullopt);
}

// The zone is looked for in three places, in this order: the argument, the setting for days, the
// calendar.
TEST_F(ReportsModelTest, AnAddedEntryRecordsTheZoneGivenTheDaysZoneOrARealCalendarZone) {
    make();
    // Reads the stored row back through savedEntryId, so each call also relies on that id moving
    // on to the newest entry.
    const auto add = [&](std::optional<std::string> zone) {
        EXPECT_TRUE(model->addEntry(site.id, std::nullopt, at("2025-03-11 09:00:00.000"),
                                    at("2025-03-11 09:30:00.000"), "  note ", zone, clock));
        return storedZone(*model->savedEntryId());
    };
    EXPECT_EQ(add("Asia/Tokyo"), "Asia/Tokyo");
    // No argument and no setting yet, so the calendar's zone is recorded.
    EXPECT_EQ(add(std::nullopt), "UTC");
    defaults->setDayTimeZone("Europe/Paris");
    // The changed setting reaches the model through queued work, which has to run before the next
    // entry is added.
    loop->runAll();
    EXPECT_EQ(add(std::nullopt), "Europe/Paris");
    EXPECT_EQ(model->lastError(), std::nullopt);
}

// saveEntry compares the fields the sheet loaded with the stored row and reports stale when they
// differ. updateEntry gets the same arguments and writes regardless.
TEST_F(ReportsModelTest, AStaleSaveLeavesAnEarlierErrorAndAnUpdateDoesNotRefuse) {
    const TimeEntry entry = finished(site, "2025-03-12 09:00:00.000", "2025-03-12 10:00:00.000");
    make();
    // Holds the end of 10:00. The row is moved to 10:15 next, and that difference is what makes
    // the save stale.
    const EntryFields loaded(entry);
    // Another writer moves the end after the sheet loaded the entry.
    app->write([&] {
        db().execute("UPDATE time_entry SET endedAt = ? WHERE id = ?",
                     {columnValue(at("2025-03-12 10:15:00.000")), columnValue(entry.id)});
    });
    // Set by hand to show that a stale result is not an error of its own: the message stays. A
    // successful update clears it.
    model->setLastError("an earlier failure");
    EXPECT_EQ(model->saveEntry(entry.id, site.id, std::nullopt, entry.startedAt,
                               at("2025-03-12 10:30:00.000"), std::nullopt, false, std::nullopt,
                               loaded, clock),
              EntrySaveResult::stale);
    EXPECT_EQ(model->lastError(), "an earlier failure");
    EXPECT_TRUE(model->updateEntry(entry.id, site.id, std::nullopt, entry.startedAt,
                                   at("2025-03-12 10:30:00.000"), std::nullopt, false, std::nullopt,
                                   loaded, clock));
    EXPECT_EQ(model->lastError(), std::nullopt);
    EXPECT_EQ(model->savedEntryId(), entry.id);
    // The 10:30 of the update has replaced the other writer's 10:15.
    EXPECT_EQ(model->stoppedElsewhere(entry.id), at("2025-03-12 10:30:00.000"));
}

TEST_F(ReportsModelTest, SplitsCutAtTheMiddleSecondAndRefuseTooShortAndRunningEntries) {
    // The shortest entry split here: two seconds, cut at 10:00:01 into two parts of one second
    // each.
    const TimeEntry two = finished(site, "2025-03-12 10:00:00.000", "2025-03-12 10:00:02.000");
    // One and a half seconds cannot give two parts of a full second, so the split is refused.
    const TimeEntry tiny = finished(site, "2025-03-12 11:00:00.000", "2025-03-12 11:00:01.500");
    const TimeEntry running = seedEntry(site, at("2025-03-12 10:30:00.000"), std::nullopt);
    make();
    const auto parts = model->splitEntry(two.id, clock);
    ASSERT_TRUE(parts);
    // The first part ends exactly where the second starts, so no time is lost or counted twice.
    EXPECT_EQ(storedEntry(parts->first).endedAt, at("2025-03-12 10:00:01.000"));
    EXPECT_EQ(storedEntry(parts->second).startedAt, at("2025-03-12 10:00:01.000"));
    // Of the two parts, the later one is reported as saved.
    EXPECT_EQ(model->savedEntryId(), parts->second);
    EXPECT_EQ(model->splitEntry(tiny.id, clock), std::nullopt);
    EXPECT_EQ(model->lastError(), "That entry is too short to split.");
    EXPECT_EQ(model->splitEntry(running.id, clock), std::nullopt);
    EXPECT_EQ(model->lastError(), "Stop this entry's timer first.");
    EXPECT_TRUE(model->isStillRunning(running.id));
}

// The copy begins at 10:00, where the original ends, and so does not lie on top of it.
TEST_F(ReportsModelTest, DuplicatesAndDeletes) {
    const TimeEntry entry = finished(site, "2025-03-12 09:00:00.000", "2025-03-12 10:00:00.000");
    make();
    const std::optional<Uuid> copy = model->duplicateEntry(entry.id, clock);
    ASSERT_TRUE(copy);
    EXPECT_EQ(storedEntry(*copy).startedAt, at("2025-03-12 10:00:00.000"));
    EXPECT_EQ(model->savedEntryId(), copy);
    // An unknown id in the set does not make the deletion fail; the other two entries are still
    // removed.
    EXPECT_TRUE(model->deleteEntries({entry.id, *copy, Uuid::random()}));
    EXPECT_EQ(count("time_entry"), 0);
    // Questions about a deleted entry get an empty answer or false.
    EXPECT_EQ(model->stoppedElsewhere(entry.id), std::nullopt);
    EXPECT_FALSE(model->isStillRunning(entry.id));
    EXPECT_EQ(model->entry(entry.id), std::nullopt);
}

// The last argument is how far back, in seconds, a previous end may lie. snapEnd is the end of an
// entry covering the start if there is one, and otherwise the previous end.
TEST_F(ReportsModelTest, NeighboursFindThePreviousEndTheNextStartAndTheCoveringEnd) {
    const Project other = seedProject(acme, "Other");
    finished(site, "2025-03-12 08:00:00.000", "2025-03-12 08:50:00.000");
    make();
    const Instant start = at("2025-03-12 09:00:00.000");
    EntryNeighbours near = model->neighbours(std::nullopt, site.id, start, 300);
    EXPECT_EQ(near.previousEnd, std::nullopt) << "ten minutes is further than five";
    EXPECT_EQ(near.snapEnd, std::nullopt);
    // From 08:50 to 09:00 is exactly 600 seconds, so the limit itself still counts.
    near = model->neighbours(std::nullopt, site.id, start, 600);
    EXPECT_EQ(near.previousEnd, at("2025-03-12 08:50:00.000"));
    EXPECT_EQ(near.snapEnd, at("2025-03-12 08:50:00.000"));
    // Belongs to another project of the same company and is found all the same: the search covers
    // the company. It runs across 09:00, so its end at 09:20 takes the place of 08:50 as the snap.
    const TimeEntry across = finished(other, "2025-03-12 08:55:00.000", "2025-03-12 09:20:00.000");
    // Still running, so it has no end to offer, but its start counts as the next one.
    const TimeEntry later = seedEntry(site, at("2025-03-12 11:00:00.000"), std::nullopt);
    near = model->neighbours(std::nullopt, site.id, start, 600);
    EXPECT_EQ(near.snapEnd, at("2025-03-12 09:20:00.000"));
    EXPECT_EQ(near.nextStart, at("2025-03-12 11:00:00.000"));
    near = model->neighbours(across.id, site.id, start, 600);
    EXPECT_EQ(near.snapEnd, at("2025-03-12 08:50:00.000")) << "the edited entry is left out";
    // An unknown project has no company to search in, and the answer is empty.
    EXPECT_EQ(model->neighbours(std::nullopt, Uuid::random(), start, 600), EntryNeighbours());
    (void)later;
}

// Works out each answer by a plain pass over all entries and compares it with the model's, so a
// range cut too short in the search would show up as a difference.
TEST_F(ReportsModelTest, TheIndexedNeighbourSearchGivesTheSameAnswersAsEveryEntry) {
    const Project other = seedProject(acme, "Other");
    const Company elsewhere = seedCompany("Elsewhere", "EUR", std::nullopt, 1);
    // A third of the entries go to this other company and must not turn up in any answer.
    const Project far = seedProject(elsewhere, "Far");
    std::vector<TimeEntry> all;
    const Instant base = at("2025-03-10 06:00:00.000");
    for (int i = 0; i < 40; ++i) {
        const Project& project = i % 3 == 0 ? site : i % 3 == 1 ? other : far;
        // Starts are spread over ten hours and wrap round: i = 17 gives 629 % 600 = 29, so 06:29.
        // The entries are thus not seeded in order of time and overlap freely.
        const Instant start = base + std::chrono::minutes{(i * 37) % 600};
        const std::optional<Instant> end =
            i % 7 == 0 ? std::nullopt
                       : std::optional<Instant>(start + std::chrono::minutes{5 + (i * 13) % 90});
        all.push_back(seedEntry(project, start, end));
    }
    make();
    const std::set<Uuid> acmeProjects{site.id, other.id};
    for (int probe = 0; probe < 30; ++probe) {
        // The probes go from 0 to 609 minutes, so the last ones lie beyond the latest possible
        // start at 599.
        const Instant start = base + std::chrono::minutes{probe * 21};
        // Each fourth probe leaves out one entry, as when that entry is being edited. The highest
        // index used is 28, within the 40 seeded.
        const std::optional<Uuid> of =
            probe % 4 == 0 ? std::optional<Uuid>(all[static_cast<std::size_t>(probe)].id)
                           : std::nullopt;
        std::optional<Instant> previous, next, covering;
        for (const TimeEntry& e : all) {
            if (!acmeProjects.count(e.projectId) || (of && e.id == *of)) continue;
            // An end exactly at the start counts as previous and not as covering, since covering
            // needs an end strictly after it. No entry can fall under both.
            if (e.endedAt && *e.endedAt <= start && (!previous || *e.endedAt > *previous))
                previous = e.endedAt;
            if (e.startedAt > start && (!next || e.startedAt < *next)) next = e.startedAt;
            if (e.endedAt && e.startedAt<start&& * e.endedAt> start &&
                (!covering || *e.endedAt > *covering))
                covering = e.endedAt;
        }
        // Half an hour limits the previous end alone. The next start and the covering end count at
        // any distance.
        const double within = 1800;
        std::optional<Instant> previousEnd;
        if (previous && std::chrono::duration<double>(start - *previous).count() <= within)
            previousEnd = previous;
        const EntryNeighbours expected(previousEnd, next, covering ? covering : previousEnd);
        EXPECT_EQ(model->neighbours(of, site.id, start, within), expected) << probe;
    }
}

// The chip is offered when no time is set, or when using it would move the time back by a full
// second or more. It never moves a time forward.
TEST(EntryNeighboursTest, TheChipOffersOnlyAPullBackOfAtLeastASecond) {
    const Instant snap = *parseStoredInstant("2025-03-12 10:00:00.000");
    const EntryNeighbours around(std::nullopt, std::nullopt, snap);
    EXPECT_EQ(around.chipTime(std::nullopt), snap);
    // Half a second later is too little to offer, a full second is enough, and a time before the
    // snap gets nothing.
    EXPECT_EQ(around.chipTime(snap + Milliseconds{500}), std::nullopt);
    EXPECT_EQ(around.chipTime(snap + Milliseconds{1000}), snap);
    EXPECT_EQ(around.chipTime(snap - Milliseconds{1000}), std::nullopt);
    EXPECT_EQ(EntryNeighbours().chipTime(snap), std::nullopt);
    // With two arguments the previous end also becomes the snap; the third one above sets it
    // separately.
    EXPECT_EQ(EntryNeighbours(snap, std::nullopt).snapEnd, snap);
}

TEST_F(ReportsModelTest, OverlapsWithAnEndNotAfterTheStartReadNothing) {
    const TimeEntry entry = finished(site, "2025-03-12 09:00:00.000", "2025-03-12 10:00:00.000");
    make();
    // Start and end are both 09:30, in the middle of the entry, and still nothing overlaps because
    // the range is empty.
    EXPECT_TRUE(model
                    ->overlaps(std::nullopt, site.id, std::nullopt, at("2025-03-12 09:30:00.000"),
                               at("2025-03-12 09:30:00.000"), clock)
                    .isEmpty());
    EXPECT_FALSE(model
                     ->overlaps(std::nullopt, site.id, std::nullopt, at("2025-03-12 09:30:00.000"),
                                at("2025-03-12 10:30:00.000"), clock)
                     .isEmpty());
    // The same range as before, but asked for the entry itself, which is not reported as
    // overlapping its own time.
    EXPECT_TRUE(model
                    ->overlaps(entry.id, site.id, std::nullopt, at("2025-03-12 09:30:00.000"),
                               at("2025-03-12 10:30:00.000"), clock)
                    .isEmpty());
}

// A new entry is offered neither archived nor agent projects. An entry already on one of them
// keeps it as a choice, so that opening the sheet does not move it elsewhere.
TEST_F(ReportsModelTest, ProjectChoicesKeepArchivedAndAgentWorkOnlyWhereTheEntryIs) {
    Project archived = newProject(acme, "Old", BillingType::hourly, 0);
    // The flag is set before seeding, so the project is archived from the start.
    archived.isArchived = true;
    seed(archived);
    const Company beta = seedCompany("Beta", "USD");  // the same sort order: by name
    const Project betaSite = seedProject(beta, "Beta site");
    const Company claude = seedCompany("Claude", "USD", "claude");
    const Project repo = seedProject(claude, "quib");
    const Project repo2 = seedProject(claude, "other-repo");
    make();
    const auto labels = [](const std::vector<EntryProjectChoice>& choices) {
        std::vector<std::string> list;
        for (const EntryProjectChoice& choice : choices) list.push_back(choice.label());
        return list;
    };
    EXPECT_EQ(labels(model->projectChoices(std::nullopt)),
              (std::vector<std::string>{"Acme \u00B7 Site", "Beta \u00B7 Beta site"}));
    // The archived project takes its place by name, Old before Site, and is not put at the end.
    EXPECT_EQ(
        labels(model->projectChoices(archived.id)),
        (std::vector<std::string>{"Acme \u00B7 Old", "Acme \u00B7 Site", "Beta \u00B7 Beta site"}));
    // An agent entry can move only between projects of its own agent company. They are listed by
    // name, although quib was seeded first.
    EXPECT_EQ(labels(model->projectChoices(repo.id)),
              (std::vector<std::string>{"Claude \u00B7 other-repo", "Claude \u00B7 quib"}));
    model->setCompanyId(beta.id);
    EXPECT_EQ(model->newEntryProject(model->projectChoices(std::nullopt))->project.id, betaSite.id);
    // The agent company has no project among the choices, so the filter finds nothing and the
    // first choice is used.
    model->setCompanyId(claude.id);
    EXPECT_EQ(model->newEntryProject(model->projectChoices(std::nullopt))->project.id, site.id);
    EXPECT_EQ(model->newEntryProject({}), std::nullopt);
    (void)repo2;
}

TEST(EntryProjectChoiceTest, OnlyNeighbouringChoicesShareAGroup) {
    Company a, b;
    a.id = Uuid::random();
    b.id = Uuid::random();
    Project p;
    // Groups are formed from runs of the same company. In the order a, b, a the company a gives
    // two groups, three in all, so the order of the choices is kept.
    const std::vector<EntryProjectChoice> choices{{a, p}, {b, p}, {a, p}};
    EXPECT_EQ(EntryProjectChoice::grouped(choices).size(), 3u);
    EXPECT_TRUE(EntryProjectChoice::grouped({}).empty());
}

TEST_F(ReportsModelTest, ToDoChoicesListOpenBeforeDoneAndKeepOneOfAnotherProject) {
    // Seeded before the open one, so its later place in the list comes from being done and not
    // from the order of seeding.
    const PlanItem done = seedTodo(site, "Done one", true);
    const PlanItem open = seedTodo(site, "Open one");
    const Project other = seedProject(acme, "Other");
    const PlanItem foreign = seedTodo(other, "Foreign");
    make();
    auto titles = [](const std::optional<std::vector<EntryTodoChoice>>& choices) {
        std::vector<std::string> list;
        for (const EntryTodoChoice& choice : *choices) list.push_back(choice.label());
        return list;
    };
    EXPECT_EQ(titles(model->todoChoices(site.id, std::nullopt)),
              (std::vector<std::string>{"Open one", "Done one"}));
    // An id that matches no to-do adds no line and does not make the call fail.
    EXPECT_EQ(titles(model->todoChoices(site.id, Uuid::random())),
              (std::vector<std::string>{"Open one", "Done one"}));
    // A to-do of another project is kept because the entry is on it. It comes last, with its
    // project named to tell it from the others.
    EXPECT_EQ(titles(model->todoChoices(site.id, foreign.id)),
              (std::vector<std::string>{"Open one", "Done one", "Foreign \u00B7 Other"}));
    EXPECT_TRUE(model->todoChoices(site.id, std::nullopt)->back().isDone);
    (void)done;
    (void)open;
}

}  // namespace
}  // namespace quib::testing
