#pragma once
// The text of a span of days, shortened where both ends share a month or a year:
// "5 Mar 2026", "2 – 8 Mar 2026", "24 Feb – 2 Mar 2026", "29 Dec 2025 – 4 Jan 2026".
#include <string>
#include <string_view>

#include "model/Calendar.hpp"
#include "support/Instant.hpp"

namespace quib {

// `monthPattern` is a month field of the date-pattern syntax ("MMM", "MMMM"); the texts
// are written in the calendar's zone and the locale (an ICU locale id).
std::string dayRangeText(Instant from, Instant to, std::string_view monthPattern,
                         const Calendar& calendar, std::string_view locale);

}  // namespace quib
