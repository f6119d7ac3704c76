/*
 * Measures ranges in whole seconds by flooring both ends before subtracting.
 */
#include "agents/WholeSeconds.hpp"

#include <algorithm>
#include <chrono>

namespace quib::WholeSeconds {

Instant floored(Instant instant) {
    // Rounds down before the epoch too, where a cast would round towards zero: −0.5 s becomes −1
    // s.
    return std::chrono::floor<std::chrono::seconds>(instant);
}

double length(const InstantRange& range) {
    const auto span = floored(range.upper) - floored(range.lower);
    return static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(span).count());
}

double sum(const std::vector<InstantRange>& ranges) {
    double total = 0;
    // Clamped per range, so a reversed one cannot shorten the others.
    for (const InstantRange& range : ranges) total += std::max(0.0, length(range));
    return total;
}

}  // namespace quib::WholeSeconds
