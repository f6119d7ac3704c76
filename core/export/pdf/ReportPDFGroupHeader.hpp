#pragma once
// One day of the entries table: its header line, or the same header repeated at the top
// of the next page.
#include <string>

#include "model/DayKey.hpp"

namespace quib {

struct ReportPDFGroupHeader {
    DayKey day;
    std::string title;  // "EEEE d MMM", with " (continued)" on the repeated header
    bool isContinued = false;
    std::string count;  // "1 entry", "3 entries"
    std::string total;  // the day's tracked time, short form

    friend bool operator==(const ReportPDFGroupHeader&, const ReportPDFGroupHeader&) = default;
};

}  // namespace quib
