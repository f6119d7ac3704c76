#pragma once
// One stacked bar per day, week or month standing on a common base, an optional duration over
// each and its date under it.
#include "export/pdf/ReportPDFBars.hpp"

namespace quib {

class DrawingCanvas;

struct ReportPDFBarsView {
    ReportPDFBars bars;

    void draw(DrawingCanvas& canvas) const;
};

}  // namespace quib
