/*
 * Describes the `machine` subcommands and ties each one to the code that runs it. machineGroup
 * builds the specs with their arguments, flags, help and default subcommand. The body functions
 * read the parsed arguments back by the same string names and hand them on, so a name changed in a
 * spec has to change in its body too. The work on the machines themselves happens in the run
 * functions they call.
 */
#include "cli/commands/machine/MachineCommands.hpp"

#include <utility>

#include "cli/commands/machine/MachineForget.hpp"
#include "cli/commands/machine/MachineList.hpp"
#include "cli/commands/machine/MachineRejoin.hpp"
#include "cli/commands/machine/MachineRename.hpp"
#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/OptionGroups.hpp"
#include "cli/frame/ToolName.hpp"

namespace quib::cli {

// Each subcommand is built and given its help text first, then moved into the group. Later changes
// to `list`, `rename`, `forget` or `rejoin` would not reach the returned spec.
CommandSpec machineGroup() {
    // The only one of the four marked read-only outright; rejoin is so just for a dry run.
    auto list = readOnly(database("list", "List the machines, this one first."));
    list.discussion =
        "One line per machine: its name, \"(this machine)\" for the one you are on, when it was "
        "last seen, and the start of its key. A machine away 30 days or more says so: "
        "forgetting it ends its running timers and labels its time \"(forgotten)\". A forgotten "
        "machine with no recorded time is not listed. When the others moved on from this "
        "machine, a last line says why: see machine rejoin.\n\n" +
        examples({" machine list", " machine list -j"});

    auto rename =
        database("rename", "Give a machine a new name.",
                 {positional("machine",
                             "The machine: here, its name, its key or the start of its key.", true),
                  positional("name", "Its new name.", true)});
    rename.discussion =
        "The name is the one every machine shows, in \"Running on <name>\" and in machine list. "
        "\"here\" names this machine. At most 60 characters, on one line. While iCloud sync is "
        "on (sync.enabled) only this machine can be renamed: another one's name is the "
        "action-log sync's.\n\n" +
        examples({" machine rename here \"Desk Mac\"", " machine rename 3F2A \"Old MacBook\""});

    std::vector<ArgumentSpec> forgetArguments = {
        positional("machine", "The machine: its name, its key or the start of its key.", true)};
    // Adds the shared confirmation option to the positional one. The body reads it as "yes", the
    // same name rejoin gives its own flag.
    append(forgetArguments, yesOption());
    auto forget = database("forget", "Forget a machine that is gone.", std::move(forgetArguments));
    forget.discussion =
        "For a machine you no longer use. Its timers still running end at the last thing it "
        "did, and its recorded time stays, labelled \"(forgotten)\". This machine cannot be "
        "forgotten, and while iCloud sync is on (sync.enabled) no machine can: the forget would "
        "end the other Mac's running timer through iCloud. It asks first; --yes (-y) answers "
        "ahead.\n\n" +
        examples({" machine forget \"Old MacBook\"", " machine forget 3F2A -y"});

    // The first string of each flag is the name the body looks up, the second the spelling on the
    // command line: "dryRun" is read for --dry-run. The yes flag is written out here because its
    // help says more about runs without a terminal.
    auto rejoin = database(
        "rejoin", "Go on under a new key when the others moved on from this one.",
        {flag("dryRun", {"dry-run"}, {}, "Say what a rejoin would do, and write nothing."),
         flag("yes", {"yes"}, {'y'},
              "Rejoin without asking first. Needed where no one can be asked (stdin is not a "
              "terminal: a script, a pipe); there the rejoin is refused without it.")});
    rejoin.discussion =
        "For a machine forgotten on another one, or one a snapshot of the log left behind: "
        "machine list says which, and what it does here stays here until it rejoins. Rejoining "
        "keeps everything. What the others never took goes to them again under a new key, a "
        "question asks about whatever changed on both sides (" +
        tool +
        " conflict), and a record this work needs that the others lack comes back. A copy of "
        "the database is kept beside it first. With nothing to rejoin it says so. It needs Quib "
        "closed, since the app shares this data and its key: with the app open, rejoin from "
        "there. Through iCloud only the app reads iCloud's records, so a rejoin that needs them "
        "exits 3 and says to rejoin in the app. It asks first; --yes (-y) answers ahead. "
        "--dry-run says what it would do and writes nothing, with the app open too.\n\n" +
        examples({" machine rejoin --dry-run", " machine rejoin -y --json"});
    // Lets the frame treat `machine rejoin --dry-run` as a reading command, in line with the help,
    // which says it writes nothing and works with the app open.
    rejoin.switches.readOnlyWhenDryRun = true;

    // The last argument names the subcommand for a bare `machine`, which is why the usage line
    // below puts the subcommand in brackets and the first example has none.
    auto spec =
        group("machine", "List the machines Quib knows, rename, forget or rejoin.",
              {std::move(list), std::move(rename), std::move(forget), std::move(rejoin)}, "list");
    spec.usage = tool + " machine [<subcommand>]";
    spec.discussion =
        "Every machine that has opened this data, or recorded time in it, is listed with its "
        "name and when it was last seen. This machine is named after the computer the first "
        "time it opens the data; rename it to tell the machines apart. A machine is named by "
        "its name, its key, or the start of its key.\n\n" +
        examples({" machine                          # every machine",
                  " machine rename here \"Desk Mac\"   # this machine",
                  " machine forget \"Old MacBook\" -y",
                  " machine rejoin --dry-run        # when the others moved on from this one"});
    return spec;
}

// The list takes no arguments of its own, so the parsed command is left unnamed.
CommandOutput machineListBody(CLIContext& context, const ParsedCommand&) {
    return MachineList::run(context);
}

// Both arguments are declared as required, so the empty strings are only a fallback. The machine
// goes first and the new name second; as both are strings, a swap would still compile.
CommandOutput machineRenameBody(CLIContext& context, const ParsedCommand& command) {
    return MachineRename::run(context, command.value("machine").value_or(""),
                              command.value("name").value_or(""));
}

CommandOutput machineForgetBody(CLIContext& context, const ParsedCommand& command) {
    return MachineForget::run(context, command.value("machine").value_or(""), command.flag("yes"));
}

// Two booleans in a row: dry run first, then yes. Swapped, they would still compile, and a
// --dry-run would arrive as consent to a real rejoin.
CommandOutput machineRejoinBody(CLIContext& context, const ParsedCommand& command) {
    return MachineRejoin::run(context, command.flag("dryRun"), command.flag("yes"));
}

}  // namespace quib::cli
