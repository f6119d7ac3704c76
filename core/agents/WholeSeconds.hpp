#pragma once
// The length every agent-copy computation uses: both ends cut down to their whole second
// first, so a sliver under a second is no time while 10:00:00.9–10:00:01.1 is one second.
#include <vector>

#include "model/InstantRange.hpp"

namespace quib::WholeSeconds {

Instant floored(Instant instant);
// floor(upper) − floor(lower), in seconds; may be negative for a reversed range.
double length(const InstantRange& range);
// The lengths added, each counted as 0 when negative.
double sum(const std::vector<InstantRange>& ranges);

}  // namespace quib::WholeSeconds
