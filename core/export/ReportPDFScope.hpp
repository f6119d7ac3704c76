#pragma once
// The texts that say which days and which companies a report covers. The wording for
// all companies and the shortened day span serve every export, not only the PDF.
#include <string>
#include <string_view>

#include "model/Calendar.hpp"
#include "settings/LevelNames.hpp"
#include "support/Instant.hpp"

namespace quib {

struct ReportPDFScope {
    // "All " and the plural company word ("All Channels", "All Areas", "All Companies").
    static std::string all(const LevelNames& levelNames);
    // The span from the day of `from` to the day of `to`, "d <month> yyyy" at its end and
    // shortened at its start where both share a month or a year; one day alone when equal.
    static std::string rangeText(Instant from, Instant to, std::string_view monthFormat,
                                 const Calendar& calendar, std::string_view locale);
};

}  // namespace quib
