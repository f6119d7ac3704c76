/*
 * Sets the totals under the table's columns, each figure ending at its column's x. Count,
 * duration, billed time and the first amount share the top baseline; further amounts stack below
 * it, and the extra lines follow them. A figure whose column is not in the table is left out.
 */
#include "export/pdf/ReportPDFTotalsView.hpp"

#include <algorithm>

#include "export/pdf/DrawingCanvas.hpp"
#include "export/pdf/ReportPDFLayout.hpp"

namespace quib {
namespace {

using L = ReportPDFLayout;
using Weight = ReportPDFType::Weight;
using Anchor = DrawingCanvas::Anchor;

}  // namespace

void ReportPDFTotalsView::draw(DrawingCanvas& canvas) const {
    const double b = L::totalsFirstBaseline;
    const double s = L::totalsLineStep;
    const auto strong = ReportPDFType::mono(11, Weight::semibold);
    const auto& primary = ReportPDFColors::textPrimary;

    canvas.rectangle(L::margin, 0, L::contentWidth, 0.75, ReportPDFColors::strongRule);
    canvas.text(totals.count, ReportPDFType::ui(11, Weight::semibold), primary, L::margin, b);
    if (const auto* duration = ReportPDFTableColumn::find(columns, ReportPDFColumnKind::duration)) {
        canvas.text(totals.duration, strong, primary, duration->x, b, Anchor::trailing);
    }
    if (const auto* billed = ReportPDFTableColumn::find(columns, ReportPDFColumnKind::billed);
        billed && totals.billed) {
        canvas.text(*totals.billed, strong, primary, billed->x, b, Anchor::trailing);
    }
    const auto* amount = ReportPDFTableColumn::find(columns, ReportPDFColumnKind::amount);
    // The extras are aligned to the amount column too, so without it neither they nor the amounts
    // are drawn.
    if (amount == nullptr) return;
    const double width = std::max(0.0, amount->width);
    for (std::size_t k = 0; k < totals.amounts.size(); ++k) {
        canvas.boxedText(totals.amounts[k], strong, primary, amount->x,
                         b + static_cast<double>(k) * s, width, Anchor::trailing, 0.55);
    }
    const auto labelFont = ReportPDFType::ui(9, Weight::regular);
    for (std::size_t i = 0; i < totals.extras.size(); ++i) {
        // Extras continue the line count of the amounts: after two amounts the first extra sits at
        // b + 2 * s.
        const double baseline = b + static_cast<double>(totals.amounts.size() + i) * s;
        const auto& extra = totals.extras[i];
        // The label is drawn first because its width decides how much room the amount has. An
        // extra amount may reach left beyond its column, up to 12 short of the label, since
        // nothing else stands on that line.
        const double labelWidth = canvas.text(extra.label, labelFont,
                                              ReportPDFColors::textSecondary, L::margin, baseline);
        canvas.boxedText(extra.amount, strong, primary, amount->x, baseline,
                         std::max(0.0, L::contentWidth - labelWidth - 12), Anchor::trailing, 0.55);
    }
}

}  // namespace quib
