#pragma once
// The one way the whole system writes a length of time as text, so the same
// length reads the same in every table, report and message.
#include <cstdint>
#include <string>

namespace quib {

class DurationFormat {
public:
    // "1h 01m" from one hour on, else "59m"; seconds never show. (Named
    // shortText because `short` is taken by the language.)
    static std::string shortText(double seconds);
    // "1h 01m 07s", "59m 59s", "1s"; zero and negative lengths give "0m 00s".
    static std::string precise(double seconds);
    // "01:01:07"; the hours take as many digits as they need.
    static std::string clock(double seconds);
    // "1:01".
    static std::string hoursMinutes(double seconds);
    // "2h", "1.5h", "0.02h".
    static std::string hours(std::int64_t seconds);
    // "1.50": hours with two decimals, no unit.
    static std::string decimalHours(double seconds);
    // "15 minutes", "1 hour", "61 seconds".
    static std::string settingWords(double seconds);
    static bool isWorthShowing(double seconds) { return seconds >= 60; }
};

}  // namespace quib
