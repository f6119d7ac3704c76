#pragma once
// The head of the entries table: its title, the column titles and the strong rule under them.
#include <vector>

#include "export/pdf/ReportPDFTableColumn.hpp"

namespace quib {

class DrawingCanvas;

struct ReportPDFTableHead {
    std::vector<ReportPDFTableColumn> columns;

    void draw(DrawingCanvas& canvas) const;
};

}  // namespace quib
