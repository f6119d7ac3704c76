/*
 * Checks what the menu bar item shows and the sentences that describe it. The first tests build
 * items by hand and compare captions, spoken labels, count words and clock text. The later ones
 * put entries in the database, create the model, let it settle and then ask it for the item. An
 * item holds finished text and does not know which timer its clock follows, so the extra info and
 * the followed timer are passed in again whenever a sentence is made.
 */
#include "app/MenuBarItem.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "app/AppModelFixture.hpp"

namespace quib::testing {
namespace {

using namespace std::chrono_literals;
using Following = MenuBarItem::Following;
using Running = MenuBarItem::Running;

TEST(MenuBarItemText, CaptionsSayWhatTheItemShows) {
    struct Case {
        MenuBarItem item;
        MenuBarExtraInfo extra;
        Following following;
        std::string summary;
    };
    // The parts keep one order: the count, the followed timer with its clock, the extra and the
    // waiting prompt. Running's fourth argument adds the prompt part; the fifth leaves no trace in
    // the sentence, as the row with 10 timers shows. A fallback names the company that is not
    // running before it says that the newest is followed.
    const std::vector<Case> cases = {
        {MenuBarItem::runningItem(Running(1, "00:42:07", std::nullopt, false, false)),
         MenuBarExtraInfo::nothing, Following::newest(), "One timer running (00:42:07)"},
        {MenuBarItem::runningItem(Running(2, "1:05", "3:20", true, false)),
         MenuBarExtraInfo::totalTime, Following::newest(),
         "Two timers running \u00B7 following the newest (1:05) \u00B7 total time today 3:20 "
         "\u00B7 idle prompt waiting"},
        {MenuBarItem::runningItem(Running(2, "1:05", std::nullopt, false, false)),
         MenuBarExtraInfo::nothing, Following::fallback("Acme"),
         "Two timers running \u00B7 Acme is not running, so following the newest (1:05)"},
        {MenuBarItem::runningItem(Running(3, "1:05", std::nullopt, false, false)),
         MenuBarExtraInfo::nothing, Following::company("Acme"),
         "Three timers running \u00B7 following Acme (1:05)"},
        {MenuBarItem::runningItem(Running(10, "1:05", "$12", false, true)), MenuBarExtraInfo::money,
         Following::oldest(),
         "10 timers running \u00B7 following the oldest (1:05) \u00B7 money today $12"},
        {MenuBarItem::runningItem(Running(1, "00:10:00", std::nullopt, false, false)),
         MenuBarExtraInfo::money, Following::newest(),
         "One timer running (00:10:00) \u00B7 no money today yet"},
        // A lone timer never names what it follows; an absent total adds no part.
        {MenuBarItem::runningItem(Running(1, "0:10", std::nullopt, false, false)),
         MenuBarExtraInfo::totalTime, Following::company("Acme"), "One timer running (0:10)"},
        {MenuBarItem::icon(), MenuBarExtraInfo::nothing, Following::newest(),
         "No timer running \u00B7 icon only"},
        {MenuBarItem::idleTotal("3:20"), MenuBarExtraInfo::nothing, Following::newest(),
         "No timer running \u00B7 total time today 3:20"},
        {MenuBarItem::waiting("3:20"), MenuBarExtraInfo::nothing, Following::newest(),
         "No timer running \u00B7 total time today 3:20 \u00B7 idle prompt waiting"},
        {MenuBarItem::waiting(std::nullopt), MenuBarExtraInfo::nothing, Following::newest(),
         "No timer running \u00B7 icon only \u00B7 idle prompt waiting"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.item.summary(c.extra, c.following), c.summary);
        // With the last argument false the caption is the plain summary.
        EXPECT_EQ(c.item.caption(c.extra, c.following, false), c.summary);
    }
}

TEST(MenuBarItemText, ExamplesAndLabels) {
    const Following newest = Following::newest();
    const auto none = MenuBarExtraInfo::nothing;
    // As an example, the sentence gets a prefix and its own first letter becomes lower case.
    EXPECT_EQ(MenuBarItem::icon().caption(none, newest, true),
              "Example \u00B7 no timer running \u00B7 icon only");
    EXPECT_EQ(MenuBarItem::idleTotal("3:20").caption(none, newest, true),
              "Example \u00B7 no timer running \u00B7 total time today 3:20");
    EXPECT_EQ(MenuBarItem::runningItem(Running(2, "0:40", std::nullopt, false, false))
                  .caption(none, newest, true),
              "Example \u00B7 two timers running \u00B7 following the newest (0:40)");
    // The spoken label starts with the app's name and leaves out the words about the icon, but it
    // keeps the total and the waiting prompt.
    EXPECT_EQ(MenuBarItem::icon().accessibilityLabel(none, newest), "Quib \u00B7 No timer running");
    EXPECT_EQ(MenuBarItem::waiting(std::nullopt).accessibilityLabel(none, newest),
              "Quib \u00B7 No timer running \u00B7 idle prompt waiting");
    EXPECT_EQ(MenuBarItem::idleTotal("0:00").accessibilityLabel(none, newest),
              "Quib \u00B7 No timer running \u00B7 total time today 0:00");
}

TEST(MenuBarItemText, CountWords) {
    // Words run up to nine and digits start at 10. Zero takes the plural, so one is the sole
    // singular.
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "No timers running"},   {1, "One timer running"},  {3, "Three timers running"},
        {9, "Nine timers running"}, {10, "10 timers running"}, {12, "12 timers running"},
    };
    for (const auto& [count, text] : cases) EXPECT_EQ(MenuBarItem::countText(count), text);
}

