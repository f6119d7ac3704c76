/*
 * Shares out a bar's width in proportion to the values, then repeatedly holds segments that came
 * out too narrow at the minimum and divides the rest again.
 */
#include "reports/ReportEffortBar.hpp"

#include <cmath>

namespace quib {

std::vector<double> ReportEffortBar::widths(const std::vector<double>& values, double width,
                                            double gapWidth, double minimum) {
    const std::size_t n = values.size();
    if (n == 0) return {};
    double room = width - gapWidth * static_cast<double>(n - 1);
    if (!(room >= 0)) room = 0;
    // The minimum cannot be kept here: width 20 with four values and the default gap leaves 14, so
    // each gets 3.5.
    if (room < minimum * static_cast<double>(n)) {
        return std::vector<double>(n, room / static_cast<double>(n));
    }

    std::vector<bool> pinned(n, false);
    std::size_t pinnedCount = 0;
    std::vector<double> result(n, 0);
    // Each pass pins at least one more segment or ends, so at most n passes.
    for (std::size_t pass = 0; pass <= n; ++pass) {
        // Values 98, 1, 1 in width 104 with the defaults leave room 100. The first pass pins both
        // small ones at 6, and the second gives the large one the remaining 88.
        const double free = room - minimum * static_cast<double>(pinnedCount);
        const std::size_t freeCount = n - pinnedCount;
        double sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (!pinned[i]) sum += values[i];
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (pinned[i]) {
                result[i] = minimum;
            } else if (sum > 0) {
                result[i] = values[i] * free / sum;
            } else {
                // Without a positive sum the free segments share equally, which avoids dividing by
                // zero.
                result[i] = free / static_cast<double>(freeCount);
            }
        }
        bool pinnedMore = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (!pinned[i] && result[i] < minimum) {
                pinned[i] = true;
                ++pinnedCount;
                pinnedMore = true;
            }
        }
        if (!pinnedMore) break;
    }
    return result;
}

}  // namespace quib
