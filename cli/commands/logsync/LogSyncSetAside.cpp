/*
 * Checks the file first, then either leaves the move to the running app, for iCloud, or carries it
 * out here through the configured folder. Refusals come before the question and the question
 * before the move, so nobody is asked about a move these checks already rule out. Exceptions from
 * the check and the move leave as CLI errors.
 */
#include "cli/commands/logsync/LogSyncSetAside.hpp"

#include <memory>

#include "cli/commands/logsync/LogSyncCommands.hpp"
#include "cli/frame/CLIError.hpp"
#include "cli/output/RequestOutput.hpp"
#include "model/CaseMapping.hpp"
#include "settings/AppRequest.hpp"
#include "settings/SyncConfig.hpp"
#include "settings/SyncExclusion.hpp"
#include "settings/UserDefaults.hpp"
#include "sync/MoveAside.hpp"
#include "sync/PathSyncBlocking.hpp"
#include "sync/SyncPathMaker.hpp"

namespace quib::cli {

CommandOutput LogSyncSetAside::run(CLIContext& context, const std::string& argument, bool yes) {
    const UserDefaults settings = context.settings ? *context.settings : UserDefaults::inMemory();
    const SyncConfig config = SyncConfig::stored(settings);
    const std::string id = casemapping::trimWhitespaceAndNewlines(argument);

    // Only what the status lists may be moved, whatever else would refuse.
    Skipped listed;
    // Runs ahead of the settings checks, so an error about the id wins over the one for sync being
    // off.
    try {
        AppDatabase& app = *context.db;
        listed = app.read([&] { return MoveAside::check(app.writer(), id); });
    } catch (...) {
        logsync::rethrowAsCLIError();
    }

    if (!config.enabled) throw CLIError::usage(logsync::syncOffSentence());
    if (config.rowSyncOn) throw CLIError::usage(SyncExclusion::rowSyncIsOn);

    const std::string question =
        "Move " + id + " aside? " +
        std::string(listed.why == Skipped::Why::otherPath ? MoveAside::otherPathQuestion
                                                          : MoveAside::question);
    const auto ask = [&] {
        context.confirmFirst(question, yes, "Nothing was moved.",
                             "Nothing was moved: stdin is not a terminal, so there is no one to "
                             "ask. Add --yes (-y) to move it aside without being asked.");
    };

    // The app has to be running before the question is put; a yes then only files a request, and
    // the move comes later.
    if (config.path == SyncConfig::Path::icloud) {
        if (!logsync::appRuns(context)) throw CLIError::unavailable(logsync::iCloudNeedsTheApp);
        ask();
        return RequestOutput::of(AppRequest::setAside(id),
                                 "Asked the Quib app to move " + id + " aside at its next sync.");
    }

    // Null both when the settings are not ready and when makePath gives nothing; one refusal
    // covers the two.
    std::unique_ptr<ActionPath> path =
        config.isReady() ? makePath(config, context.environment) : nullptr;
    if (!path) throw CLIError::usage(logsync::noFolderSentence());
    // Through a folder the move is this command's own, app or not.
    ask();
    std::string moved;
    try {
        moved = PathSync::blocking([&] { return MoveAside::perform(*context.db, *path, id); });
    } catch (...) {
        logsync::rethrowAsCLIError();
    }

    // Text and JSON report the string perform returned, not the id as typed.
    CommandOutput output;
    output.text = "Moved " + moved + " aside. The next sync goes on without it.";
    output.json = jsonOutput(Moved{moved}.toJson());
    return output;
}

}  // namespace quib::cli
