/*
 * Declares the entry verbs for the parser and help, and turns a parsed command line into the
 * command structs that do the work. The two halves meet only through the argument names: a spec
 * names an argument, and the matching body reads it back under that same name. The bodies copy
 * text and flags across and check almost nothing, leaving ids, times and clashing options to the
 * commands they run. Add, edit, split and list share help builders, so a change to one of those
 * texts shows in several verbs.
 */
#include "cli/commands/entry/EntryCommands.hpp"

#include <string>
#include <utility>
#include <vector>

#include "cli/commands/entry/EntryAddCommand.hpp"
#include "cli/commands/entry/EntryCopyCommands.hpp"
#include "cli/commands/entry/EntryDeleteCommand.hpp"
#include "cli/commands/entry/EntryEditCommand.hpp"
#include "cli/commands/entry/EntryListCommand.hpp"
#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/OptionGroups.hpp"
#include "cli/frame/ToolName.hpp"

namespace quib::cli {

namespace {

// The forms a typed time takes, with the day a bare time falls on in the gap.
std::string timeHelp(const std::string& word, const std::string& bareDay) {
    // The word opens the sentence and bareDay closes the part on bare times: "Start, " with
    // "today" ends up saying that 09:00 stands for today at nine. The result has no full stop, so
    // that a caller can carry on the sentence, as splitCommand does with the midpoint.
    return word +
           "\"YYYY-MM-DD HH:MM\" local time, \"yesterday 9am\", \"-2d 17:30\", a bare time "
           "(09:00, 5pm) for " +
           bareDay + ", or ISO 8601 with its offset as --json prints it (2026-10-05T11:00:00+05:00)";
}

// Unlike the text from timeHelp this one brings its own full stop, so it has to come last in an
// option's help.
const std::string lengthHelp = "1h30m, 45m, 90s, or H:MM[:SS] (1:30 is an hour and a half).";

// Shared by edit, duplicate and split, which take exactly one id. Delete declares its own
// argument, named "ids", because it takes several.
ArgumentSpec entryId() {
    auto id = positional(
        "id", "The entry's id, as `" + tool + " entry list --ids` or --json prints it.", true);
    return id;
}

// One list serves both `entry add` and `add-entry`, which keeps the promise in the old name's help
// that it takes the same options. In each line the first string is the name addFrom reads and the
// braces hold what the user types: "allowOver24h" is read, --allow-over-24h is typed. Renaming the
// first string means changing addFrom as well.
std::vector<ArgumentSpec> addOptions() {
    auto project = option("project", {"project"}, {'p'}, "Project name (or id).");
    // Built apart from the rest because it needs its required mark set before it is moved into the
    // list.
    project.required = true;
    return {
        std::move(project),
        option("company", {"company"}, {'c'}, "Company name (or id), to disambiguate --project."),
        option("todo", {"todo"}, {},
               "Title (or id) of a to-do on that project to attach the entry to."),
        option("start", {"start"}, {}, timeHelp("Start, ", "today") + "."),
        option("end", {"end"}, {},
               timeHelp("End, ", "the start's day (the next day when it is before the start)") +
                   "."),
        option("duration", {"duration"}, {}, "Length, in place of --start or --end: " + lengthHelp),
        flag("allowOver24h", {"allow-over-24h"}, {},
             "Record a span longer than 24 hours, which is refused otherwise."),
        option("note", {"note"}, {'n'}, "A note on the entry."),
        option("zone", {"zone"}, {},
               "Read --start and --end in this time zone (Europe/London), and record it as the "
               "entry's zone. Without it, the days zone."),
    };
}

CommandSpec addCommand() {
    auto spec = database("add", "Record a finished span of work by hand.", addOptions());
    // The example lines leave out the tool's name and begin with the space that would follow it,
    // so a new example should keep that form. The first one also shows the rule for a bare end:
    // started yesterday at 9am with --end 10:30, it ends yesterday at 10:30, an entry of an hour
    // and a half.
    spec.discussion =
        "Give --start and --end, or one of them with --duration. A time is \"YYYY-MM-DD "
        "HH:MM\". `yesterday` or `-2d` can stand for the date, and `9am` for the time. A bare "
        "start is today's, and a bare end is on the start's day. A date that starts with a dash "
        "is typed as it is (`--start \"-2d 14:00\"`); any other value that starts with a dash "
        "is joined to its option with `=` (`--note=-draft`).\n\n" +
        examples({" entry add -p Website --start \"yesterday 9am\" --end 10:30",
                  " entry add -p Website --start \"-2d 14:00\" --duration 45m -n \"Review\"",
                  " entry add -p Website --todo login --start \"yesterday 4pm\" --end 5pm"});
    return spec;
}

CommandSpec editCommand() {
    std::vector<ArgumentSpec> arguments = {
        entryId(),
        option("project", {"project"}, {'p'}, "Move the entry to this project (by name or id)."),
        option("company", {"company"}, {'c'}, "Company name (or id), to disambiguate --project."),
        option("todo", {"todo"}, {},
               "Title (or id) of a to-do on the entry's project to attach it to."),
        flag("noTodo", {"no-todo"}, {}, "Detach the entry from its to-do."),
        option("start", {"start"}, {}, timeHelp("Start, ", "the entry's day")),
        option("end", {"end"}, {},
               timeHelp("End, ", "the entry's day (the next day when it is before the start)")),
        option("duration", {"duration"}, {},
               "Length, which sets the end from the start, or the start from --end: " +
                   lengthHelp),
        flag("allowOver24h", {"allow-over-24h"}, {},
             "Leave the entry longer than 24 hours, which is refused otherwise."),
        option("note", {"note"}, {'n'}, "A note on the entry; \"\" clears it."),
        option("zone", {"zone"}, {},
               "The time zone the entry was recorded in (Europe/London); --start and --end "
               "given with it are read there."),
        flag("anyMac", {"any-mac"}, {}, "Change it even while it runs on another Mac."),
    };
    auto spec =
        database("edit", "Change an entry's times, project, to-do or note.", std::move(arguments));
    // This usage line is written out by hand, so an option added to or removed from the list above
    // has to be changed here too.
    spec.usage = tool +
                 " entry edit <id> [--project <project>] [--company <company>] [--todo <todo>] "
                 "[--no-todo] [--start <start>] [--end <end>] [--duration <duration>] "
                 "[--allow-over-24h] [--note <note>] [--zone <zone>] [--any-mac] [--json] "
                 "[--data-dir <data-dir>]";
    spec.discussion =
        "Only what you name changes. A bare time is on the entry's own day, and a bare end "
        "before the start is the next day's. --zone sets the zone the entry was recorded in, "
        "and reads a --start or --end given with it in that zone; an entry keeps its zone "
        "otherwise. On a running entry --end or --duration stops it at that time, and without "
        "either it keeps running. Moving the entry to another project drops its to-do unless "
        "--todo names one of the new project's.\n\n" +
        examples({" entry edit 3F2A9C1B --end 17:30",
                  " entry edit 3F2A9C1B --duration 45m      # the end, from the start",
                  " entry edit 3F2A9C1B -p Website --todo \"Fix login bug\"",
                  " entry edit 3F2A9C1B -n \"\"               # clear the note"});
    return spec;
}

CommandSpec duplicateCommand() {
    auto spec = database("duplicate", "Copy a finished entry to start where it ends.", {entryId()});
    // For example, an entry from 09:00 to 09:45 gets a copy from 09:45 to 10:30. Run at 10:00, the
    // command refuses, because that copy would end in the future.
    spec.discussion =
        "The copy has the same length, project, to-do and note, and follows the entry it "
        "copies, so it may overlap the entries after that one. A running entry is refused, and "
        "so is a copy that would end in the future.\n\n" +
        examples({" entry list today --ids          # find the id",
                  " entry duplicate 3F2A9C1B",
                  " entry duplicate 3F2A9C1B -j     # the copy, as JSON"});
    return spec;
}

CommandSpec splitCommand() {
    // Only --at may be left out, and its absence is what asks for the midpoint. An entry from
    // 09:00 to 11:00 is then cut at 10:00, while --at 10:15 gives parts of 75 and 45 minutes.
    auto spec = database("split", "Cut a finished entry in two at its midpoint, or at --at.",
                         {entryId(), option("at", {"at"}, {},
                                            timeHelp("Where to cut, ", "the entry's day") +
                                                "; the midpoint without it.")});
    spec.discussion =
        "The entry becomes the first part and keeps its id. The second part is a new entry with "
        "the same project, to-do and note. A running entry is refused, and --at must fall "
        "inside the entry.\n\n" +
        examples({" entry split 3F2A9C1B                    # at the midpoint",
                  " entry split 3F2A9C1B --at 10:15         # on the entry's own day",
                  " entry split 3F2A9C1B --at \"yesterday 3pm\""});
    return spec;
}

CommandSpec deleteCommand() {
    // The last true is what sets this positional apart from entryId(): it lets the argument
    // repeat, and entryDeleteBody reads it as a list.
    std::vector<ArgumentSpec> arguments = {
        positional("ids",
                   "The entries' ids, as `" + tool + " entry list --ids` or --json prints them.",
                   true, true),
        flag("anyMac", {"any-mac"}, {}, "Delete it even while it runs on another Mac."),
    };
    // Adds the --yes flag that entryDeleteBody passes on, without which a script cannot delete.
    append(arguments, yesOption());
    auto spec =
        database("delete", "Delete one or more entries, running or not (their to-dos stay).",
                 std::move(arguments));
    spec.discussion =
        "It asks before deleting, and --yes (-y) answers ahead. Where it cannot ask (stdin is "
        "not a terminal: a script, a pipe) it deletes only with --yes. Several ids are deleted "
        "together: all of them or, when one is unknown, none. Deleting a running entry ends its "
        "timer. There is no undo.\n\n" +
        examples({" entry delete 3F2A9C1B",
                  " entry delete 3F2A9C1B 7D10E4A2 -y       # two entries, not asked",
                  " entry delete 3F2A9C1B --any-mac -y"});
    return spec;
}

// The period, scope and table options come from shared builders, and only the project, to-do and
// ids options are this verb's own. entryListBody has to read the names of both kinds, so a change
// in a shared builder can reach this verb too.
CommandSpec listCommand() {
    std::vector<ArgumentSpec> arguments = periodOptions();
    append(arguments, scopeOptions());
    arguments.push_back(option("project", {"project"}, {'p'},
                               "Only this project's entries, by name or id; --company narrows "
                               "the name down."));
    arguments.push_back(option("todo", {"todo"}, {},
                               "Only this to-do's entries, by title or id; --project and "
                               "--company narrow the title down."));
    arguments.push_back(flag("ids", {"ids"}, {},
                             "Start each row with the entry's id, which the other entry verbs "
                             "take."));
    append(arguments, tableOptions());
    // Of the verbs here only list is wrapped as read-only. The ones that change entries must not
    // get that wrapper.
    auto spec = showingAgentTime(readOnly(database(
        "list", "List the time entries in a period, newest first.", std::move(arguments))));
    // "Inside the period" matters for an entry that crosses its edge: one from 23:00 to 01:00,
    // listed for the first day alone, counts one hour and not two.
    spec.discussion =
        "With no period it lists the one the `reports.default-period` setting names. Duration "
        "counts only the time inside the period. End shows a date only when the entry ends on "
        "another day than it started. When any entry is under a minute long, every time in the "
        "list shows seconds. An entry with an open question reads (decide) (" +
        tool + " conflict).\n\n" +
        examples({" entry list                      # the default period",
                  " entry list yesterday --ids      # with each entry's id",
                  " entry list week -c Acme         # one company, this week",
                  " entry list week -c Acme -c Globex   # two: repeat the option",
                  " entry list week -p Website      # one project",
                  " entry list month --todo Design -p Website   # one to-do of it",
                  " entry list --from 2026-09-01 --to 2026-09-30 -j"});
    return spec;
}

// Copies the typed text without reading it. The times stay strings because a start, end and
// duration can only be understood together with the zone, which EntryAddCommand::run does through
// newEntrySpan.
EntryAddCommand addFrom(const ParsedCommand& command) {
    EntryAddCommand add;
    // The spec marks project as required, so the empty fallback is there to turn the optional
    // value into the plain string the struct holds.
    add.project = command.value("project").value_or("");
    add.company = command.value("company");
    add.todo = command.value("todo");
    add.times.start = command.value("start");
    add.times.end = command.value("end");
    add.times.duration = command.value("duration");
    add.times.zone = command.value("zone");
    add.times.allowOver24h = command.flag("allowOver24h");
    add.note = command.value("note");
    return add;
}

}  // namespace

// The "list" after the verbs names the one that runs when none is typed, which is how `entry week`
// comes to mean `entry list week`. Verbs are shown in the order given here.
CommandSpec entryGroup() {
    auto spec = group("entry", "List, add, edit, duplicate, split or delete time entries.",
                      {listCommand(), addCommand(), editCommand(), duplicateCommand(),
                       splitCommand(), deleteCommand()},
                      "list", {"entries"});
    spec.usage = tool + " entry [<subcommand>]";
    spec.discussion =
        "An entry is one span of tracked time on a project, with or without a to-do. With no "
        "verb it lists: `" +
        tool + " entry week` is `" + tool +
        " entry list week`. The other verbs take an entry's id, which `" + tool +
        " entry list --ids` prints. The first 8 characters of an id are enough.\n\n" +
        examples({" entry week                      # this week's entries",
                  " entry list today --ids          # with the ids the other verbs take",
                  " entry add -p Website --start \"yesterday 9am\" --duration 1h30m",
                  " entry delete 3F2A9C1B"});
    return spec;
}

CommandSpec addEntryCommand() {
    auto spec = database("add-entry",
                         "Record a finished span of work by hand (now `" + tool + " entry add`).",
                         addOptions());
    // Hidden keeps the old name out of the listings while it still works. Its example is spelled
    // with the new name, so whoever opens this help learns the current form.
    spec.hidden = true;
    spec.discussion = "The old name of `" + tool + " entry add`, which takes the same options.\n\n" +
                      examples({" entry add -p Website --start \"yesterday 9am\" --end 10:30"});
    return spec;
}

CommandOutput entryListBody(CLIContext& context, const ParsedCommand& command) {
    EntryListCommand list;
    // With no period typed the field stays unset, which leaves the choice of the default period to
    // the list command.
    if (auto word = command.value("period")) list.period.period = PeriodArgument::parse(*word);
    list.period.from = command.value("from");
    list.period.to = command.value("to");
    // Read as a list because the option may be repeated: -c Acme -c Globex gives two companies.
    // Project and to-do take a single value each.
    list.scope.company = command.list("company");
    list.scope.agents.agentTime = command.flagPair("agentTime");
    list.project = command.value("project");
    list.todo = command.value("todo");
    list.ids = command.flag("ids");
    if (auto style = command.value("style")) {
        // A style word that is not recognised falls back to automatic instead of failing, and with
        // no --style the struct's own default stays.
        list.table.style = tableStyleFromArgument(*style).value_or(TableStyle::automatic);
    }
    return list.run(context);
}

CommandOutput entryAddBody(CLIContext& context, const ParsedCommand& command) {
    return addFrom(command).run(context);
}

CommandOutput entryEditBody(CLIContext& context, const ParsedCommand& command) {
    EntryEditCommand edit;
    edit.id = command.value("id").value_or("");
    edit.project = command.value("project");
    edit.company = command.value("company");
    edit.todo = command.value("todo");
    edit.noTodo = command.flag("noTodo");
    edit.start = command.value("start");
    edit.end = command.value("end");
    edit.duration = command.value("duration");
    edit.allowOver24h = command.flag("allowOver24h");
    edit.note = command.value("note");
    edit.zone = command.value("zone");
    edit.anyMac = command.flag("anyMac");
    return edit.run(context);
}

CommandOutput entryDuplicateBody(CLIContext& context, const ParsedCommand& command) {
    // The id may be only the start of one, such as 3F2A9C1B: the command looks up the full entry
    // from the prefix before it copies anything.
    return EntryDuplicateCommand{command.value("id").value_or("")}.run(context);
}

CommandOutput entrySplitBody(CLIContext& context, const ParsedCommand& command) {
    // The braces fill the struct by position, id first and then at, so the order of its fields
    // matters here. A missing --at stays empty and reaches the service as no cut time.
    return EntrySplitCommand{command.value("id").value_or(""), command.value("at")}.run(context);
}

// The ids go on as typed, repeats included, since EntryDeleteCommand drops the duplicates itself.
// Both flags travel separately because they lift different guards: --yes answers the question, and
// --any-mac allows an entry running on another Mac.
CommandOutput entryDeleteBody(CLIContext& context, const ParsedCommand& command) {
    EntryDeleteCommand remove;
    remove.ids = command.list("ids");
    remove.anyMac = command.flag("anyMac");
    remove.yes = command.flag("yes");
    return remove.run(context);
}

}  // namespace quib::cli
