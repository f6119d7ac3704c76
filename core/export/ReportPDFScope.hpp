#pragma once
// The texts that say which days and which companies a report covers. The wording for
// all companies and the shortened day span serve every export, not only the PDF.
#include <string>
#include <string_view>
#include <vector>

#include <optional>

#include "model/Calendar.hpp"
#include "model/DayKey.hpp"
#include "model/ReportPeriod.hpp"
#include "reports/Report.hpp"
#include "settings/LevelNames.hpp"
#include "support/Instant.hpp"

namespace quib {

struct ReportPDFScope {
    static constexpr std::string_view title = "Time Report";
    static constexpr std::string_view footer = "Exported from Quib \u00B7 Times in local time zone";
    static constexpr std::string_view brand = "Quib";

    // The subtitle's pieces: the period pieces, then the companies it covers.
    std::vector<std::string> parts;
    std::string exported;  // "Exported " and the export's date and time

    std::string subtitle() const;

    ReportPDFScope() = default;
    // The period pieces of the report's days, then `scopeText`, and the export line.
    ReportPDFScope(const Report& report, const ReportPeriod& period, std::string scopeText,
                   Instant exportedAt, std::string_view locale);
    // The same, naming the company or, without one, all companies.
    ReportPDFScope(const Report& report, const ReportPeriod& period,
                   const std::optional<std::string>& companyName, Instant exportedAt,
                   std::string_view locale, const LevelNames& levelNames);

    // "Monday, 2 June 2025"; "Week 23", "2 – 8 June 2025"; "June 2025", "1 – 30 Jun";
    // or, for a span that fills no calendar unit, the span and its day count.
    static std::vector<std::string> periodParts(const DayKey& first, const DayKey& last,
                                                std::optional<ReportPeriodUnit> unit,
                                                const Calendar& calendar, std::string_view locale,
                                                Instant now);
    // "Exported 3 Jun 2025, 14:05".
    static std::string exportedText(Instant date, const Calendar& calendar, std::string_view locale);

    // "All " and the plural company word ("All Channels", "All Areas", "All Companies").
    static std::string all(const LevelNames& levelNames);
    // The span from the day of `from` to the day of `to`, "d <month> yyyy" at its end and
    // shortened at its start where both share a month or a year; one day alone when equal.
    static std::string rangeText(Instant from, Instant to, std::string_view monthFormat,
                                 const Calendar& calendar, std::string_view locale);

    friend bool operator==(const ReportPDFScope&, const ReportPDFScope&) = default;
};

}  // namespace quib
