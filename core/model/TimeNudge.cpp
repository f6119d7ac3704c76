/*
 * Shifts one end of an entry and stops it at the limits it would cross. The start and end variants
 * build their limits from the neighbouring entry, the entry's other end and now, while the plain
 * ones take them from the caller. All of them pass the old time, the target and both limits to
 * nudgeStopped, which decides the result. Nothing is kept between calls.
 */
#include "model/TimeNudge.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace quib {

namespace {

// The step is in seconds, so an offered step of -15 minutes has to arrive as -900. Fractions are
// rounded to the nearest millisecond.
Instant nudgeBy(Instant time, double seconds) {
    return time + Milliseconds{static_cast<std::int64_t>(std::llround(seconds * 1000))};
}

// A limit applies only if the old time respected it. With notBefore 9:50 and target 9:40, an old
// time of 10:00 gives 9:50, but an old time of 9:45 gives 9:40. Two limits that both apply enclose
// the old time, so they cannot conflict and the order of the tests does not matter.
Instant nudgeStopped(Instant old, Instant target, std::optional<Instant> notBefore,
                     std::optional<Instant> notAfter) {
    Instant result = target;
    if (notBefore && result < *notBefore && old >= *notBefore) result = *notBefore;
    if (notAfter && result > *notAfter && old <= *notAfter) result = *notAfter;
    return result;
}

std::optional<Instant> startUpperBound(Instant start, std::optional<Instant> end, Instant now) {
    std::vector<std::optional<Instant>> candidates;
    // For an entry from 10:00:00 to 10:00:30 the end less 60 seconds is 9:59:30, before the start.
    // Without the max, earliestBound would drop it and the start could move past the end; with it
    // the start stays at 10:00:00 or goes earlier.
    if (end) candidates.push_back(std::max(nudgeBy(*end, -TimeNudge::shortestSpan), start));
    candidates.push_back(now);
    return TimeNudge::earliestBound(candidates, start);
}

Instant endLowerBound(Instant end, Instant start) {
    // The same entry gives min(10:01:00, 10:00:30), so an end that is already too close cannot
    // come closer, yet is not pushed later either.
    return std::min(nudgeBy(start, TimeNudge::shortestSpan), end);
}

}  // namespace

Instant TimeNudge::nudge(Instant time, double by, std::optional<Instant> notBefore,
                         std::optional<Instant> notAfter) {
    return nudgeStopped(time, nudgeBy(time, by), notBefore, notAfter);
}

Instant TimeNudge::move(Instant time, Instant to, std::optional<Instant> notBefore,
                        std::optional<Instant> notAfter) {
    return nudgeStopped(time, to, notBefore, notAfter);
}

Instant TimeNudge::nudgeStart(Instant start, double by, std::optional<Instant> previousEnd,
                              std::optional<Instant> end, Instant now) {
    return nudgeStopped(start, nudgeBy(start, by), previousEnd, startUpperBound(start, end, now));
}

Instant TimeNudge::moveStart(Instant start, Instant to, std::optional<Instant> previousEnd,
                             std::optional<Instant> end, Instant now) {
    return nudgeStopped(start, to, previousEnd, startUpperBound(start, end, now));
}

Instant TimeNudge::nudgeEnd(Instant end, double by, Instant start, std::optional<Instant> nextStart,
                            Instant now) {
    return nudgeStopped(end, nudgeBy(end, by), endLowerBound(end, start),
                        earliestBound({nextStart, now}, end));
}

Instant TimeNudge::moveEnd(Instant end, Instant to, Instant start, std::optional<Instant> nextStart,
                           Instant now) {
    return nudgeStopped(end, to, endLowerBound(end, start), earliestBound({nextStart, now}, end));
}

std::string TimeNudge::label(int minutes) {
    const std::string sign = minutes < 0 ? "\u2212" : "+";
    // Widened before taking the absolute value, because the smallest int has no positive
    // counterpart in int.
    const long long magnitude = std::llabs(static_cast<long long>(minutes));
    // Only full hours become hours: 120 gives "+2h", 90 stays "+90m". The test for 60 keeps zero
    // in minutes.
    if (magnitude >= 60 && magnitude % 60 == 0) return sign + std::to_string(magnitude / 60) + "h";
    return sign + std::to_string(magnitude) + "m";
}

std::optional<Instant> TimeNudge::earliestBound(const std::vector<std::optional<Instant>>& times,
                                                Instant from) {
    std::optional<Instant> best;
    for (const std::optional<Instant>& time : times) {
        // A time equal to `from` is kept, and then blocks any later move.
        if (!time || *time < from) continue;
        if (!best || *time < *best) best = time;
    }
    return best;
}

}  // namespace quib
