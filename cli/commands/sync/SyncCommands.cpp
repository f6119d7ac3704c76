/*
 * Builds the `sync` group with its help, and hands each verb to the struct that does its work. The
 * bodies leave the parsed command unnamed because everything they pass on is in the context.
 */
#include "cli/commands/sync/SyncCommands.hpp"

#include <utility>

#include "cli/commands/sync/SyncNow.hpp"
#include "cli/commands/sync/SyncStatus.hpp"
#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/ToolName.hpp"

namespace quib::cli {

CommandSpec syncGroup() {
    auto status = readOnly(
        database("status", "Show whether sync is on, when it last finished and what is waiting."));
    status.discussion =
        "It reads what is saved on this Mac, so it works without the Quib app. Only the Quib app "
        "knows whether a sync is running or has failed right now. With sync off, the count is "
        "what would upload once sync is turned on.\n\n" +
        examples({" sync status", " sync status -j"});

    // Read-only holds even though a sync may follow: the command only makes a request, and the app
    // does the syncing.
    auto now = readOnly(database("now", "Ask the Quib app to sync now."));
    now.discussion =
        "The Quib app uploads what is waiting and fetches what is new. Sync must be on and the "
        "Quib app running. The command does not wait for the sync to finish.\n\n" +
        examples({" sync now", " sync now -j"});

    // The last argument names the verb that runs when none is typed, so it has to stay equal to
    // the name given to `status` above. Both specs are moved from here, so their discussions must
    // be filled in before this call.
    auto spec = group("sync", "Show row sync's status (the fallback sync), or sync now.",
                      {std::move(status), std::move(now)}, "status");
    // The square brackets tell the reader that the subcommand may be left out, in step with the
    // default verb.
    spec.usage = tool + " sync [<subcommand>]";
    spec.discussion =
        "Row sync is the iCloud sync kept as a fallback, which the Quib app does not offer; the "
        "sync it offers is the action-log sync (`" +
        tool +
        " logsync`, the settings logsync.*), and the two never run at once. With no verb it "
        "shows the status. Row sync is turned on and off with the setting sync.enabled. The "
        "Quib app does the syncing, so `" +
        tool + " sync now` needs it running.\n\n" +
        examples({" sync                            # on or off, last sync, what waits",
                  " config set sync.enabled on      # turn sync on", " sync now"});
    return spec;
}

CommandOutput syncStatusBody(CLIContext& context, const ParsedCommand&) {
    return SyncStatus::run(context);
}

CommandOutput syncNowBody(CLIContext& context, const ParsedCommand&) {
    return SyncNow::run(context);
}

}  // namespace quib::cli
