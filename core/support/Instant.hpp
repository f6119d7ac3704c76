#pragma once
// Points in time are UTC milliseconds: the stored form keeps milliseconds and
// nothing finer, so every layer computes with what the database will hold.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quib {

using Milliseconds = std::chrono::milliseconds;
using Instant = std::chrono::sys_time<std::chrono::milliseconds>;

// Truncates toward the past to whole milliseconds.
template <class Duration>
constexpr Instant toInstant(std::chrono::sys_time<Duration> time) {
    return std::chrono::floor<std::chrono::milliseconds>(time);
}

// Seconds since 1970 as a whole number, rounding toward the past.
std::int64_t unixSeconds(Instant instant);
// Seconds since 1970 with the milliseconds as a fraction, as the stored maps and plists keep them.
double fractionalUnixSeconds(Instant instant);
Instant fromUnixSeconds(std::int64_t seconds);

// The stored text: UTC "yyyy-MM-dd HH:mm:ss.SSS".
std::string storedInstantText(Instant instant);
// Strict: exactly that form; nothing else is accepted.
std::optional<Instant> parseStoredInstant(std::string_view text);
// The stored text of a bound a query compares stored times with. A bound past the years the
// texts can hold is held at the first or the last of them: a day at the end of year 9999 in
// a zone west of UTC ends in year 10000, and every stored time still compares as it should.
std::string storedBoundText(Instant instant);

// ISO 8601 internet date-time without fractions in the given zone (an IANA id
// that ICU knows; an unknown id is treated as UTC): "2024-01-10T09:00:00Z" when
// the offset is zero, else "2024-07-10T10:00:00+01:00". Fractions are dropped
// toward the past.
std::string internetDateTime(Instant instant, std::string_view zoneId);
// Strict: "yyyy-MM-ddTHH:mm:ss" then "Z" or "+HH:MM"/"-HH:MM".
std::optional<Instant> parseInternetDateTime(std::string_view text);

// Fixed-pattern texts of the wall clock `offsetSeconds` east of UTC, in the Gregorian
// calendar all the way back, seconds cut toward the past: "yyyy-MM-dd", "HH:mm:ss" and
// "yyyy-MM-dd'T'HH:mm:ss". Plain arithmetic, for files that write thousands of them.
std::string wallDateText(Instant instant, int offsetSeconds);
std::string wallTimeText(Instant instant, int offsetSeconds);
std::string wallDateTimeText(Instant instant, int offsetSeconds);

// The zone's offset from UTC at that instant, in seconds (ICU's zone data).
int zoneOffsetSeconds(Instant instant, std::string_view zoneId);

}  // namespace quib
