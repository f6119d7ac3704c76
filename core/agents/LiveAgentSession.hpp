#pragma once
// An agent session recording right now, with what a reader needs to show it.
#include <optional>
#include <string>

#include "database/AgentSession.hpp"
#include "model/TimeEntry.hpp"
#include "reports/LiveCopy.hpp"

namespace quib {

struct LiveAgentSession {
    AgentSession session;
    TimeEntry entry;  // running
    std::string projectName;
    std::optional<std::string> planItemTitle;
    std::optional<LiveCopy> liveCopy;

    friend bool operator==(const LiveAgentSession&, const LiveAgentSession&) = default;
};

}  // namespace quib
