/*
 * Splits an entry's time into waiting, unattended and working. The stored stretches are decoded,
 * clipped to the entry and the optional range, and summed; whatever they do not cover counts as
 * working. Waiting wins where the two kinds overlap, so no second is counted twice.
 */
#include "model/AgentAmounts.hpp"

#include <algorithm>

#include "model/AgentStretch.hpp"
#include "model/DateSpans.hpp"

namespace quib {

namespace {

Instant floored(Instant t) {
    auto ms = t.time_since_epoch().count();
    auto seconds = ms / 1000;
    // Division truncates toward zero, so times before the epoch need one more step down: -1500 ms
    // gives -1, then -2, and so -2000 ms.
    if (ms % 1000 < 0) --seconds;
    return Instant{Milliseconds{seconds * 1000}};
}

}  // namespace

AgentSpans stretchSpans(const TimeEntry& entry, const std::optional<InstantRange>& within,
                        Instant now) {
    Instant entryEnd = floored(entry.endedAt.value_or(now));
    Instant entryStart = floored(entry.startedAt);
    InstantRange window{entryStart, entryEnd};
    if (within) {
        window.lower = std::max(entryStart, floored(within->lower));
        window.upper = std::min(entryEnd, floored(within->upper));
    }
    if (!(window.upper > window.lower)) return {};

    std::vector<AgentStretch> stretches = AgentStretch::decode(entry.stretches);
    auto spansOf = [&](AgentStretch::Kind kind) {
        std::vector<InstantRange> ranges;
        for (const AgentStretch& s : stretches) {
            if (s.kind != kind) continue;
            // An open stretch runs to the entry's end. Bounds are floored before the length test,
            // so 1200 to 1900 ms becomes 1000 to 1000 and is dropped.
            InstantRange r{floored(s.start), s.end ? floored(*s.end) : entryEnd};
            if (r.upper > r.lower) ranges.push_back(r);
        }
        std::vector<InstantRange> clipped;
        // Merging first makes overlapping stretches of one kind count once.
        for (const InstantRange& r : DateSpans::unionOf(ranges)) {
            InstantRange c{std::max(r.lower, window.lower), std::min(r.upper, window.upper)};
            if (c.upper > c.lower) clipped.push_back(c);
        }
        return clipped;
    };
    AgentSpans spans;
    spans.waiting = spansOf(AgentStretch::Kind::waiting);
    spans.unattended =
        DateSpans::subtracting(spans.waiting, spansOf(AgentStretch::Kind::unattended));
    return spans;
}

AgentAmounts agentAmounts(const TimeEntry& entry, const std::optional<InstantRange>& within,
                          Instant now) {
    double seconds = within ? entry.duration(*within, now) : entry.duration(now);
    AgentSpans spans = stretchSpans(entry, within, now);
    AgentAmounts amounts;
    amounts.unattended = DateSpans::seconds(spans.unattended);
    amounts.waiting = DateSpans::seconds(spans.waiting);
    // An entry of 100 seconds with 30 waiting and 20 unattended leaves 50. If the spans outlast
    // the duration, working stops at 0.
    amounts.working = std::max(0.0, seconds - amounts.unattended - amounts.waiting);
    return amounts;
}

}  // namespace quib
