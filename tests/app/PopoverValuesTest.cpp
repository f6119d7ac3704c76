/*
 * Checks the popover's small value types by running tables of inputs against expected results,
 * with no window, screen or database behind them. One group follows navigation and visibility:
 * which page to show when a decision's card has gone, and when a showing counts as opened or
 * closed. The other is arithmetic on widths and rectangles, where values that are not numbers must
 * end in a defined result. Rectangles are given as x, y, width and height with y growing upwards,
 * so a top edge is y plus height.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/PopoverPage.hpp"
#include "app/PopoverSpace.hpp"

namespace quib::testing {
namespace {

// Comparisons with it are false, even with itself, so it can be fed in as input but not used as an
// expected value.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Sets only the key, which is what the fallback cases below depend on.
ConflictCard card(std::string key) {
    ConflictCard made;
    made.key = std::move(key);
    return made;
}

TEST(PopoverPage, FallbackAndBack) {
    const std::vector<ConflictCard> open = {card("q1"), card("q2")};
    const std::vector<ConflictCard> none;
    struct Case {
        PopoverPage page;
        std::vector<ConflictCard> cards;
        PopoverPage fallback;
    };
    // A decision page stays while its card is open. With "q3" missing from q1 and q2 it falls back
    // to the list, and with no cards left even the list gives way to the main page. Keys match by
    // exact case, so "Q1" doesn't find "q1".
    const std::vector<Case> cases = {
        {PopoverPage::mainPage(), open, PopoverPage::mainPage()},
        {PopoverPage::decisionsPage(), open, PopoverPage::decisionsPage()},
        {PopoverPage::decisionsPage(), none, PopoverPage::mainPage()},
        {PopoverPage::decision("q2", true), open, PopoverPage::decision("q2", true)},
        {PopoverPage::decision("q3", false), open, PopoverPage::decisionsPage()},
        {PopoverPage::decision("q1", true), none, PopoverPage::mainPage()},
        {PopoverPage::decision("Q1", true), open, PopoverPage::decisionsPage()},
    };
    for (const Case& c : cases) EXPECT_EQ(c.page.fallback(c.cards), c.fallback);

    // The flag passed with the key decides where back leads: true returns to the list, false to
    // the main page.
    EXPECT_EQ(PopoverPage::decision("q1", true).back(), PopoverPage::decisionsPage());
    EXPECT_EQ(PopoverPage::decision("q1", false).back(), PopoverPage::mainPage());
    EXPECT_EQ(PopoverPage::decisionsPage().back(), PopoverPage::mainPage());
    EXPECT_EQ(PopoverPage::mainPage().back(), PopoverPage::mainPage());
    EXPECT_FALSE(PopoverPage::mainPage().isPage());
    EXPECT_TRUE(PopoverPage::decisionsPage().isPage());
    EXPECT_TRUE(PopoverPage::decision("q1", false).isPage());
}

TEST(PopoverPresence, OneOpenedAndOneClosedPerShowing) {
    using Event = PopoverPresence::Event;
    using Change = PopoverPresence::Change;
    struct Case {
        std::vector<Event> events;
        std::vector<std::optional<Change>> reported;
    };
    // Two sources report the same showing, the view and its window, and they may arrive in either
    // order. In the first row appeared opens it and the window's true adds nothing; disappeared
    // closes it and the window's false adds nothing.
    const std::vector<Case> cases = {
        {{Event::appeared(), Event::window(true), Event::disappeared(), Event::window(false)},
         {Change::opened, std::nullopt, Change::closed, std::nullopt}},
        {{Event::window(false)}, {std::nullopt}},
        {{Event::window(true), Event::appeared(), Event::window(false), Event::disappeared()},
         {Change::opened, std::nullopt, Change::closed, std::nullopt}},
        // Opened through appeared alone: a hidden window is ignored until it was seen.
        {{Event::appeared(), Event::window(false), Event::disappeared()},
         {Change::opened, std::nullopt, Change::closed}},
        {{Event::disappeared()}, {std::nullopt}},
        // Each close starts the next showing clean.
        {{Event::window(true), Event::window(false), Event::window(false), Event::appeared()},
         {Change::opened, Change::closed, std::nullopt, Change::opened}},
    };
    for (const Case& c : cases) {
        // A new presence for each row, since its answers depend on the events before.
        PopoverPresence presence;
        std::vector<std::optional<Change>> reported;
        for (const Event& event : c.events) reported.push_back(presence.handle(event));
        EXPECT_EQ(reported, c.reported);
    }
    PopoverPresence presence;
    presence.handle(Event::window(true));
    EXPECT_TRUE(presence.isOpen());
    presence.handle(Event::disappeared());
    // After a close the value equals a newly made one, so nothing of the last showing can leak
    // into the next.
    EXPECT_EQ(presence, PopoverPresence());
}

TEST(MenuBarWidthHold, HeldWidthsStay) {
    using Pick = MenuBarWidthHold::Pick;
    struct Case {
        double fresh;
        std::optional<double> shown;
        bool holding;
        Pick pick;
    };
    // While holding at 72, a wider 80 keeps what is shown and a narrower 64 is padded to 72, so
    // the width doesn't move either way. Without a hold, without a shown width, at equal widths or
    // with a value that is not a number, the fresh one is taken.
    const std::vector<Case> cases = {
        {80, 72, true, Pick::shown()},  {64, 72, true, Pick::padded(72)},
        {80, 72, false, Pick::fresh()}, {80, std::nullopt, true, Pick::fresh()},
        {72, 72, true, Pick::fresh()},  {nan, 72, true, Pick::fresh()},
        {72, nan, true, Pick::fresh()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MenuBarWidthHold::pick(c.fresh, c.shown, c.holding), c.pick);
}

TEST(PopoverSpace, SpaceBelowTheMenuBar) {
    const Rect screen{0, 0, 1440, 900};
    const Rect visible{0, 0, 1440, 875};
    struct Case {
        std::optional<Rect> status;
        Rect visible;
        double below;
    };
    // The last argument, 24, is the bar height used when the status window gives no usable one. A
    // quarter of the 900-point screen is 225, so a height of 400 is rejected. In the sixth row 900
    // - 24 = 876 lies under the visible area's lower edge at 880, and the result is 0 rather than
    // -4.
    const std::vector<Case> cases = {
        {std::nullopt, visible, 875},                // 900 - 24 against 875
        {Rect{1000, 870, 30, 30}, visible, 870},     // the status window's 30 points
        {Rect{1000, 500, 30, 400}, visible, 875},    // taller than a quarter: fallback
        {Rect{2000, 870, 30, 30}, visible, 875},     // off the screen: fallback
        {Rect{1030, 900, -30, -30}, visible, 870},   // edges for any sign
        {std::nullopt, Rect{0, 880, 1440, 10}, 0},   // nothing free
        {Rect{1000, 870, 30, nan}, visible, 875},    // no height: fallback
        {std::nullopt, Rect{0, nan, 1440, 875}, 0},  // not a number: 0
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(PopoverSpace::below(screen, c.visible, c.status, 24), c.below);
    }
    EXPECT_DOUBLE_EQ(PopoverSpace::listHeight(800, 200, 120, 20), 580);
    EXPECT_DOUBLE_EQ(PopoverSpace::listHeight(300, 200, 120, 20), 120);
    EXPECT_DOUBLE_EQ(PopoverSpace::listHeight(nan, 200, 120, 20), 120);
}

TEST(PopoverSpace, FittedWindowFrames) {
    struct Case {
        Rect window;
        double content;
        std::optional<Rect> fitted;
    };
    // Content of 300.2 is rounded up to 301, so a window of that height is left alone. At 320 it
    // loses 19 points and y moves from 100 to 119, which keeps the top edge at 420. Zero, infinite
    // and undefined heights give no frame.
    const std::vector<Case> cases = {
        {Rect{10, 100, 360, 301}, 300.2, std::nullopt},
        {Rect{10, 100, 360, 320}, 300.2, Rect{10, 119, 360, 301}},
        {Rect{10, 100, 360, 320}, 0, std::nullopt},
        {Rect{10, 100, 360, 320}, nan, std::nullopt},
        {Rect{10, 100, 360, 320}, std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PopoverSpace::fittedWindowFrame(c.window, c.content, 0.5), c.fitted);
    }
}

TEST(PopoverSpace, TheScreenOfTheStatusItem) {
    const Rect lower{0, 0, 1440, 900};
    const Rect upper{0, 900, 1440, 10};  // its top edge at 910
    const Rect right{1440, 0, 1920, 1080};
    const Rect status{1000, 880, 30, 40};  // spans 880 to 920
    // Top edges decide: the item's is at 920, which is 10 from the upper screen and 20 from the
    // lower. The right screen starts at x 1440, beyond the item's 1000 to 1030, so it is no
    // candidate even when it is the only one.
    EXPECT_EQ(PopoverSpace::screenIndex(status, {lower, upper}), 1u);
    EXPECT_EQ(PopoverSpace::screenIndex(status, {lower, right}), 0u);
    EXPECT_EQ(PopoverSpace::screenIndex(status, {right}), std::nullopt);
    EXPECT_EQ(PopoverSpace::screenIndex(status, {}), std::nullopt);
    // Equal distances: the earlier one.
    EXPECT_EQ(PopoverSpace::screenIndex(Rect{1000, 890, 30, 20}, {lower, lower}), 0u);

    struct Case {
        std::optional<Rect> window;
        Size item;
        std::vector<Rect> screens;
        bool onBar;
    };
    // Three things are needed: a window, a real item width and a screen that the window is on. A
    // width of 0.5 is too small to count, and x 5000 is past the screen's right edge at 1440.
    const std::vector<Case> cases = {
        {std::nullopt, Size{30, 22}, {lower}, false},
        {status, Size{0.5, 22}, {lower}, false},
        {status, Size{nan, 22}, {lower}, false},
        {status, Size{30, 22}, {lower}, true},
        {Rect{100, 100, 30, 22}, Size{30, 22}, {lower}, true},  // on a screen, off its bar
        {Rect{5000, 100, 30, 22}, Size{30, 22}, {lower}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PopoverSpace::statusItemIsOnMenuBar(c.window, c.item, c.screens), c.onBar);
    }
}

}  // namespace
}  // namespace quib::testing
