/*
 * Chooses the unit of a chart from the calendar days its range touches, and finds that unit's
 * boundaries around an instant. A caller picks the unit first, takes the start of the unit holding
 * the range's start, then steps from boundary to boundary. Days, weeks and months follow the
 * calendar, while hours are worked out by elapsed time. The returns after the switches treat a
 * value outside the enum as a day.
 */
#include "reports/ReportBucketUnit.hpp"

#include <array>
#include <chrono>

#include "model/DayKey.hpp"
#include "model/ReportPeriod.hpp"

namespace quib {

namespace {

constexpr std::array<ReportBucketUnit, 4> allUnits{ReportBucketUnit::hour, ReportBucketUnit::day,
                                                   ReportBucketUnit::week, ReportBucketUnit::month};

}  // namespace

std::string_view rawValue(ReportBucketUnit unit) {
    switch (unit) {
        case ReportBucketUnit::hour:
            return "hour";
        case ReportBucketUnit::day:
            return "day";
        case ReportBucketUnit::week:
            return "week";
        case ReportBucketUnit::month:
            return "month";
    }
    return "day";
}

std::optional<ReportBucketUnit> reportBucketUnit(std::string_view rawValue) {
    for (ReportBucketUnit unit : allUnits) {
        // Qualified because the parameter hides the function of the same name. The match is exact,
        // so "Day" gives nullopt.
        if (quib::rawValue(unit) == rawValue) return unit;
    }
    return std::nullopt;
}

ReportBucketUnit ReportBucketUnits::forRange(const InstantRange& range, const Calendar& calendar) {
    // The upper end is exclusive: midnight to the next midnight counts as one day, not two. An
    // empty range would put this second before its start, hence the clamp below.
    Instant last = range.upper - std::chrono::seconds(1);
    if (last < range.lower) last = range.lower;
    const DayKey first(range.lower, calendar);
    const DayKey lastDay(last, calendar);
    // The period's count does not depend on the current instant.
    const std::int64_t days = ReportPeriod::custom(first, lastDay).dayCount(calendar, range.lower);
    // One day gives hours, 2 to 31 days, 32 to 400 weeks, and 401 or more months.
    if (days < 2) return ReportBucketUnit::hour;
    if (days < 32) return ReportBucketUnit::day;
    if (days <= 400) return ReportBucketUnit::week;
    return ReportBucketUnit::month;
}

Instant ReportBucketUnits::startOfUnit(ReportBucketUnit unit, Instant instant,
                                       const Calendar& calendar) {
    switch (unit) {
        case ReportBucketUnit::hour: {
            // At 10:42:05.250 this takes off 2,525,250 ms. Subtracting from the instant, rather
            // than rebuilding it from clock fields, keeps the two passes of a repeated hour apart.
            const CivilDateTime civil = calendar.fields(instant);
            return instant -
                   Milliseconds(civil.minute * 60000LL + civil.second * 1000LL + civil.millisecond);
        }
        case ReportBucketUnit::day:
            return calendar.startOfDay(instant);
        case ReportBucketUnit::week:
            return calendar.startOfWeek(instant);
        case ReportBucketUnit::month:
            return calendar.startOfMonth(instant);
    }
    return calendar.startOfDay(instant);
}

Instant ReportBucketUnits::startOfNextUnit(ReportBucketUnit unit, Instant instant,
                                           const Calendar& calendar) {
    switch (unit) {
        case ReportBucketUnit::hour:
            return startOfUnit(unit, instant, calendar) + std::chrono::hours(1);
        case ReportBucketUnit::day:
            return calendar.startOfNextDay(instant);
        case ReportBucketUnit::week:
            // The outer call puts the result on a week boundary whatever clock time adding seven
            // days yields.
            return calendar.startOfWeek(calendar.addingDays(calendar.startOfWeek(instant), 7));
        case ReportBucketUnit::month:
            return calendar.startOfNextMonth(instant);
    }
    return calendar.startOfNextDay(instant);
}

}  // namespace quib
