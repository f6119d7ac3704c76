// The window's period, selection, focus, agent time and menus.
#include <gtest/gtest.h>

#include "app/ReportsModelFixture.hpp"

namespace quib::testing {
namespace {

// The text must be a valid day such as "2025-03-12", because the parsed optional is dereferenced
// at once.
DayKey windowDay(const char* text) {
    return *DayKey::parse(text);
}

TEST_F(ReportsModelTest, ACustomRangeFromThisWeekShowsItsFieldsUntilItIsStepped) {
    make();
    // The custom range starts from the days then shown. With weeks beginning on Monday, the week
    // of Wednesday the 12th is 10 to 16 March.
    model->chooseCustomRange(clock);
    EXPECT_EQ(model->period(),
              ReportPeriod::custom(windowDay("2025-03-10"), windowDay("2025-03-16")));
    EXPECT_TRUE(model->isEditingCustomRange());
    EXPECT_TRUE(model->showsCustomRangeFields());
    // A range of seven days moves by seven, so 10 to 16 becomes 17 to 23 March.
    model->stepPeriod(1, clock);
    EXPECT_EQ(model->period(),
              ReportPeriod::custom(windowDay("2025-03-17"), windowDay("2025-03-23")));
    EXPECT_FALSE(model->isEditingCustomRange());
    // The period is still custom, but a whole week needs no date fields once the editing is over.
    EXPECT_FALSE(model->showsCustomRangeFields());
}

TEST_F(ReportsModelTest, AStartAfterTheEndIsStoredInThatOrderAndReadAscending) {
    make();
    // Only the start is given; the end is taken from this week, which closes on the 16th. The pair
    // is stored as 20 then 16, unsorted.
    model->setCustomRangeStart(windowDay("2025-03-20"), clock);
    EXPECT_EQ(model->period(),
              ReportPeriod::custom(windowDay("2025-03-20"), windowDay("2025-03-16")));
    // Readers get the days in ascending order, whichever way round they are stored.
    EXPECT_EQ(model->customRangeDays(clock),
              std::make_pair(windowDay("2025-03-16"), windowDay("2025-03-20")));
    EXPECT_EQ(model->report()->range.lower, at("2025-03-16 00:00:00.000"));
    // The upper bound is exclusive: the last day is the 20th, so the range ends at the start of
    // the 21st.
    EXPECT_EQ(model->report()->range.upper, at("2025-03-21 00:00:00.000"));
    // Shows why the order is kept. The start is still the 20th, so the range becomes 20 to 25. Had
    // the pair been sorted when stored, the start would now be the 16th.
    model->setCustomRangeEnd(windowDay("2025-03-25"), clock);
    EXPECT_EQ(model->period(),
              ReportPeriod::custom(windowDay("2025-03-20"), windowDay("2025-03-25")));
}

TEST_F(ReportsModelTest, StepsMoveByTheirUnitAndAThreeDayRangeDoesNotStep) {
    make(ReportPeriod::yesterday());
    // A step that lands on a named period gives that period, not a custom range of the same day.
    model->stepPeriod(1, clock);
    EXPECT_EQ(model->period(), ReportPeriod::today());
    model->choosePeriod(ReportPeriod::thisMonth());
    model->stepPeriod(-1, clock);
    EXPECT_EQ(model->period(), ReportPeriod::lastMonth());
    // Three days are neither a day, a week nor a month, so there is no unit to step by. The date
    // fields stay shown even without editing.
    const ReportPeriod three =
        ReportPeriod::custom(windowDay("2025-03-01"), windowDay("2025-03-03"));
    model->choosePeriod(three);
    EXPECT_FALSE(model->canStepPeriod());
    EXPECT_TRUE(model->showsCustomRangeFields());
    // Stepping is harmless where canStepPeriod() is false: the period stays as it was.
    model->stepPeriod(1, clock);
    EXPECT_EQ(model->period(), three);
}

TEST_F(ReportsModelTest, TheZoneLabelShowsOnlyWhenTheDaysZoneKeepsAnotherClock) {
    defaults->setDayTimeZone("Etc/UTC");
    // Berlin is an hour ahead of UTC in March, so the days of the report differ from the
    // computer's clock and the label is needed.
    zones->move("Europe/Berlin");
    make();
    EXPECT_EQ(model->zoneLabel(clock), "UTC");
    zones->move("Europe/London");
    loop->runAll();
    EXPECT_EQ(model->zoneLabel(clock), std::nullopt) << "London keeps UTC's clock in March";
    // The offsets are compared at the instant passed in. In July London is an hour ahead of UTC,
    // so the same two zones now need the label.
    EXPECT_EQ(model->zoneLabel(at("2025-07-01 12:00:00.000")), "UTC");
}

TEST_F(ReportsModelTest, TheEmptyStateTitleSaysOnForADayAndInOtherwise) {
    make(ReportPeriod::today());
    EXPECT_TRUE(model->showsEmptyState());
    // A single day takes "on" and one date; the longer period below takes "in" and a span joined
    // by an en dash.
    EXPECT_EQ(model->emptyStateTitle(clock, "en_GB"), "Nothing tracked on 12 Mar 2025");
    model->choosePeriod(ReportPeriod::thisWeek());
    EXPECT_EQ(model->emptyStateTitle(clock, "en_GB"), "Nothing tracked in 10 \u2013 16 Mar 2025");
    // Acme has no entries either, so the empty state stays and its title now names the filter.
    model->setCompanyId(acme.id);
    EXPECT_EQ(model->emptyStateTitle(clock, "en_GB"),
              "Nothing tracked for Acme in 10 \u2013 16 Mar 2025");
    // With billing on there is nothing to explain. The note appears only after the setting has
    // been delivered by the loop.
    EXPECT_EQ(model->billingOffNote(), std::nullopt);
    defaults->setBillingEnabled(false);
    loop->runAll();
    EXPECT_EQ(model->billingOffNote(), "Billing is off, so no amounts are shown.");
}

TEST_F(ReportsModelTest, DeleteTexts) {
    EXPECT_EQ(ReportsModel::deleteTitle(1), "Delete this entry?");
    EXPECT_EQ(ReportsModel::deleteTitle(2), "Delete 2 entries?");
    // Zero takes the plural; only exactly one is worded in the singular.
    EXPECT_EQ(ReportsModel::deleteTitle(0), "Delete 0 entries?");
    EXPECT_EQ(ReportsModel::deleteButtonTitle(1), "Delete Entry");
    EXPECT_EQ(ReportsModel::deleteButtonTitle(3), "Delete Entries");
    ReportEntry a;
    a.companyName = "Acme";
    a.projectName = "Site";
    a.startedAt = at("2025-03-12 09:00:00.000");
    a.endedAt = at("2025-03-12 10:30:00.000");
    // b copies a, then gets a to-do and an earlier end: a lasts 1:30:00 and b 0:45:00.
    ReportEntry b = a;
    b.planItemTitle = "Design";
    b.endedAt = at("2025-03-12 09:45:00.000");
    // A single entry is described by its to-do, if it has one, followed by company and project,
    // then its length.
    EXPECT_EQ(ReportsModel::deleteMessage(b, clock),
              "Design \u2014 Acme \u00B7 Site, 0:45:00. This cannot be undone.");
    // The list form gives the count and the sum: 1:30:00 and 0:45:00 make 2:15:00.
    EXPECT_EQ(ReportsModel::deleteMessage(std::vector<ReportEntry>{a, b}, clock),
              "2 entries, 2:15:00 in all. This cannot be undone.");
    // Two entries of 18 hours add up to 36. The hours must run on past 24 and not wrap into days.
    ReportEntry long1 = a, long2 = a;
    long1.endedAt = a.startedAt + std::chrono::hours{18};
    long2.endedAt = a.startedAt + std::chrono::hours{18};
    EXPECT_EQ(ReportsModel::deleteMessage(std::vector<ReportEntry>{long1, long2}, clock),
              "2 entries, 36:00:00 in all. This cannot be undone.");
    // An end five minutes before the start counts as zero, so no negative length is shown. Without
    // a to-do title the text begins with the company.
    ReportEntry backwards = a;
    backwards.endedAt = a.startedAt - std::chrono::minutes{5};
    EXPECT_EQ(ReportsModel::deleteMessage(backwards, clock),
              "Acme \u00B7 Site, 0:00:00. This cannot be undone.");
    // An empty list still gives a complete sentence, with zero for both the count and the sum.
    EXPECT_EQ(ReportsModel::deleteMessage(std::vector<ReportEntry>{}, clock),
              "0 entries, 0:00:00 in all. This cannot be undone.");
}

// Adds three finished entries and a built model to the base fixture. The selection tests rely on
// the resulting order, wedLate, wedEarly, tue, because extending and moving work along it.
class ReportsModelSelectionTest : public ReportsModelTest {
protected:
    // Two days of this week, newest first: Wednesday's two entries, Tuesday's one.
    TimeEntry tue, wedEarly, wedLate;
    // The base has to be set up first, since the site and the database come from it. The entries
    // are written before make() so that the first snapshot already holds them.
    void SetUp() override {
        ReportsModelTest::SetUp();
        tue = finished(site, "2025-03-11 09:00:00.000", "2025-03-11 10:00:00.000");
        wedEarly = finished(site, "2025-03-12 08:00:00.000", "2025-03-12 09:00:00.000");
        wedLate = finished(site, "2025-03-12 09:30:00.000", "2025-03-12 10:00:00.000");
        make();
    }
};

TEST_F(ReportsModelSelectionTest, TodayAndYesterdayStartExpandedInVisibleOrder) {
    EXPECT_EQ(model->expandedDays(),
              (std::set<DayKey>{windowDay("2025-03-11"), windowDay("2025-03-12")}));
    // Days run newest first, and so do the entries within a day. A collapsed day's entries are
    // left out of this list.
    EXPECT_EQ(model->visibleEntryIds(), (std::vector<Uuid>{wedLate.id, wedEarly.id, tue.id}));
}

TEST_F(ReportsModelSelectionTest, ExtendWithoutAnAnchorReplacesThenSpansFromIt) {
    // With no anchor there is nothing to span from, so the gesture acts as a replace and makes
    // wedEarly the anchor.
    model->selectEntry(wedEarly.id, ReportSelectionGesture::extend);
    EXPECT_EQ(model->selectedEntryIds(), std::set<Uuid>{wedEarly.id});
    EXPECT_EQ(model->selectionAnchor(), wedEarly.id);
    model->selectEntry(tue.id, ReportSelectionGesture::extend);
    EXPECT_EQ(model->selectedEntryIds(), (std::set<Uuid>{wedEarly.id, tue.id}));
    // The span is drawn again from the anchor, not added to the old one: it now runs up to
    // wedLate, and tue, below the anchor, is dropped.
    model->selectEntry(wedLate.id, ReportSelectionGesture::extend);
    EXPECT_EQ(model->selectedEntryIds(), (std::set<Uuid>{wedEarly.id, wedLate.id}));
    EXPECT_EQ(model->selectionAnchor(), wedEarly.id);
    // The last pick follows each gesture while the anchor stays, so the two differ after an
    // extend.
    EXPECT_EQ(model->lastPickedEntryId(), wedLate.id);
}

TEST_F(ReportsModelSelectionTest, AnAnchorInACollapsedDayMakesExtendAReplace) {
    // The three gestures select tue, add wedLate, then remove tue. That leaves wedLate selected
    // but the anchor on tue, since a toggle moves the anchor even when it deselects.
    model->selectEntry(tue.id, ReportSelectionGesture::replace);
    model->selectEntry(wedLate.id, ReportSelectionGesture::toggle);
    model->selectEntry(tue.id, ReportSelectionGesture::toggle);
    model->toggleDay(windowDay("2025-03-11"));
    EXPECT_EQ(model->selectedEntryIds(), std::set<Uuid>{wedLate.id})
        << "collapsing drops its entries";
    // The anchor was in the collapsed day, so it goes as well, although the selected entry is in
    // another day.
    EXPECT_EQ(model->selectionAnchor(), std::nullopt);
    // A block on the timeline selects an entry of the collapsed day: the anchor is hidden.
    model->clickTimelineBlock(tue.id);
    // tue is selected but not among the visible entries, so no span can start there. The gesture
    // falls back to a replace and moves the anchor.
    model->selectEntry(wedEarly.id, ReportSelectionGesture::extend);
    EXPECT_EQ(model->selectedEntryIds(), std::set<Uuid>{wedEarly.id});
    EXPECT_EQ(model->selectionAnchor(), wedEarly.id);
}

TEST_F(ReportsModelSelectionTest, ToggleOnTheOnlySelectedEntryEmptiesButKeepsTheAnchor) {
    model->selectEntry(wedLate.id, ReportSelectionGesture::toggle);
    // The second toggle takes the entry out again.
    model->selectEntry(wedLate.id, ReportSelectionGesture::toggle);
    EXPECT_TRUE(model->selectedEntryIds().empty());
    EXPECT_EQ(model->selectionAnchor(), wedLate.id);
    // The kept anchor is the top row and tue the bottom one, so the span covers all three entries.
    model->selectEntry(tue.id, ReportSelectionGesture::extend);
    EXPECT_EQ(model->selectedEntryIds().size(), 3u);
}

TEST_F(ReportsModelSelectionTest, MoveSelectionIsClampedAndStartsFromAnEnd) {
    // With nothing selected, a step up starts from the bottom row and a step of zero or down from
    // the top one.
    EXPECT_EQ(model->moveSelection(-1), tue.id);
    EXPECT_EQ(model->moveSelection(1), tue.id);
    // Five rows up from the last of three is clamped to the first, with no wrap to the other end.
    EXPECT_EQ(model->moveSelection(-5), wedLate.id);
    model->clearSelection();
    EXPECT_EQ(model->moveSelection(0), wedLate.id);
    model->toggleDay(windowDay("2025-03-11"));
    model->toggleDay(windowDay("2025-03-12"));
    // Collapsing the days has told observers, so the list is emptied to see the next call alone.
    told.clear();
    // No row is visible, so there is nothing to move to. The call returns nullopt and must not
    // announce a change.
    EXPECT_EQ(model->moveSelection(1), std::nullopt);
    EXPECT_TRUE(told.empty());
}

TEST_F(ReportsModelSelectionTest, ATimelineBlockClickTogglesAndEmptiesAHidingFocus) {
    const Company other = seedCompany("Other", "EUR", std::nullopt, 1);
    const Project web = seedProject(other, "Web");
    const TimeEntry elsewhere = finished(web, "2025-03-12 07:00:00.000", "2025-03-12 07:30:00.000");
    // The new entry was written after make(), so the loop has to bring it into the report before
    // it can be clicked.
    loop->runAll();
    model->focusOn({ReportFocus::Target::company(acme.id), "Acme"}, false, 1);
    // The focus on Acme hides this entry of the other company. Selecting it there would leave the
    // selection out of sight, so the focus is emptied. The result is true when the click selects
    // and false when it deselects.
    EXPECT_TRUE(model->clickTimelineBlock(elsewhere.id));
    EXPECT_TRUE(model->focus().isEmpty());
    EXPECT_EQ(model->selectedEntryIds(), std::set<Uuid>{elsewhere.id});
    EXPECT_FALSE(model->clickTimelineBlock(elsewhere.id));
    EXPECT_TRUE(model->selectedEntryIds().empty());
}

TEST_F(ReportsModelSelectionTest, AFocusClickTrimsTheSelectionAndTheAnchor) {
    const Company other = seedCompany("Other", "EUR", std::nullopt, 1);
    const Project web = seedProject(other, "Web");
    const TimeEntry elsewhere = finished(web, "2025-03-12 07:00:00.000", "2025-03-12 07:30:00.000");
    loop->runAll();
    // The first id of the list becomes the anchor, here the entry that the focus is about to hide.
    model->selectEntries({elsewhere.id, wedLate.id});
    EXPECT_EQ(model->selectionAnchor(), elsewhere.id);
    model->focusOn({ReportFocus::Target::company(acme.id), "Acme"}, false, 1);
    EXPECT_EQ(model->selectedEntryIds(), std::set<Uuid>{wedLate.id});
    // A hidden anchor is cleared and not passed on to the entry that stays selected.
    EXPECT_EQ(model->selectionAnchor(), std::nullopt);
}

TEST_F(ReportsModelSelectionTest, SelectEntriesExpandsTheirDaysAndAnEmptyListClears) {
    // Collapses Tuesday, so that selectEntries() has to open it again to show what it selected.
    model->toggleDay(windowDay("2025-03-11"));
    model->selectEntries({tue.id, wedEarly.id});
    EXPECT_TRUE(model->isExpanded(windowDay("2025-03-11")));
    // The order of the list decides: tue is given first, though wedEarly stands above it in the
    // window.
    EXPECT_EQ(model->selectionAnchor(), tue.id);
    EXPECT_EQ(model->lastPickedEntryId(), tue.id);
    model->selectEntries({});
    EXPECT_TRUE(model->selectedEntryIds().empty());
    EXPECT_EQ(model->selectionAnchor(), std::nullopt);
}

TEST_F(ReportsModelSelectionTest, APendingPickIsSelectedByTheFirstSnapshotThatHoldsIt) {
    ASSERT_TRUE(model->addEntry(site.id, std::nullopt, at("2025-03-12 06:00:00.000"),
                                at("2025-03-12 07:00:00.000"), std::nullopt, std::nullopt, clock));
    // Valid only after a successful add, which the assertion above makes sure of.
    const Uuid added = *model->savedEntryId();
    // The entry is saved, but the report shown does not hold it yet, so the pick waits until the
    // loop brings a snapshot that does.
    EXPECT_EQ(model->pendingPick(), added);
    loop->runAll();
    EXPECT_EQ(model->pendingPick(), std::nullopt);
    EXPECT_EQ(model->selectedEntryIds(), std::set<Uuid>{added});
    EXPECT_EQ(model->selectionAnchor(), added);
}

TEST_F(ReportsModelSelectionTest, AFilterChangeResetsTheSelectionAndThePickedColumn) {
    model->selectEntries({wedLate.id});
    model->pickColumn(at("2025-03-12 00:00:00.000"));
    ASSERT_TRUE(model->pickedColumnStart());
    // All three entries belong to Acme and would still be shown. The selection goes because the
    // filter changed, not because its entry left the report.
    model->setCompanyId(acme.id);
    EXPECT_TRUE(model->selectedEntryIds().empty());
    EXPECT_EQ(model->pickedColumnStart(), std::nullopt);
}

TEST_F(ReportsModelSelectionTest, APickedColumnSurvivesWhileItsBucketStays) {
    // A column is named by the start of its bucket, here midnight on Wednesday. Picking it also
    // asks the window to scroll to that day.
    model->pickColumn(at("2025-03-12 00:00:00.000"));
    ASSERT_TRUE(model->scrollRequest());
    EXPECT_EQ(*model->scrollRequest(), (ReportScrollRequest{windowDay("2025-03-12"), 1}));
    EXPECT_TRUE(model->isPicked(windowDay("2025-03-12")));
    EXPECT_FALSE(model->isPicked(windowDay("2025-03-11")));
    // Forces a new snapshot in which Wednesday's column still exists, so the pick has to be kept.
    finished(site, "2025-03-12 11:00:00.000", "2025-03-12 11:30:00.000");
    loop->runAll();
    EXPECT_TRUE(model->pickedColumnStart());
    // A second click unpicks; Show Entries keeps it picked with the next serial.
    model->pickColumn(at("2025-03-12 00:00:00.000"));
    EXPECT_EQ(model->pickedColumnStart(), std::nullopt);
    model->pickColumn(at("2025-03-12 00:00:00.000"));
    model->showColumnEntries(at("2025-03-12 00:00:00.000"));
    EXPECT_TRUE(model->pickedColumnStart());
    // The first pick took serial 1, unpicking took none, the second pick took 2 and Show Entries
    // 3. The growing serial makes a repeated request for the same day differ from the last one.
    EXPECT_EQ(model->scrollRequest()->serial, 3);
}

TEST_F(ReportsModelSelectionTest, MenuTargetsWidenOnlyToASelectionHoldingTheEntry) {
    const ReportEntry early = *model->reportEntry(wedEarly.id);
    const ReportEntry late = *model->reportEntry(wedLate.id);
    const ReportEntry tuesday = *model->reportEntry(tue.id);
    model->selectEntries({wedEarly.id, wedLate.id});
    // The entry is outside the selection of two, so its menu acts on that entry alone and the
    // selection does not take editing away.
    EntryMenuState third = model->entryMenu(tuesday);
    EXPECT_EQ(third.deleteTargets, std::vector<ReportEntry>{tuesday});
    EXPECT_TRUE(third.canEdit);
    model->selectForMenu(wedLate.id);
    EXPECT_EQ(model->selectedEntryIds().size(), 2u) << "a menu inside the selection keeps it";
    model->selectEntries({wedEarly.id, wedLate.id, tue.id});
    const EntryMenuState all = model->entryMenu(late);
    // The targets follow the order of the window, newest first, and not the order in which the
    // entries were selected.
    EXPECT_EQ(all.deleteTargets, (std::vector<ReportEntry>{late, early, tuesday}));
    // Editing, duplicating and splitting work on one entry, so they are off while the menu has
    // three targets.
    EXPECT_FALSE(all.canEdit);
    EXPECT_FALSE(all.canDuplicate);
    EXPECT_FALSE(all.canSplit);
    model->selectEntries({wedLate.id});
    const EntryMenuState one = model->entryMenu(late);
    EXPECT_TRUE(one.canEdit);
    EXPECT_TRUE(one.canSplit);
}

TEST_F(ReportsModelTest, ARunningEntryCanBeEditedButNotDuplicatedOrSplit) {
    const TimeEntry running = seedEntry(site, at("2025-03-12 10:00:00.000"), std::nullopt);
    make();
    // An entry without an end can still be edited and deleted, but it has no finished span to copy
    // or divide.
    const EntryMenuState menu = model->entryMenu(*model->reportEntry(running.id));
    EXPECT_TRUE(menu.canEdit);
    EXPECT_FALSE(menu.canDuplicate);
    EXPECT_FALSE(menu.canSplit);
    EXPECT_EQ(menu.deleteTargets.size(), 1u);
}

TEST_F(ReportsModelTest, FocusSwitchesNameTheToDoProjectAndCompanyWhenTheyShow) {
    const PlanItem design = seedTodo(site, "Design");
    const TimeEntry entry =
        seedEntry(site, at("2025-03-12 09:00:00.000"), at("2025-03-12 10:00:00.000"), design.id);
    make();
    const ReportEntry shown = *model->reportEntry(entry.id);
    // One company: no company switch, the to-do's place is the project alone.
    std::vector<ReportFocusMenuItem> items = model->focusMenuItems(shown);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].title(), "Focus on Design");
    // The place leaves out the company while there is only one, but the project's own title below
    // still names it.
    EXPECT_EQ(items[0].item.place, "Site");
    EXPECT_EQ(items[1].title(), "Focus on Acme \u00B7 Site");
    const Company other = seedCompany("Other", "EUR", std::nullopt, 1);
    finished(seedProject(other, "Web"), "2025-03-12 07:00:00.000", "2025-03-12 07:30:00.000");
    // The second company counts once its entry is in the report. The menu then gets a company
    // switch, and the to-do's place names the company too.
    loop->runAll();
    items = model->focusMenuItems(shown);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].item.place, "Acme \u00B7 Site");
    EXPECT_EQ(items[2].title(), "Focus on Acme");
    model->focusOn(items[1].item, false, 1);
    items = model->focusMenuItems(shown);
    // Only the switch of the exact target is on: the to-do inside the project and the company
    // around it stay off.
    EXPECT_FALSE(items[0].isOn);
    EXPECT_TRUE(items[1].isOn);
    EXPECT_FALSE(items[2].isOn);
    // The same kind of call with true as its second argument, made while the project is in focus,
    // leaves no switch on.
    model->focusOn(items[2].item, true, 1);
    for (const ReportFocusMenuItem& item : model->focusMenuItems(shown)) EXPECT_FALSE(item.isOn);
}

