/*
 * Turns a number of seconds into text. The clock-like styles first floor the length to a whole
 * 64-bit count and split it into hours, minutes and seconds, while the decimal styles divide by
 * 3600 in floating point. No state is kept between calls.
 */
#include "model/DurationFormat.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace quib {

namespace {

// Rounded toward minus infinity; a length that is not finite or lies outside
// the 64-bit range is held at the nearest bound (or 0 for NaN).
std::int64_t wholeSeconds(double seconds) {
    if (std::isnan(seconds)) return 0;
    double floored = std::floor(seconds);
    // Just under 2^63, about 9.22e18: converting a double outside the int64_t range is undefined.
    // Infinities end at these bounds too.
    constexpr double limit = 9.2e18;
    if (floored >= limit) return static_cast<std::int64_t>(limit);
    if (floored <= -limit) return -static_cast<std::int64_t>(limit);
    return static_cast<std::int64_t>(floored);
}

struct Parts {
    long long hours;
    long long minutes;
    long long seconds;
};

// Integer division truncates toward zero, so a negative length gives parts that are each negative
// or zero: -61 becomes 0, -1, -1.
Parts parts(double seconds) {
    std::int64_t whole = wholeSeconds(seconds);
    return {static_cast<long long>(whole / 3600), static_cast<long long>(whole % 3600 / 60),
            static_cast<long long>(whole % 60)};
}

template <class... Args>
std::string format(const char* pattern, Args... args) {
    char buffer[96];
    // snprintf returns the length the full text needs, so a pattern must come out shorter than the
    // buffer; three 64-bit numbers with their units do.
    int n = std::snprintf(buffer, sizeof buffer, pattern, args...);
    return std::string(buffer, n < 0 ? 0 : static_cast<std::size_t>(n));
}

// Two decimals with "." whatever the process's locale.
std::string twoDecimals(double value) {
    char buffer[64];
    auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    if (error != std::errc{}) return "0.00";
    return std::string(buffer, end);
}

}  // namespace

std::string DurationFormat::shortText(double seconds) {
    Parts p = parts(seconds);
    if (p.hours != 0) return format("%lldh %02lldm", p.hours, p.minutes);
    return format("%lldm", p.minutes);
}

std::string DurationFormat::precise(double seconds) {
    long long a = wholeSeconds(seconds);
    long long s = a < 1 ? 0 : a;
    if (a < 3600) {
        // 45 gives "45s" and 60 gives "1m 00s"; 0 and less skip this form and show "0m 00s".
        if (a >= 1 && a <= 59) return format("%llds", a);
        return format("%lldm %02llds", s / 60, s % 60);
    }
    return format("%lldh %02lldm %02llds", s / 3600, s % 3600 / 60, s % 60);
}

std::string DurationFormat::clock(double seconds) {
    Parts p = parts(seconds);
    // The digits written by hand below need parts that are not negative.
    if (p.hours < 0 || p.minutes < 0 || p.seconds < 0) {
        return format("%02lld:%02lld:%02lld", p.hours, p.minutes, p.seconds);
    }
    // A status writes one per row: digits by hand, as the pattern above would print them.
    char buffer[32];
    char* at = buffer;
    if (p.hours < 10) *at++ = '0';
    // Stopping at 24 leaves room in the 32 bytes for the six characters of minutes and seconds.
    at = std::to_chars(at, buffer + 24, p.hours).ptr;
    for (const long long part : {p.minutes, p.seconds}) {
        *at++ = ':';
        *at++ = static_cast<char>('0' + part / 10);
        *at++ = static_cast<char>('0' + part % 10);
    }
    return std::string(buffer, at);
}

std::string DurationFormat::hoursMinutes(double seconds) {
    Parts p = parts(seconds);
    return format("%lld:%02lld", p.hours, p.minutes);
}

std::string DurationFormat::hours(std::int64_t seconds) {
    double h = static_cast<double>(seconds) / 3600.0;
    double whole = std::round(h);
    if (h == whole) return format("%lld", static_cast<long long>(whole)) + "h";
    std::string t = twoDecimals(h);
    while (!t.empty() && t.back() == '0') t.pop_back();
    if (!t.empty() && t.back() == '.') t.pop_back();
    // A length of -1 second rounds to "-0.00", which trimming turns into "-0".
    if (t == "-0") t = "0";
    return t + "h";
}

std::string DurationFormat::decimalHours(double seconds) {
    return twoDecimals(seconds / 3600.0);
}

std::string DurationFormat::settingWords(double seconds) {
    // Lengths that are not whole minutes stay in seconds, so 90 gives "90 seconds". NaN and
    // infinity come here as well and show as 0 seconds.
    if (seconds < 60 || std::fmod(seconds, 60.0) != 0) {
        double truncated = std::trunc(seconds);
        long long n = std::isfinite(truncated) && std::fabs(truncated) < 9.2e18
                          ? static_cast<long long>(truncated)
                          : 0;
        return n == 1 ? "1 second" : format("%lld seconds", n);
    }
    long long m = static_cast<long long>(wholeSeconds(seconds / 60));
    // 5400 seconds give "90 minutes", 7200 give "2 hours".
    if (m < 60 || m % 60 != 0) return m == 1 ? "1 minute" : format("%lld minutes", m);
    return m == 60 ? "1 hour" : format("%lld hours", m / 60);
}

}  // namespace quib
