/*
 * Turns the overlap choice into its raw text and back, the reverse lookup comparing against the
 * list of cases.
 */
#include "agents/AgentCopyOverlap.hpp"

namespace quib {

std::string_view rawValue(AgentCopyOverlap overlap) {
    return overlap == AgentCopyOverlap::extend ? "extend" : "parallel";
}

std::optional<AgentCopyOverlap> agentCopyOverlapNamed(std::string_view raw) {
    for (AgentCopyOverlap overlap : allAgentCopyOverlaps()) {
        if (rawValue(overlap) == raw) return overlap;
    }
    return std::nullopt;
}

const std::vector<AgentCopyOverlap>& allAgentCopyOverlaps() {
    // Built once, so the returned reference stays valid; a case left out here could not be found
    // by its text.
    static const std::vector<AgentCopyOverlap> all{AgentCopyOverlap::extend,
                                                   AgentCopyOverlap::parallel};
    return all;
}

}  // namespace quib
