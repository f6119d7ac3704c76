#pragma once
// The summary block of page 1: tracked total, billable amounts and rounding note on the left,
// the item list on the right, and the effort bar under both.
#include "export/pdf/ReportPDFSummary.hpp"

namespace quib {

class DrawingCanvas;

struct ReportPDFSummaryView {
    ReportPDFSummary summary;

    void draw(DrawingCanvas& canvas) const;
    // Where the item column starts: right of the widest figure of the left column, and right
    // of the rounding note too when the note reaches down beside the first item it meets.
    double itemColumn(DrawingCanvas& canvas) const;
    // The widths of the effort segments: each at least the minimum, the deficit taken from
    // the others in proportion to their widths.
    static std::vector<double> effortWidths(const std::vector<double>& fractions);
};

}  // namespace quib
