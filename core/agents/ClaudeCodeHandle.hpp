#pragma once
// One hook event of Claude Code, start to end: the payload read, the last sleep cut out of
// running agent time, the event's session operation, an automatic to-do title, and the
// reconcile of every session. Answers what the command prints: nothing, or the reply with the
// naming advice.
#include <optional>
#include <string>
#include <string_view>

#include "agents/AgentPresence.hpp"
#include "agents/AgentProcess.hpp"
#include "agents/AgentSessionService.hpp"
#include "agents/ClaudeCode.hpp"
#include "agents/RepositoryResolving.hpp"
#include "model/Calendar.hpp"
#include "model/InstantRange.hpp"
#include "platform/Environment.hpp"
#include "support/Instant.hpp"

namespace quib::ClaudeCode {

struct HandleContext {
    const AgentSessionService& service;
    const RepositoryResolving& resolver;
    std::string_view command;  // the tool's own command path, for the advice
    bool asksToName = true;    // already judged against the environment
    std::optional<AgentProcess> process;
    const AgentPresence& presence;
    std::optional<InstantRange> lastSleep;
    Environment environment;  // for the branch lookup's "~"
    // The launch of this hook; none when it cannot be told.
    std::optional<HookLaunch> launched;
};

// A sleep shorter than this is not cut.
inline constexpr double shortestSleep = 60;
// The most to-dos the advice lists.
inline constexpr std::size_t adviceToDos = 15;

// Throws the error of a failing session step; what earlier steps wrote stays written.
std::string handle(Event event, std::string_view input, const HandleContext& context, Instant now,
                   const Calendar& calendar);

}  // namespace quib::ClaudeCode
