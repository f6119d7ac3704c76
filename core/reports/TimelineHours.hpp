#pragma once
// An hour counted from the start of a day, as an instant: below 0 it reaches into earlier
// days, from 24 on into later ones.
#include <cstdint>

#include "model/Calendar.hpp"
#include "support/Instant.hpp"

namespace quib {

struct TimelineHours {
    // A skipped hour gives the next existing time, a repeated one its first occurrence.
    static Instant date(std::int64_t hour, Instant of, const Calendar& calendar);
};

}  // namespace quib
