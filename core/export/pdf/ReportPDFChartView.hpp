#pragma once
// The chart block: its small title, then the day's timeline or the bars of the period.
#include "export/pdf/ReportPDFChart.hpp"

namespace quib {

class DrawingCanvas;

struct ReportPDFChartView {
    ReportPDFChart chart;

    void draw(DrawingCanvas& canvas) const;
};

}  // namespace quib
