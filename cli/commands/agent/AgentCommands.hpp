#pragma once
// The agent commands: turn an agent's reporting on and off, name the work a session is on,
// take the hooks' events, and review, copy and route the time agents recorded.
#include "cli/frame/CommandTree.hpp"

namespace quib::cli {

// `agent` (alias `agents`), with `list` the default.
CommandSpec agentGroup();

}  // namespace quib::cli
