/*
 * Declares the export command for the argument parser and turns a parsed command line into an
 * ExportCommand. exportCommand builds the option list, usage line and help text, while exportBody
 * reads the values back under the same keys and hands over to ExportCommand::run. The keys are
 * plain strings shared by the two functions, so they have to be changed together. Rules about
 * which options fit together are not expressed here; they are applied when the command runs.
 */
#include "cli/commands/export/ExportCommands.hpp"

#include <string>
#include <utility>
#include <vector>

#include "cli/commands/export/ExportCommand.hpp"
#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/OptionGroups.hpp"
#include "cli/frame/ToolName.hpp"

namespace quib::cli {

namespace {

// Makes one argument with two spellings: the word "money" gives --money and --no-money under a
// single key. The word is copied into the flag, not moved, because the inverse name is built from
// it afterwards.
ArgumentSpec flagPair(std::string key, std::string word, std::string help) {
    auto pair = flag(std::move(key), {word}, {}, std::move(help));
    pair.inverseLongName = "no-" + word;
    return pair;
}

// Limits an option to a fixed set of words, accepted in any case. The spec is taken by value and
// returned, so the call can wrap an option as it is built.
ArgumentSpec words(ArgumentSpec spec, std::vector<std::string> values) {
    spec.allValues = std::move(values);
    spec.caseInsensitive = true;
    return spec;
}

}  // namespace

CommandSpec exportCommand() {
    std::vector<ArgumentSpec> arguments = periodOptions();
    arguments.push_back(
        words(option("format", {"format"}, {}, "The file's format: pdf (the default), html or csv."),
              {"pdf", "html", "csv"}));
    auto company = option("company", {"company"}, {'c'},
                          "Only this company's time, by name or id (repeat for several).");
    company.valueName = "name or id";
    // Repeating is what lets -c Acme -c Globex name two companies; exportBody reads this key as a
    // list for that reason.
    company.repeating = true;
    arguments.push_back(std::move(company));
    // These words have to stay in step with presetWord. A word that presetNamed does not know
    // would leave the preset empty, as if the option had not been typed.
    arguments.push_back(words(
        option("preset", {"preset"}, {},
               "Start from a ready-made set of the choices below: where-my-time-goes, "
               "client-report or personal-focus."),
        {"where-my-time-goes", "client-report", "personal-focus"}));
    // Both spellings feed the one key "colorBy", so exportBody has a single value to read
    // whichever was typed.
    auto colour = words(option("colorBy", {"color-by", "colour-by"}, {},
                               "Colour the charts by company or by project (default: by project "
                               "for one company, else by company)."),
                        {"company", "project"});
    colour.valueName = "color-by";
    arguments.push_back(std::move(colour));
    arguments.push_back(flagPair(
        "money", "money",
        "Show or leave out rates and money (default: shown while billing.enabled is on)."));
    arguments.push_back(flagPair(
        "entries", "entries",
        "Add or leave out the table of entries after the charts (default: added)."));
    arguments.push_back(flagPair(
        "todos", "todos", "Break each project's time down by to-do, or not (default: broken down)."));
    arguments.push_back(flag("includeShortEntries", {"include-short-entries"}, {},
                             "Keep entries under a minute, which are left out by default."));
    arguments.push_back(flag("replaceNames", {"replace-names"}, {},
                             "Write Company A, Project 1 \u2026 in place of the real names, and "
                             "leave notes out."));
    arguments.push_back(flag("hideTodoTitles", {"hide-todo-titles"}, {},
                             "Leave to-do titles out, which --replace-names alone keeps."));
    arguments.push_back(flag(
        "markCopies", {"mark-copies"}, {},
        "Say \"From Claude\" on each entry that is a copy of time an agent recorded: under its "
        "to-do in the table of entries, or in a last From column of --csv entries."));
    // Brings in the shared agent-time switches, which exportBody reads back under the key
    // "agentTime".
    append(arguments, agentTimeOptions());
    arguments.push_back(words(option("csv", {"csv"}, {},
                                     "Write CSV: 'entries' (one row per entry) or 'summary' (one "
                                     "row per project, then a Total row per currency)."),
                              {"entries", "summary"}));
    arguments.push_back(flag("bom", {"bom"}, {},
                             "CSV: start the file with a UTF-8 byte-order mark, which Excel needs "
                             "to read it as UTF-8."));
    arguments.push_back(flag(
        "levelHeaders", {"level-headers"}, {},
        "CSV: head the Company, Project and To-do columns with your own words for them."));
    auto output = option("output", {"output"}, {'o'},
                         "The file to write, a folder to write it in, or - to print HTML or CSV "
                         "to stdout.");
    output.valueName = "path";
    arguments.push_back(std::move(output));
    arguments.push_back(flag("overwrite", {"overwrite"}, {}, "Replace the file if it exists."));

    // The argument list is moved into the spec here, so options have to be added above this point.
    auto spec = showingAgentTime(
        readOnly(database("export", "Write the report for a period to a PDF, HTML or CSV file.",
                          std::move(arguments))));
    // Written out by hand and not derived from the arguments, so an option added, renamed or
    // removed above needs the same change in this text.
    spec.usage =
        tool +
        " export [<period>] [--from <from>] [--to <to>] [--format <format>] [--company <name or "
        "id>]... [--preset <preset>] [--color-by <color-by>] [--money] [--no-money] [--entries] "
        "[--no-entries] [--todos] [--no-todos] [--include-short-entries] [--replace-names] "
        "[--hide-todo-titles] [--mark-copies] [--agent-time] [--no-agent-time] [--csv <csv>] "
        "[--bom] [--level-headers] [--output <path>] [--overwrite] [--json] [--data-dir "
        "<data-dir>]";
    // The examples should keep passing the command's own checks. For instance, --csv entries with
    // --output - works because --csv selects CSV, whereas --output - alone would mean a PDF and be
    // refused; "-o both.pdf" agrees with the default format.
    spec.discussion =
        "Writes a PDF unless --format or --csv says otherwise. The period is given as for `" +
        tool +
        " report`. With no --output the file goes in the current folder under a name like "
        "time-report-acme-2026-09-28-to-2026-10-04.pdf. An existing file is kept unless "
        "--overwrite is given. With --output - and --json, one JSON object is printed with the "
        "file's text in its `csv` or `html` field.\n\n"
        "An agent's company is exported like any other: name it with --company. An export of "
        "every company holds agent time only while agents.count-in-totals is on, or with "
        "--agent-time; --no-agent-time leaves it out. --mark-copies says \"From Claude\" on each "
        "entry that is a copy of agent time; without it nothing in the file tells a copy from "
        "your own time.\n\n"
        "While a question about what two machines changed apart touches the export, a warning "
        "says how many, and a PDF or HTML file carries one line that some figures may still "
        "change; a CSV says nothing (" +
        tool + " conflict).\n\n" +
        examples({" export week                               # a PDF of this week",
                  " export yesterday --csv entries --output - # CSV to stdout",
                  " export month --preset client-report -c Acme --format html",
                  " export month -c Acme -c Globex -o both.pdf # two companies",
                  " export week --csv entries --mark-copies -o - # which rows came from an agent",
                  " export --from 2026-09-01 --to 2026-09-30 --output sept.pdf"});
    return spec;
}

// Only carries values across. An option that was not typed stays empty or false, and the defaults
// are chosen later, so "not given" can still be told from an explicit choice. The errors run
// throws pass straight through to the caller.
CommandOutput exportBody(CLIContext& context, const ParsedCommand& command) {
    ExportCommand run;
    if (auto word = command.value("period")) run.period.period = PeriodArgument::parse(*word);
    // The bounds are passed on as typed; resolvePeriod combines them with the period word when the
    // command runs.
    run.period.from = command.value("from");
    run.period.to = command.value("to");
    if (auto word = command.value("format")) run.format = ExportFormats::fromRawValue(*word);
    run.company = command.list("company");
    if (auto word = command.value("preset")) run.preset = presetNamed(*word);
    if (auto word = command.value("colorBy")) run.colourBy = ExportColorBys::fromRawValue(*word);
    // These three keep three states: true for --money, false for --no-money and empty for neither.
    // Flattening them to a plain bool would make the CSV check refuse options nobody typed.
    run.money = command.flagPair("money");
    run.entries = command.flagPair("entries");
    run.todos = command.flagPair("todos");
    run.includeShortEntries = command.flag("includeShortEntries");
    run.replaceNames = command.flag("replaceNames");
    run.hideTodoTitles = command.flag("hideTodoTitles");
    run.markCopies = command.flag("markCopies");
    run.agents.agentTime = command.flagPair("agentTime");
    if (auto word = command.value("csv")) run.csv = csvKindNamed(*word);
    run.bom = command.flag("bom");
    run.levelHeaders = command.flag("levelHeaders");
    // Kept exactly as typed, because a trailing slash, a lone "-" and a leading "~" each carry
    // meaning for the path checks.
    run.output = command.value("output");
    run.overwrite = command.flag("overwrite");
    return run.run(context);
}

}  // namespace quib::cli
