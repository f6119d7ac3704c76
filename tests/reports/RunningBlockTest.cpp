/*
 * Checks the small numeric rules behind a running block's pulsing dot, the lean of a carried
 * block, and the sentences for a refused press. The beacon is a pure function of elapsed time and
 * row size, while CarryLean keeps a side between moves, so the order of its move calls matters.
 */
#include "reports/RunningBlock.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "reports/CarryLean.hpp"
#include "reports/RefusedPress.hpp"

namespace quib {
namespace {

TEST(RunningBlockTest, TheDotFollowsTheRowWithinItsLimits) {
    // The dot stays between 8 and 10: a row of 10 is held at the lower limit, 40 at the upper, and
    // 15 lands between them at 9.
    EXPECT_EQ(RunningBlock::dot(10), 8);
    EXPECT_EQ(RunningBlock::dot(15), 9);
    EXPECT_EQ(RunningBlock::dot(40), 10);
}

TEST(RunningBlockTest, TheBeaconBeatsAndSpreadsOncePerCycle) {
    struct Case {
        double elapsed;
        double radius;
        double opacity;
        double scale;
    };
    // Halo opacity halfway through the spread: 0.6 s of 1.2 s leaves 0.5, raised to 1.6 and scaled
    // by the starting opacity of 0.5.
    const double half = std::pow(0.5, 1.6) * 0.5;
    // A cycle lasts 2 s, so 2.16 must match 0.16. The halo grows from 5 towards 14 during the
    // first 1.2 s; at 0.6 s that is 5 + (1 - 0.125) * 9 = 12.875. At 1.5 s it is back at 5 and
    // invisible until the next cycle. Negative and NaN times count as 0.
    const std::vector<Case> cases = {
        {0, 5, 0.5, 1},
        {0.16, 5 + (1 - std::pow(1 - 0.16 / 1.2, 3)) * 9, std::pow(1 - 0.16 / 1.2, 1.6) * 0.5,
         1.14},
        {0.6, 12.875, half, 1},
        {1.5, 5, 0, 1},
        {2.16, 5 + (1 - std::pow(1 - 0.16 / 1.2, 3)) * 9, std::pow(1 - 0.16 / 1.2, 1.6) * 0.5,
         1.14},
        {-1, 5, 0.5, 1},
        {std::nan(""), 5, 0.5, 1},
    };
    for (const Case& c : cases) {
        const RunningBlock::Beacon beacon = RunningBlock::beacon(c.elapsed, 20);
        EXPECT_NEAR(beacon.haloRadius, c.radius, 1e-9) << c.elapsed;
        EXPECT_NEAR(beacon.haloOpacity, c.opacity, 1e-9) << c.elapsed;
        EXPECT_NEAR(beacon.dotScale, c.scale, 1e-9) << c.elapsed;
    }
    EXPECT_EQ(RunningBlock::Beacon::still(), (RunningBlock::Beacon{0, 0, 1}));
}

TEST(RefusedPressTest, EachRefusalHasItsSentence) {
    EXPECT_EQ(RefusedPress::runningEnd().text(),
              "Still running. Its end is set when the timer stops.");
    EXPECT_EQ(RefusedPress::anotherMac("Studio").text(), "Running on Studio. Stop it there first.");
    EXPECT_EQ(RefusedPress::anotherMac(std::nullopt).text(),
              "Running on another Mac. Stop it there first.");
    EXPECT_NE(RefusedPress::anotherMac("Studio"), RefusedPress::anotherMac("Attic"));
}

TEST(CarryLeanTest, OnlyAClearStepSidewaysTurnsTheLean) {
    CarryLean lean(-1);
    // A step turns the lean from a size of 1.5 upwards, that value included, so 1.4 and -1.49
    // leave it alone. NaN must not turn it either.
    lean.move(1.4);
    EXPECT_EQ(lean.side(), -1);
    lean.move(std::nan(""));
    EXPECT_EQ(lean.side(), -1);
    lean.move(1.5);
    EXPECT_EQ(lean.side(), 1);
    lean.move(-1.49);
    EXPECT_EQ(lean.side(), 1);
    lean.move(-1.5);
    EXPECT_EQ(lean.side(), -1);
    // Only the sign of the starting value is kept, and 0 counts as positive, which is why 0 and 3
    // compare equal.
    EXPECT_EQ(CarryLean(0).side(), 1);
    EXPECT_EQ(CarryLean(-7).side(), -1);
    EXPECT_EQ(CarryLean(0), CarryLean(3));
}

TEST(CarryLeanTest, DegreesAndAngle) {
    EXPECT_EQ(CarryLean(-1).degrees(6, false), -6);
    EXPECT_EQ(CarryLean(1).degrees(6, false), 6);
    EXPECT_EQ(CarryLean(-1).degrees(6, true), 0);
    EXPECT_EQ(CarryLean(1).degrees(6, true), 0);
    EXPECT_EQ(CarryLean::angle(6, 0, 2), 6);
    EXPECT_EQ(CarryLean::angle(6, -3, 2), 6);
    // The angle is the smaller of the first argument and atan(2 * 2 / 40), about 5.71 degrees, so
    // 8 is cut down and 3 passes unchanged. A second argument of zero or less applies no such cut.
    EXPECT_NEAR(CarryLean::angle(8, 40, 2), 5.710593, 1e-6);
    EXPECT_EQ(CarryLean::angle(3, 40, 2), 3);
}

}  // namespace
}  // namespace quib
