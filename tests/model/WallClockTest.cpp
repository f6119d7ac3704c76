#include "model/WallClock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ModelValues.hpp"
#include "model/DayKey.hpp"

namespace quib {
namespace {

using modeltest::at;

// Every answer is the calendar's own, whatever order the instants come in: across clock
// changes both ways, half-hour shifts, old offsets with odd seconds, far years and zones ICU
// does not know.
class WallClockAnswers : public ::testing::TestWithParam<std::string> {};

TEST_P(WallClockAnswers, AreTheCalendarsAnswers) {
    const Calendar calendar(GetParam());
    WallClock clock(calendar);
    std::vector<Instant> instants;
    // Every 3 h 17 min 31.5 s through 2023 and 2024, then back again, then single far ones.
    const auto step = std::chrono::milliseconds(3 * 3600'000 + 17 * 60'000 + 31'500);
    for (Instant t = at("2023-01-01 00:00:00.000"); t < at("2025-01-01 00:00:00.000"); t += step)
        instants.push_back(t);
    for (Instant t = at("2024-12-31 23:59:59.999"); t > at("2023-01-01 00:00:00.000"); t -= step)
        instants.push_back(t);
    for (const char* text :
         {"1900-06-01 12:00:00.000", "1582-10-10 12:00:00.000", "0001-01-01 00:00:00.000",
          "9999-12-31 23:59:59.999", "2024-03-31 00:59:59.999", "2024-03-31 01:00:00.000",
          "2024-10-27 00:59:59.999", "2024-10-27 01:00:00.000", "2024-03-10 06:59:59.999",
          "2024-03-10 07:00:00.000"}) {
        instants.push_back(at(text));
    }
    for (std::size_t i = 0; i < instants.size(); ++i) {
        const Instant t = instants[i];
        EXPECT_EQ(clock.fields(t), calendar.fields(t)) << storedInstantText(t);
        EXPECT_EQ(clock.offsetSeconds(t), calendar.offsetSeconds(t)) << storedInstantText(t);
        const Instant afterward = t + std::chrono::hours(i % 30);
        EXPECT_EQ(clock.sameDay(t, afterward), DayKey(t, calendar) == DayKey(afterward, calendar))
            << storedInstantText(t) << " and " << storedInstantText(afterward);
    }
}

INSTANTIATE_TEST_SUITE_P(Zones, WallClockAnswers,
                         ::testing::Values("UTC", "Europe/London", "America/New_York",
                                           "Australia/Lord_Howe", "Asia/Kolkata",
                                           "Europe/Amsterdam", "Pacific/Apia", "Mars/Olympus"));

}  // namespace
}  // namespace quib
