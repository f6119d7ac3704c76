#pragma once
// What this Mac knows of one coding-agent session between hook runs. Local to
// the Mac: the table is not logged and never travels.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/ColumnValue.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

enum class AgentSessionState { working, waiting };
std::string_view rawName(AgentSessionState state);
std::optional<AgentSessionState> agentSessionStateNamed(std::string_view raw);

enum class AgentTitleSource { prompt, transcript, agent, user };
std::string_view rawName(AgentTitleSource source);
std::optional<AgentTitleSource> agentTitleSourceNamed(std::string_view raw);
// Titles this system made itself; the others are never replaced automatically.
inline bool isQuibs(AgentTitleSource source) {
    return source == AgentTitleSource::prompt || source == AgentTitleSource::transcript;
}

struct AgentSession {
    std::string session;
    std::string agent;
    std::optional<Uuid> entryId;
    std::optional<Uuid> projectId;
    std::optional<Uuid> planItemId;
    std::optional<std::string> repository;
    std::optional<std::string> directory;
    AgentSessionState state = AgentSessionState::waiting;
    std::optional<Instant> promptedAt;
    std::optional<Instant> turnStartedAt;
    std::optional<std::string> turn;
    std::optional<Instant> turnEndedAt;
    Instant seenAt{};
    std::optional<std::int32_t> pid;
    std::optional<Instant> processStartedAt;
    std::optional<std::string> transcript;
    std::optional<AgentTitleSource> titleSource;
    std::optional<std::string> autoTitle;
    std::optional<Uuid> madeToDo;
    Instant createdAt{};
    // The recorded process's start on the boot clock: the boot's id and the ticks since it.
    // Rows written before it was kept have none, and are judged by processStartedAt alone.
    std::optional<std::string> processBoot;
    std::optional<std::int64_t> processTicks;
    // The process the current turn's prompt was launched from (HookLaunch::launcher): a Stop
    // launched from it came after the prompt.
    std::optional<std::string> promptLauncher;
    // The boot clock at the last sign of life (seenAt): the boot's id and the milliseconds
    // since it. Silence is measured on it, as no step of the wall clock moves it, and the
    // session's own time runs on from it, so seenAt is on that time too. None on rows written
    // before it was kept, and after a session end.
    std::optional<std::string> seenBoot;
    std::optional<std::int64_t> seenBootMillis;

    AgentSession() = default;
    // Every field but turnStartedAt, turn and the boot-clock fields, which start as none.
    AgentSession(std::string session, std::string agent, std::optional<Uuid> entryId,
                 std::optional<Uuid> projectId, std::optional<Uuid> planItemId,
                 std::optional<std::string> repository, std::optional<std::string> directory,
                 AgentSessionState state, std::optional<Instant> promptedAt,
                 std::optional<Instant> turnEndedAt, Instant seenAt,
                 std::optional<std::int32_t> pid, std::optional<Instant> processStartedAt,
                 std::optional<std::string> transcript, std::optional<AgentTitleSource> titleSource,
                 std::optional<std::string> autoTitle, std::optional<Uuid> madeToDo,
                 Instant createdAt);

    static constexpr std::string_view databaseTableName = "agent_session";
    // Every column, in field order.
    static constexpr std::array<std::string_view, 25> columnNames{
        "session",     "agent",        "entryId",        "projectId",  "planItemId",
        "repository",  "directory",    "state",          "promptedAt", "turnStartedAt",
        "turn",        "turnEndedAt",  "seenAt",         "pid",        "processStartedAt",
        "transcript",  "titleSource",  "autoTitle",      "madeToDo",   "createdAt",
        "processBoot", "processTicks", "promptLauncher", "seenBoot",   "seenBootMillis"};
    struct Columns {
        static constexpr std::string_view session = "session";
        static constexpr std::string_view agent = "agent";
        static constexpr std::string_view entryId = "entryId";
        static constexpr std::string_view planItemId = "planItemId";
    };

    std::vector<ColumnValue> toColumns() const;
    // Throws ColumnDecodeError for a missing required value, an unknown state
    // or title source, or a pid outside 32 bits.
    static AgentSession fromColumns(std::span<const ColumnValue> values);

    friend bool operator==(const AgentSession&, const AgentSession&) = default;
};

}  // namespace quib
