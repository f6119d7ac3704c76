/*
 * Pins down how running timers are summed up and shown: the texts and switches built from two
 * counts, the action a tap on a row leads to, and the model's own view of the running entries. The
 * first three tests feed plain values to small types. The AppModelRunningTest cases seed to-dos
 * and mostly time entries first, then call make(), and only after that question the model. Its
 * clock stands at 11:00:00 at that point, and the expected durations are counted up to there.
 */
#include "app/RunningNow.hpp"

#include <gtest/gtest.h>

#include "app/AppModelFixture.hpp"
#include "app/PlanItemTap.hpp"
#include "app/UITestSleepWake.hpp"

namespace quib::testing {
namespace {

// The header uses the total, canStopAll() needs one stoppable timer and showsStopAll() needs two.
// isVisible() is true when showsStopAll() is, or when there is a text about timers elsewhere. So
// 3/1 can stop but stays hidden, while 0/0 with a text is visible with nothing to stop.
TEST(RunningNow, TextsAndSwitchesFollowTheCounts) {
    struct Case {
        RunningNow value;
        const char* header;
        const char* label;
        bool canStop;
        bool showsStop;
        bool visible;
    };
    // "on this Mac" joins the label when fewer timers can be stopped than are running: 3/2 has it,
    // 2/2 does not.
    const Case cases[] = {
        {{1, 1, std::nullopt}, "1 timer running", "Stop all 1 timers", true, false, false},
        {{1, 1, "1 timer running elsewhere"},
         "1 timer running",
         "Stop all 1 timers",
         true,
         false,
         true},
        {{3, 1, std::nullopt}, "3 timers running", "Stop 1 timer on this Mac", true, false, false},
        {{3, 2, std::nullopt},
         "3 timers running",
         "Stop all 2 timers on this Mac",
         true,
         true,
         true},
        {{2, 2, std::nullopt}, "2 timers running", "Stop all 2 timers", true, true, true},
        {{2, 0, std::nullopt},
         "2 timers running",
         "Stop all 0 timers on this Mac",
         false,
         false,
         false},
        {{0, 0, "2 timers running elsewhere"},
         "0 timers running",
         "Stop all 0 timers",
         false,
         false,
         true},
    };
    for (const Case& c : cases) {
        const RunningNow& v = c.value;
        // A failure prints the two counts, such as 3/1. The first two rows both print 1/1 and
        // differ only in the text about timers elsewhere.
        EXPECT_EQ(v.headerText(), c.header) << v.count << "/" << v.stoppableCount;
        EXPECT_EQ(v.stopAllLabel(), c.label) << v.count << "/" << v.stoppableCount;
        EXPECT_EQ(v.canStopAll(), c.canStop) << v.count << "/" << v.stoppableCount;
        EXPECT_EQ(v.showsStopAll(), c.showsStop) << v.count << "/" << v.stoppableCount;
        EXPECT_EQ(v.isVisible(), c.visible) << v.count << "/" << v.stoppableCount;
    }
}

// The order of the checks is the rule: renaming gives none, a timer running here gives stop, a
// completed to-do gives none, a remote running timer gives ask, and the rest gives start. With the
// completed check ahead of stop, a tap could no longer stop a timer on a completed to-do.
TEST(PlanItemTap, TheFirstMatchingRowDecides) {
    struct Case {
        bool running, remote, completed, renaming;
        PlanItemTap tap;
    };
    // Remote matters only together with running: the last row is remote, not running, and still
    // gives start.
    const Case cases[] = {
        {true, false, false, true, PlanItemTap::none},  // renaming wins over everything
        {false, false, false, true, PlanItemTap::none},
        {true, false, false, false, PlanItemTap::stop},
        {true, false, true, false, PlanItemTap::stop},  // stops even on a completed to-do
        {true, true, true, false, PlanItemTap::none},
        {false, false, true, false, PlanItemTap::none},
        {true, true, false, false, PlanItemTap::ask},
        {false, false, false, false, PlanItemTap::start},
        {false, true, false, false, PlanItemTap::start},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlanItemTap::action(c.running, c.remote, c.completed, c.renaming), c.tap)
            << c.running << c.remote << c.completed << c.renaming;
    }
}

TEST(UITestSleepWake, OnlyOneExactArgumentNamesOne) {
    using Args = std::vector<std::string>;
    EXPECT_EQ(UITestSleepWake::from(Args{"sleep"}), UITestSleepWake::sleep);
    EXPECT_EQ(UITestSleepWake::from(Args{"wake"}), UITestSleepWake::wake);
    // The argument is neither trimmed nor case-folded, and a second one voids the first, even if
    // both are valid words.
    for (const Args& none :
         {Args{}, Args{"Sleep"}, Args{"sleep", "wake"}, Args{"wake "}, Args{"-sleep"}}) {
        EXPECT_EQ(UITestSleepWake::from(none), std::nullopt) << none.size();
    }
}

// Empty on purpose: the tests reuse the AppModelTest fixture but are reported and filtered as a
// suite of their own.
class AppModelRunningTest : public AppModelTest {};

TEST_F(AppModelRunningTest, CountsEveryMacAndStopsThisMacs) {
    const PlanItem design = seedTodo(site, "Design");
    // This entry began 1:01:05 before 11:00:00, the studio one 30 minutes before. A clock that
    // took the latest entry would read 00:30:00.
    runningHere(at("2025-03-10 09:58:55.000"), design.id);
    entryOf(site, design.id, studioKey, at("2025-03-10 10:30:00.000"));
    make();
    const RunningNow running = model->runningNow();
    // The third field comes from the model itself, so this line fixes the two counts but not the
    // wording of the text.
    EXPECT_EQ(running, (RunningNow{2, 1, model->unlistedRunningText()}));
    EXPECT_EQ(running.stopAllLabel(), "Stop 1 timer on this Mac");
    // This Mac's entry is the row's: 1h 1m 5s at the model's clock.
    EXPECT_EQ(model->runningClockText(design, AppModel::Clock::app), "01:01:05");
    EXPECT_EQ(model->runningSpokenText(design, AppModel::Clock::popover), "1h 01m 05s");
    // Several running entries of one to-do list it once.
    const std::vector<PlanItem> rows = model->runningItems(acme);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, design.id);
}

