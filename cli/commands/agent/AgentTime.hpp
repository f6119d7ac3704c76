#pragma once
// `agent time`: the agent time entries of a period, newest first, with how each divides into
// working, unattended and waiting time, where its copies went and whether it waits for one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CommandTree.hpp"
#include "cli/input/PeriodOptions.hpp"
#include "cli/output/CommandOutput.hpp"
#include "cli/output/Table.hpp"
#include "reports/ReportEntry.hpp"
#include "support/Instant.hpp"
#include "support/Json.hpp"
#include "support/Uuid.hpp"

namespace quib::cli {

// One agent time entry as JSON: whole seconds, absent members left out.
struct AgentTimeDTO {
    struct CopiedTo {
        Uuid entryId;
        std::string company;
        std::string project;
        Uuid projectId;
        friend bool operator==(const CopiedTo&, const CopiedTo&) = default;
    };

    Uuid id;
    std::optional<std::string> agent;
    std::optional<std::string> session;
    std::string company;
    Uuid companyId;
    std::string project;
    Uuid projectId;
    std::optional<std::string> todo;
    std::optional<Uuid> todoId;
    Instant startedAt;
    std::optional<Instant> endedAt;
    bool running = false;
    std::int64_t seconds = 0;
    std::string duration;
    std::int64_t workingSeconds = 0;
    std::int64_t unattendedSeconds = 0;
    std::int64_t waitingSeconds = 0;
    std::vector<CopiedTo> copiedTo;
    bool uncopied = false;
    std::optional<std::string> startZone;

    static AgentTimeDTO make(const ReportEntry& entry);
    Json toJson(std::string_view zoneId) const;
    friend bool operator==(const AgentTimeDTO&, const AgentTimeDTO&) = default;
};

struct AgentTimeCommand {
    PeriodOptions period;
    bool ids = false;
    TableOptions table;

    CommandOutput run(CLIContext& context) const;
};

CommandSpec agentTimeCommand();
CommandOutput agentTimeBody(CLIContext& context, const ParsedCommand& command);

}  // namespace quib::cli
