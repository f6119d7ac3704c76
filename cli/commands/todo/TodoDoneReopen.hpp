#pragma once
#include <string>

#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CLIError.hpp"
#include "cli/frame/CommandTree.hpp"
#include "cli/lookup/DaySnapshot.hpp"
#include "cli/output/CommandOutput.hpp"
#include "cli/output/OutputRecords.hpp"
#include "settings/LevelNames.hpp"

namespace quib::cli {

// `todo done` finishes a to-do, stopping its timers; `todo reopen` opens a finished one again.
CommandSpec todoDoneSpec();
CommandOutput todoDoneBody(CLIContext& context, const ParsedCommand& command);
CommandSpec todoReopenSpec();
CommandOutput todoReopenBody(CLIContext& context, const ParsedCommand& command);

// The failure of a write that found its to-do gone: another process deleted it after it was
// found, and nothing changed. "To-do no longer exists."
CLIError todoGone(const LevelNames& names);

// The reply of a verb: its text and one to-do record.
CommandOutput todoOutput(std::string text, TodoDTO dto, bool didWrite);

// Whether any of the snapshot's entries of the day is a link copy: those are the entries a
// to-do's write can change at its group's end, booking them on a to-do by project and title.
bool hasLinkCopies(const DaySnapshot& snapshot);

}  // namespace quib::cli
