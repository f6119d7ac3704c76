/*
 * Draws one day's header line in coordinates relative to the block's top, which the caller sets on
 * the canvas first.
 */
#include "export/pdf/ReportPDFGroupHeaderView.hpp"

#include "export/pdf/DrawingCanvas.hpp"
#include "export/pdf/ReportPDFLayout.hpp"

namespace quib {
namespace {

using L = ReportPDFLayout;
using Weight = ReportPDFType::Weight;

}  // namespace

void ReportPDFGroupHeaderView::draw(DrawingCanvas& canvas) const {
    const double titleWidth =
        canvas.text(header.title, ReportPDFType::ui(10, Weight::semibold),
                    ReportPDFColors::textPrimary, L::margin, L::groupHeaderBaseline);
    // Placed from the drawn width of the title, so a continued title pushes the count to the
    // right.
    canvas.text(header.count, ReportPDFType::ui(10, Weight::regular),
                ReportPDFColors::textTertiary, L::margin + titleWidth + 6.75,
                L::groupHeaderBaseline);
    canvas.text(header.total, ReportPDFType::mono(10, Weight::medium),
                ReportPDFColors::textPrimary, L::contentRight, L::groupHeaderBaseline,
                DrawingCanvas::Anchor::trailing);
    // The rule fills the block's last 0.75 points: a height of 20.25 puts it from 19.5 to 20.25.
    canvas.rectangle(L::margin, height - 0.75, L::contentWidth, 0.75, ReportPDFColors::groupRule);
}

}  // namespace quib