TEST(MenuBarItemText, TheClockShowsSecondsOnlyAloneAndColonsDimOnOddSeconds) {
    // An even number of whole seconds since the epoch, so the colons are bright here and dim one
    // second later.
    const Instant even = Instant(Milliseconds{1'700'000'000'000});
    struct Case {
        double elapsed;
        std::int64_t count;
        std::optional<std::string> extra;
        Instant now;
        std::string clock;
        bool dimmed;
    };
    // 2527.9 s is 42 min 7.9 s, and the fraction is dropped: 00:42:07. An extra text beside the
    // clock, or a second timer, cuts it to hours and minutes, so 3900 s reads 1:05. Adding 1999 ms
    // still falls in the odd second after the even one, so the colons stay dim.
    const std::vector<Case> cases = {
        {2527.9, 1, std::nullopt, even, "00:42:07", false},
        {2527.9, 1, "3:20", even + 1s, "0:42", true},
        {3900, 2, std::nullopt, even + 1999ms, "1:05", true},
        // Toward zero: -1.5 s is second -1, which is odd.
        {60, 1, std::nullopt, Instant(Milliseconds{-1500}), "00:01:00", true},
        {60, 1, std::nullopt, Instant(Milliseconds{-2500}), "00:01:00", false},
    };
    for (const Case& c : cases) {
        // Dimming depends on the moment passed in, not on the elapsed time: both 60 s rows show
        // the same clock and differ in their colons.
        const Running running = Running::elapsed(c.elapsed, c.count, c.extra, true, c.now);
        EXPECT_EQ(running.clock, c.clock);
        EXPECT_EQ(running.colonsDimmed, c.dimmed);
        EXPECT_EQ(running.count, c.count);
        EXPECT_TRUE(running.waiting);
    }
}

class AppModelMenuBarTest : public AppModelTest {
protected:
    // Fixes the locale, so that the expected times and amounts do not change with the machine
    // running the tests.
    MenuBarItem item(MenuBarExtraInfo extra, const MenuBarFollow& follow,
                     MenuBarIdleStyle whenIdle = MenuBarIdleStyle::totalTime) {
        return model->menuBarItem(extra, follow, whenIdle, "en_US");
    }
    // The sentence needs the settings as they hold at the moment. menuBarExtra turns money into
    // total time when billing is off, and menuBarFollowing turns a followed company without a
    // timer into a fallback. Passing the raw settings would describe something the item does not
    // show.
    std::string caption(MenuBarExtraInfo extra, const MenuBarFollow& follow) {
        return item(extra, follow)
            .summary(model->menuBarExtra(extra), model->menuBarFollowing(follow));
    }
};

TEST_F(AppModelMenuBarTest, ALoneTimerWithoutMoneyTodayShowsSeconds) {
    // Started 42 min 7 s before the fixture's clock, so the seconds in the text can be checked.
    runningHere(clock - 42min - 7s);
    make();
    settle();
    model->defaults().setBillingEnabled(true);
    const MenuBarItem shown = item(MenuBarExtraInfo::money, MenuBarFollow::newest());
    ASSERT_EQ(shown.kind, MenuBarItem::Case::running);
    EXPECT_EQ(shown.running.clock, "00:42:07");
    // Nothing was earned today, so there is no extra text and the lone clock keeps its seconds.
    EXPECT_FALSE(shown.running.extra);
    EXPECT_EQ(caption(MenuBarExtraInfo::money, MenuBarFollow::newest()),
              "One timer running (00:42:07) \u00B7 no money today yet");
    // With billing off the money choice shows the total time.
    model->defaults().setBillingEnabled(false);
    // The total now stands beside the clock, which therefore drops its seconds: 0:42 in place of
    // 00:42:07.
    EXPECT_EQ(caption(MenuBarExtraInfo::money, MenuBarFollow::newest()),
              "One timer running (0:42) \u00B7 total time today 0:42");
}

