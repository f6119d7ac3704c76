/*
 * Carries out `report` from the parsed words to the finished output. reportBody copies the parsed
 * options into a ReportCommand, and its run computes the report once through BuiltReport::make and
 * then takes one of three ways: CSV text, a drawn table or JSON. The CSV and table texts are
 * finished before run returns, while the report's own JSON is left as functions that are called
 * later and keep what they need alive through shared pointers. reportCommand declares the options
 * that reportBody reads back by name, so the two have to agree.
 */
#include "cli/commands/report/ReportCommand.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands/report/BuiltReport.hpp"
#include "cli/commands/report/ReportRecord.hpp"
#include "cli/commands/report/ReportText.hpp"
#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/OptionGroups.hpp"
#include "cli/frame/ToolName.hpp"
#include "cli/lookup/OutputRecordBuilders.hpp"
#include "cli/output/JSONDates.hpp"
#include "cli/output/ReportEntryJSON.hpp"
#include "cli/output/TableStyle.hpp"
#include "export/ReportCSV.hpp"
#include "settings/LevelNames.hpp"

namespace quib::cli {

CommandOutput ReportCommand::run(CLIContext& context) const {
    BuiltReport built = BuiltReport::make(context, period, scope);
    CommandOutput output;

    // CSV is decided first, so csv together with JSON output still gives the CSV text, inside a
    // JSON object, and breakdown, progress and the table options have no effect on it.
    if (csv) {
        // Scripts read these columns by name, so the headers never follow the user's words.
        const LevelNames words = LevelNames::freelancer();
        const bool summary = *csv == CSVKind::summary;
        std::string text =
            summary
                ? ReportCSV::summary(built.report, context.calendar, context.billingEnabled, words)
                : ReportCSV::entries(built.report, context.calendar, context.billingEnabled, words,
                                     false, context.daysZoneName());
        const std::optional<std::string> note = built.report.openQuestionsNote();
        // The record is made from text before text is moved into the output below; the other order
        // would give it a moved-from string.
        ExportTextDTO dto = ExportTextDTO::csvText(text, summary, context.daysZoneName());
        // The open-questions note goes into the JSON warnings as well as the output's note, so
        // either form of output carries it.
        if (note) dto.warnings = std::vector<std::string>{*note};
        output.text = std::move(text);
        output.json = jsonOutput(dto.toJson());
        output.note = note.value_or("");
        return output;
    }

    // The entries' records are made one at a time as the JSON text is written; the table
    // only counts them, and makes the breakdown only when it shows it.
    auto dto = std::make_shared<ReportDTO>(buildReport(built.report, built.title, built.period,
                                                       context.calendar, context.billingEnabled,
                                                       false, {!context.json, breakdown}));
    dto->timeZone = context.daysZoneName();
    const bool billing = context.billingEnabled;
    if (!context.json) {
        output.text = reportText(built, *dto, context, {breakdown, progress, table});
        return output;
    }
    // The entries are moved out only here, after the table's return, because reportText still
    // counts built.report.entries. From this line on that vector must not be read through built.
    auto entries =
        std::make_shared<const std::vector<ReportEntry>>(std::move(built.report.entries));
    const Instant now = built.report.now;
    // built is gone by the time this runs, so the function holds its own shares of the record and
    // the entries, and plain copies of the billing flag and the report's time.
    output.json = [dto, entries, billing, now](std::string_view zoneId) {
        Json json = dto->toJson(zoneId);
        // The record was built with withEntries false, so this list has only what the loop adds.
        Json& list = json["entries"];
        for (const ReportEntry& entry : *entries)
            list.push_back(entryDTO(entry, billing, now).toJson(zoneId));
        return json;
    };
    // A year's text goes out in pieces as it is written when the run writes its output as it
    // goes.
    output.jsonPieces = [dto, entries, billing, now](std::string_view zoneId,
                                                     const TextPieces& pieces) {
        // This captures by reference, so jsonText has to finish calling it before it returns.
        // written() follows each entry, giving as many calls as the size passed alongside.
        const auto writeEntries = [&](JsonStream& stream, JSONDates& dates,
                                      const std::function<void()>& written) {
            ReportEntryJSON writer(billing, now);
            for (const ReportEntry& entry : *entries) {
                writer.write(stream, dates, entry);
                written();
            }
        };
        return dto->jsonText(zoneId, entries->size(), writeEntries, pieces);
    };
    return output;
}

CommandSpec reportCommand() {
    std::vector<ArgumentSpec> arguments = periodOptions();
    append(arguments, scopeOptions());
    auto csv = option("csv", {"csv"}, {},
                      "Print CSV instead: 'entries' (one row per entry) or 'summary' (one row per "
                      "project, then a Total row per currency).");
    // These words have to stay in step with csvKindNamed, which reportBody hands the accepted word
    // to.
    csv.allValues = {"entries", "summary"};
    csv.caseInsensitive = true;
    arguments.push_back(std::move(csv));
    arguments.push_back(flag("breakdown", {"breakdown"}, {},
                             "Add a table of the time per day (per hour for one day, per week or "
                             "month for a long period)."));
    arguments.push_back(flag("progress", {"progress"}, {},
                             "Add how much of each prepaid bank and cap is used, as of now."));
    append(arguments, tableOptions());
    auto spec = showingAgentTime(
        readOnly(database("report", "Show time and money per company and project for a period.",
                          std::move(arguments))));
    spec.discussion =
        "Prints a table of the time tracked and the money earned by each company and project, "
        "with a total. Name a period, or give --from and --to. With neither, the period is the "
        "reports.default-period setting. Money is left out while billing is off. With --csv and "
        "--json together, one JSON object is printed with the CSV text in its `csv` field.\n\n"
        "What agents recorded is listed apart, under \"Agent time\", and is part of the table "
        "and the total only while agents.count-in-totals is on. --agent-time and "
        "--no-agent-time decide that for this one report, whatever the setting says. With "
        "--breakdown, a column says how much agent time of each day is not yet copied onto a "
        "project of yours (" +
        tool +
        " agent time lists it).\n\n"
        "While a question about what two machines changed apart touches the report, a line "
        "under the table says so; with --csv it is on stderr. Totals count the answer shown "
        "until you decide (" +
        tool + " conflict).\n\n" +
        examples({" report                          # the default period",
                  " report week --breakdown         # this week, with time per day",
                  " report last-month -c Acme       # one company",
                  " report week --agent-time        # count what agents recorded too",
                  " report month -c Acme -c Globex  # two: repeat the option",
                  " report --from 2026-09-01 --to 2026-09-30 --csv summary"});
    return spec;
}

CommandOutput reportBody(CLIContext& context, const ParsedCommand& command) {
    ReportCommand report;
    if (auto word = command.value("period")) report.period.period = PeriodArgument::parse(*word);
    report.period.from = command.value("from");
    report.period.to = command.value("to");
    report.scope.company = command.list("company");
    // Three outcomes: true for --agent-time, false for --no-agent-time, and unset when neither is
    // given, which leaves the choice to agents.count-in-totals.
    report.scope.agents.agentTime = command.flagPair("agentTime");
    if (auto word = command.value("csv")) report.csv = csvKindNamed(*word);
    report.breakdown = command.flag("breakdown");
    report.progress = command.flag("progress");
    if (auto style = command.value("style")) {
        // A style word that names no style falls back to automatic; with no style option the
        // TableOptions default stays.
        report.table.style = tableStyleFromArgument(*style).value_or(TableStyle::automatic);
    }
    return report.run(context);
}

}  // namespace quib::cli
