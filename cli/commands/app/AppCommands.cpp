/*
 * Builds the command tree entry for two requests to an app that is already running, and gives
 * their bodies. Each body first insists on a running app, then hands a simple request and a
 * sentence to RequestOutput::of, whose result becomes the command's output.
 */
#include "cli/commands/app/AppCommands.hpp"

#include <utility>

#include "cli/frame/CommandBuilders.hpp"
#include "cli/lookup/RunningApp.hpp"
#include "cli/output/RequestOutput.hpp"

namespace quib::cli {

CommandSpec appGroup() {
    auto open = readOnly(database("open", "Open the Quib app's window."));
    open.discussion =
        "Asks the running Quib app to show its window under the menu bar. A window that is "
        "already open stays open. The command does not wait to see it happen.\n\n" +
        examples({" app open", " app open -j"});

    auto quit = readOnly(database("quit", "Quit the Quib app, which stops its running timers."));
    quit.discussion =
        "Asks the running Quib app to quit. Timers that are running stop then, as they do "
        "whenever the app quits. The command does not wait to see it happen.\n\n" +
        examples({" app quit", " app quit -j"});

    // Both discussions must be complete by here, because the moves hand the two specs over to the
    // group.
    auto spec = group("app", "Open the Quib app's window, or quit the app.",
                      {std::move(open), std::move(quit)});
    // Drops whatever usage group() put in, so the group carries only its discussion and examples.
    spec.usage.clear();
    spec.discussion =
        "Both act on the Quib app that is running on this database. With none running they "
        "fail and say so. Neither starts the app.\n\n" +
        examples({" app open", " app quit                        # its running timers stop"});
    return spec;
}

CommandOutput appOpenBody(CLIContext& context, const ParsedCommand&) {
    // No result is tested here, so a missing app can stop the command only by an exception, before
    // the request is built.
    requireRunningApp(context, "open its window");
    return RequestOutput::of(AppRequest::simple(AppRequest::Kind::openPopover),
                             "Asked the Quib app to open its window.");
}

CommandOutput appQuitBody(CLIContext& context, const ParsedCommand&) {
    requireRunningApp(context, "quit");
    return RequestOutput::of(AppRequest::simple(AppRequest::Kind::quit),
                             "Asked the Quib app to quit.");
}

}  // namespace quib::cli
