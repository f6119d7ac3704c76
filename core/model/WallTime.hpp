#pragma once
// Wall-clock times in a zone and the instants that show them, across clock
// changes: a time skipped when the clocks go forward has no instant, one
// repeated when they go back has two. Also the sentences that explain both.
#include <string>
#include <string_view>
#include <vector>

#include "model/Calendar.hpp"
#include "support/Instant.hpp"

namespace quib {

class WallTime {
public:
    // The instants, ascending, at which the zone's clock shows that date and
    // time: none (skipped, impossible, or a zone ICU does not know), one, or two.
    static std::vector<Instant> instants(int year, int month, int day, int hour, int minute,
                                         int second, std::string_view zoneId);
    // The clock time of `time` on the day of `day`, both read in the calendar's zone.
    static std::vector<Instant> instants(Instant time, Instant day, const Calendar& calendar);

    // "02:30 does not exist on 2024-03-31 in Europe/Berlin: the clocks went
    // forward from 02:00 to 03:00."
    static std::string skipped(std::string_view time, std::string_view date,
                               std::string_view zoneId);
    // "... comes twice on ...; this is the second (GMT+1). For the first, give
    // 2024-10-27T02:30:00+02:00."
    static std::string repeated(std::string_view time, std::string_view date, Instant first,
                                Instant second, std::string_view zoneId);

    // "+02:00", "-03:30": sign, hours and minutes of a count of seconds.
    static std::string signedOffset(int seconds);
};

}  // namespace quib
