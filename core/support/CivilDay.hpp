#pragma once
// Proleptic Gregorian dates and days since 1970-01-01, both ways, by plain arithmetic (H.
// Hinnant's algorithms): no allocation, no library, so the calendar, crash logs and the crash
// writer's signal handler share one form.
#include <cstdint>

namespace quib {

struct CivilDay {
    std::int64_t year;
    int month;  // 1 ... 12
    int day;    // 1 ... 31

    // Days since 1970-01-01; a day past the month's end counts on into the next.
    static constexpr std::int64_t daysFrom(std::int64_t year, std::int64_t month,
                                           std::int64_t day) {
        year -= month <= 2 ? 1 : 0;
        const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
        const std::int64_t yearOfEra = year - era * 400;
        const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
        const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
        return era * 146097 + dayOfEra - 719468;
    }

    static constexpr CivilDay of(std::int64_t days) {
        days += 719468;
        const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
        const std::int64_t dayOfEra = days - era * 146097;
        const std::int64_t yearOfEra =
            (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
        const std::int64_t dayOfYear =
            dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
        const std::int64_t shifted = (5 * dayOfYear + 2) / 153;
        const auto day = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
        const auto month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
        return CivilDay{yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
    }
};

static_assert(CivilDay::daysFrom(1970, 1, 1) == 0);
static_assert(CivilDay::of(CivilDay::daysFrom(2024, 2, 30)).month == 3);
static_assert(CivilDay::of(-1).year == 1969);

}  // namespace quib
