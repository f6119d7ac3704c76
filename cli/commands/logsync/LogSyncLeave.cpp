/*
 * Takes this Mac off its sync folder after three gates in a fixed order: sync must be off, there
 * must be something to leave, and the user must agree. PathSync::leave then does the work, and
 * what it returns decides which advice is printed.
 */
#include "cli/commands/logsync/LogSyncLeave.hpp"

#include "cli/commands/logsync/LogSyncCommands.hpp"
#include "cli/frame/CLIError.hpp"
#include "cli/frame/ToolName.hpp"
#include "cli/output/OneLineText.hpp"
#include "settings/SyncConfig.hpp"
#include "settings/UserDefaults.hpp"
#include "sync/PathSync.hpp"
#include "sync/PathSyncBlocking.hpp"
#include "sync/PathSyncLeave.hpp"

namespace quib::cli {

namespace {

Json nullableText(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

}  // namespace

Json LogSyncLeave::Output::toJson() const {
    return Json{{"left", left}, {"pathId", nullableText(pathId)}, {"key", nullableText(key)}};
}

CommandOutput LogSyncLeave::run(CLIContext& context, bool yes) {
    const UserDefaults settings = context.settings ? *context.settings : UserDefaults::inMemory();
    // Tested before the membership, so with sync on even a Mac that never joined is told to turn
    // it off first.
    if (SyncConfig::stored(settings).enabled) {
        throw CLIError::usage("Turn sync off first: `" + tool +
                              " config set logsync.enabled off`.");
    }

    CommandOutput output;
    // Nothing to leave is an answer, not a refusal, and needs no question.
    if (!PathSync::joinedThroughAPath(*context.db)) {
        // The default Output gives left false with pathId and key null, and didWrite is not set on
        // this way out.
        output.text = "This Mac has not joined a sync folder: nothing to leave.";
        output.json = jsonOutput(Output{}.toJson());
        return output;
    }

    // Has to come before leave, which changes the database. With yes given the question is already
    // answered.
    context.confirmFirst(question, yes, "Nothing was changed.",
                         "Nothing was changed: stdin is not a terminal, so there is no one to "
                         "ask. Add --yes (-y) to leave without being asked.");

    PathSync::Left left;
    try {
        left = PathSync::leave(*context.db);
    } catch (const PathSync::PassLockHeld&) {
        // Only a held pass lock is translated; other errors travel on as thrown.
        logsync::rethrowAsCLIError();
    }
    if (left.startedTwice) {
        // This Mac comes back under the same key: forgetting it elsewhere would refuse its work.
        output.text = "Left the sync folder. Turn sync on and sync again: this Mac joins the "
                      "folder as it stands and keeps its data and its name.";
    } else {
        // The name may have been given on another Mac.
        const std::string who = left.name ? "\"" + oneLineText(*left.name) + "\"" : "this Mac";
        output.text = "Left the sync folder. Forget " + who +
                      " in Settings \u203A Machines on your "
                      "other Macs.";
    }
    // The path and key come from what leave returned, since the database's own record of them has
    // been given up by now.
    output.json = jsonOutput(Output{true, left.pathId, left.key}.toJson());
    output.didWrite = true;
    return output;
}

}  // namespace quib::cli
