#include "cli/output/JSONDates.hpp"

#include <array>
#include <chrono>
#include <cstring>

#include "cli/output/JSONText.hpp"

namespace quib::cli {

namespace {

// Inside these years every wall time and offset has a four-digit year and the plain form;
// outside them jsonDate answers, refusals included.
constexpr Instant kPlainFrom{std::chrono::sys_days{std::chrono::year{1000} / 1 / 1}};
constexpr Instant kPlainUntil{std::chrono::sys_days{std::chrono::year{9000} / 1 / 1}};

}  // namespace

JSONDates::JSONDates(std::string_view zoneId) : zoneId_(zoneId), clock_(Calendar(zoneId)) {}

std::string JSONDates::text(Instant instant) {
    return std::string(view(instant));
}

std::string_view JSONDates::view(Instant instant) {
    if (instant < kPlainFrom || instant >= kPlainUntil) {
        fallback_ = jsonDate(instant, zoneId_);
        return fallback_;
    }
    // Minutes of offset only, the wall time shown with that same offset, as jsonDate does.
    const int offset = clock_.offsetSeconds(instant) / 60 * 60;
    const std::int64_t local =
        std::chrono::floor<std::chrono::seconds>(instant).time_since_epoch().count() + offset;
    const std::size_t length = offset == 0 ? 20 : 25;
    // Records of one day share its date part: only a wall time off that day makes it again.
    std::int64_t second = local - dayStart_;
    if (!hasDay_ || offset != offset_ || second < 0 || second >= 86'400) {
        if (!makeDay(instant, local, offset)) return fallback_;
        second = local - dayStart_;
    }
    // The two digits of each number below 60, so the time of day is three copies.
    static constexpr auto pairs = [] {
        std::array<char, 120> table{};
        for (std::size_t n = 0; n < 60; ++n) {
            table[2 * n] = static_cast<char>('0' + n / 10);
            table[2 * n + 1] = static_cast<char>('0' + n % 10);
        }
        return table;
    }();
    const auto minutes = static_cast<std::size_t>(second / 60);
    std::memcpy(buffer_ + 11, &pairs[2 * (minutes / 60)], 2);
    std::memcpy(buffer_ + 14, &pairs[2 * (minutes % 60)], 2);
    std::memcpy(buffer_ + 17, &pairs[2 * static_cast<std::size_t>(second % 60)], 2);
    return std::string_view(buffer_, length);
}

bool JSONDates::makeDay(Instant instant, std::int64_t local, int offset) {
    std::int64_t day = local / 86'400;
    if (local % 86'400 < 0) --day;
    char* out = buffer_;
    const auto digits = [&](std::size_t at, int value, int count) {
        for (int i = count - 1; i >= 0; --i, value /= 10) {
            out[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
        }
    };
    const std::optional<CivilDateTime> f = Calendar::wallFields(local * 1000);
    if (!f) {
        fallback_ = jsonDate(instant, zoneId_);
        hasDay_ = false;
        return false;
    }
    digits(0, f->year, 4);
    out[4] = '-';
    digits(5, f->month, 2);
    out[7] = '-';
    digits(8, f->day, 2);
    out[10] = 'T';
    out[13] = ':';
    out[16] = ':';
    if (offset == 0) {
        out[19] = 'Z';
    } else {
        const int magnitude = offset < 0 ? -offset : offset;
        out[19] = offset < 0 ? '-' : '+';
        digits(20, magnitude / 3600, 2);
        out[22] = ':';
        digits(23, magnitude / 60 % 60, 2);
    }
    hasDay_ = true;
    dayStart_ = day * 86'400;
    offset_ = offset;
    return true;
}

}  // namespace quib::cli
