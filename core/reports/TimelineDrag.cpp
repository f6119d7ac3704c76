/*
 * Turns pointer movement into new start and end times for one entry. Calls to move add scaled
 * seconds to a running sum; minutes rounds that sum, shifted applies it to an edge on the minute
 * grid, and times then holds the result within the limits. The original times are never
 * overwritten, so each answer is worked out afresh from them and from the present passed in. The
 * readout and the checks for a held or changed drag build on times, so they agree when given the
 * same moment.
 */
#include "reports/TimelineDrag.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/DurationFormat.hpp"
#include "model/FormatterCache.hpp"

namespace quib {

namespace {

constexpr std::int64_t dragMinuteMillis = 60'000;

// Whole seconds, floored: the stored milliseconds dropped toward the past.
std::int64_t dragWholeSeconds(Instant instant) {
    return std::chrono::floor<std::chrono::seconds>(instant).time_since_epoch().count();
}

std::string dragClockText(Instant instant, const Calendar& calendar, std::string_view locale) {
    // Formatted times can contain a narrow or a plain no-break space, as before AM or PM. Both
    // become ordinary spaces, so the text is the same whichever the formatter uses.
    std::string text =
        FormatterCache::string(instant, FormatterCache::DatePattern::shortTime(), calendar, locale);
    for (const std::string_view odd : {std::string_view("\u202F"), std::string_view("\u00A0")})
        for (std::size_t at = text.find(odd); at != std::string::npos; at = text.find(odd, at + 1))
            text.replace(at, odd.size(), " ");
    return text;
}

template <class T>
std::size_t dragHashOptional(const std::optional<T>& value, std::size_t (*hash)(const T&)) {
    // The added 1 keeps a value that hashes to 0, such as the instant 1970 began, apart from no
    // value.
    return value ? hash(*value) + 1 : 0;
}

std::size_t dragHashInstant(const Instant& instant) {
    return std::hash<std::int64_t>{}(instant.time_since_epoch().count());
}

}  // namespace

std::string_view TimelineDrag::rawValue(Part part) {
    switch (part) {
        case Part::start:
            return "start";
        case Part::end:
            return "end";
        case Part::whole:
            return "whole";
    }
    return "start";
}

std::optional<TimelineDrag::Part> TimelineDrag::partNamed(std::string_view raw) {
    // Searches through rawValue, so the names are spelled in one place and both directions agree.
    // The match is exact, including case.
    for (const Part candidate : {Part::start, Part::end, Part::whole})
        if (rawValue(candidate) == raw) return candidate;
    return std::nullopt;
}

std::string TimelineDrag::Readout::spoken() const {
    return start + "\u2013" + end + ", " + length;
}

TimelineDrag::TimelineDrag(const Uuid& dragged, Part grabbed, Instant from,
                           std::optional<Instant> to, std::optional<Instant> earlierEnd,
                           std::optional<Instant> laterStart, InstantRange span,
                           double secondsPerPointGiven)
    : entryId(dragged),
      part(to ? grabbed : Part::start),
      start(from),
      end(to),
      previousEnd(earlierEnd),
      nextStart(laterStart),
      bounds(span),
      secondsPerPoint(secondsPerPointGiven) {}

double TimelineDrag::gainFor(double distance) {
    const double away = std::abs(distance);
    if (away < 40) return 1;
    if (away < 90) return 0.5;
    if (away < 150) return 0.25;
    return 0.1;  // also a distance that is not a number
}

void TimelineDrag::move(double dx, double distance) {
    // The gain scales this movement only; what was carried before keeps its own scale. At 30
    // seconds a point, 10 points on the line add 300 and 10 more at distance 50 add 150, so 450
    // seconds round to 8 minutes. The gain is stored even if the movement is dropped, as the
    // readout shows it.
    gain = gainFor(distance);
    const double moved = carried + dx * secondsPerPoint * gain;
    if (std::isfinite(moved)) carried = moved;
}

std::int64_t TimelineDrag::minutes() const {
    const double whole = std::round(carried / 60);
    if (std::isnan(whole)) return 0;
    // 2^63 is exact as a double; anything at or past it does not fit.
    constexpr double limit = 9223372036854775808.0;
    // Converting a double that does not fit an integer is undefined, so the range is checked
    // before the cast.
    if (whole >= limit) return std::numeric_limits<std::int64_t>::max();
    if (whole < -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(whole);
}

Instant TimelineDrag::shifted(Instant time) const {
    // The reference instant of the stored form is itself a whole minute after 1970, so the
    // minutes since 1970 are the grid. Kept inside the far past and future, which no limit
    // needs to go beyond, so nothing overflows.
    constexpr std::int64_t lowest = distantPast.time_since_epoch().count() / dragMinuteMillis;
    constexpr std::int64_t highest = distantFuture.time_since_epoch().count() / dragMinuteMillis;
    // Floors to the minute before adding, so a moved edge lands on the grid: 09:00:40 moved by one
    // minute becomes 09:01:00.
    const std::int64_t minute =
        std::chrono::floor<std::chrono::minutes>(time).time_since_epoch().count();
    // Held to the width of the whole range first, so that the addition on the next line cannot
    // overflow even when minutes is saturated.
    const std::int64_t m = std::clamp(minutes(), lowest - highest, highest - lowest);
    const std::int64_t moved = std::clamp(minute + m, lowest, highest);
    return Instant(Milliseconds(moved * dragMinuteMillis));
}

TimelineDrag::Times TimelineDrag::times(Instant now) const {
    // Returns the times untouched, seconds included. Going through shifted would floor 09:00:40 to
    // 09:00:00 on a mere press.
    if (minutes() == 0) return {start, end};
    // A limit the edge already lies beyond is ignored: a drag never snaps an edge back
    // across a limit it had crossed before the drag began.
    std::optional<Instant> earliest;
    // Of the limits at or before the start, the latest is the one that binds.
    for (const std::optional<Instant>& limit : {previousEnd, std::optional<Instant>(bounds.lower)})
        if (limit && *limit <= start) earliest = earliest ? std::max(*earliest, *limit) : *limit;
    const auto raised = [&](Instant time) { return earliest ? std::max(time, *earliest) : time; };

    if (!end) {
        const Instant latest = std::min(bounds.upper, now);
        Instant moved = raised(shifted(start));
        // Skipped when the start already lies past the axis or the present, for the same reason as
        // the limits above.
        if (latest >= start) moved = std::min(moved, latest);
        return {moved, std::nullopt};
    }

    std::optional<Instant> latestEnd;
    for (const std::optional<Instant>& limit :
         {nextStart, std::optional<Instant>(now), std::optional<Instant>(bounds.upper)})
        if (limit && *limit >= *end) latestEnd = latestEnd ? std::min(*latestEnd, *limit) : *limit;

    switch (part) {
        case Part::start: {
            // An entry already shorter than a minute keeps its own start as the latest: for
            // 09:00:00 to 09:00:30 the step alone would give 08:59:30 and push the start back.
            Instant latest = std::max(start, *end - step);
            if (now >= start) latest = std::min(latest, now);
            return {std::min(raised(shifted(start)), latest), end};
        }
        case Part::end: {
            // The end stays a minute after the start, or at its old place if the entry was shorter
            // than that.
            Instant moved = std::max(shifted(*end), std::min(*end, start + step));
            if (latestEnd) moved = std::min(moved, *latestEnd);
            return {start, moved};
        }
        case Part::whole: {
            const Milliseconds length = *end - start;
            Instant moved = raised(shifted(start));
            // The length is kept to the millisecond. 09:00 to 10:00 moved by 30 minutes with a
            // neighbour at 10:20 becomes 09:20 to 10:20. This cannot undo the earlier limit,
            // because latestEnd is at or after the old end and so leaves room for the old start.
            if (latestEnd) moved = std::min(moved, *latestEnd - length);
            return {moved, moved + length};
        }
    }
    return {start, end};
}

bool TimelineDrag::isHeld(Instant now) const {
    if (minutes() == 0) return false;
    const Times moved = times(now);
    if (part == Part::end) {
        // Compares with shifted, which knows no neighbours, axis or present. For a whole block the
        // start is enough, since the end follows it.
        const std::optional<Instant> free = end ? std::optional<Instant>(shifted(*end)) : end;
        return moved.end != free;
    }
    return moved.start != shifted(start);
}

bool TimelineDrag::changes(Instant now) const {
    const Times moved = times(now);
    return moved.start != start || moved.end != end;
}

TimelineDrag::Readout TimelineDrag::readout(Instant now, const Calendar& calendar,
                                            std::string_view locale) const {
    const Times moved = times(now);
    Readout shown;
    shown.start = dragClockText(moved.start, calendar, locale);
    shown.end = moved.end ? dragClockText(*moved.end, calendar, locale) : "now";
    // Both ends are floored before subtracting, so hidden milliseconds do not affect the length. A
    // start later than the present gives 0 rather than a negative length.
    const std::int64_t seconds = std::max<std::int64_t>(
        0, dragWholeSeconds(moved.end.value_or(now)) - dragWholeSeconds(moved.start));
    shown.length = DurationFormat::shortText(static_cast<double>(seconds));
    if (gain < 0.25)
        shown.speed = "\u2152\u00D7";
    else if (gain < 0.5)
        shown.speed = "\u00BC\u00D7";
    else if (gain < 1)
        shown.speed = "\u00BD\u00D7";
    shown.movesStart = part != Part::end;
    shown.movesEnd = part != Part::start;
    return shown;
}

}  // namespace quib

std::size_t std::hash<quib::TimelineDrag>::operator()(
    const quib::TimelineDrag& drag) const noexcept {
    using quib::Instant;
    // Takes in the fields that equality compares, so equal drags hash alike.
    std::size_t h = std::hash<quib::Uuid>{}(drag.entryId);
    h = h * 31 + static_cast<std::size_t>(drag.part);
    h = h * 31 + quib::dragHashInstant(drag.start);
    for (const std::optional<Instant>* value : {&drag.end, &drag.previousEnd, &drag.nextStart})
        h = h * 31 + quib::dragHashOptional<Instant>(*value, &quib::dragHashInstant);
    h = h * 31 + quib::dragHashInstant(drag.bounds.lower);
    h = h * 31 + quib::dragHashInstant(drag.bounds.upper);
    for (const double value : {drag.secondsPerPoint, drag.carried, drag.gain})
        h = h * 31 + std::hash<double>{}(value);
    return h;
}
