/*
 * Describes the `log` command group and connects its two verbs to the code that does the work.
 * logGroup builds the specs for `list` and `compact` and moves them into the group, with `list` as
 * the verb used when none is typed. The two bodies only take values from the parsed command and
 * pass them on to LogList and LogCompact.
 */
#include "cli/commands/log/LogCommands.hpp"

#include <utility>

#include "cli/commands/log/LogCompact.hpp"
#include "cli/commands/log/LogList.hpp"
#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/OptionGroups.hpp"
#include "cli/frame/ToolName.hpp"

namespace quib::cli {

CommandSpec logGroup() {
    auto list = readOnly(database(
        "list", "List the actions, oldest first.",
        {option("record", {"record"}, {}, "Only the actions of this record: its id."),
         option("machine", {"machine"}, {}, "Only the actions of this machine: its device key.")}));
    list.discussion =
        "One line per action: when, the machine and its number, the kind, the record and the "
        "fields it changed. --record keeps the actions of one record (an id from --ids or "
        "--json); --machine those of one machine (its device key).\n\n" +
        examples({" log list", " log list --machine memory -j"});

    // The option is typed as --dry-run but read as "dryRun", so the key here must match the one in
    // logCompactBody.
    auto compact =
        database("compact", "Fold the log up to the latest ready midnight UTC.",
                 {flag("dryRun", {"dry-run"}, {}, "Say what would be folded, and write nothing.")});
    // Compact normally writes, so unlike list it is not marked read-only outright; it counts as
    // such only with --dry-run.
    compact.switches.readOnlyWhenDryRun = true;
    compact.discussion =
        "Quib does this once a day on its own, on the machine with the lowest key, so you "
        "rarely need to. A midnight is folded once every machine that is not forgotten has "
        "written past it, having seen all that would be folded, and no question is left open. "
        "With nothing to do it says what holds the next midnight back. --dry-run works on a "
        "copy and writes nothing.\n\n" +
        examples({" log compact --dry-run", " log compact -j"});

    // Both specs are moved from here, so changes to `list` or `compact` have to come before this
    // call.
    auto spec = group("log", "Show the action log: every change made to your records.",
                      {std::move(list), std::move(compact)}, "list");
    // The brackets show that the verb may be left out, in line with the default given above.
    spec.usage = tool + " log [<subcommand>]";
    spec.discussion =
        "Every change Quib makes to your records is an action, kept in the order it was made; "
        "the database is what replaying them gives. With no verb it lists them. Old actions "
        "are folded into a snapshot of each record once a day: log compact does it now, or "
        "says what holds it back.\n\n" +
        examples({" log                      # every action, oldest first",
                  " log list -j              # the same as JSON",
                  " log compact --dry-run    # what a fold would do now"});
    return spec;
}

// An option that was not typed arrives as an empty optional and is passed on that way, which
// leaves that filter off.
CommandOutput logListBody(CLIContext& context, const ParsedCommand& command) {
    return LogList::run(context, command.value("record"), command.value("machine"));
}

CommandOutput logCompactBody(CLIContext& context, const ParsedCommand& command) {
    return LogCompact::run(context, command.flag("dryRun"));
}

}  // namespace quib::cli
