/*
 * Finds the instants at which a zone's clock shows a given date and time, and words the sentences
 * for times that are skipped or repeated. The search guesses offsets from the days around and
 * keeps those that prove right at the resulting instant. The sentence for a skipped time looks up
 * the day's clock change on its own, through skipDetail, and does without the detail if none is
 * found. Nothing is shared between calls.
 */
#include "model/WallTime.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>

#include <unicode/basictz.h>
#include <unicode/gregocal.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/tztrans.h>

namespace quib {

namespace {

constexpr auto kDay = std::chrono::seconds(86400);
constexpr auto kSecond = std::chrono::seconds(1);

// Formats with a fresh POSIX-English Gregorian formatter in the zone.
std::string clockText(Instant instant, const icu::TimeZone& zone, const char16_t* pattern) {
    // An ICU failure gives an empty text, which `repeated` relies on to choose its fallback name.
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString(pattern), icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) return {};
    auto calendar =
        std::make_unique<icu::GregorianCalendar>(zone.clone(), icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) return {};
    format.adoptCalendar(calendar.release());
    icu::UnicodeString out;
    format.format(toIcuDate(instant), out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

// The clock readings on both sides of a forward change; wholeDay is set when the jump is at least
// 24 hours.
struct SkipDetail {
    std::string from;
    std::string to;
    bool wholeDay = false;
};

// Finds the first offset change of the day and describes it if it goes forward. The date must hold
// exactly three numbers between its dashes, in the order year, month, day.
std::optional<SkipDetail> skipDetail(std::string_view date, std::string_view zoneId) {
    std::vector<int> numbers;
    std::size_t begin = 0;
    while (begin <= date.size()) {
        std::size_t dash = date.find('-', begin);
        std::string_view piece = date.substr(
            begin, dash == std::string_view::npos ? std::string_view::npos : dash - begin);
        std::string_view digits = piece;
        // from_chars does not accept a leading plus sign.
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        int value = 0;
        if (!piece.empty() && !digits.empty()) {
            auto [end, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), value);
            if (error == std::errc{} && end == digits.data() + digits.size())
                numbers.push_back(value);
        }
        if (dash == std::string_view::npos) break;
        begin = dash + 1;
    }
    if (numbers.size() != 3) return std::nullopt;
    auto calendar = Calendar::make(zoneId);
    if (!calendar) return std::nullopt;
    auto start = calendar->instant(numbers[0], numbers[1], numbers[2]);
    if (!start) return std::nullopt;
    Instant nextStart = calendar->addingDays(*start, 1);
    if (nextStart <= *start) return std::nullopt;

    auto zone = calendar->makeIcuZone();
    auto* basic = dynamic_cast<icu::BasicTimeZone*>(zone.get());
    if (!basic) return std::nullopt;
    icu::TimeZoneTransition transition;
    // The search excludes its starting point, so it begins a second early to catch a change at the
    // very start of the day.
    if (!basic->getNextTransition(toIcuDate(*start - kSecond), false, transition)) {
        return std::nullopt;
    }
    Instant t = fromIcuDate(transition.getTime());
    if (t > nextStart + kSecond) return std::nullopt;
    int before = calendar->offsetSeconds(t - kSecond);
    int after = calendar->offsetSeconds(t);
    // The clocks went back or kept their offset, so nothing was skipped.
    if (before >= after) return std::nullopt;
    // A zone frozen at the old offset shows what the clock would have read at the change. For
    // Berlin in spring the offsets are 3600 and 7200 and the change is at 01:00 UTC, giving 02:00
    // here and 03:00 in the real zone.
    icu::SimpleTimeZone fixed(before * 1000, icu::UnicodeString(u"fixed"));
    return SkipDetail{clockText(t, fixed, u"HH:mm"), clockText(t, *zone, u"HH:mm"),
                      after - before >= 86400};
}

}  // namespace

std::vector<Instant> WallTime::instants(int year, int month, int day, int hour, int minute,
                                        int second, std::string_view zoneId) {
    // The wall time read as if it were UTC; subtracting the right offset later gives the real
    // instant.
    auto u = Calendar::utc().instant(year, month, day, hour, minute, second);
    if (!u) return {};
    auto calendar = Calendar::make(zoneId);
    if (!calendar) return {};
    // A day to either side reaches the offsets before and after a nearby change. The set drops
    // equal ones, which would list an instant twice.
    std::set<int> offsets{calendar->offsetSeconds(*u - kDay), calendar->offsetSeconds(*u),
                          calendar->offsetSeconds(*u + kDay)};
    std::vector<Instant> result;
    for (int offset : offsets) {
        Instant candidate = *u - std::chrono::seconds(offset);
        // Keeps a guess only if its offset is in force there. For 02:30 in Berlin, 2024-03-31
        // tries 01:30 and 00:30 UTC, whose offsets are 7200 and 3600, the wrong way round, so none
        // remains; on 2024-10-27 both fit.
        if (calendar->offsetSeconds(candidate) == offset) result.push_back(candidate);
    }
    // Offsets ascend in the set, so the instants come out latest first.
    std::sort(result.begin(), result.end());
    return result;
}

// Only whole seconds are passed on, so a fraction in `time` is lost.
std::vector<Instant> WallTime::instants(Instant time, Instant day, const Calendar& calendar) {
    CivilDateTime clock = calendar.fields(time);
    CivilDateTime date = calendar.fields(day);
    return instants(date.year, date.month, date.day, clock.hour, clock.minute, clock.second,
                    calendar.zoneId());
}

std::string WallTime::skipped(std::string_view time, std::string_view date,
                              std::string_view zoneId) {
    std::string sentence = std::string(time) + " does not exist on " + std::string(date) + " in " +
                           std::string(zoneId);
    if (auto detail = skipDetail(date, zoneId)) {
        if (detail->wholeDay) {
            sentence += ": the whole day was skipped";
        } else {
            sentence += ": the clocks went forward from " + detail->from + " to " + detail->to;
        }
    }
    return sentence + ".";
}

std::string WallTime::repeated(std::string_view time, std::string_view date, Instant first,
                               Instant second, std::string_view zoneId) {
    Calendar calendar(zoneId);
    auto zone = calendar.makeIcuZone();
    std::string name = clockText(second, *zone, u"z");
    if (name.empty()) name = signedOffset(calendar.offsetSeconds(second));
    // The first instant is written with its own offset, so the suggested text names just one of
    // the two.
    return std::string(time) + " comes twice on " + std::string(date) + " in " +
           std::string(zoneId) + "; this is the second (" + name + "). " + "For the first, give " +
           std::string(date) + "T" + clockText(first, *zone, u"HH:mm:ss") +
           signedOffset(calendar.offsetSeconds(first)) + ".";
}

// Works on the magnitude so that the remainder is never negative: -12600 gives 3 hours and 30
// minutes, "-03:30". Zero takes the plus sign, and leftover seconds are dropped.
std::string WallTime::signedOffset(int seconds) {
    int magnitude = std::abs(seconds);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s%02d:%02d", seconds >= 0 ? "+" : "-", magnitude / 3600,
                  magnitude % 3600 / 60);
    return buffer;
}

}  // namespace quib
