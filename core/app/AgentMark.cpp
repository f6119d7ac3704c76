/*
 * Turns a pointer sweep into a range on whole minutes inside a block, and writes ranges as text.
 * markedRange orders the two moments, snaps them, clamps them and only then measures the length.
 * The text methods build on shortTime, so the spaces are made plain in one place.
 */
#include "app/AgentMark.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "model/DurationFormat.hpp"
#include "model/FormatterCache.hpp"
#include "reports/AgentBand.hpp"

namespace quib {

namespace {

// 2001-01-01 00:00:00 UTC, in milliseconds since 1970: the grid's origin. It is itself on
// a whole minute, so the grid is that of whole minutes since 1970.
constexpr std::int64_t markGridOrigin = 978'307'200'000;

// To the nearest minute of the grid, halves away from the origin.
Instant snappedToMinute(Instant instant) {
    // Milliseconds become seconds here; the result is negative before the origin.
    const double sinceOrigin =
        static_cast<double>(instant.time_since_epoch().count() - markGridOrigin) / 1000.0;
    // 90 seconds after the origin is 1.5 steps and rounds to 2, so 120 seconds; 30 seconds before
    // it is -0.5 and rounds to -1, a full minute before.
    const double minutes = std::round(sinceOrigin / AgentMark::step);
    const auto snapped = static_cast<std::int64_t>(minutes * AgentMark::step * 1000.0);
    return Instant{Milliseconds{snapped + markGridOrigin}};
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    // The search goes on behind the inserted text, so a replacement is not searched again. `from`
    // must not be empty, or the loop would not end.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

double AgentMark::seconds() const {
    return static_cast<double>((range.upper - range.lower).count()) / 1000.0;
}

std::optional<InstantRange> AgentMark::markedRange(Instant from, Instant to,
                                                   const AgentBandBlock& block) {
    if (block.isRunning) return std::nullopt;
    // Clamping comes after snapping, so an end at the block's edge may lie off the minute. On a
    // block of 10:00:20 to 10:04:40, a sweep from 10:00:05 to 10:03:10 snaps to 10:00 and 10:03
    // and becomes 10:00:20 to 10:03:00, 160 seconds. The inner max keeps the bounds in the order
    // std::clamp requires, even for a block that ends before it starts.
    const Instant low = std::clamp(snappedToMinute(std::min(from, to)), block.start,
                                   std::max(block.start, block.end));
    const Instant high = std::clamp(snappedToMinute(std::max(from, to)), block.start,
                                    std::max(block.start, block.end));
    const double length = static_cast<double>((high - low).count()) / 1000.0;
    // Measured after clamping, so a long sweep that mostly misses the block gives no mark.
    if (length < minimum) return std::nullopt;
    return InstantRange{low, high};
}

std::string AgentMark::shortTime(Instant instant, const Calendar& calendar,
                                 std::string_view locale) {
    std::string text =
        FormatterCache::string(instant, FormatterCache::DatePattern::shortTime(), calendar, locale);
    replaceAll(text, "\u202F", " ");
    replaceAll(text, "\u00A0", " ");
    return text;
}

std::string AgentMark::rangeText(const InstantRange& range, const Calendar& calendar,
                                 std::string_view locale) {
    return shortTime(range.lower, calendar, locale) + "\u2013" +
           shortTime(range.upper, calendar, locale);
}

std::string AgentMark::caption(const Calendar& calendar, std::string_view locale) const {
    return rangeText(range, calendar, locale) + " \u00B7 " + DurationFormat::shortText(seconds());
}

}  // namespace quib
