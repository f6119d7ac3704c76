#pragma once
// One page of a laid-out report: the white page, each block's view at the block's top, and
// the footer over everything.
#include "export/pdf/ReportPDF.hpp"

namespace quib {

class DrawingCanvas;

struct ReportPDFPageView {
    const ReportPDF& document;
    const ReportPDFPage& page;

    void draw(DrawingCanvas& canvas) const;
};

}  // namespace quib
