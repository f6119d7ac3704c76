#pragma once
// A report's entries laid out as blocks on a time axis: one group of rows per
// project, and inside each project one group of rows per to-do.
#include <optional>
#include <vector>

#include "model/InstantRange.hpp"
#include "reports/TimelineLane.hpp"
#include "support/Instant.hpp"

namespace quib {

struct ReportEntry;
struct ProjectSlice;

struct DayTimeline {
    std::vector<TimelineLane> lanes{};      // per project
    std::vector<TimelineLane> taskLanes{};  // per to-do inside each project
    std::optional<Instant> first{};         // over the segments of `lanes`
    std::optional<Instant> last{};

    bool isEmpty() const { return lanes.empty(); }
    // No lanes, no bounds.
    static const DayTimeline& empty();

    // Lanes follow the slices' order; a project without a slice gets none.
    // Blocks are cut to the range on whole seconds (running ones end at
    // `now`) and packed first-fit, so touching blocks share a row.
    static DayTimeline build(const std::vector<ReportEntry>& entries,
                             const std::vector<ProjectSlice>& slices, const InstantRange& range,
                             Instant now);

    friend bool operator==(const DayTimeline&, const DayTimeline&) = default;
};

}  // namespace quib
