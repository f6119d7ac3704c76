#include "support/Instant.hpp"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace quib {

namespace {

using namespace std::chrono;

// Both text forms have four-digit years; outside these years an instant has no text.
constexpr int kFirstYear = 0;
constexpr int kLastYear = 9999;
constexpr Instant kFirstInstant{sys_days{year{kFirstYear} / January / 1}};
constexpr Instant kEndInstant{sys_days{year{kLastYear + 1} / January / 1}};

bool inTextRange(Instant instant) {
    return instant >= kFirstInstant && instant < kEndInstant;
}

void requireTextRange(Instant instant) {
    if (!inTextRange(instant)) {
        throw std::out_of_range("instant outside the years 0000 to 9999 has no date text");
    }
}

struct CivilParts {
    int year;
    unsigned month;
    unsigned day;
    long hours;
    long minutes;
    long seconds;
    long milliseconds;
};

CivilParts civilParts(Instant instant) {
    const auto day = floor<days>(instant);
    const year_month_day date{day};
    const hh_mm_ss<milliseconds> time{instant - day};
    return CivilParts{int(date.year()),
                      unsigned(date.month()),
                      unsigned(date.day()),
                      long(time.hours().count()),
                      long(time.minutes().count()),
                      long(time.seconds().count()),
                      long(time.subseconds().count())};
}

// Reads exactly `count` ASCII digits at `position`; nothing when any is not a digit.
std::optional<int> digitsAt(std::string_view text, std::size_t position, std::size_t count) {
    int value = 0;
    for (std::size_t i = position; i < position + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// "yyyy-MM-dd?HH:mm:ss" at the start of the text, `separator` between date and time.
std::optional<sys_seconds> parseDateTime(std::string_view text, char separator) {
    if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != separator ||
        text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    const auto y = digitsAt(text, 0, 4);
    const auto mo = digitsAt(text, 5, 2);
    const auto d = digitsAt(text, 8, 2);
    const auto h = digitsAt(text, 11, 2);
    const auto mi = digitsAt(text, 14, 2);
    const auto s = digitsAt(text, 17, 2);
    if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
    const year_month_day date{year{*y}, month{unsigned(*mo)}, day{unsigned(*d)}};
    if (!date.ok() || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
    return sys_days{date} + hours{*h} + minutes{*mi} + seconds{*s};
}

// ICU builds a zone from its rule data on every creation, which is slow, so each
// zone is made once and kept. getOffset is called under the same lock so no zone
// object is ever used by two threads at once.
class ZoneCache {
public:
    int offsetSeconds(Instant instant, std::string_view zoneId) {
        std::lock_guard guard(mutex_);
        const icu::TimeZone* zone = find(zoneId);
        if (zone == nullptr) return 0;
        int32_t raw = 0;
        int32_t dst = 0;
        UErrorCode status = U_ZERO_ERROR;
        zone->getOffset(double(instant.time_since_epoch().count()), false, raw, dst, status);
        if (U_FAILURE(status)) return 0;
        return (raw + dst) / 1000;
    }

private:
    const icu::TimeZone* find(std::string_view zoneId) {
        const std::string id(zoneId);
        if (const auto found = zones_.find(id); found != zones_.end()) return found->second.get();
        std::unique_ptr<icu::TimeZone> zone(
            icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
        // ICU answers an unknown id with its "Etc/Unknown" zone (offset zero); only
        // zones it really knows are kept, so outside text cannot grow the cache.
        if (zone == nullptr || *zone == icu::TimeZone::getUnknown()) return nullptr;
        return zones_.emplace(id, std::move(zone)).first->second.get();
    }

    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<icu::TimeZone>, std::less<>> zones_;
};

ZoneCache& zoneCache() {
    static ZoneCache cache;
    return cache;
}

}  // namespace

double fractionalUnixSeconds(Instant instant) {
    return static_cast<double>(instant.time_since_epoch().count()) / 1000.0;
}

std::int64_t unixSeconds(Instant instant) {
    return floor<seconds>(instant).time_since_epoch().count();
}

Instant fromUnixSeconds(std::int64_t secondsSince1970) {
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1000;
    if (secondsSince1970 > limit || secondsSince1970 < -limit) {
        throw std::out_of_range("seconds since 1970 outside the range of an instant");
    }
    return Instant{milliseconds{secondsSince1970 * 1000}};
}

std::string storedBoundText(Instant instant) {
    return storedInstantText(std::clamp(instant, kFirstInstant, kEndInstant - milliseconds{1}));
}

std::string storedInstantText(Instant instant) {
    requireTextRange(instant);
    const CivilParts p = civilParts(instant);
    // Written digit by digit rather than through a format: every row a sync applies has
    // several. The range check leaves each field within its width.
    std::string text = "0000-00-00 00:00:00.000";
    const auto put = [&](std::size_t at, std::size_t width, long value) {
        for (std::size_t i = width; i-- > 0; value /= 10) {
            text[at + i] = static_cast<char>('0' + value % 10);
        }
    };
    put(0, 4, p.year);
    put(5, 2, static_cast<long>(p.month));
    put(8, 2, static_cast<long>(p.day));
    put(11, 2, p.hours);
    put(14, 2, p.minutes);
    put(17, 2, p.seconds);
    put(20, 3, p.milliseconds);
    return text;
}

std::optional<Instant> parseStoredInstant(std::string_view text) {
    // Read for every row of a long history, so in one pass: each field's digits, then the
    // checks the calendar makes.
    if (text.size() != 23 || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
        text[13] != ':' || text[16] != ':' || text[19] != '.') {
        return std::nullopt;
    }
    const auto number = [&](std::size_t from, std::size_t count, unsigned& into) {
        unsigned value = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            const unsigned digit = static_cast<unsigned>(text[i]) - unsigned{'0'};
            if (digit > 9) return false;
            value = value * 10 + digit;
        }
        into = value;
        return true;
    };
    unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    if (!number(0, 4, y) || !number(5, 2, mo) || !number(8, 2, d) || !number(11, 2, h) ||
        !number(14, 2, mi) || !number(17, 2, s) || !number(20, 3, ms)) {
        return std::nullopt;
    }
    if (mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || s > 59) return std::nullopt;
    static constexpr unsigned monthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
    if (d > monthDays[mo - 1] || (mo == 2 && d == 29 && !leap)) return std::nullopt;
    // Days since 1970 of the civil date, counted in eras of 400 years from March.
    const int year = static_cast<int>(y) - (mo <= 2 ? 1 : 0);
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yearOfEra = year - era * 400;
    const int dayOfYear = static_cast<int>((153 * (mo > 2 ? mo - 3 : mo + 9) + 2) / 5 + d - 1);
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const std::int64_t dayCount = std::int64_t{era} * 146097 + dayOfEra - 719468;
    const std::int64_t secondCount = ((dayCount * 24 + h) * 60 + mi) * 60 + s;
    return Instant{milliseconds{secondCount * 1000 + ms}};
}

int zoneOffsetSeconds(Instant instant, std::string_view zoneId) {
    return zoneCache().offsetSeconds(instant, zoneId);
}

std::string internetDateTime(Instant instant, std::string_view zoneId) {
    // No zone is a day away from UTC; this keeps the arithmetic below from overflowing.
    if (instant < kFirstInstant - days{1} || instant >= kEndInstant + days{1}) {
        requireTextRange(instant);
    }
    const sys_seconds whole = floor<seconds>(instant);
    // The text can only show whole minutes of offset. Zones whose old local mean
    // time had odd seconds are written with the offset cut to minutes, and the
    // wall time shown is computed with that same offset, so the text still names
    // exactly this instant.
    const int offset = zoneOffsetSeconds(instant, zoneId) / 60 * 60;
    const Instant local = Instant{whole} + seconds{offset};
    // The end of a day late in year 9999 is the first instant of year 10000 in zones west of
    // UTC; a range's end is shown as that instant, with the year's five digits.
    if (local < kFirstInstant || local >= kEndInstant + days{1}) requireTextRange(local);
    const CivilParts p = civilParts(local);
    std::array<char, 48> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%04d-%02u-%02uT%02ld:%02ld:%02ld", p.year, p.month,
                  p.day, p.hours, p.minutes, p.seconds);
    std::string text(buffer.data());
    if (offset == 0) return text + "Z";
    const int magnitude = offset < 0 ? -offset : offset;
    std::snprintf(buffer.data(), buffer.size(), "%c%02d:%02d", offset < 0 ? '-' : '+',
                  magnitude / 3600, magnitude / 60 % 60);
    return text + buffer.data();
}

namespace {

// Years beyond four digits (or before year 0) keep their sign and digits; no text is refused.
CivilParts wallParts(Instant instant, int offsetSeconds) {
    return civilParts(Instant{floor<seconds>(instant)} + seconds{offsetSeconds});
}

}  // namespace

std::string wallDateText(Instant instant, int offsetSeconds) {
    const CivilParts p = wallParts(instant, offsetSeconds);
    std::array<char, 24> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%04d-%02u-%02u", p.year, p.month, p.day);
    return std::string(buffer.data());
}

std::string wallTimeText(Instant instant, int offsetSeconds) {
    const CivilParts p = wallParts(instant, offsetSeconds);
    std::array<char, 32> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%02ld:%02ld:%02ld", p.hours, p.minutes, p.seconds);
    return std::string(buffer.data());
}

std::string wallDateTimeText(Instant instant, int offsetSeconds) {
    const CivilParts p = wallParts(instant, offsetSeconds);
    std::array<char, 48> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%04d-%02u-%02uT%02ld:%02ld:%02ld", p.year, p.month,
                  p.day, p.hours, p.minutes, p.seconds);
    return std::string(buffer.data());
}

std::optional<Instant> parseInternetDateTime(std::string_view text) {
    const auto local = parseDateTime(text, 'T');
    if (!local) return std::nullopt;
    if (text.size() == 20 && text[19] == 'Z') return Instant{*local};
    if (text.size() != 25 || (text[19] != '+' && text[19] != '-') || text[22] != ':') {
        return std::nullopt;
    }
    const auto h = digitsAt(text, 20, 2);
    const auto m = digitsAt(text, 23, 2);
    if (!h || !m || *h > 23 || *m > 59) return std::nullopt;
    const seconds offset = hours{*h} + minutes{*m};
    return Instant{text[19] == '+' ? *local - offset : *local + offset};
}

}  // namespace quib
