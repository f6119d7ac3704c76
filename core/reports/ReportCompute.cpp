// The computation of a report from its inputs: pure, the same inputs and now
// always giving the same report.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "reports/Report.hpp"
#include "reports/ReportMaking.hpp"

namespace quib {

Report Report::compute(const ReportInputs& inputs, Instant now) {
    std::vector<const TimeEntry*> ordered;
    ordered.reserve(inputs.entries.size());
    for (const TimeEntry& entry : inputs.entries) ordered.push_back(&entry);
    std::stable_sort(ordered.begin(), ordered.end(), [](const TimeEntry* a, const TimeEntry* b) {
        return a->startedAt < b->startedAt;
    });
    ReportMaking making(inputs, now);
    making.expect(ordered.size());
    for (std::size_t i = 0; i < ordered.size(); ++i)
        making.add(*ordered[i], static_cast<std::int64_t>(i));
    return making.finish();
}

}  // namespace quib
