#pragma once
// The switch of one coding agent on the agent settings screen.
#include <optional>
#include <string>

#include "model/Agent.hpp"
#include "model/Company.hpp"

namespace quib {

struct AgentSwitchState {
    Agent agent{};
    bool isOn = false;                   // the agent's settings file holds this tool's hooks
    std::optional<Company> company{};    // the agent's own company, once it exists
    std::optional<std::string> command{};  // the program the installed hooks run; only while on
    bool commandIsMissing = false;       // the installed hooks run a program that is not there

    bool isRecording() const { return isOn && !commandIsMissing; }
    const std::string& id() const { return agent.id; }

    friend bool operator==(const AgentSwitchState&, const AgentSwitchState&) = default;
};

}  // namespace quib
