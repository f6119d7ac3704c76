#pragma once
// Arithmetic on lists of half-open time ranges [lower, upper): merging,
// taking one list away from another, meeting and total length.
#include <optional>
#include <vector>

#include "model/InstantRange.hpp"

namespace quib {

struct DateSpans {
    // Non-empty ranges, ascending, with a gap between neighbours; ranges that
    // touch are merged.
    static std::vector<InstantRange> unionOf(const std::vector<InstantRange>& spans);
    // The parts of `base` that no range of `removed` covers, normalised.
    static std::vector<InstantRange> subtracting(const std::vector<InstantRange>& removed,
                                                 const std::vector<InstantRange>& base);
    // The common part as a non-empty range; none for ranges that only touch.
    static std::optional<InstantRange> intersection(const InstantRange& a, const InstantRange& b);
    // The lengths added as they come (overlaps count twice), in seconds.
    static double seconds(const std::vector<InstantRange>& spans);
};

}  // namespace quib
