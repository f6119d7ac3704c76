#pragma once
// One time entry of the table: its to-do, name, time, duration, billed time and amount in
// their columns, with a hairline over it when it follows another row on the page.
#include <vector>

#include "export/pdf/ReportPDFRow.hpp"
#include "export/pdf/ReportPDFTableColumn.hpp"

namespace quib {

class DrawingCanvas;

struct ReportPDFRowView {
    const ReportPDFRow& row;
    bool divider = false;
    bool grouped = false;
    const std::vector<ReportPDFTableColumn>& columns;

    void draw(DrawingCanvas& canvas) const;
};

}  // namespace quib
