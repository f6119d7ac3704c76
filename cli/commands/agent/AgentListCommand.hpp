#pragma once
// `agent list`, the group's default: each known agent, whether its hooks are in its usual
// settings file, its company, its sessions recording now and its time today. Reads only.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agents/LiveAgentSession.hpp"
#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CommandTree.hpp"
#include "cli/output/CommandOutput.hpp"
#include "model/Agent.hpp"
#include "model/Company.hpp"
#include "model/InstantRange.hpp"
#include "support/Json.hpp"
#include "support/Uuid.hpp"

namespace quib {
class Database;
}

namespace quib::cli {

struct AgentList {
    struct Row {
        std::string agent;
        std::string name;
        bool installed = false;
        std::optional<std::string> settings;
        std::optional<std::string> command;
        bool commandMissing = false;  // written only when true
        std::optional<std::string> company;
        std::optional<Uuid> companyId;
        bool archived = false;  // written only when true
        int sessions = 0;
        std::int64_t todaySeconds = 0;
        std::string todayDuration;

        // Agent, Reports, company, Recording, Today.
        std::vector<std::string> cells() const;
        Json toJson() const;
    };

    static CommandOutput run(CLIContext& context, const ParsedCommand& command);
    static Row row(const Agent& agent, const CLIContext& context,
                   const std::vector<LiveAgentSession>& sessions);
    // The part of today the company's entries cover (archived projects included), a
    // running entry counting up to now. Inside the caller's read.
    static double secondsToday(Database& db, const Company& company, const InstantRange& today,
                               Instant now);
};

CommandSpec agentListSpec();
CommandOutput agentListBody(CLIContext& context, const ParsedCommand& command);

}  // namespace quib::cli
