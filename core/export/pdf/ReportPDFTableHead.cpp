/*
 * Draws the table's title, one heading per column and the rule beneath, at fixed heights from the
 * layout and at the x positions the columns carry.
 */
#include "export/pdf/ReportPDFTableHead.hpp"

#include "export/pdf/DrawingCanvas.hpp"
#include "export/pdf/ReportPDF.hpp"
#include "export/pdf/ReportPDFLayout.hpp"

namespace quib {
namespace {

using L = ReportPDFLayout;
using Anchor = DrawingCanvas::Anchor;

}  // namespace

void ReportPDFTableHead::draw(DrawingCanvas& canvas) const {
    const auto font = ReportPDFType::ui(9, ReportPDFType::Weight::medium);
    canvas.text(ReportPDF::tableTitle, font, ReportPDFColors::textTertiary, L::margin,
                L::tableLabelBaseline, Anchor::leading, 0.45);
    for (const auto& column : columns) {
        // A right-aligned column stores its right edge in x, so the anchor must follow alignsRight
        // or the heading would start where it should end.
        canvas.text(column.title, font, ReportPDFColors::textTertiary, column.x,
                    L::tableColumnsBaseline, column.alignsRight ? Anchor::trailing : Anchor::leading);
    }
    canvas.rectangle(L::margin, L::tableHeadRule, L::contentWidth, 0.75,
                     ReportPDFColors::strongRule);
}

}  // namespace quib