TEST_F(AppModelMenuBarTest, AFollowedCompanyWithoutATimerOrGoneFollowsTheNewest) {
    const Company other = seedCompany("Globex", "USD", std::nullopt, 1);
    const Company idle = seedCompany("Initech", "USD", std::nullopt, 2);
    const Project otherSite = seedProject(other, "Portal");
    // Acme's timer is 65 minutes old and the Globex one 30, so the clock text tells which is
    // followed: 1:05 for the oldest, 0:30 for the newest.
    runningHere(clock - 65min);
    entryOf(otherSite, std::nullopt, hereKey, clock - 30min);
    make();
    settle();
    EXPECT_EQ(caption(MenuBarExtraInfo::nothing, MenuBarFollow::following(idle.id)),
              "Two timers running \u00B7 Initech is not running, so following the newest (0:30)");
    EXPECT_EQ(caption(MenuBarExtraInfo::nothing, MenuBarFollow::following(acme.id)),
              "Two timers running \u00B7 following Acme (1:05)");
    // An id that belongs to no company has no name to report, so the sentence speaks of the newest
    // alone. Initech above exists but has no timer, so it is named.
    EXPECT_EQ(caption(MenuBarExtraInfo::nothing, MenuBarFollow::following(Uuid::random())),
              "Two timers running \u00B7 following the newest (0:30)");
    EXPECT_EQ(caption(MenuBarExtraInfo::nothing, MenuBarFollow::oldest()),
              "Two timers running \u00B7 following the oldest (1:05)");
}

TEST_F(AppModelMenuBarTest, WithoutATimerTheIdleStyleAndAWaitingQuestionDecide) {
    // One finished hour, from 3 to 2 hours ago, makes a total of 1:00 with nothing running.
    seedEntry(site, clock - 3h, clock - 2h);
    make();
    settle();
    EXPECT_EQ(item(MenuBarExtraInfo::nothing, MenuBarFollow::newest(), MenuBarIdleStyle::icon),
              MenuBarItem::icon());
    EXPECT_EQ(item(MenuBarExtraInfo::nothing, MenuBarFollow::newest()),
              MenuBarItem::idleTotal("1:00"));
    // Raised after the model has settled, so the two checks above see the plain idle states first.
    model->raiseIdlePrompt(IdlePrompt{
        clock - 10min, {Uuid::random()}, IdlePrompt::Reason::noInput, std::nullopt, true});
    EXPECT_EQ(item(MenuBarExtraInfo::nothing, MenuBarFollow::newest()),
              MenuBarItem::waiting("1:00"));
    // A waiting prompt replaces the item in both idle styles. The style still decides whether the
    // total goes with it, so the icon style gives a waiting item without text.
    EXPECT_EQ(item(MenuBarExtraInfo::nothing, MenuBarFollow::newest(), MenuBarIdleStyle::icon),
              MenuBarItem::waiting(std::nullopt));
}

TEST_F(AppModelMenuBarTest, APreviewShowsAnExampleWhenTheStateWouldHideTheChange) {
    runningHere(clock - 30min);
    make();
    settle();
    using Setting = MenuBarSetting;
    // The preview returns a pair, and the caption is its second part. The changed argument names
    // the setting being edited, which decides whether the live state would show the edit.
    const auto preview = [&](Setting changed, MenuBarIdleStyle whenIdle,
                             const MenuBarFollow& follow = MenuBarFollow::newest()) {
        return model
            ->menuBarPreview(MenuBarExtraInfo::totalTime, follow, whenIdle, changed, "en_US")
            .second;
    };
    // A running timer hides the idle style, so editing that setting gets an example with no timer.
    // The 0:30 in it is still today's real total.
    EXPECT_EQ(preview(Setting::whenIdle, MenuBarIdleStyle::totalTime),
              "Example \u00B7 no timer running \u00B7 total time today 0:30");
    EXPECT_EQ(preview(Setting::whenIdle, MenuBarIdleStyle::icon),
              "Example \u00B7 no timer running \u00B7 icon only");
    // With one timer running, the choice of what to follow cannot be seen, so the example has two.
    // Its 1:12 is not the live timer's 0:30, but the total is.
    EXPECT_EQ(preview(Setting::follow, MenuBarIdleStyle::icon, MenuBarFollow::following(acme.id)),
              "Example \u00B7 two timers running \u00B7 following Acme (1:12) \u00B7 total time "
              "today 0:30");
    // Nothing hidden: the live caption.
    EXPECT_EQ(preview(Setting::extra, MenuBarIdleStyle::icon),
              "One timer running (0:30) \u00B7 total time today 0:30");
}

}  // namespace
}  // namespace quib::testing
