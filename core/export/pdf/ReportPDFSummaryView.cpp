/*
 * Draws the summary block in two columns with the effort bar beneath. Texts and vertical positions
 * come finished from the ReportPDFSummary it holds; what is decided here is horizontal. itemColumn
 * measures the left column with the canvas's fonts, and draw places the items from that x up to
 * fixed right edges. effortWidths shares out the bar's width among the segments.
 */
#include "export/pdf/ReportPDFSummaryView.hpp"

#include <algorithm>

#include "export/pdf/DrawingCanvas.hpp"
#include "export/pdf/ReportPDFLayout.hpp"
#include "reports/ReportAmounts.hpp"

namespace quib {
namespace {

using Anchor = DrawingCanvas::Anchor;
using Weight = ReportPDFType::Weight;
using L = ReportPDFLayout;

constexpr double labelTracking = 0.45;

}  // namespace

// Measures with the sizes and weights that draw uses for the same texts. If a font changes in one
// place and not the other, the columns can run into each other.
double ReportPDFSummaryView::itemColumn(DrawingCanvas& canvas) const {
    DrawingFonts& fonts = canvas.fonts();
    const double tracked = ReportPDFType::monoWidth(fonts, summary.tracked, 30, Weight::medium);
    double billable = 0;
    for (const std::string& line : summary.billable) {
        billable = std::max(billable, ReportPDFType::monoWidth(fonts, line, 13, Weight::medium));
    }
    double x = std::max(tracked, billable) + L::margin + 30;
    // The note is often wider than the figures, so it pushes the items right only when it really
    // shares their height.
    if (summary.roundingNote && !summary.items.empty()) {
        const auto noteFont = ReportPDFType::ui(9, Weight::regular);
        const auto itemFont = ReportPDFType::ui(11, Weight::medium);
        const double noteBaseline = summary.roundingNoteBaseline();
        const double noteTop = noteBaseline - fonts.ascent(noteFont);
        const double noteBottom = noteBaseline + fonts.descent(noteFont);
        const double noteRight =
            L::margin + ReportPDFType::uiWidth(fonts, *summary.roundingNote, 9, Weight::regular);
        const double itemAscent = fonts.ascent(itemFont);
        const double itemDescent = fonts.descent(itemFont);
        for (double b : summary.itemBaselines()) {
            // The line's upper edge is the higher of the text's ascent and the top of the colour
            // dot, which draw puts 5.625 above the baseline.
            const double top = std::min(b - 5.625, b - itemAscent);
            const double bottom = b + itemDescent;
            // Two vertical spans overlap when each starts before the other ends; spans that merely
            // touch do not count. One hit settles it, as the shift is the same for any item.
            if (noteBottom > top && bottom > noteTop) {
                x = std::max(x, noteRight + 30);
                break;
            }
        }
    }
    return x;
}

// Takes the gaps off the content width, then makes two passes: the first adds up what the narrow
// segments lack and what the others hold, the second hands out widths. With a room of 100, a
// minimum of 4 and fractions 0.01, 0.39 and 0.6, the raw widths are 1, 39 and 60. The deficit is 3
// and the pool 99, so the result is 4, 37.82 and 58.18, again 100 in all. An empty list gives an
// empty result.
std::vector<double> ReportPDFSummaryView::effortWidths(const std::vector<double>& fractions) {
    const double n = static_cast<double>(fractions.size());
    const double room = L::contentWidth - (n - 1) * L::effortBarGap;
    std::vector<double> raw;
    double deficit = 0;
    double pool = 0;
    for (double fraction : fractions) {
        const double r = fraction * room;
        raw.push_back(r);
        if (r < L::effortBarMinWidth) {
            deficit += L::effortBarMinWidth - r;
        } else {
            pool += r;
        }
    }
    std::vector<double> widths;
    for (double r : raw) {
        if (r < L::effortBarMinWidth) {
            widths.push_back(L::effortBarMinWidth);
        } else {
            widths.push_back(pool > 0 ? r - deficit * r / pool : r);
        }
    }
    return widths;
}

void ReportPDFSummaryView::draw(DrawingCanvas& canvas) const {
    const auto label = ReportPDFType::ui(9, Weight::medium);
    canvas.text(ReportPDFSummary::trackedLabel, label, ReportPDFColors::textTertiary, L::margin,
                L::summaryLabelBaseline, Anchor::leading, labelTracking);
    canvas.text(summary.tracked, ReportPDFType::mono(30, Weight::medium),
                ReportPDFColors::textPrimary, L::margin, L::summaryTrackedBaseline);
    // This flag also moves the right edges below, so the amount column is either drawn for all
    // items or takes no room.
    const bool amounts = summary.showsAmounts();
    if (amounts) {
        canvas.text(ReportPDFSummary::billableLabel, label, ReportPDFColors::textTertiary,
                    L::margin, L::summaryBillableLabelBaseline, Anchor::leading, labelTracking);
        const std::vector<double> baselines = summary.billableBaselines();
        for (std::size_t i = 0; i < summary.billable.size() && i < baselines.size(); ++i) {
            canvas.text(summary.billable[i], ReportPDFType::mono(13, Weight::medium),
                        ReportPDFColors::textPrimary, L::margin, baselines[i]);
        }
    }
    if (summary.roundingNote) {
        canvas.text(*summary.roundingNote, ReportPDFType::ui(9, Weight::regular),
                    ReportPDFColors::textTertiary, L::margin, summary.roundingNoteBaseline());
    }

    const double x = itemColumn(canvas);
    canvas.text(summary.itemsLabel, label, ReportPDFColors::textTertiary, x,
                L::summaryItemsLabelBaseline, Anchor::leading, labelTracking);
    // Right edges of the figures. Without amounts the duration moves out to the content's right
    // edge and the share moves along with it.
    const double shareRight = amounts ? 438.75 : 494.25;
    const double durationRight = amounts ? 486.75 : L::contentRight;
    const auto figure = ReportPDFType::mono(11, Weight::regular);
    const std::vector<double> baselines = summary.itemBaselines();
    for (std::size_t i = 0; i < summary.items.size() && i < baselines.size(); ++i) {
        const auto& item = summary.items[i];
        const double b = baselines[i];
        // The circle is given by its centre: half of the 5.25 wide dot is added so that its left
        // edge sits on x and its top 5.625 above the baseline.
        canvas.circle(x + 2.625, b - 5.625 + 2.625, 2.625, ReportPDFColors::data(item.colorHex));
        // The name starts 12 right of the dot's edge and must end 27 before the share's right
        // edge, which keeps that space for the percentage. A wide left column could make the width
        // negative, hence the floor at zero.
        canvas.boxedPair(item.name, ReportPDFType::ui(11, Weight::medium),
                         ReportPDFColors::textPrimary,
                         item.detail.empty() ? std::string() : "\u00B7 " + item.detail,
                         ReportPDFType::ui(11, Weight::regular), ReportPDFColors::textSecondary,
                         4.5, x + 12, b, std::max(0.0, shareRight - 27 - x - 12));
        canvas.text(item.share, figure, ReportPDFColors::textTertiary, shareRight, b,
                    Anchor::trailing);
        canvas.text(item.duration, figure, ReportPDFColors::textPrimary, durationRight, b,
                    Anchor::trailing);
        if (amounts) {
            // The dash is recognised by its text, so ReportPDFSummary must write the same string
            // as ReportAmounts::dash for it to get the paler colour. The box begins 9 right of the
            // duration's edge.
            canvas.boxedText(item.amount, ReportPDFType::mono(11, Weight::medium),
                             item.amount == ReportAmounts::dash ? ReportPDFColors::textTertiary
                                                                : ReportPDFColors::textPrimary,
                             L::contentRight, b, std::max(0.0, L::contentRight - durationRight - 9),
                             Anchor::trailing, 0.55);
        }
    }

    std::vector<double> fractions;
    for (const auto& segment : summary.effort) fractions.push_back(segment.fraction);
    // Widths come back in the order of the fractions, so index i still names the matching effort
    // segment.
    const std::vector<double> widths = effortWidths(fractions);
    double left = L::margin;
    const double top = summary.effortBarTop();
    for (std::size_t i = 0; i < widths.size(); ++i) {
        // With many tiny segments the deficit can exceed the pool and turn a reduced width
        // negative; such a segment is drawn with no width.
        const double width = std::max(0.0, widths[i]);
        canvas.roundedRectangle(left, top, width, L::effortBarHeight, L::effortBarHeight / 2,
                                ReportPDFColors::data(summary.effort[i].colorHex));
        left += width + L::effortBarGap;
    }
}

}  // namespace quib
