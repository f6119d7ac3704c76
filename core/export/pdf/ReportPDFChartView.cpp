/*
 * Draws the chart's title, then hands the canvas to the view that matches the content held in the
 * variant.
 */
#include "export/pdf/ReportPDFChartView.hpp"

#include <type_traits>
#include <variant>

#include "export/pdf/DrawingCanvas.hpp"
#include "export/pdf/ReportPDFBarsView.hpp"
#include "export/pdf/ReportPDFLayout.hpp"
#include "export/pdf/ReportPDFTimelineView.hpp"

namespace quib {

void ReportPDFChartView::draw(DrawingCanvas& canvas) const {
    canvas.text(chart.title, ReportPDFType::ui(9, ReportPDFType::Weight::medium),
                ReportPDFColors::textTertiary, ReportPDFLayout::margin,
                ReportPDFLayout::chartLabelBaseline, DrawingCanvas::Anchor::leading, 0.45);
    std::visit(
        [&](const auto& content) {
            using Content = std::decay_t<decltype(content)>;
            // The choice is made at compile time for each alternative. Whatever is not a timeline
            // goes to the bars view, so a further alternative in Content needs its own branch
            // here.
            if constexpr (std::is_same_v<Content, ReportPDFTimeline>) {
                ReportPDFTimelineView{content}.draw(canvas);
            } else {
                ReportPDFBarsView{content}.draw(canvas);
            }
        },
        chart.content);
}

}  // namespace quib
