#pragma once
// Writes a day as "yyyy-MM-dd" in a calendar's zone, always with ASCII digits
// and the calendar year, whatever the user's locale: report file names carry
// their first and last day in this form.
#include <unicode/datefmt.h>

#include <memory>
#include <string>

#include "model/Calendar.hpp"
#include "support/Instant.hpp"

namespace quib {

class ReportDayFormatter {
public:
    // A formatter of its own: not shared, so it may be used without a lock.
    explicit ReportDayFormatter(const Calendar& calendar);
    ~ReportDayFormatter();
    ReportDayFormatter(ReportDayFormatter&&) noexcept;
    ReportDayFormatter& operator=(ReportDayFormatter&&) noexcept;

    // The day that holds the instant in the calendar's zone.
    std::string string(Instant instant) const;

private:
    Calendar calendar_;
    std::unique_ptr<icu::DateFormat> format_;
};

}  // namespace quib
