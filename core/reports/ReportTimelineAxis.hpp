#pragma once
// The hour axis of a report's day timeline. Its hour labels come from formatters that are
// costly to make and asked for on every redraw, so one is made per calendar, zone and locale
// and kept for the life of the process.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <unicode/datefmt.h>

#include "model/Calendar.hpp"
#include "support/Instant.hpp"

namespace quib {

// A shared hour formatter: formatting takes its own lock, since one ICU formatter may not
// format on two threads at once. Its settings never change after it is made.
class HourFormatter {
public:
    HourFormatter(const Calendar& calendar, std::string_view locale);
    ~HourFormatter();
    HourFormatter(const HourFormatter&) = delete;
    HourFormatter& operator=(const HourFormatter&) = delete;

    // "14" in en_GB, "2 PM" in en_US.
    std::string format(Instant instant) const;
    // The pattern ICU chose for the locale's preferred hour.
    const std::string& pattern() const { return pattern_; }

private:
    mutable std::mutex lock_;
    std::unique_ptr<icu::DateFormat> formatter_;
    std::string pattern_;
};

struct ReportTimelineAxis {
    // One formatter per "calendar|zone|locale", made on first use under one lock.
    static std::shared_ptr<const HourFormatter> hourFormatter(const Calendar& calendar,
                                                              std::string_view locale);
    // How many the cache holds.
    static std::size_t hourFormatterCount();
};

}  // namespace quib
