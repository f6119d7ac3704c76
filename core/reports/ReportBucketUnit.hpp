#pragma once
// The calendar unit a report's chart is cut in, chosen from how many calendar
// days the report's range touches.
#include <optional>
#include <string_view>

#include "model/Calendar.hpp"
#include "model/InstantRange.hpp"
#include "support/Instant.hpp"

namespace quib {

enum class ReportBucketUnit { hour, day, week, month };

// "hour", "day", "week", "month".
std::string_view rawValue(ReportBucketUnit unit);
std::optional<ReportBucketUnit> reportBucketUnit(std::string_view rawValue);

struct ReportBucketUnits {
    // Under 2 calendar days hours, under 32 days, up to 400 weeks, else
    // months. The last day is the day of the range's last second.
    static ReportBucketUnit forRange(const InstantRange& range, const Calendar& calendar);
    // The unit of the calendar that holds the instant starts at; weeks start
    // on the calendar's first weekday.
    static Instant startOfUnit(ReportBucketUnit unit, Instant instant, const Calendar& calendar);
    // The start of the next unit after the one that holds the instant.
    static Instant startOfNextUnit(ReportBucketUnit unit, Instant instant,
                                   const Calendar& calendar);
};

}  // namespace quib
