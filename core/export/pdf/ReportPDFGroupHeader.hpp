#pragma once
// One day of the entries table: its header line, or the same header repeated at the top
// of the next page.
#include <string>

#include <string_view>

#include "model/Calendar.hpp"
#include "model/DayKey.hpp"
#include "reports/ReportDayGroup.hpp"

namespace quib {

struct ReportPDFGroupHeader {
    DayKey day;
    std::string title;  // "EEEE d MMM", with " (continued)" on the repeated header
    bool isContinued = false;
    std::string count;  // "1 entry", "3 entries"
    std::string total;  // the day's tracked time, short form

    // The header of a day of the report: "Monday 2 Jun", its entry count and tracked time.
    static ReportPDFGroupHeader of(const ReportDayGroup& group, const Calendar& calendar,
                                   std::string_view locale);
    // The same header repeated at the top of the next page.
    ReportPDFGroupHeader continuedHeader() const;

    friend bool operator==(const ReportPDFGroupHeader&, const ReportPDFGroupHeader&) = default;
};

}  // namespace quib
