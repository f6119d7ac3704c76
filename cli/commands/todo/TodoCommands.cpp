#include "cli/commands/todo/TodoCommands.hpp"

#include <string>
#include <utility>
#include <vector>

#include "cli/commands/timer/StartCommand.hpp"
#include "cli/commands/timer/StopCommand.hpp"
#include "cli/commands/todo/TodoAdd.hpp"
#include "cli/commands/todo/TodoDelete.hpp"
#include "cli/commands/todo/TodoFinder.hpp"
#include "cli/commands/todo/TodoDoneReopen.hpp"
#include "cli/commands/todo/TodoList.hpp"
#include "cli/commands/todo/TodoMove.hpp"
#include "cli/commands/todo/TodoRename.hpp"
#include "cli/commands/todo/TodoScopeOptions.hpp"
#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/OptionGroups.hpp"
#include "cli/frame/ToolName.hpp"

namespace quib::cli {

CommandSpec todoGroup() {
    auto spec =
        group("todo", "To-dos: list, add, start, stop, done, reopen, rename, move or delete.",
              {todoListSpec(), todoAddSpec(), todoStartSpec(), todoStopSpec(), todoDoneSpec(),
               todoReopenSpec(), todoRenameSpec(), todoMoveSpec(), todoDeleteSpec()},
              "list", {"todos"});
    spec.discussion =
        "A to-do is a piece of work on a project. `" + tool +
        " todo` on its own lists today's. A to-do is named by its title, by part of it when only "
        "one to-do matches, or by its id. A title of several words needs no quotes, except in "
        "`rename`; quote one that has a character your shell reads, such as & * $ ; or '.\n\n" +
        examples({" todo                          # today's to-dos",
                  " todo add Fix login bug -p Website",
                  " todo start login              # part of a title",
                  " todo done \"Fix login bug\""});
    return spec;
}

CommandSpec todoStartSpec() {
    std::vector<ArgumentSpec> arguments = {
        todoTitleWords("Title (or id) of a to-do listed today; quote it when it has a character "
                       "your shell reads (& * $ ; and the like).")};
    append(arguments, TodoScopeOptions::arguments());
    // These two come on top of the shared scope options because only starting has to settle what
    // happens to a timer on another Mac. Stop takes neither.
    append(arguments,
           {flag("move", {"move"}, {}, "If another Mac runs it, stop it there and start it here."),
            flag("both", {"both"}, {},
                 "If another Mac runs it, run it here too; both timers are kept.")});
    auto spec =
        database("start", "Start a to-do's timer (the same as `" + tool + " start <title>`).",
                 std::move(arguments));
    spec.discussion =
        "The to-do is found among the open to-dos and those finished today by its title, in any "
        "case, or by part of a title that only one to-do has. With --project, a title nothing "
        "matches makes the to-do there, and a finished one named whole is reopened. Timers "
        "already running keep running. A to-do running on another Mac asks, or --move or "
        "--both answers ahead, as for `" +
        tool + " start`.\n\n" +
        examples({" todo start Fix login bug",
                  " todo start login -p Website   # part of a title, on one project"});
    return spec;
}

CommandSpec todoStopSpec() {
    std::vector<ArgumentSpec> arguments = {
        todoTitleWords("Title (or id) of a running to-do; quote it when it has a character your "
                       "shell reads (& * $ ; and the like).")};
    append(arguments, TodoScopeOptions::arguments());
    auto spec = database("stop", "Stop a to-do's timer (the same as `" + tool + " stop <title>`).",
                         std::move(arguments));
    spec.discussion =
        "Stops only that to-do's timer; the others keep running. A timer another Mac started is "
        "left running: `" +
        tool + " stop <title> --any-mac` stops that one too.\n\n" +
        examples({" todo stop Fix login bug",
                  " todo stop login -p Website    # part of a title, on one project"});
    return spec;
}

CommandOutput todoStartBody(CLIContext& context, const ParsedCommand& command) {
    const TodoScopeOptions scope = TodoScopeOptions::of(command);
    StartCommand start;
    start.words = {todoTitle(command)};
    start.project = scope.project;
    start.company = scope.company;
    // Both answers are passed on as typed, and with neither given both are false, the case in
    // which the help says the command asks.
    start.elsewhere.move = command.flag("move");
    start.elsewhere.both = command.flag("both");
    return start.run(context);
}

CommandOutput todoStopBody(CLIContext& context, const ParsedCommand& command) {
    const TodoScopeOptions scope = TodoScopeOptions::of(command);
    StopCommand stop;
    stop.words = {todoTitle(command)};
    stop.project = scope.project;
    stop.company = scope.company;
    return stop.run(context);
}

}  // namespace quib::cli
