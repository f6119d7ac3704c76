/*
 * Puts together the subtitle and scope wording, leaving day spans to dayRangeText.
 */
#include "export/ReportPDFScope.hpp"

#include "model/DayRangeText.hpp"

namespace quib {

std::string ReportPDFScope::subtitle() const {
    std::string result;
    for (const auto& part : parts) {
        // The separator waits for earlier text: "Week 23" and "All Companies" give "Week 23 · All
        // Companies", and one part alone stays bare.
        if (!result.empty()) result += " \u00B7 ";
        result += part;
    }
    return result;
}

std::string ReportPDFScope::all(const LevelNames& levelNames) {
    return "All " + levelNames.words(LevelNames::Level::company).plural;
}

std::string ReportPDFScope::rangeText(Instant from, Instant to, std::string_view monthFormat,
                                      const Calendar& calendar, std::string_view locale) {
    return dayRangeText(from, to, monthFormat, calendar, locale);
}

}  // namespace quib
