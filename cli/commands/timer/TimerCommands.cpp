/*
 * Declares the four timer commands to the command line and carries parsed input into the structs
 * that do the work. Each command has a spec function, which gives its arguments and help, and a
 * body function, which copies the parsed values into a command struct and calls its run. The two
 * halves are tied only by the argument keys, plain strings such as "words" or "anyMac", so a key
 * changed in one must be changed in the other. The bodies decide nothing about timers themselves.
 */
#include "cli/commands/timer/TimerCommands.hpp"

#include <string>
#include <utility>
#include <vector>

#include "cli/commands/timer/ResumeCommand.hpp"
#include "cli/commands/timer/StartCommand.hpp"
#include "cli/commands/timer/StatusCommand.hpp"
#include "cli/commands/timer/StopCommand.hpp"
#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/OptionGroups.hpp"
#include "cli/frame/ToolName.hpp"

namespace quib::cli {

namespace {

ArgumentSpec todoWords(std::string help) {
    auto words = positional("words", std::move(help), false, true);
    words.valueName = "todo";
    return words;
}

}  // namespace

// The only one of the four specs marked readOnly, in keeping with a command that only reads. Its
// arguments all come from the shared table options, and the wrappers are applied from the inside
// out: database first, then readOnly, then showingAgentTime.
CommandSpec statusCommand() {
    std::vector<ArgumentSpec> arguments = tableOptions();
    auto spec = showingAgentTime(
        readOnly(database("status", "Show running timers and today's time and money per company.",
                          std::move(arguments))));
    // The tool's name is spliced in from its constant, so the help follows it if it changes. The
    // blank line before the examples is part of the prose string and has to stay at its end.
    spec.discussion =
        "Lists each running timer, then today's time and money per company, then the day's "
        "totals: Tracked today, and Billable today with one amount per currency. A monthly "
        "retainer counts its share for the day whether or not time was tracked, and a line under "
        "the totals says how much of the money that is. Further lines say how many records need "
        "your decision (" +
        tool +
        " conflict), any pick of yours another machine overruled, and, "
        "once this Mac has received nothing from the sync for a while, since when and why "
        "(\"Offline since 12:04\"); another Mac's timer then reads \"devbox (as of 12:04)\".\n\n" +
        examples({" status", " status --style plain      # plain columns, no boxes",
                  " status -j                 # the same as JSON"});
    return spec;
}

// The project option has two roles here: beside a title it narrows the search, and alone it names
// what the timer runs on. The spec doesn't tell them apart; that is left to StartCommand, which
// sees whether any words came.
CommandSpec startCommand() {
    std::vector<ArgumentSpec> arguments = {
        todoWords("Title (or id) of a to-do shown today."),
        option("project", {"project"}, {'p'},
               "Project name (or id): with a title, the project to find it in; alone, a timer "
               "without a to-do."),
        option("company", {"company"}, {'c'},
               "Company name (or id), to narrow --project or a to-do title."),
        flag("move", {"move"}, {}, "If another Mac runs it, stop it there and start it here."),
        flag("both", {"both"}, {},
             "If another Mac runs it, run it here too; both timers are kept."),
    };
    auto spec = database("start", "Start a timer on a to-do, or on a project without one.",
                         std::move(arguments));
    // This text makes promises that StartCommand has to keep, such as the exit code when no one
    // can be asked, so a change in behavior there needs a change here.
    spec.discussion =
        "The to-do is found by its title among the open to-dos and those finished today, in any "
        "case: the exact title first, then a part of one that only one to-do has. With "
        "--project, a title nothing matches makes the to-do on that project, and a finished one "
        "named by its whole title or id is reopened; a to-do start makes is the same to-do on "
        "every Mac that makes it. A title of several words needs no quotes; quote one that has a "
        "character your shell reads, such as & * $ ; or '. Timers already running keep "
        "running.\n\nA to-do running on another Mac asks on a terminal: move it here (stop it "
        "there), run it here too, or leave it. Where no one can be asked (a script, a pipe), "
        "nothing starts and the exit is 1, unless --move or --both answers ahead.\n\n" +
        examples({" start \"Fix login bug\"",
                  " start login -p Website        # part of a title, on one project",
                  " start -p Website -c Acme      # a timer with no to-do",
                  " start \"Load testing\" -p Backend   # makes it when there is none",
                  " start \"API refactor\" --move   # running on another Mac: bring it here"});
    return spec;
}

// The title, the project and the company each set a scope alone and narrow one another when given
// together. The two flags then work on that scope.
CommandSpec stopCommand() {
    // In each entry the first string is the key the body reads, and the braces hold what the user
    // types. The two can differ: the last flag is typed `--any-mac` but read as "anyMac".
    std::vector<ArgumentSpec> arguments = {
        todoWords("Title (or id) of a running to-do, to stop only that one."),
        option("project", {"project"}, {'p'},
               "Stop everything running on this project (name or id), or narrow a to-do title."),
        option("company", {"company"}, {'c'},
               "Stop this company's timers (name or id), or narrow --project or a to-do title."),
        flag("last", {"last"}, {}, "Stop only the most recently started timer in the scope."),
        flag("anyMac", {"any-mac"}, {},
             "Also stop timers another Mac started; the stop syncs back and ends them there."),
    };
    auto spec =
        database("stop", "Stop every running timer, or one to-do's, project's or company's.",
                 std::move(arguments));
    // Describes the scope rules of StopCommand::run: with no title, project or company the scope
    // is all running timers, and another Mac's are then listed instead of stopped unless the flag
    // is given.
    spec.discussion =
        "With nothing named, every timer this Mac started stops. A to-do title stops that one "
        "timer, --project stops everything running on a project, and --company everything a "
        "company runs. A timer another Mac started is left running, and listed, unless --any-mac "
        "is given.\n\n" +
        examples({" stop                      # everything this Mac is running",
                  " stop \"Fix login bug\"      # one to-do",
                  " stop -p Website           # everything on one project",
                  " stop --last               # only the newest timer"});
    return spec;
}

// Declares no arguments of its own, so its body has nothing to pass on.
CommandSpec resumeCommand() {
    auto spec = database("resume", "Start the last stopped timer again.");
    spec.discussion =
        "The entry this Mac stopped last today starts again, on the same to-do or, with no "
        "to-do, on the same project. A to-do finished since, or one whose project or company is "
        "archived, is passed over. While one of this Mac's timers runs nothing starts, and the "
        "reply names that timer. While another Mac runs the to-do nothing starts either, unless "
        "you chose to run it on both Macs (Run here too) with the entry stopped last; then it "
        "starts beside that Mac's and both are kept.\n\n" +
        examples({" resume", " resume -j                 # the new entry as JSON"});
    return spec;
}

// Without a style the table keeps its default. A style the conversion doesn't know falls back to
// automatic here and raises no error.
CommandOutput statusBody(CLIContext& context, const ParsedCommand& command) {
    StatusCommand status;
    if (auto style = command.value("style")) {
        status.table.style = tableStyleFromArgument(*style).value_or(TableStyle::automatic);
    }
    return status.run(context);
}

// An option that wasn't given stays absent and doesn't become an empty string, so run can tell the
// two apart. The move and both flags go into the nested elsewhere settings, which hold the answer
// for a to-do running on another Mac.
CommandOutput startBody(CLIContext& context, const ParsedCommand& command) {
    StartCommand start;
    start.words = command.list("words");
    start.project = command.value("project");
    start.company = command.value("company");
    start.elsewhere.move = command.flag("move");
    start.elsewhere.both = command.flag("both");
    return start.run(context);
}

// The words stay separate here and are joined in StopCommand::title. For `stop Fix login bug -p
// Website` the list holds three words and the project is "Website", so run looks for "Fix login
// bug" on that project. The wish for JSON isn't copied, as it travels in the context.
CommandOutput stopBody(CLIContext& context, const ParsedCommand& command) {
    StopCommand stop;
    stop.words = command.list("words");
    stop.project = command.value("project");
    stop.company = command.value("company");
    stop.last = command.flag("last");
    stop.anyMac = command.flag("anyMac");
    return stop.run(context);
}

// The parsed command goes unused and is left unnamed; it stays in the signature so that the four
// bodies have the same shape.
CommandOutput resumeBody(CLIContext& context, const ParsedCommand&) {
    return ResumeCommand{}.run(context);
}

}  // namespace quib::cli
