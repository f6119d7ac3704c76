/*
 * Works out which days a report period covers and the instants they run between, then counts,
 * names and steps those days. The methods range and dayRange lean on each other: presets other
 * than today get their days from range, while a custom period gets its range from its days. A
 * custom stretch that is exactly one day, week or month is recognised by stepUnit, and both
 * stepped and label build on that answer. Presets hold no dates, so calls whose results must agree
 * need the same calendar and the same now.
 */
#include "model/ReportPeriod.hpp"

#include <limits>

#include "model/DayRangeText.hpp"
#include "model/FormatterCache.hpp"

namespace quib {

namespace {

// How far before a boundary an instant is taken to find the day that ends there.
constexpr auto kStepBack = std::chrono::seconds(1);

// The day, week or month (weeks starting on the calendar's first weekday)
// that contains the instant.
InstantRange unitInterval(ReportPeriodUnit unit, Instant instant, const Calendar& calendar) {
    switch (unit) {
        case ReportPeriodUnit::day:
            return {calendar.startOfDay(instant), calendar.startOfNextDay(instant)};
        case ReportPeriodUnit::week: {
            Instant start = calendar.startOfWeek(instant);
            // The end is taken back to the start of its day, so the week closes on a day boundary
            // whatever time of day the seven added days land on.
            Instant end = calendar.startOfDay(calendar.addingDays(start, 7));
            return {start, std::max(start, end)};
        }
        case ReportPeriodUnit::month:
            return {calendar.startOfMonth(instant), calendar.startOfNextMonth(instant)};
    }
    // Reached only for a value outside the enumeration; the result is an empty interval.
    return {instant, instant};
}

// The interval of the unit that holds the day.
InstantRange unitIntervalOfDay(ReportPeriodUnit unit, const DayKey& day, const Calendar& calendar) {
    return unitInterval(unit, day.start(calendar), calendar);
}

// The upper bound is exclusive, so the last day is the one holding the second before it: a range
// ending at 1 April 00:00 gives 31 March. An empty range has no such second and gives the day of
// its lower bound.
DayKey lastDayOf(const InstantRange& range, const Calendar& calendar) {
    return DayKey(range.upper > range.lower ? range.upper - kStepBack : range.lower, calendar);
}

std::optional<Instant> moved(Instant instant, ReportPeriodUnit unit, std::int64_t steps,
                             const Calendar& calendar) {
    // ICU is asked to add days for a week, so -2 weeks becomes -14 on the date field.
    std::int64_t count = unit == ReportPeriodUnit::week ? steps * 7 : steps;
    if (steps > std::numeric_limits<std::int32_t>::max() / 7 ||
        steps < std::numeric_limits<std::int32_t>::min() / 7) {
        return std::nullopt;
    }
    auto icu = calendar.makeIcuCalendar();
    // One status runs through the three ICU calls: once it holds a failure the later calls do
    // nothing, so the single check after getTime covers them all.
    UErrorCode status = U_ZERO_ERROR;
    icu->setTime(toIcuDate(instant), status);
    icu->add(unit == ReportPeriodUnit::month ? UCAL_MONTH : UCAL_DATE,
             static_cast<std::int32_t>(count), status);
    UDate time = icu->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    // Keys past year 9999 no longer read back as days; such a step has nowhere to go.
    if (time > 253402300799000.0 || time < -62135596800000.0) return std::nullopt;
    return fromIcuDate(time);
}

std::pair<ReportPeriod, ReportPeriod> presetsOf(ReportPeriodUnit unit) {
    switch (unit) {
        case ReportPeriodUnit::day:
            return {ReportPeriod::today(), ReportPeriod::yesterday()};
        case ReportPeriodUnit::week:
            return {ReportPeriod::thisWeek(), ReportPeriod::lastWeek()};
        case ReportPeriodUnit::month:
            break;
    }
    return {ReportPeriod::thisMonth(), ReportPeriod::lastMonth()};
}

}  // namespace

// These texts must stay in step with the ones reportPeriodUnit accepts, or a unit written out
// would not read back.
std::string_view rawValue(ReportPeriodUnit unit) {
    switch (unit) {
        case ReportPeriodUnit::day:
            return "day";
        case ReportPeriodUnit::week:
            return "week";
        case ReportPeriodUnit::month:
            break;
    }
    return "month";
}

std::optional<ReportPeriodUnit> reportPeriodUnit(std::string_view text) {
    if (text == "day") return ReportPeriodUnit::day;
    if (text == "week") return ReportPeriodUnit::week;
    if (text == "month") return ReportPeriodUnit::month;
    return std::nullopt;
}

// Built on the first call and kept for the life of the process, so the reference stays valid.
const std::array<ReportPeriod, 6>& ReportPeriod::presets() {
    static const std::array<ReportPeriod, 6> all{today(),    yesterday(), thisWeek(),
                                                 lastWeek(), thisMonth(), lastMonth()};
    return all;
}

std::string_view ReportPeriod::title() const {
    switch (kind_) {
        case Kind::today:
            return "Today";
        case Kind::yesterday:
            return "Yesterday";
        case Kind::thisWeek:
            return "This Week";
        case Kind::lastWeek:
            return "Last Week";
        case Kind::thisMonth:
            return "This Month";
        case Kind::lastMonth:
            return "Last Month";
        case Kind::custom:
            break;
    }
    return "Custom";
}

InstantRange ReportPeriod::range(const Calendar& calendar, Instant now) const {
    DayKey today = DayKey::today(calendar, now);
    InstantRange result{};
    switch (kind_) {
        case Kind::today:
            result = today.range(calendar);
            break;
        case Kind::yesterday: {
            Instant start = today.start(calendar);
            // Yesterday is found from the second before today starts, not by taking off 24 hours:
            // after a 23-hour day that would land at 23:00 two days back.
            DayKey before(start - kStepBack, calendar);
            result = {before.range(calendar).lower, start};
            break;
        }
        case Kind::thisWeek:
            result = unitIntervalOfDay(ReportPeriodUnit::week, today, calendar);
            break;
        case Kind::thisMonth:
            result = unitIntervalOfDay(ReportPeriodUnit::month, today, calendar);
            break;
        case Kind::lastWeek:
        case Kind::lastMonth: {
            auto unit = kind_ == Kind::lastWeek ? ReportPeriodUnit::week : ReportPeriodUnit::month;
            InstantRange current = unitIntervalOfDay(unit, today, calendar);
            // The same step back, from the start of the current week or month, lands in the
            // previous one whatever its length. Its upper bound is the current one's lower bound,
            // so the two meet without a gap or overlap.
            DayKey before(current.lower - kStepBack, calendar);
            result = {unitIntervalOfDay(unit, before, calendar).lower, current.lower};
            break;
        }
        case Kind::custom: {
            // Going through dayRange puts the custom days in order first, and a custom period
            // without days of its own becomes today.
            auto [first, last] = dayRange(calendar, now);
            result = {first.start(calendar), last.range(calendar).upper};
            break;
        }
    }
    // Callers can count on upper never being below lower.
    if (result.upper < result.lower) result.upper = result.lower;
    return result;
}

// Today and custom must be answered before the call to range below: range asks dayRange for a
// custom period's days, so letting custom through would recurse without end.
std::pair<DayKey, DayKey> ReportPeriod::dayRange(const Calendar& calendar, Instant now) const {
    if (kind_ == Kind::today) {
        DayKey today = DayKey::today(calendar, now);
        return {today, today};
    }
    if (kind_ == Kind::custom) {
        if (!days_) {
            DayKey today = DayKey::today(calendar, now);
            return {today, today};
        }
        const auto& [a, b] = *days_;
        // The stored days keep the order they were given in; they are swapped only in the result.
        return b < a ? std::pair{b, a} : std::pair{a, b};
    }
    InstantRange r = range(calendar, now);
    return {DayKey(r.lower, calendar), lastDayOf(r, calendar)};
}

std::int64_t ReportPeriod::dayCount(const Calendar& calendar, Instant now) const {
    auto [first, last] = dayRange(calendar, now);
    // Both days are placed in UTC, where each day has 24 hours. In a zone with a clock change, two
    // neighbouring days can start 23 hours apart, which floor would turn into 0 days and a count
    // of 1 instead of 2. With 4 and 10 March the difference is 6 days, and adding one counts both
    // ends: 7.
    Calendar utc = calendar.withZone("UTC");
    auto days = std::chrono::floor<std::chrono::days>(last.start(utc) - first.start(utc));
    return static_cast<std::int64_t>(days.count()) + 1;
}

std::string ReportPeriod::dayCountText(const Calendar& calendar, Instant now) const {
    return daysText(dayCount(calendar, now));
}

std::string ReportPeriod::daysText(std::int64_t days) {
    return days == 1 ? "1 day" : std::to_string(days) + " days";
}

std::optional<ReportPeriodUnit> ReportPeriod::stepUnit(const Calendar& calendar,
                                                       Instant now) const {
    switch (kind_) {
        case Kind::today:
        case Kind::yesterday:
            return ReportPeriodUnit::day;
        case Kind::thisWeek:
        case Kind::lastWeek:
            return ReportPeriodUnit::week;
        case Kind::thisMonth:
        case Kind::lastMonth:
            return ReportPeriodUnit::month;
        case Kind::custom:
            break;
    }
    // A custom period steps only if its days fill a whole unit. The unit around the first day must
    // start on that day and end on the last: with weeks starting on Monday, Monday to Sunday steps
    // by week, while Tuesday to Monday matches nothing and gives none.
    auto [first, last] = dayRange(calendar, now);
    Instant start = first.start(calendar);
    for (auto unit : {ReportPeriodUnit::day, ReportPeriodUnit::week, ReportPeriodUnit::month}) {
        InstantRange interval = unitInterval(unit, start, calendar);
        if (DayKey(interval.lower, calendar) == first && lastDayOf(interval, calendar) == last) {
            return unit;
        }
    }
    return std::nullopt;
}

std::optional<ReportPeriod> ReportPeriod::stepped(std::int64_t steps, const Calendar& calendar,
                                                  Instant now) const {
    auto unit = stepUnit(calendar, now);
    if (!unit) return std::nullopt;
    // Zero steps keep the period as it is, so a custom one is not turned into a preset. The unit
    // is checked first, so a period that cannot step gives none even here.
    if (steps == 0) return *this;
    auto [first, last] = dayRange(calendar, now);
    // The move starts from the first day, which for a month is the 1st, so no month is too short
    // for it. The unit around the target is then worked out afresh, which gives a new month its
    // own length: 1 to 31 March moved by -1 becomes 1 to 29 February in 2024.
    auto target = moved(first.start(calendar), *unit, steps, calendar);
    if (!target) return std::nullopt;
    InstantRange interval = unitInterval(*unit, *target, calendar);
    DayKey newFirst(interval.lower, calendar);
    DayKey newLast = lastDayOf(interval, calendar);
    auto [current, previous] = presetsOf(*unit);
    // Days that match a current or previous preset come back as that preset, which follows now
    // later on. If now is 6 March, today moved by -1 is yesterday, but moved by -2 it is a custom
    // 4 March with fixed days.
    for (const auto& preset : {current, previous}) {
        auto days = preset.dayRange(calendar, now);
        if (days.first == newFirst && days.second == newLast) return preset;
    }
    return custom(newFirst, newLast);
}

std::string ReportPeriod::label(const Calendar& calendar, Instant now,
                                std::string_view locale) const {
    auto [first, last] = dayRange(calendar, now);
    Instant firstStart = first.start(calendar);
    Instant lastStart = last.start(calendar);
    auto text = [&](Instant instant, const char* pattern) {
        return FormatterCache::string(instant, FormatterCache::DatePattern::format(pattern),
                                      calendar, locale);
    };
    // The wording follows the unit and not the kind, so a custom period that fills March reads the
    // same as the month preset would. Weeks and stretches that fill no unit are both written as a
    // range of days.
    auto unit = stepUnit(calendar, now);
    if (unit == ReportPeriodUnit::day) return text(firstStart, "d MMM yyyy");
    if (unit == ReportPeriodUnit::month) return text(firstStart, "LLLL yyyy");
    return dayRangeText(firstStart, lastStart, "MMM", calendar, locale);
}

}  // namespace quib
