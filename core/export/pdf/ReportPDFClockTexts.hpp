#pragma once
// The clock texts of a document's rows ("09:05", "9:05 AM"), kept by wall minute: a time
// text depends only on the hour and minute on the wall, so a month of rows asks the
// formatter at most once per minute of the day.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Calendar.hpp"
#include "support/Instant.hpp"

namespace quib {

class ReportPDFClockTexts {
public:
    ReportPDFClockTexts(Calendar calendar, std::string_view locale);

    // The locale's short time in the calendar's zone, no-break spaces made plain.
    const std::string& text(Instant instant);

private:
    Calendar calendar_;
    std::string locale_;
    std::vector<std::optional<std::string>> byMinute_;
};

}  // namespace quib
