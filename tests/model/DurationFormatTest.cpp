/*
 * Pins the texts made from a length in seconds: short, precise, clock and hours-and-minutes forms,
 * decimal hours and the wording of settings. The whole-second texts cut fractions off positive
 * lengths and let hours run past 24 instead of turning them into days, whereas the hour texts
 * round to hundredths. Negative, huge and not-a-number lengths must still produce defined results.
 */
#include "model/DurationFormat.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace quib {
namespace {

struct ClockCase {
    double seconds;
    const char* shortText;
    const char* precise;
    const char* clock;
    const char* hoursMinutes;
};

class DurationTexts : public ::testing::TestWithParam<ClockCase> {};

TEST_P(DurationTexts, WholeSecondTexts) {
    const auto& c = GetParam();
    EXPECT_EQ(DurationFormat::shortText(c.seconds), c.shortText) << c.seconds;
    EXPECT_EQ(DurationFormat::precise(c.seconds), c.precise) << c.seconds;
    EXPECT_EQ(DurationFormat::clock(c.seconds), c.clock) << c.seconds;
    EXPECT_EQ(DurationFormat::hoursMinutes(c.seconds), c.hoursMinutes) << c.seconds;
}

// Seconds are cut, not rounded, so 59.99 stays at 59s. The precise text leaves out the minutes
// below one minute, except that zero whole seconds reads "0m 00s". 3667 is 3600 + 60 + 7, hence 1h
// 01m 07s.
INSTANTIATE_TEST_SUITE_P(
    DurationFormat, DurationTexts,
    ::testing::Values(ClockCase{0, "0m", "0m 00s", "00:00:00", "0:00"},
                      ClockCase{0.9, "0m", "0m 00s", "00:00:00", "0:00"},
                      ClockCase{1, "0m", "1s", "00:00:01", "0:00"},
                      ClockCase{59.99, "0m", "59s", "00:00:59", "0:00"},
                      ClockCase{60, "1m", "1m 00s", "00:01:00", "0:01"},
                      ClockCase{3599, "59m", "59m 59s", "00:59:59", "0:59"},
                      ClockCase{3600, "1h 00m", "1h 00m 00s", "01:00:00", "1:00"},
                      ClockCase{3667, "1h 01m", "1h 01m 07s", "01:01:07", "1:01"},
                      ClockCase{90000, "25h 00m", "25h 00m 00s", "25:00:00", "25:00"},
                      ClockCase{360000, "100h 00m", "100h 00m 00s", "100:00:00", "100:00"}));

struct HoursCase {
    std::int64_t seconds;
    const char* hours;
    const char* decimalHours;
    const char* settingWords;
};

class HourTexts : public ::testing::TestWithParam<HoursCase> {};

TEST_P(HourTexts, HoursAndWords) {
    const auto& c = GetParam();
    auto seconds = static_cast<double>(c.seconds);
    // This call gets the integer count, the two below the same count as a double.
    EXPECT_EQ(DurationFormat::hours(c.seconds), c.hours) << c.seconds;
    EXPECT_EQ(DurationFormat::decimalHours(seconds), c.decimalHours) << c.seconds;
    EXPECT_EQ(DurationFormat::settingWords(seconds), c.settingWords) << c.seconds;
}

// 10 s is 0.0028 h and rounds to 0.00, while 3599 s is 0.9997 h and rounds to 1.00. The setting
// words use the largest unit that divides the length evenly: 5400 s is no whole number of hours,
// so it reads 90 minutes. A negative length stays in seconds.
INSTANTIATE_TEST_SUITE_P(
    DurationFormat, HourTexts,
    ::testing::Values(
        HoursCase{0, "0h", "0.00", "0 seconds"}, HoursCase{1, "0h", "0.00", "1 second"},
        HoursCase{10, "0h", "0.00", "10 seconds"}, HoursCase{45, "0.01h", "0.01", "45 seconds"},
        HoursCase{60, "0.02h", "0.02", "1 minute"}, HoursCase{61, "0.02h", "0.02", "61 seconds"},
        HoursCase{90, "0.03h", "0.03", "90 seconds"}, HoursCase{900, "0.25h", "0.25", "15 minutes"},
        HoursCase{3599, "1h", "1.00", "3599 seconds"}, HoursCase{3600, "1h", "1.00", "1 hour"},
        HoursCase{3660, "1.02h", "1.02", "61 minutes"},
        HoursCase{5400, "1.5h", "1.50", "90 minutes"}, HoursCase{7200, "2h", "2.00", "2 hours"},
        HoursCase{-5400, "-1.5h", "-1.50", "-5400 seconds"}));

TEST(DurationFormat, NegativeLengths) {
    EXPECT_EQ(DurationFormat::shortText(-30), "0m");
    EXPECT_EQ(DurationFormat::shortText(-90), "-1m");
    EXPECT_EQ(DurationFormat::shortText(-3660), "-1h -1m");
    EXPECT_EQ(DurationFormat::precise(-1), "0m 00s");
    EXPECT_EQ(DurationFormat::precise(-7200), "0m 00s");
    EXPECT_EQ(DurationFormat::clock(-0.5), "00:00:-1");
    // The tiny negative value rounds to zero and must not keep a minus sign.
    EXPECT_EQ(DurationFormat::hours(-10), "0h");
}

TEST(DurationFormat, EdgesOfWordsAndWorth) {
    EXPECT_EQ(DurationFormat::settingWords(59.5), "59 seconds");
    // Hours are the largest unit, so a full day is not worded as one day.
    EXPECT_EQ(DurationFormat::settingWords(86400), "24 hours");
    EXPECT_FALSE(DurationFormat::isWorthShowing(59.99));
    EXPECT_TRUE(DurationFormat::isWorthShowing(60));
}

TEST(DurationFormat, LengthsNoCallerPassesStayDefined) {
    EXPECT_EQ(DurationFormat::clock(std::nan("")), "00:00:00");
    // The text works back to 9,200,000,000,000,000,000 seconds, a bound just under the int64
    // maximum. Holding the length there first matters because converting an out-of-range double to
    // an integer is undefined in C++.
    EXPECT_EQ(DurationFormat::clock(1e300), "2555555555555555:33:20");
    EXPECT_FALSE(DurationFormat::shortText(1e300).empty());
    EXPECT_FALSE(DurationFormat::precise(-1e300).empty());
    EXPECT_FALSE(DurationFormat::settingWords(1e300).empty());
}

}  // namespace
}  // namespace quib
