/*
 * Turns instants into wall-clock fields by adding a zone offset and doing arithmetic on the sum.
 * wallMillis supplies that sum and keeps the last stretch of constant offset, so neighbouring
 * instants reuse it. Where it cannot answer, the public readers fall back to the calendar, except
 * stretchOf, which reports false. The readers change the kept stretch, so one object must not be
 * used from two threads at once.
 */
#include "model/WallClock.hpp"

#include <limits>
#include <utility>

#include <unicode/tztrans.h>

namespace quib {

namespace {

// Far enough from 1970 that a stretch is read one instant at a time, as `Calendar::fields`
// leaves such instants to ICU's calendar.
constexpr std::int64_t kStretchMillis = 4'000'000'000'000'000;
constexpr std::int64_t kDayMillis = 86'400'000;

// Division rounds toward zero, which would put the last moments of 1969 on day 0. For -1 by
// 86,400,000 the quotient is 0, and 0 > -1 lowers it to -1.
std::int64_t floorDivided(std::int64_t value, std::int64_t by) {
    const std::int64_t quotient = value / by;
    return quotient * by > value ? quotient - 1 : quotient;
}

}  // namespace

WallClock::WallClock(Calendar calendar)
    : calendar_(std::move(calendar)), zone_(calendar_.makeIcuZone()) {
    // Borrowed from zone_, which must stay alive and unreplaced as long as this pointer is used.
    transitions_ = dynamic_cast<const icu::BasicTimeZone*>(zone_.get());
}

bool WallClock::wallMillis(Instant instant, std::int64_t& wall) {
    const std::int64_t at = instant.time_since_epoch().count();
    if (!transitions_ || at <= -kStretchMillis || at >= kStretchMillis) return false;
    if (!known_ || at < from_ || at >= to_) {
        std::int32_t raw = 0;
        std::int32_t dst = 0;
        UErrorCode status = U_ZERO_ERROR;
        zone_->getOffset(static_cast<double>(at), false, raw, dst, status);
        // Leaves before the members change, so the stretch kept earlier still matches its offset.
        if (U_FAILURE(status)) return false;
        icu::TimeZoneTransition before;
        icu::TimeZoneTransition after;
        const UDate date = static_cast<double>(at);
        // A transition exactly at the instant opens its stretch, so the search backward includes
        // it and the one forward does not. With no transition on a side, the stretch is open to
        // the limit of the type.
        from_ = transitions_->getPreviousTransition(date, true, before)
                    ? static_cast<std::int64_t>(before.getTime())
                    : std::numeric_limits<std::int64_t>::min();
        to_ = transitions_->getNextTransition(date, false, after)
                  ? static_cast<std::int64_t>(after.getTime())
                  : std::numeric_limits<std::int64_t>::max();
        offset_ = std::int64_t{raw} + dst;
        // A transition that does not hold the instant leaves nothing worth keeping.
        known_ = from_ <= at && at < to_;
        if (!known_) {
            wall = at + offset_;
            return true;
        }
    }
    wall = at + offset_;
    return true;
}

CivilDateTime WallClock::fields(Instant instant) {
    std::int64_t wall = 0;
    if (wallMillis(instant, wall)) {
        if (const std::optional<CivilDateTime> fields = Calendar::wallFields(wall)) return *fields;
    }
    return calendar_.fields(instant);
}

int WallClock::offsetSeconds(Instant instant) {
    std::int64_t wall = 0;
    if (wallMillis(instant, wall)) {
        return static_cast<int>((wall - instant.time_since_epoch().count()) / 1000);
    }
    return calendar_.offsetSeconds(instant);
}

bool WallClock::sameDay(Instant a, Instant b) {
    std::int64_t wallA = 0;
    std::int64_t wallB = 0;
    if (wallMillis(a, wallA) && wallMillis(b, wallB)) {
        // Days are counted on the wall clock: 84,600,000 (23:30 UTC) plus an offset of 3,600,000
        // is 88,200,000, which is day 1.
        return floorDivided(wallA, kDayMillis) == floorDivided(wallB, kDayMillis);
    }
    const CivilDateTime x = calendar_.fields(a);
    const CivilDateTime y = calendar_.fields(b);
    return x.year == y.year && x.month == y.month && x.day == y.day;
}

bool WallClock::stretchOf(Instant instant, std::int64_t& from, std::int64_t& to) {
    std::int64_t wall = 0;
    // wallMillis can succeed without keeping a stretch, so known_ is checked as well.
    if (!wallMillis(instant, wall) || !known_) return false;
    from = from_;
    to = to_;
    return true;
}

}  // namespace quib
