#pragma once
// The head of a report page: title, subtitle, export line, brand area and the strong rule.
// The full header opens page 1; the small one, with a smaller title and logo, every later page.
#include <string>

#include "export/pdf/ReportPDFBrandingHeader.hpp"
#include "export/ReportPDFScope.hpp"
#include "platform/DrawingLibrary.hpp"

namespace quib {

class DrawingCanvas;

struct ReportPDFHeader {
    std::string title;
    ReportPDFScope scope;
    ReportPDFBrandingHeader brand;
    cairo_surface_t* logo = nullptr;  // decoded by the page, owned by the canvas; none without
    bool small = false;

    void draw(DrawingCanvas& canvas) const;

private:
    void drawSubtitle(DrawingCanvas& canvas, double baseline) const;
    void drawMark(DrawingCanvas& canvas, double baseline) const;
    void drawOwnBranding(DrawingCanvas& canvas) const;
};

}  // namespace quib
