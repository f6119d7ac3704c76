/*
 * Draws each bar centred in an equal slot of the content width, standing on a common base line.
 * The widths and fractions arrive computed in ReportPDFBars; here they become points, with stack()
 * dividing a bar among its segments. The first segment stands at the bottom, and the duration and
 * date are placed around the bar afterwards.
 */
#include "export/pdf/ReportPDFBarsView.hpp"

#include <algorithm>

#include "export/pdf/DrawingCanvas.hpp"
#include "export/pdf/ReportPDFLayout.hpp"

namespace quib {
namespace {

using L = ReportPDFLayout;
using Weight = ReportPDFType::Weight;
using Anchor = DrawingCanvas::Anchor;

}  // namespace

void ReportPDFBarsView::draw(DrawingCanvas& canvas) const {
    const std::size_t n = bars.bars.size();
    // The same slot the bar width was derived from; if the two differed, bars could overlap or
    // drift apart.
    const double slot = L::contentWidth / static_cast<double>(std::max<std::size_t>(n, 1));
    // Durations change only where the plot starts, not its height, so a fraction gives the same
    // bar height either way.
    const double plotTop = bars.showsValues ? L::barsWithValuesPlotTop : L::barsPlotTop;
    const double base = plotTop + L::barsPlotHeight;
    const double w = bars.barWidth;
    const auto valueFont = ReportPDFType::mono(8, Weight::regular);
    const auto weekdayFont = ReportPDFType::ui(9, Weight::medium);
    const auto dateFont = ReportPDFType::mono(9, Weight::regular);

    for (std::size_t i = 0; i < n; ++i) {
        const auto& bar = bars.bars[i];
        const double cx = L::margin + (static_cast<double>(i) + 0.5) * slot;
        if (bar.fraction > 0) {
            const double h = bar.fraction * L::barsPlotHeight;
            std::vector<double> fractions;
            for (const auto& segment : bar.segments) fractions.push_back(segment.fraction);
            const auto parts = ReportPDFBars::stack(fractions, L::barsPlotHeight,
                                                    L::stackMinHeight, L::stackSeparator);
            // The clip is the bar's own box. The segment fractions are not capped, so parts that
            // add up to more than the bar run past its base and are cut off there.
            canvas.beginClip(cx - w / 2, base - h, w, h, 1.5);
            // From the top down: the last segment first, each under the gap that parts it
            // from the one above.
            double y = base - h;
            // The index is unsigned, so it is tested before it is lowered, and the body sees the
            // last index down to 0. With parts of 10 (gap 1) and 5 on a base of 100, the bar
            // starts at 84: the second part fills 84 to 89, the gap 89 to 90, the first part 90 to
            // 100.
            for (std::size_t k = std::min(parts.size(), bar.segments.size()); k-- > 0;) {
                if (parts[k].separator > 0) {
                    canvas.rectangle(cx - w / 2, y, w, parts[k].separator, ReportPDFColors::page);
                    y += parts[k].separator;
                }
                canvas.rectangle(cx - w / 2, y, w, parts[k].height,
                                 ReportPDFColors::data(bar.segments[k].colorHex));
                y += parts[k].height;
            }
            canvas.endClip();
            if (bars.showsValues && !bar.value.empty()) {
                canvas.text(bar.value, valueFont, ReportPDFColors::textSecondary, cx,
                            base - h - L::barsValueStep, Anchor::center);
            }
        } else {
            // A column without time still gets a thin line resting on the base, so its place stays
            // visible.
            canvas.rectangle(cx - w / 2, base - 0.9975, w, 0.9975, ReportPDFColors::hairline);
        }
        if (bar.showsLabel) {
            std::string first;
            std::string second = bar.dateText;
            if (bar.weekday) {
                first = *bar.weekday;
            } else if (bars.unit == ReportBucketUnit::week) {
                if (const auto space = bar.dateText.find(' '); space != std::string::npos) {
                    first = bar.dateText.substr(0, space);
                    second = bar.dateText.substr(space + 1);
                }
            }
            DrawingFonts& fonts = canvas.fonts();
            const double firstWidth = first.empty() ? 0 : fonts.width(first, weekdayFont);
            const double gap = first.empty() ? 0 : 2.25;
            // The two pieces use different fonts, so they are measured together and centred as a
            // pair: widths of 20 and 30 make 52.25, starting 26.125 left of the centre.
            const double total = firstWidth + gap + fonts.width(second, dateFont);
            const double left = cx - total / 2;
            const double baseline = base + L::barsLabelStep;
            if (!first.empty()) {
                canvas.text(first, weekdayFont, ReportPDFColors::textSecondary, left, baseline);
            }
            canvas.text(second, dateFont, ReportPDFColors::textTertiary, left + firstWidth + gap,
                        baseline);
        }
    }
}

}  // namespace quib
