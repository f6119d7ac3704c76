#pragma once
// The totals under the entries table: the count, the total duration and billed time, one line
// per currency amount and the extra lines (fees, grand total) under them.
#include <vector>

#include "export/pdf/ReportPDFTableColumn.hpp"
#include "export/pdf/ReportPDFTotals.hpp"

namespace quib {

class DrawingCanvas;

struct ReportPDFTotalsView {
    ReportPDFTotals totals;
    std::vector<ReportPDFTableColumn> columns;

    void draw(DrawingCanvas& canvas) const;
};

}  // namespace quib
