#pragma once
// A calendar's wall clock read for many instants in a row, as a list of entries reads it:
// the zone's offset is looked up once for each stretch between two of its transitions, not
// once per instant, and the fields come from plain arithmetic. Every answer is the one
// `Calendar::fields` gives.
#include <cstdint>
#include <memory>

#include <unicode/basictz.h>
#include <unicode/timezone.h>

#include "model/Calendar.hpp"
#include "support/Instant.hpp"

namespace quib {

class WallClock {
public:
    explicit WallClock(Calendar calendar);

    CivilDateTime fields(Instant instant);
    // The zone's offset from UTC at the instant, in seconds east of UTC.
    int offsetSeconds(Instant instant);
    // Both instants fall on one day of the calendar.
    bool sameDay(Instant a, Instant b);
    // The stretch of one offset that holds the instant, [from, to) in milliseconds since
    // 1970; false where none is kept, and every instant is then looked up alone.
    bool stretchOf(Instant instant, std::int64_t& from, std::int64_t& to);

private:
    // The wall milliseconds of the instant; none where the stretch cannot be known.
    bool wallMillis(Instant instant, std::int64_t& wall);

    Calendar calendar_;
    std::unique_ptr<icu::TimeZone> zone_;
    const icu::BasicTimeZone* transitions_ = nullptr;  // null: no stretch is kept
    // The stretch last looked up, [from_, to_) in milliseconds since 1970, and its offset.
    bool known_ = false;
    std::int64_t from_ = 0;
    std::int64_t to_ = 0;
    std::int64_t offset_ = 0;
};

}  // namespace quib
