#pragma once
// The calendar every day, week and month is cut in: a Gregorian calendar with
// one time zone, a first weekday and a minimum number of days in the first
// week. It is a plain value that callers pass along; nothing here reads the
// process's clock or zone, so the same arguments always give the same answer.
#include <unicode/calendar.h>
#include <unicode/timezone.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "support/Instant.hpp"

namespace quib {

// Civil fields of an instant read in a calendar's zone.
struct CivilDateTime {
    int year = 1970;
    int month = 1;  // 1 ... 12
    int day = 1;    // 1 ... 31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int weekday = 5;  // 1 = Sunday ... 7 = Saturday

    friend bool operator==(const CivilDateTime&, const CivilDateTime&) = default;
};

class Calendar {
public:
    // UTC, weeks starting on Sunday, one day in the first week.
    Calendar();
    // A zone id ICU does not know leaves the calendar on UTC (see `zoneIsKnown`).
    // A first weekday outside 1 ... 7 counts as 1; minimum days outside 1 ... 7
    // count as 1.
    explicit Calendar(std::string_view zoneId, int firstWeekday = 1,
                      int minimumDaysInFirstWeek = 1);

    static Calendar utc() { return Calendar(); }
    // None when ICU does not know the zone id.
    static std::optional<Calendar> make(std::string_view zoneId, int firstWeekday = 1,
                                        int minimumDaysInFirstWeek = 1);

    // The zone's id as ICU reports it ("UTC" when the id given was unknown).
    const std::string& zoneId() const { return zoneId_; }
    bool zoneIsKnown() const { return known_; }
    int firstWeekday() const { return firstWeekday_; }
    int minimumDaysInFirstWeek() const { return minimumDays_; }

    Calendar withZone(std::string_view zoneId) const;
    Calendar withFirstWeekday(int firstWeekday) const;

    // The zone's offset from UTC at the instant, in seconds east of UTC.
    int offsetSeconds(Instant instant) const;

    CivilDateTime fields(Instant instant) const;
    // The fields of a wall clock reading `wallMillis` milliseconds since 1970-01-01 00:00 on
    // that wall, in the proleptic Gregorian calendar: what `fields` gives for an instant
    // plus its offset, within about 126,000 years of 1970 (none beyond).
    static std::optional<CivilDateTime> wallFields(std::int64_t wallMillis);
    int weekday(Instant instant) const { return fields(instant).weekday; }

    // The instant the zone's clock shows the given date and time. Fields must
    // be in range (month 1 ... 12, day valid for the month, hour 0 ... 23, ...):
    // otherwise none. A wall time skipped by a clock change resolves to the
    // moment of the change; one repeated resolves to its first occurrence.
    std::optional<Instant> instant(int year, int month, int day, int hour = 0, int minute = 0,
                                   int second = 0) const;

    // The first instant of the day containing `instant` (the first that
    // exists, when midnight was skipped).
    Instant startOfDay(Instant instant) const;
    // The first instant of the following day; a day is 23, 24 or 25 hours long.
    Instant startOfNextDay(Instant instant) const;
    // The first instant of the week containing `instant`, weeks starting on
    // the first weekday.
    Instant startOfWeek(Instant instant) const;
    Instant startOfMonth(Instant instant) const;
    Instant startOfNextMonth(Instant instant) const;
    Instant startOfYear(Instant instant) const;

    // Calendar arithmetic: the same wall time `days` days or `months` months
    // later (earlier for negative counts); a month end is clamped (31 Jan plus
    // one month is 29 Feb in a leap year). A wall time that the result day
    // skips resolves to the moment of the change, one it repeats to its first
    // occurrence.
    Instant addingDays(Instant instant, int days) const;
    Instant addingMonths(Instant instant, int months) const;

    // A fresh ICU Gregorian calendar in this zone and with these week rules,
    // for callers that need more than the operations above. Never null.
    std::unique_ptr<icu::Calendar> makeIcuCalendar() const;
    // A fresh copy of the ICU zone. Never null.
    std::unique_ptr<icu::TimeZone> makeIcuZone() const;

    // Equal when zone id, first weekday and minimum days are equal.
    friend bool operator==(const Calendar& a, const Calendar& b) {
        return a.zoneId_ == b.zoneId_ && a.firstWeekday_ == b.firstWeekday_ &&
               a.minimumDays_ == b.minimumDays_;
    }

private:
    std::string zoneId_;
    int firstWeekday_ = 1;
    int minimumDays_ = 1;
    bool known_ = true;
    std::shared_ptr<const icu::TimeZone> zone_;
    // Building an ICU calendar loads locale data, so the first operation builds
    // one and every operation after clones it; copies share it.
    struct Prototype {
        std::once_flag once;
        std::unique_ptr<icu::Calendar> calendar;
    };
    std::shared_ptr<Prototype> prototype_ = std::make_shared<Prototype>();

    std::unique_ptr<icu::Calendar> buildIcuCalendar() const;
};

// ICU's milliseconds and back.
double toIcuDate(Instant instant);
Instant fromIcuDate(double date);

}  // namespace quib
