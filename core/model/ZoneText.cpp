/*
 * Turns zone identifiers into words for people and compares the clocks of two zones. The wording
 * goes by the text of the identifier alone: the alias list is checked first, then the last piece
 * of the path is used. Offsets and comparisons ask Calendar instead, at one instant or at a run of
 * weekly ones.
 */
#include "model/ZoneText.hpp"

#include <algorithm>
#include <cstdlib>

#include "model/Calendar.hpp"
#include "model/RecordedZone.hpp"

namespace quib {

bool ZoneText::isUtcAlias(std::string_view name) {
    return std::find(utcAliases.begin(), utcAliases.end(), name) != utcAliases.end();
}

std::string ZoneText::city(std::string_view name) {
    if (isUtcAlias(name)) return "UTC";
    std::string_view last;
    std::size_t begin = 0;
    // The last non-empty piece wins, so "Europe/" still gives "Europe". A name with no such piece,
    // such as "/", comes back whole.
    while (begin <= name.size()) {
        std::size_t slash = name.find('/', begin);
        std::string_view piece = name.substr(
            begin, slash == std::string_view::npos ? std::string_view::npos : slash - begin);
        if (!piece.empty()) last = piece;
        if (slash == std::string_view::npos) break;
        begin = slash + 1;
    }
    std::string text(last.empty() ? name : last);
    std::replace(text.begin(), text.end(), '_', ' ');
    return text;
}

std::string ZoneText::name(std::string_view name) {
    if (isUtcAlias(name) || city(name) == "UTC") return "UTC";
    return std::string(name);
}

std::string ZoneText::label(std::string_view name) {
    if (isUtcAlias(name) || city(name) == "UTC") return "UTC";
    return city(name) + " time";
}

std::string ZoneText::offset(std::string_view zoneId, Instant at) {
    int seconds = Calendar(zoneId).offsetSeconds(at);
    if (seconds == 0) return "UTC";
    // Splitting the magnitude keeps the minutes positive: -12600 gives 3 and 30, written "3:30"
    // after the minus sign.
    int magnitude = std::abs(seconds);
    int hours = magnitude / 3600;
    int minutes = magnitude % 3600 / 60;
    std::string number = std::to_string(hours);
    if (minutes != 0) number += (minutes < 10 ? ":0" : ":") + std::to_string(minutes);
    return std::string("UTC") + (seconds > 0 ? "+" : "\u2212") + number;
}

bool ZoneText::sameClock(const std::optional<std::string>& a, const std::optional<std::string>& b,
                         Instant at) {
    if (!a) return !b;
    if (!b) return false;
    // Equal identifiers match without being looked up, even ones Calendar cannot make.
    if (*a == *b) return true;
    auto first = Calendar::make(*a);
    auto second = Calendar::make(*b);
    if (!first || !second) return false;
    // Later samples tell apart zones that agree now but change their offsets on different dates.
    for (int week = 0; week <= 52; ++week) {
        Instant sample = at + std::chrono::seconds(std::int64_t{week} * 7 * 86400);
        if (first->offsetSeconds(sample) != second->offsetSeconds(sample)) return false;
    }
    return true;
}

bool ZoneText::differs(const std::optional<std::string>& recorded, std::string_view zoneId,
                       Instant at) {
    // Without a usable recorded zone there is nothing to compare, so the answer is false.
    if (!recorded || !RecordedZone::isReal(*recorded)) return false;
    auto zone = Calendar::make(*recorded);
    if (!zone) return false;
    return zone->offsetSeconds(at) != Calendar(zoneId).offsetSeconds(at);
}

}  // namespace quib
