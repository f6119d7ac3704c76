/*
 * Draws the foot of a page: a hairline across the content width, the footer text at its left, the
 * page text at its right and, when there is one, a note on its own baseline.
 */
#include "export/pdf/ReportPDFFooter.hpp"

#include "export/pdf/DrawingCanvas.hpp"
#include "export/pdf/ReportPDFLayout.hpp"

namespace quib {
namespace {

using L = ReportPDFLayout;

}  // namespace

void ReportPDFFooter::draw(DrawingCanvas& canvas) const {
    const auto font = ReportPDFType::ui(9, ReportPDFType::Weight::regular);
    // The footer's positions count from the top of the page, not from a block placed on it.
    canvas.setTop(0);
    canvas.rectangle(L::margin, L::footerRule, L::contentWidth, ReportPDFType::px(0.67),
                     ReportPDFColors::hairline);
    canvas.text(text, font, ReportPDFColors::textTertiary, L::margin, L::footerBaseline);
    canvas.text(pageText, ReportPDFType::mono(9, ReportPDFType::Weight::regular),
                ReportPDFColors::textTertiary, L::contentRight, L::footerBaseline,
                DrawingCanvas::Anchor::trailing);
    if (note) {
        canvas.text(*note, font, ReportPDFColors::textTertiary, L::margin, L::footerNoteBaseline);
    }
}

}  // namespace quib
