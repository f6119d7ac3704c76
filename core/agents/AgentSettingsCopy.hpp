/*
 * Declares the wording in two groups: constants for texts that never vary, and functions for those
 * that depend on the level names, a switch or a link choice. The constants are views of string
 * literals, so they stay valid for the whole run and can be kept without copying. The functions
 * return strings that the caller owns.
 */
#pragma once
// Every text of the agent settings screen. Pure: the same arguments always give the
// same text, worded with the user's level words where a level is named.
#include <string>
#include <string_view>
#include <vector>

#include "agents/AgentLinkChoice.hpp"
#include "agents/AgentSwitchState.hpp"
#include "settings/LevelNames.hpp"

namespace quib::AgentSettingsCopy {

inline constexpr std::string_view openSessionsNote =
    "Sessions already open go on reporting until they are closed.";
inline constexpr std::string_view askTitle = "Ask the agent to name its work";
inline constexpr std::string_view askHelp =
    "Off: Quib names the work from your first message and the title the agent gives the "
    "session. On: the agent is asked to name it, which costs it an extra step each session.";
inline constexpr std::string_view countTitle = "Count agent time in totals";
inline constexpr std::string_view repositoryHeader = "Repository";
inline constexpr std::string_view targetHeader = "Agent time is copied to";
inline constexpr std::string_view ignoreHeader = "Ignore";
inline constexpr std::string_view notLinked = "Not linked";
inline constexpr std::string_view noRepositories = "No agent has recorded time yet.";
// This and the next text explain two different obstacles: here the tool was not found in the app,
// there the app runs from a place that will not last.
inline constexpr std::string_view noCommand =
    "Quib's command line tool was not found inside the app, so there is nothing for the "
    "agent's hooks to run.";
inline constexpr std::string_view notMoved =
    "Quib is running from its download, a place that goes away, so the agent's hooks would "
    "point at nothing. Move Quib to Applications, open it from there, then turn this on.";

std::string subtitle(const LevelNames& names);
std::string status(const AgentSwitchState& state);
std::string help(const AgentSwitchState& state, const LevelNames& names);
// One finished sentence or more per entry, in display order; empty when there is nothing to warn
// about.
std::vector<std::string> warnings(const AgentSwitchState& state);
std::string titlesNote(const LevelNames& names);
std::string countHelp(const LevelNames& names);
// Takes no level names, since its text comes from the choice itself.
std::string label(const AgentLinkChoice& choice);
std::string repositoriesFootnote(const LevelNames& names);

}  // namespace quib::AgentSettingsCopy
