/*
 * Builds numbered rows and day headers and wraps them as the items that ReportPDF lays out on
 * pages.
 */
#pragma once
// Rows and day headers for pagination tests, with only what decides their heights set.
#include <string>

#include "export/pdf/ReportPDF.hpp"
#include "support/Uuid.hpp"

namespace quib::pdftest {

inline ReportPDFRow row(int n, bool twoLines = false) {
    ReportPDFRow r;
    r.id = DerivedID::make({"row", std::to_string(n)});
    r.name = "Row " + std::to_string(n);
    if (twoLines) r.detail = "Detail";
    return r;
}

// The number is put after "2025-06-0", so it has to be 1 to 9: 10 would give 2025-06-010, which is
// no date.
inline ReportPDFGroupHeader day(int n, bool continued = false) {
    ReportPDFGroupHeader header{DayKey::parse("2025-06-0" + std::to_string(n)).value(),
                                "Day " + std::to_string(n), false, "2 entries", "1h 00m"};
    if (continued) {
        header.title += " (continued)";
        header.isContinued = true;
    }
    return header;
}

inline ReportPDF::Item groupItem(int n) { return ReportPDF::GroupItem{day(n)}; }
inline ReportPDF::Item rowItem(int n, bool twoLines = false, int dayNumber = 0) {
    ReportPDF::RowItem item{row(n, twoLines), std::nullopt};
    // Day 0 stands for none, so the row carries a continued header only when a day is named.
    if (dayNumber > 0) item.continued = day(dayNumber, true);
    return item;
}

}  // namespace quib::pdftest
