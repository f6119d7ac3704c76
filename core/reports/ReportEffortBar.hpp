#pragma once
// Divides a bar's width among values with a fixed gap between segments and a
// least width per segment, so small values stay visible.
#include <vector>

namespace quib {

struct ReportEffortBar {
    static constexpr double gap = 2;
    static constexpr double minimumWidth = 6;

    // One width per value; with room enough the widths and gaps fill `width`.
    static std::vector<double> widths(const std::vector<double>& values, double width,
                                      double gapWidth = ReportEffortBar::gap,
                                      double minimum = ReportEffortBar::minimumWidth);
};

}  // namespace quib
