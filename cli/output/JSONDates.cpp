#include "cli/output/JSONDates.hpp"

#include <chrono>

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
    if (instant < kPlainFrom || instant >= kPlainUntil) return jsonDate(instant, zoneId_);
    // Minutes of offset only, the wall time shown with that same offset, as jsonDate does.
    const int offset = clock_.offsetSeconds(instant) / 60 * 60;
    const Instant whole = std::chrono::floor<std::chrono::seconds>(instant);
    const std::optional<CivilDateTime> f =
        Calendar::wallFields((whole + std::chrono::seconds(offset)).time_since_epoch().count());
    if (!f) return jsonDate(instant, zoneId_);
    std::string out(offset == 0 ? 20 : 25, '0');
    const auto digits = [&](std::size_t at, int value, int count) {
        for (int i = count - 1; i >= 0; --i, value /= 10) {
            out[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
        }
    };
    digits(0, f->year, 4);
    out[4] = '-';
    digits(5, f->month, 2);
    out[7] = '-';
    digits(8, f->day, 2);
    out[10] = 'T';
    digits(11, f->hour, 2);
    out[13] = ':';
    digits(14, f->minute, 2);
    out[16] = ':';
    digits(17, f->second, 2);
    if (offset == 0) {
        out[19] = 'Z';
    } else {
        const int magnitude = offset < 0 ? -offset : offset;
        out[19] = offset < 0 ? '-' : '+';
        digits(20, magnitude / 3600, 2);
        out[22] = ':';
        digits(23, magnitude / 60 % 60, 2);
    }
    return out;
}

}  // namespace quib::cli
