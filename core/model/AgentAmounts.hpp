#pragma once
// How an agent's time entry divides into working, unattended and waiting time,
// whole or within a range, counted in whole seconds.
#include <functional>
#include <optional>
#include <vector>

#include "model/InstantRange.hpp"
#include "model/TimeEntry.hpp"
#include "support/Instant.hpp"

namespace quib {

struct AgentAmounts {
    double working = 0;
    double unattended = 0;  // unattended and not waiting
    double waiting = 0;

    double total() const { return working + unattended + waiting; }
    static AgentAmounts zero() { return {}; }

    friend AgentAmounts operator+(const AgentAmounts& a, const AgentAmounts& b) {
        return {a.working + b.working, a.unattended + b.unattended, a.waiting + b.waiting};
    }
    friend bool operator==(const AgentAmounts&, const AgentAmounts&) = default;
};

struct AgentSpans {
    std::vector<InstantRange> unattended;  // with the waiting time taken out
    std::vector<InstantRange> waiting;
    friend bool operator==(const AgentSpans&, const AgentSpans&) = default;
};

// The entry's unattended and waiting spans inside the entry and the range,
// every bound floored to the second; `now` ends a running entry.
AgentSpans stretchSpans(const TimeEntry& entry, const std::optional<InstantRange>& within,
                        Instant now);
// The entry's seconds split into the three amounts; working never negative.
AgentAmounts agentAmounts(const TimeEntry& entry, const std::optional<InstantRange>& within,
                          Instant now);

}  // namespace quib

template <>
struct std::hash<quib::AgentAmounts> {
    std::size_t operator()(const quib::AgentAmounts& a) const noexcept {
        std::hash<double> h;
        return (h(a.working) * 31 ^ h(a.unattended)) * 31 ^ h(a.waiting);
    }
};
