/*
 * Carries out a rejoin or previews it. The sync folder is read once at the start, and the dry run,
 * the check for unread work and the run itself all use that one result. A real run passes the
 * open-app check, the key check and the status check, in that order, before it asks; a refusal or
 * "nothing to do" is returned as an ordinary result, not thrown.
 */
#include "cli/commands/machine/MachineRejoin.hpp"

#include <filesystem>
#include <optional>
#include <string>

#include "actionlog/ActionLog.hpp"
#include "actionlog/AppDatabase.hpp"
#include "cli/frame/CLIError.hpp"
#include "cli/frame/ToolName.hpp"
#include "cli/output/OneLineText.hpp"
#include "settings/AppInstanceLock.hpp"
#include "settings/SyncConfig.hpp"
#include "settings/UserDefaults.hpp"
#include "sync/PathSyncBlocking.hpp"
#include "sync/PathSyncLeave.hpp"
#include "sync/RejoinRun.hpp"
#include "sync/RejoinStatus.hpp"
#include "sync/RejoinValues.hpp"
#include "sync/RejoinWords.hpp"

namespace quib::cli {

namespace {

// True only for the two failures that ask for the sync folder; any other failure is shown in its
// own words.
bool needsTheFolder(const Rejoin::Result& result) {
    return result.failure && (*result.failure == Rejoin::folderNeeded ||
                              *result.failure == Rejoin::folderNeededForReach);
}

// Stands in for a folder-needed result when sync goes through iCloud, where the way on is the app
// and not this tool.
CLIError onlyTheApp() {
    return CLIError::unavailable("Rejoin from Settings \u203A Machines in the Quib app: " + tool +
                                 " cannot reach iCloud.");
}

// The result's sentence on one line (came-back titles and refusals carry other Macs' texts);
// the JSON keeps them whole.
CommandOutput shown(const CLIContext& context, const Rejoin::Result& result, bool dryRun) {
    CommandOutput output;
    output.text = oneLineText(RejoinWords::result(result, context.names, dryRun));
    output.json = jsonOutput(result.toJson());
    return output;
}

}  // namespace

CommandOutput MachineRejoin::run(CLIContext& context, bool dryRun, bool yes) {
    AppDatabase& app = *context.db;
    const UserDefaults settings = context.settings ? *context.settings : UserDefaults::inMemory();
    const SyncConfig config = SyncConfig::stored(settings);
    const std::optional<Fetched> chain = PathSync::blocking(
        [&] { return PathSync::chainForRejoin(app, config, context.environment); });
    // Holds only when sync is on, its path is iCloud and no chain came back. With a chain in hand,
    // a folder failure is shown like any other.
    const bool throughICloud = config.enabled && config.path == SyncConfig::Path::icloud && !chain;

    // Placed before the app lock check and the question, so a preview works while the app is open
    // and asks nothing.
    if (dryRun) {
        const Rejoin::Result result = Rejoin::dryRun(app, context.now, chain);
        if (throughICloud && needsTheFolder(result)) throw onlyTheApp();
        return shown(context, result, true);
    }

    const std::optional<std::filesystem::path>& file = app.fileURL();
    // The lock is looked for in the folder that holds the database file. A database without a file
    // has no such folder, and the check is passed over.
    if (file && AppInstanceLock::isHeld(file->parent_path())) {
        throw CLIError::unavailable(
            "Quib is open on this data. Use Rejoin in Settings \u203A Machines, which keeps your "
            "timers running, or quit Quib and run this again.");
    }

    // A database without a device key is checked under the log's in-memory machine key.
    const std::string key = app.deviceKey().value_or(std::string(ActionLog::memoryMachine));
    const std::optional<std::string> unverified =
        app.read([&] { return Rejoin::unverifiedFailure(app.writer(), key, context.now); });
    if (unverified) return shown(context, Rejoin::Result::refused(*unverified), false);

    // No reason to rejoin ends the command here, without a question. With a chain that holds
    // unread work the answer is a refusal to sync first; with no chain, or nothing unread, it is
    // that there is nothing to do.
    if (!Rejoin::status(app, context.now)) {
        // What the log says rests on the last pass; work in the folder no pass read yet may
        // forget this Mac or move on without it.
        const bool unread =
            chain && app.read([&] { return Rejoin::folderHoldsUnread(app.writer(), key, *chain); });
        return shown(context,
                     unread ? Rejoin::Result::refused(std::string(Rejoin::syncFirstRefusal))
                            : Rejoin::Result::nothing(),
                     false);
    }

    // confirmFirst adds " This cannot be undone. [y/N] ".
    context.confirmFirst(std::string(RejoinWords::question) + " " + std::string(RejoinWords::keeps),
                         yes, "Nothing was changed.",
                         "Nothing was changed: stdin is not a terminal, so there is no one to ask. "
                         "Add --yes (-y) to rejoin without being asked.");

    const Rejoin::Result result = Rejoin::run(app, context.now, file, Rejoin::tries, chain);
    // The run can also end in need of the folder, so the same test as in the dry run is made on
    // its result.
    if (throughICloud && needsTheFolder(result)) throw onlyTheApp();
    CommandOutput output = shown(context, result, false);
    // Follows the result, so a run that ended in a refusal is not reported as a write.
    output.didWrite = result.rejoined;
    return output;
}

}  // namespace quib::cli
