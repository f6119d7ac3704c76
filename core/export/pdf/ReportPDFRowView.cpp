/*
 * Draws one entry as a table row, relative to the block's top. Each cell is looked up in the
 * document's columns and skipped when its column is absent, so the same code serves every set of
 * columns. All cells share one or two baselines, which depend on the number of lines, the grouping
 * and the divider.
 */
#include "export/pdf/ReportPDFRowView.hpp"

#include <algorithm>

#include "export/pdf/DrawingCanvas.hpp"
#include "export/pdf/ReportPDFLayout.hpp"
#include "reports/ReportAmounts.hpp"

namespace quib {
namespace {

using L = ReportPDFLayout;
using Weight = ReportPDFType::Weight;
using Anchor = DrawingCanvas::Anchor;

}  // namespace

void ReportPDFRowView::draw(DrawingCanvas& canvas) const {
    const double d = divider ? L::rowDivider : 0;
    // The same test as ReportPDFRow::isTwoLines; the two must agree, or the baselines would not
    // suit the row's height.
    const bool twoLines = row.detail.has_value() || row.source.has_value();
    // An ungrouped single line under a divider sits at 13.5 + 0.75 = 14.25 points.
    const double b1 = L::rowFirstBaseline(twoLines, grouped) + d;
    const double b2 = L::rowSecondBaseline(grouped) + d;
    const auto first = ReportPDFType::ui(11, Weight::regular);
    const auto second = ReportPDFType::ui(10, Weight::regular);
    const auto figure = ReportPDFType::mono(11, Weight::regular);

    if (divider) {
        canvas.rectangle(L::margin, 0, L::contentWidth, 0.75, ReportPDFColors::hairline);
    }
    if (const auto* todo = ReportPDFTableColumn::find(columns, ReportPDFColumnKind::todo)) {
        canvas.boxedText(row.todo, first,
                         row.hasTodo ? ReportPDFColors::textPrimary : ReportPDFColors::textTertiary,
                         todo->x, b1, todo->width);
        if (row.source) {
            canvas.boxedText(*row.source, second, ReportPDFColors::textSecondary, todo->x, b2,
                             todo->width);
        }
    }
    // The name cell goes under either of two column kinds; company and project together is tried
    // first.
    const auto* name = ReportPDFTableColumn::find(columns, ReportPDFColumnKind::companyProject);
    if (name == nullptr) name = ReportPDFTableColumn::find(columns, ReportPDFColumnKind::project);
    if (name != nullptr) {
        // A dot 5.25 points across, centred 3 points above the baseline. The text starts 9.975
        // points in, 4.725 after the dot, and its width shrinks by the same 9.975 to stay in the
        // column.
        canvas.circle(name->x + 2.625, b1 - 5.625 + 2.625, 2.625,
                      ReportPDFColors::data(row.colorHex));
        canvas.boxedText(row.name, first, ReportPDFColors::textPrimary, name->x + 9.975, b1,
                         name->width - 9.975);
        if (row.detail) {
            canvas.boxedText(*row.detail, second, ReportPDFColors::textSecondary,
                             name->x + 9.975, b2, name->width - 9.975);
        }
    }
    if (const auto* time = ReportPDFTableColumn::find(columns, ReportPDFColumnKind::time)) {
        canvas.boxedText(row.time, figure, ReportPDFColors::textSecondary, time->x, b1,
                         time->width);
    }
    if (const auto* duration = ReportPDFTableColumn::find(columns, ReportPDFColumnKind::duration)) {
        // With the trailing anchor, x is the column's right edge, so the figures line up on the
        // right; billed and amount work the same way.
        canvas.text(row.duration, figure, ReportPDFColors::textPrimary, duration->x, b1,
                    Anchor::trailing);
    }
    // Needs both the column and a value, since a row may carry no billed text. A dash is drawn
    // paler than a figure.
    if (const auto* billed = ReportPDFTableColumn::find(columns, ReportPDFColumnKind::billed);
        billed && row.billed) {
        canvas.text(*row.billed, figure,
                    *row.billed == ReportAmounts::dash ? ReportPDFColors::textTertiary
                                                       : ReportPDFColors::textPrimary,
                    billed->x, b1, Anchor::trailing);
    }
    if (const auto* amount = ReportPDFTableColumn::find(columns, ReportPDFColumnKind::amount)) {
        // Boxed, unlike the other two right-aligned figures, so the amount is tied to its column's
        // width; a negative width counts as zero.
        canvas.boxedText(row.amount, figure,
                         row.amount == ReportAmounts::dash ? ReportPDFColors::textTertiary
                                                           : ReportPDFColors::textSecondary,
                         amount->x, b1, std::max(0.0, amount->width), Anchor::trailing, 0.55);
    }
}

}  // namespace quib
