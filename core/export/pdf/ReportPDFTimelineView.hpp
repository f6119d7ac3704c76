#pragma once
// A day as one track per lane, a block per time entry, grid lines at the hours and the hour
// axis under the tracks.
#include "export/pdf/ReportPDFTimeline.hpp"

namespace quib {

class DrawingCanvas;

struct ReportPDFTimelineView {
    ReportPDFTimeline timeline;

    void draw(DrawingCanvas& canvas) const;
};

}  // namespace quib
