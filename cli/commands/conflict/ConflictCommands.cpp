/*
 * Declares the conflict command group and ties its three subcommands to the code that runs them.
 * conflictGroup builds the specs with their options and help, and the body functions read the
 * parsed command and hand plain values to ConflictList, ConflictShow and ConflictPick. The two
 * halves meet only through the names "all", "id", "side" and "yes", which must be spelled alike in
 * both. The help texts describe behaviour that lives in those run functions, so a change there may
 * need one here.
 */
#include "cli/commands/conflict/ConflictCommands.hpp"

#include <utility>

#include "cli/commands/conflict/ConflictList.hpp"
#include "cli/commands/conflict/ConflictPick.hpp"
#include "cli/commands/conflict/ConflictShow.hpp"
#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/OptionGroups.hpp"
#include "cli/frame/ToolName.hpp"

namespace quib::cli {

CommandSpec conflictGroup() {
    // list and show are wrapped in readOnly; pick below is not, because it can write a decision.
    auto list =
        readOnly(database("list", "List the open questions, grouped by record, newest first.",
                          {flag("all", {"all"}, {}, "Include the questions already decided.")}));
    // The summary and showing named at the end come from a question's page: ConflictOutput writes
    // each of them only when it has been filled from there.
    list.discussion =
        "One heading per record (an entry, a to-do, a project, a company, a repository link), "
        "then one line per question: its id (the first 8 characters, which show and pick take), "
        "its kind, what of the record it is about, each side as a letter with its machine and "
        "its values, and which side stands for now. Overlapping time is listed under its to-do. "
        "--all adds the questions already decided, and any pick made apart that was overruled. "
        "--json adds each in words: `summary` and `showing`.\n\n" +
        examples({" conflict list", " conflict list --all -j"});

    auto show = readOnly(database(
        "show", "Show one question: each side, and the record under it.",
        {positional("id", "The question: its id, or its first 8 characters or more.", true)}));
    // The discussion must be set before the spec is moved into the group further down; a change to
    // the local afterwards would not reach the help.
    show.discussion =
        "What the question asks and what shows now, in words; each side with its letter, its "
        "machine, its actions (when, and what each did), the record as it would be under it and "
        "what a pick of it does besides; the actions of every side by time; then the changes "
        "made since that saw every side, which a pick writes over, and any pick made on another "
        "machine at the same time that does not count.\n\n" +
        examples({" conflict show 3f2a9c1d", " conflict show 3f2a9c1d -j"});

    // The id and side are declared as plain text. Whether an id is too short, ambiguous or
    // unknown, or a side does not belong to the question, is found by the conflict service, whose
    // refusals ConflictPick translates.
    auto pick = database(
        "pick", "Decide a question for one side.",
        {positional("id",
                    "The question: its id, or its first 8 characters or more; for both, a "
                    "to-do's id.",
                    true),
         positional("side",
                    "The side: a, b, \u2026, its head action (machine:number), time, archive or "
                    "both.",
                    true),
         flag("yes", {"yes"}, {'y'},
              "Pick without asking first. Needed where no one can be asked (stdin is not a "
              "terminal: a script, a pipe); there nothing is picked without it.")});
    // Two promises here are kept in ConflictPick: run asks through confirmFirst before it picks,
    // and resultLine words the answer for a question already decided.
    pick.discussion =
        "The side is a letter show gives, or the side's head action (machine:number, which a "
        "sync between show and pick cannot move); for time recorded on an archived project, "
        "time (unarchives it) or archive (stops the entry if it runs); for overlapping time, a "
        "side keeps its entry and deletes the other, and both keeps the two, which on a to-do's "
        "id keeps every overlap of it. Every machine reaches the same answer once the pick "
        "reaches it. It shows what it keeps and asks first; --yes (-y) answers ahead. A "
        "question already decided is answered with what decided it, and nothing is "
        "written.\n\n" +
        examples({" conflict pick 3f2a9c1d b", " conflict pick 3f2a9c1d both -y -j"});

    // The last argument names the subcommand that runs when none is typed, so it must stay equal
    // to the name given to the list spec above.
    auto spec = group("conflict", "List, show and decide what two machines changed apart.",
                      {std::move(list), std::move(show), std::move(pick)}, "list");
    // The brackets show that the subcommand may be left out.
    spec.usage = tool + " conflict [<subcommand>]";
    spec.discussion =
        "When two machines change the same thing before either has seen the other's change, "
        "Quib keeps one answer for now and asks which is right: an entry's end, its start or "
        "its place, a project's rates, a delete against a change, time recorded on a project "
        "archived on another machine, two machines' time overlapping on one to-do. With no verb "
        "it lists the open questions. A question is named by its id or its first 8 "
        "characters.\n\n" +
        examples({" conflict                    # the open questions", " conflict show 3f2a9c1d",
                  " conflict pick 3f2a9c1d b"});
    return spec;
}

CommandOutput conflictListBody(CLIContext& context, const ParsedCommand& command) {
    return ConflictList::run(context, command.flag("all"));
}

// With no id in the parsed command an empty text is passed on, so run is left to answer it.
CommandOutput conflictShowBody(CLIContext& context, const ParsedCommand& command) {
    return ConflictShow::run(context, command.value("id").value_or(""));
}

// The id and the side are both strings, so swapping them would still compile; the id comes first,
// as in the spec.
CommandOutput conflictPickBody(CLIContext& context, const ParsedCommand& command) {
    return ConflictPick::run(context, command.value("id").value_or(""),
                             command.value("side").value_or(""), command.flag("yes"));
}

}  // namespace quib::cli
