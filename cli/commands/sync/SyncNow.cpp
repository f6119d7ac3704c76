/*
 * Checks the stored switch before it looks for the running app, so with sync off the user is told
 * about the setting even when the app is closed; only then is the request built.
 */
#include "cli/commands/sync/SyncNow.hpp"

#include "cli/commands/sync/SyncStatus.hpp"
#include "cli/frame/CLIError.hpp"
#include "cli/frame/ToolName.hpp"
#include "cli/lookup/RunningApp.hpp"
#include "cli/output/RequestOutput.hpp"

namespace quib::cli {

CommandOutput SyncNow::run(CLIContext& context) {
    if (!storedRowSyncState(context).enabled) {
        throw CLIError::usage("iCloud sync is off; turn it on with `" + tool +
                              " config set sync.enabled on`.");
    }
    requireRunningApp(context, "sync");
    return RequestOutput::of(AppRequest::simple(AppRequest::Kind::syncNow),
                             "Asked the Quib app to sync now.");
}

}  // namespace quib::cli
