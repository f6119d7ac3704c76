#include "reports/ReportTimelineAxis.hpp"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

#include <map>

#include "model/IcuStrings.hpp"

namespace quib {

namespace {

struct HourFormatterCache {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<const HourFormatter>> formatters;
};

HourFormatterCache& hourFormatterCache() {
    static HourFormatterCache cache;
    return cache;
}

}  // namespace

HourFormatter::HourFormatter(const Calendar& calendar, std::string_view locale) {
    const icu::Locale icuLocale(std::string(locale).c_str());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icuLocale, status));
    icu::UnicodeString best("HH");
    if (U_SUCCESS(status) && generator) {
        const icu::UnicodeString found = generator->getBestPattern(icuString("j"), status);
        if (U_SUCCESS(status)) best = found;
    }
    pattern_ = utf8String(best);
    status = U_ZERO_ERROR;
    auto simple = std::make_unique<icu::SimpleDateFormat>(best, icuLocale, status);
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        simple = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString("HH"), status);
    }
    if (U_SUCCESS(status)) {
        simple->adoptCalendar(calendar.makeIcuCalendar().release());
        simple->adoptTimeZone(calendar.makeIcuZone().release());
        formatter_ = std::move(simple);
    }
}

HourFormatter::~HourFormatter() = default;

std::string HourFormatter::format(Instant instant) const {
    if (!formatter_) return {};
    icu::UnicodeString text;
    {
        std::lock_guard guard(lock_);
        formatter_->format(toIcuDate(instant), text);
    }
    return utf8String(text);
}

std::shared_ptr<const HourFormatter> ReportTimelineAxis::hourFormatter(const Calendar& calendar,
                                                                       std::string_view locale) {
    // The calendar's own week rules do not change an hour's text, so the key leaves them out.
    const std::string key = "gregorian|" + calendar.zoneId() + "|" + std::string(locale);
    HourFormatterCache& cache = hourFormatterCache();
    std::lock_guard guard(cache.lock);
    auto& slot = cache.formatters[key];
    if (!slot) slot = std::make_shared<const HourFormatter>(calendar, locale);
    return slot;
}

std::size_t ReportTimelineAxis::hourFormatterCount() {
    HourFormatterCache& cache = hourFormatterCache();
    std::lock_guard guard(cache.lock);
    return cache.formatters.size();
}

}  // namespace quib