TEST_F(AppModelRunningTest, ClocksCountToTheChosenInstant) {
    const PlanItem design = seedTodo(site, "Design");
    const PlanItem idle = seedTodo(site, "Idle");
    runningHere(at("2025-03-10 10:59:00.000"), design.id);
    make();
    clock = at("2025-03-10 11:00:30.000");
    model->refresh();  // the app's clock moves on; the closed popover's stays
    EXPECT_EQ(model->runningClockText(design, AppModel::Clock::app), "00:01:30");
    EXPECT_EQ(model->runningClockText(design, AppModel::Clock::popover), "00:01:00");
    // A to-do without a running entry has no text at all, rather than a clock at zero.
    EXPECT_EQ(model->runningClockText(idle, AppModel::Clock::app), std::nullopt);
    EXPECT_EQ(model->runningSpokenText(idle, AppModel::Clock::app), std::nullopt);
}

TEST_F(AppModelRunningTest, RowsTakeATrimmedProjectColourElseTheCompanys) {
    Project painted = seedProject(acme, "Painted");
    app->write([&] {
        db().execute("UPDATE project SET colorHex = '  #A1B2C3\t' WHERE name = 'Painted'");
        db().execute("UPDATE project SET colorHex = '   ' WHERE name = 'Site'");
    });
    const PlanItem onPainted = seedTodo(painted, "A");
    const PlanItem onSite = seedTodo(site, "B");
    // Never seeded, so the lookup meets an unknown project id and has to fall back to the
    // company's colour.
    PlanItem stray = onSite;
    stray.projectId = Uuid::random();  // a project the model does not hold
    make();
    EXPECT_EQ(model->runningColorHex(onPainted, acme), "#A1B2C3");
    EXPECT_EQ(model->runningColorHex(onSite, acme), acme.colorHex);
    EXPECT_EQ(model->runningColorHex(stray, acme), acme.colorHex);
}

TEST_F(AppModelRunningTest, RunningItemsKeepListOrderAndLeaveOtherCompaniesOut) {
    const Company other = seedCompany("Other");
    const Project far = seedProject(other, "Far");
    const PlanItem first = seedTodo(site, "First");
    PlanItem second = newTodo(site, "Second", "2025-03-10");
    second.completedAt = at("2025-03-10 09:00:00.000");  // completed ones stay
    seed(second);
    const PlanItem away = seedTodo(far, "Away");
    // Second starts ten minutes before First and is seeded earlier too, yet First must be listed
    // first. Sorting by start time would swap the rows.
    entryOf(site, second.id, laptopKey, at("2025-03-10 10:00:00.000"));
    runningHere(at("2025-03-10 10:10:00.000"), first.id);
    entryOf(far, away.id, studioKey, at("2025-03-10 10:20:00.000"));
    make();
    // Makes sure the model really holds the to-do as completed, or the checks below would say
    // nothing about completed ones.
    ASSERT_TRUE(model->item(second.id) && model->item(second.id)->completedAt);
    const std::vector<PlanItem> rows = model->runningItems(acme);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, first.id);
    EXPECT_EQ(rows[1].id, second.id);
    ASSERT_EQ(model->runningItems(other).size(), 1u);
    EXPECT_EQ(model->runningItems(other)[0].id, away.id);
}

TEST_F(AppModelRunningTest, NothingRunningListsNothing) {
    seedTodo(site, "Design");
    make();
    EXPECT_TRUE(model->runningItems(acme).empty());
    EXPECT_EQ(model->runningNow(), (RunningNow{0, 0, std::nullopt}));
}

}  // namespace
}  // namespace quib::testing
