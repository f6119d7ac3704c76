/*
 * Paints a day's timeline in layers: the empty tracks, the hour lines over them, then each lane's
 * dot, name and blocks, and last the tick labels under the lowest track. Positions arrive as
 * fractions of the axis and go through one mapping to x, so blocks, grid lines and labels stay
 * aligned. Each pass works out a lane's top again from its index, so the same formula has to hold
 * in all of them.
 */
#include "export/pdf/ReportPDFTimelineView.hpp"

#include <algorithm>

#include "export/pdf/DrawingCanvas.hpp"
#include "export/pdf/ReportPDFLayout.hpp"

namespace quib {
namespace {

using L = ReportPDFLayout;
using Weight = ReportPDFType::Weight;

}  // namespace

void ReportPDFTimelineView::draw(DrawingCanvas& canvas) const {
    const double width = L::contentRight - L::timelineTrackX;
    const double height = L::timelineTrackHeight;
    // A timeline without lanes still gets one empty track. The floor of 1 also keeps the unsigned
    // rows - 1 in the axis position from wrapping round.
    const std::size_t rows = std::max<std::size_t>(timeline.lanes.size(), 1);
    const auto xOf = [&](double fraction) { return L::timelineTrackX + fraction * width; };

    // Every track and grid line first, then the lanes' blocks over them: one fill per colour
    // instead of one per row, in the same paint order where they meet.
    for (std::size_t i = 0; i < rows; ++i) {
        const double top = L::timelineFirstLaneTop + static_cast<double>(i) * L::timelineLaneStep;
        canvas.roundedRectangle(L::timelineTrackX, top, width, height, 2.25,
                                ReportPDFColors::track);
    }
    for (std::size_t i = 0; i < rows; ++i) {
        const double top = L::timelineFirstLaneTop + static_cast<double>(i) * L::timelineLaneStep;
        // The first tick and those at fraction 1 or beyond get no line; their labels are still
        // drawn below.
        for (std::size_t k = 1; k < timeline.ticks.size(); ++k) {
            if (timeline.ticks[k].fraction < 1) {
                canvas.rectangle(xOf(timeline.ticks[k].fraction), top, 0.75, height,
                                 ReportPDFColors::hairline);
            }
        }
    }
    const auto label = ReportPDFType::ui(10, Weight::regular);
    for (std::size_t i = 0; i < timeline.lanes.size(); ++i) {
        const auto& lane = timeline.lanes[i];
        const double top = L::timelineFirstLaneTop + static_cast<double>(i) * L::timelineLaneStep;
        const double baseline = top + L::timelineLaneLabelBaseline;
        const auto color = ReportPDFColors::data(lane.colorHex);
        canvas.circle(L::margin + 2.625, baseline - 2.625, 2.625, color);
        // The last argument is the room from the pair's left edge to 6 short of the track, so the
        // 9.975 must change in both places together.
        canvas.boxedPair(lane.name, label, ReportPDFColors::textPrimary,
                         lane.detail ? "\u00B7 " + *lane.detail : std::string(), label,
                         ReportPDFColors::textSecondary, 4.5, L::margin + 9.975, baseline,
                         L::timelineTrackX - L::margin - 9.975 - 6);
        for (const auto& block : lane.blocks) {
            // Taking 0.75 off the width leaves a gap between blocks that touch, and the floor of
            // 1.5 keeps a very short entry visible. On a track 480 wide, a block from 0.5 to 0.501
            // comes to 0.48 - 0.75, below zero, and is drawn 1.5 wide.
            canvas.roundedRectangle(xOf(block.from), top + 1.5,
                                    std::max((block.to - block.from) * width - 0.75, 1.5),
                                    height - 3, 0.75, color);
        }
    }

    const double axisBaseline = L::timelineFirstLaneTop +
                                static_cast<double>(rows - 1) * L::timelineLaneStep + height +
                                L::timelineAxisStep;
    const auto tickFont = ReportPDFType::mono(8, Weight::regular);
    for (std::size_t k = 0; k < timeline.ticks.size(); ++k) {
        const auto& tick = timeline.ticks[k];
        double x = xOf(tick.fraction);
        auto anchor = DrawingCanvas::Anchor::center;
        // The first label starts at its tick. A later one with less than 10.5 to its right ends at
        // the content edge instead of being centred: with that edge at 500, a tick at 495 gives
        // 505.5 and its label is set to end at 500.
        if (k == 0) {
            anchor = DrawingCanvas::Anchor::leading;
        } else if (x + 10.5 > L::contentRight) {
            anchor = DrawingCanvas::Anchor::trailing;
            x = L::contentRight;
        }
        canvas.text(tick.label, tickFont, ReportPDFColors::textTertiary, x, axisBaseline, anchor);
    }
}

}  // namespace quib
