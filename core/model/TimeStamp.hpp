#pragma once
// A point in time as text, relative to the current day: only the time when it
// is today, the date as well otherwise.
#include <string>
#include <string_view>

#include "model/Calendar.hpp"
#include "support/Instant.hpp"

namespace quib {

class TimeStamp {
public:
    // "14:05" today, "3 Mar 2024 at 14:05" on any other day: English and
    // 24-hour whatever the user's locale.
    static std::string clock(Instant instant, Instant now, const Calendar& calendar);
    // In the user's locale: the short time today, else the abbreviated date and
    // the short time.
    static std::string text(Instant instant, Instant now, const Calendar& calendar,
                            std::string_view locale);
    static bool sameDay(Instant a, Instant b, const Calendar& calendar) {
        return calendar.startOfDay(a) == calendar.startOfDay(b);
    }
};

}  // namespace quib
