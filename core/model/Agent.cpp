/*
 * Keeps the agent catalogue in function-local statics, built on first use and kept until the
 * program ends, so references to it stay valid; a lookup by text returns a copy.
 */
#include "model/Agent.hpp"

#include "model/CaseMapping.hpp"

namespace quib {

const Agent& Agent::claude() {
    static const Agent agent{"claude", "Claude", "#D97757", "#C2603F", "Claude Code"};
    return agent;
}

const std::vector<Agent>& Agent::all() {
    static const std::vector<Agent> agents{claude()};
    return agents;
}

std::optional<Agent> Agent::named(std::string_view text) {
    const std::string id = casemapping::lower(casemapping::trimWhitespaceAndNewlines(text));
    for (const Agent& agent : all()) {
        if (agent.id == id) return agent;
    }
    return std::nullopt;
}

}  // namespace quib
