#pragma once
// The header of one day's entries: its title and count, the day's total and a rule under them.
#include "export/pdf/ReportPDFGroupHeader.hpp"

namespace quib {

class DrawingCanvas;

struct ReportPDFGroupHeaderView {
    ReportPDFGroupHeader header;
    double height = 0;

    void draw(DrawingCanvas& canvas) const;
};

}  // namespace quib
