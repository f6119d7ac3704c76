#pragma once
// `agent sessions`: the coding-agent sessions recording time now, after ending what the
// session rules say has ended.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agents/LiveAgentSession.hpp"
#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CommandTree.hpp"
#include "cli/output/CommandOutput.hpp"
#include "cli/output/Table.hpp"
#include "support/Instant.hpp"
#include "support/Json.hpp"
#include "support/Uuid.hpp"

namespace quib::cli {

struct AgentSessionsCommand {
    // Where a running entry's copy lands when it ends, for a linked repository.
    struct LiveCopyDTO {
        std::string company;
        Uuid companyId;
        std::string project;
        Uuid projectId;
        std::optional<std::string> todo;
        std::optional<Uuid> todoId;

        Json toJson() const;
        friend bool operator==(const LiveCopyDTO&, const LiveCopyDTO&) = default;
    };

    // One listed session.
    struct Row {
        std::string agent;
        std::string session;
        Uuid entryId;
        std::string project;
        Uuid projectId;
        std::optional<std::string> repository;
        std::optional<std::string> todo;
        std::optional<Uuid> todoId;
        std::optional<std::string> titleSource;
        std::string state;  // "working" or "waiting"
        Instant startedAt;
        std::int64_t seconds = 0;
        std::string duration;
        std::optional<Instant> waitingSince;  // only while waiting
        std::optional<LiveCopyDTO> liveCopy;

        Json toJson(std::string_view zoneId) const;
        friend bool operator==(const Row&, const Row&) = default;
    };

    TableOptions table;

    CommandOutput run(CLIContext& context) const;
    static Row row(const LiveAgentSession& live, const CLIContext& context);
};

CommandSpec agentSessionsCommand();
CommandOutput agentSessionsBody(CLIContext& context, const ParsedCommand& command);

}  // namespace quib::cli
