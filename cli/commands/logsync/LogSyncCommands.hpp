#pragma once
// The action-log sync's commands: the status (the default), one pass now, moving an
// unreadable file aside, and leaving the folder for good; and the refusals they share.
#include <string>

#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CommandTree.hpp"
#include "cli/output/CommandOutput.hpp"

namespace quib::cli {

// `logsync`, with `status` (the default), `now`, `set-aside` and `leave`.
CommandSpec logSyncGroup();

CommandOutput logSyncStatusBody(CLIContext& context, const ParsedCommand& command);
CommandOutput logSyncNowBody(CLIContext& context, const ParsedCommand& command);
CommandOutput logSyncSetAsideBody(CLIContext& context, const ParsedCommand& command);
CommandOutput logSyncLeaveBody(CLIContext& context, const ParsedCommand& command);

namespace logsync {

// The sentences of the refusals `now` and `set-aside` share.
std::string syncOffSentence();
std::string noFolderSentence();
inline constexpr const char* iCloudNeedsTheApp =
    "Sync through iCloud runs in the Quib app, and it is not running: open Quib and run this "
    "again.";

// Whether a Quib app holds the lock of this database's folder; a database without a file has
// none. Only tested: the lock is never taken here.
bool appRuns(const CLIContext& context);

// Rethrows the error in flight as the command line's: a refusal to move something aside
// with its sentence (ended by a "."), a path's failure and another pass holding the pass
// lock as unavailable with their sentences; anything else unchanged.
[[noreturn]] void rethrowAsCLIError();

}  // namespace logsync

}  // namespace quib::cli