TEST_F(ReportsModelTest, TheFirstWeekOfAClippedRangeOpensAsItsClippedDays) {
    finished(site, "2025-03-05 09:00:00.000", "2025-03-05 10:00:00.000");
    // Eleven weeks are shown in week columns. The range begins on a Wednesday, in the middle of
    // the week of 3 to 9 March.
    make(ReportPeriod::custom(windowDay("2025-03-05"), windowDay("2025-05-20")));
    ASSERT_EQ(model->report()->buckets.front().unit, ReportBucketUnit::week);
    const Instant first = model->report()->buckets.front().start;
    const auto column = model->columnPeriod(first, clock);
    // The column opens as 5 to 9 March: days before the range starts are not part of it and must
    // not appear when it is opened.
    ASSERT_TRUE(column);
    EXPECT_EQ(column->first,
              ReportPeriod::custom(windowDay("2025-03-05"), windowDay("2025-03-09")));
    EXPECT_FALSE(column->second);
    const auto menu = model->columnMenu(first, std::nullopt, clock);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->openTitle, "Open Week");
    EXPECT_TRUE(menu->canShowEntries);
    // No project was passed to the menu, so there is none to focus on.
    EXPECT_FALSE(menu->focus);
}

TEST_F(ReportsModelTest, TodaysColumnOfThisWeekOpensTodayAndAnHourColumnOpensNothing) {
    finished(site, "2025-03-12 09:00:00.000", "2025-03-12 10:00:00.000");
    make();
    const auto today = model->columnPeriod(at("2025-03-12 00:00:00.000"), clock);
    ASSERT_TRUE(today);
    // A column for the current day gives the named period, so the window opened from it keeps
    // following today and is not fixed to 12 March.
    EXPECT_EQ(today->first, ReportPeriod::today());
    EXPECT_TRUE(today->second);
    EXPECT_EQ(model->columnMenu(at("2025-03-12 00:00:00.000"), std::nullopt, clock)->openTitle,
              "Open Day");
    model->openColumn(at("2025-03-12 00:00:00.000"), clock);
    EXPECT_EQ(model->period(), ReportPeriod::today());
    // The period is now today, whose columns are hours. There is no shorter period to open, but
    // the project passed in still gives a focus item.
    const auto hour = model->columnMenu(at("2025-03-12 09:00:00.000"), site.id, clock);
    ASSERT_TRUE(hour);
    EXPECT_EQ(hour->openTitle, std::nullopt);
    ASSERT_TRUE(hour->focus);
    EXPECT_EQ(hour->focus->title(), "Focus on Acme \u00B7 Site");
    // 09:30 is not the start of an hour column, so there is no menu at all.
    EXPECT_EQ(model->columnMenu(at("2025-03-12 09:30:00.000"), std::nullopt, clock), std::nullopt);
}

