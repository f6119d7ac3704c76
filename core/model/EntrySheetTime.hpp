#pragma once
// Times of an entry edited as a time of day on a day: putting a time of day on another day,
// counting calendar days, and where an end goes when only its time of day is set. Pure
// functions of their arguments; the calendar brings the zone.
#include "model/Calendar.hpp"
#include "support/Instant.hpp"

namespace quib {

struct EntrySheetTime {
    // `time`'s wall-clock time on `day`'s day, keeping its fraction of a second. A time the
    // day skips becomes the first that exists after the gap; one the day shows twice, the
    // earlier. `time` itself when it already lies on that day.
    static Instant combine(Instant day, Instant time, const Calendar& calendar);
    // The start of the minute that holds the instant, in the calendar's zone.
    static Instant wholeMinute(Instant instant, const Calendar& calendar);
    // Calendar days from the first instant's day to the second's; negative when the second
    // is earlier.
    static int days(Instant from, Instant to, const Calendar& calendar);
    // The end after its time of day was set to `time`'s: an end that follows the start (on
    // its day, or on the next day less than a day after it) takes the time on the start's
    // day, wrapping past midnight; any other end takes it on its own day.
    static Instant end(Instant settingTime, Instant current, Instant start,
                       const Calendar& calendar);

    // The same hour and minute on the two clocks; seconds do not count.
    static bool sameTimeOfDay(Instant a, Instant b, const Calendar& calendar);
    // Whole minutes on from the time's own whole minute, so a step always lands on one.
    static Instant stepTime(Instant time, int minutes, const Calendar& calendar);
    // Whole days on from the start of the day's day.
    static Instant stepDay(Instant day, int days, const Calendar& calendar);
    // Whether an end is edited as a time on the start's day: it lies on that day, or on the
    // next one less than a day after the start.
    static bool follows(Instant end, Instant start, const Calendar& calendar);
    // The end after the start moved from `oldStart` to `newStart`: an end that followed the
    // old start keeps its time of day on the new start's day, wrapping past midnight; any
    // other end stays.
    static Instant endAfterStartTimeChange(Instant oldStart, Instant newStart, Instant current,
                                           const Calendar& calendar);
};

}  // namespace quib
