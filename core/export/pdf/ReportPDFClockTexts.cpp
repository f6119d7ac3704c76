/*
 * Maps an instant to its minute on the wall clock and formats the time only when that minute is
 * first asked for.
 */
#include "export/pdf/ReportPDFClockTexts.hpp"

#include "model/FormatterCache.hpp"

namespace quib {

namespace {

constexpr std::int64_t minutesPerDay = 24 * 60;

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement is not scanned again.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Rounds down where plain division rounds towards zero: -1 by 60 gives -1, not 0.
std::int64_t floorDivide(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

}  // namespace

ReportPDFClockTexts::ReportPDFClockTexts(Calendar calendar, std::string_view locale)
    : calendar_(std::move(calendar)), locale_(locale),
      byMinute_(static_cast<std::size_t>(minutesPerDay)) {}

const std::string& ReportPDFClockTexts::text(Instant instant) {
    const std::int64_t wallSeconds = unixSeconds(instant) + calendar_.offsetSeconds(instant);
    const std::int64_t wallMinutes = floorDivide(wallSeconds, 60);
    // Stays within 0 to 1439 even before 1970: wall minute -1 becomes -1 + 1440 = 1439, which is
    // 23:59.
    const std::int64_t minute = wallMinutes - floorDivide(wallMinutes, minutesPerDay) * minutesPerDay;
    auto& slot = byMinute_[static_cast<std::size_t>(minute)];
    if (!slot) {
        std::string text = FormatterCache::string(instant, FormatterCache::DatePattern::shortTime(),
                                                  calendar_, locale_);
        // Some locales put no-break spaces around the day period; the page wants plain ones.
        replaceAll(text, "\u202F", " ");
        replaceAll(text, "\u00A0", " ");
        slot = std::move(text);
    }
    // The vector is sized once in the constructor, so this reference stays good through later
    // calls.
    return *slot;
}

}  // namespace quib