TEST_F(ReportsModelTest, AMonthColumnOpensThisMonthLastMonthOrItsOwnRange) {
    // Two years are shown in month columns, from January 2024 to December 2025.
    make(ReportPeriod::custom(windowDay("2024-01-01"), windowDay("2025-12-31")));
    ASSERT_EQ(model->report()->buckets.front().unit, ReportBucketUnit::month);
    // March 2025 holds the present day, so the column opens as this month and not as a range of 1
    // to 31 March.
    model->openColumn(at("2025-03-01 00:00:00.000"), clock);
    EXPECT_EQ(model->period(), ReportPeriod::thisMonth());
    // Opening a column replaced the period, so the two years have to be chosen again before each
    // further column.
    model->choosePeriod(ReportPeriod::custom(windowDay("2024-01-01"), windowDay("2025-12-31")));
    EXPECT_EQ(model->columnMenu(at("2025-02-01 00:00:00.000"), std::nullopt, clock)->openTitle,
              "Open Month");
    model->openColumn(at("2025-02-01 00:00:00.000"), clock);
    EXPECT_EQ(model->period(), ReportPeriod::lastMonth());
    model->choosePeriod(ReportPeriod::custom(windowDay("2024-01-01"), windowDay("2025-12-31")));
    // June 2024 has no named period, so it becomes a custom range from its first to its last day,
    // the 30th.
    model->openColumn(at("2024-06-01 00:00:00.000"), clock);
    EXPECT_EQ(model->period(),
              ReportPeriod::custom(windowDay("2024-06-01"), windowDay("2024-06-30")));
}

}  // namespace
}  // namespace quib::testing
