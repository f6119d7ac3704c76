/*
 * Merges, cuts and measures lists of time ranges. unionOf is the base: it drops empty ranges,
 * sorts and merges, and subtracting relies on that order for both of its inputs.
 */
#include "model/DateSpans.hpp"

#include <algorithm>

namespace quib {

std::vector<InstantRange> DateSpans::unionOf(const std::vector<InstantRange>& spans) {
    std::vector<InstantRange> kept;
    for (const InstantRange& range : spans) {
        // Also drops reversed ranges, whose upper end lies before the lower.
        if (range.upper > range.lower) kept.push_back(range);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const InstantRange& a, const InstantRange& b) {
        return a.lower < b.lower;
    });
    std::vector<InstantRange> merged;
    for (const InstantRange& range : kept) {
        // The sort lets each range be compared with the last merged one alone. Using <= joins
        // ranges that touch: [1,3) and [3,5) become [1,5).
        if (!merged.empty() && range.lower <= merged.back().upper) {
            // The maximum matters when a range lies inside the previous one: [1,9) then [2,4) must
            // stay [1,9).
            merged.back().upper = std::max(merged.back().upper, range.upper);
        } else {
            merged.push_back(range);
        }
    }
    return merged;
}

std::vector<InstantRange> DateSpans::subtracting(const std::vector<InstantRange>& removed,
                                                 const std::vector<InstantRange>& base) {
    const std::vector<InstantRange> cuts = unionOf(removed);
    std::vector<InstantRange> pieces;
    for (const InstantRange& b : unionOf(base)) {
        // The cursor marks where the uncovered rest begins. Base [0,10) with cuts [2,4) and [6,12)
        // yields [0,2) and [4,6); the cursor then reaches 12 and the loop ends.
        Instant cursor = b.lower;
        for (const InstantRange& x : cuts) {
            if (!(x.upper > cursor && x.lower < b.upper)) continue;
            if (x.lower > cursor) pieces.push_back({cursor, x.lower});
            cursor = std::max(cursor, x.upper);
            if (cursor >= b.upper) break;
        }
        if (cursor < b.upper) pieces.push_back({cursor, b.upper});
    }
    return pieces;
}

std::optional<InstantRange> DateSpans::intersection(const InstantRange& a, const InstantRange& b) {
    const Instant lower = b.lower >= a.lower ? b.lower : a.lower;
    const Instant upper = b.upper < a.upper ? b.upper : a.upper;
    if (upper > lower) return InstantRange{lower, upper};
    return std::nullopt;
}

double DateSpans::seconds(const std::vector<InstantRange>& spans) {
    double total = 0.0;
    for (const InstantRange& range : spans) {
        // Counts are in milliseconds, hence the division by 1000.
        total += static_cast<double>((range.upper - range.lower).count()) / 1000.0;
    }
    return total;
}

}  // namespace quib
