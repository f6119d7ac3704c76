#pragma once
// What copying a source onto a project would do, worked out without writing.
#include <optional>
#include <string>
#include <vector>

#include "model/InstantRange.hpp"
#include "model/TimeEntry.hpp"
#include "reports/ExistingAgentCopy.hpp"

namespace quib {

struct AgentCopyPlan {
    // How far around the sources the project's own time is shown.
    static constexpr double windowMargin = 900;

    std::vector<TimeEntry> sources{};  // one per source range, in source order
    int skippedRunning = 0;            // running entries a row left out
    double seconds = 0;                // whole-second lengths of the sources, overlaps each time
    double overlapSeconds = 0;         // what an extend copy leaves out
    std::optional<std::string> agentTitle{};  // the agent to-do title every source shares
    std::vector<ExistingAgentCopy> existingCopies{};
    double selfOverlapSeconds = 0;          // how much the sources overlap each other
    std::vector<InstantRange> extendPieces{};  // what an extend copy writes, in source order
    std::vector<InstantRange> projectSpans{};  // the project's own time inside the window
    std::optional<InstantRange> window{};
    std::vector<InstantRange> spans{};  // the sources' ranges as they are
    bool isRunning = false;             // one running source entry, its range ending at now
    bool startsTimer = false;           // an extend copy leaves a timer running on the target

    // What an extend copy would add; never negative.
    double extendSeconds() const;
    // The overlap that is the project's own time rather than the sources' own; never negative.
    double coveredSeconds() const;

    friend bool operator==(const AgentCopyPlan&, const AgentCopyPlan&) = default;
};

}  // namespace quib
