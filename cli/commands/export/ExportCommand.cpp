/*
 * Turns parsed export options into a finished document, then prints it or writes it to disk. The
 * run method drives the work: it settles the format, refuses options that clash and an output name
 * that contradicts the format, and only then resolves the period and queries the database. The
 * document is built completely in memory before the destination is checked, so an export blocked
 * while it is built has not reached the file write. Refusals made here are thrown as CLIError
 * usage errors that say what to change. The early name check and the later destination check
 * locate the path through the same helper, so both judge the same place.
 */
#include "cli/commands/export/ExportCommand.hpp"

#include <algorithm>
#include <system_error>
#include <utility>
#include <variant>

#include "cli/commands/export/ExportFileName.hpp"
#include "cli/commands/export/ExportPDF.hpp"
#include "cli/frame/CLIError.hpp"
#include "cli/frame/ContextReport.hpp"
#include "cli/frame/ToolName.hpp"
#include "cli/input/OutputFile.hpp"
#include "cli/lookup/Lookup.hpp"
#include "cli/output/ExportDTO.hpp"
#include "export/BrandingLogoStore.hpp"
#include "export/ExportBlocked.hpp"
#include "export/ExportBranding.hpp"
#include "export/ExportContext.hpp"
#include "export/ReportCSV.hpp"
#include "model/CaseMapping.hpp"
#include "platform/UserLocale.hpp"
#include "services/ReportQuestion.hpp"
#include "services/RecordQueries.hpp"
#include "support/Files.hpp"

namespace quib::cli {

namespace {

// Changes only the ASCII letters A to Z, whatever the locale, so "PDF" becomes "pdf" while the
// bytes of a multi-byte UTF-8 character pass through unchanged. That is enough here because the
// words it is compared with are plain ASCII.
std::string loweredExportWord(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The separator goes in once there is text before it, so one item comes back bare and an empty
// list gives an empty string. Items are expected to be non-empty: a leading empty one would get no
// separator after it.
std::string exportJoined(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (const std::string& item : items) {
        if (!out.empty()) out += separator;
        out += item;
    }
    return out;
}

std::string_view applies(std::size_t count) {
    return count == 1 ? "applies" : "apply";
}

// The path without its "." steps; ".." is kept, as the file system reads it through what
// stands there.
std::filesystem::path withoutDots(const std::filesystem::path& path) {
    std::filesystem::path out;
    for (const std::filesystem::path& step : path) {
        // A trailing slash shows up as an empty last step, so "/home/u/./out/" becomes
        // "/home/u/out". The result therefore can't tell whether a slash was typed, and callers
        // that care must look at the typed text.
        if (step == "." || step.empty()) continue;
        out /= step;
    }
    return out;
}

std::filesystem::path located(const std::string& typed, const ExportPlace& place) {
    return locatedPath(typed, place);
}

// Follows links, so a link to a folder counts as a folder. An error, such as a missing path, reads
// as "not a folder" instead of throwing.
bool isFolder(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::is_directory(path, ignored);
}

// Looks at the name itself without following a link, so a link whose target is gone still counts
// as something there. A failure other than "not found" also counts as present, which makes the
// overwrite check refuse when in doubt.
bool standsThere(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::symlink_status(path, ignored).type() !=
           std::filesystem::file_type::not_found;
}

// Takes the extension without its dot, in any case. An empty result means the extension names none
// of the three formats, which checkOutputPath accepts as an ordinary name.
std::optional<ExportFormat> formatOfExtension(const std::string& extension) {
    const std::string word = loweredExportWord(extension);
    if (word == "htm" || word == "html") return ExportFormat::html;
    if (word == "pdf") return ExportFormat::pdf;
    if (word == "csv") return ExportFormat::csv;
    return std::nullopt;
}

std::string skippedLine(long long count) {
    return "Skipped " + (count == 1 ? std::string("1 entry") : std::to_string(count) + " entries") +
           " under a minute.";
}

}  // namespace

std::filesystem::path locatedPath(const std::string& typed, const ExportPlace& place) {
    // The tilde has to be expanded before the absolute test: "~/r.pdf" is relative as typed, and
    // joining it first would give a path under the current folder with a step called "~".
    const std::filesystem::path expanded(expandTilde(typed, place.environment));
    if (expanded.is_absolute()) return withoutDots(expanded);
    return withoutDots(place.currentDirectory / expanded);
}

std::string_view presetWord(ExportPresetName name) {
    switch (name) {
        case ExportPresetName::whereMyTimeGoes: return "where-my-time-goes";
        case ExportPresetName::clientReport: return "client-report";
        case ExportPresetName::personalFocus: return "personal-focus";
    }
    // Reached only by a value outside the enum, since the switch covers each enumerator.
    return "client-report";
}

std::optional<ExportPresetName> presetNamed(std::string_view typed) {
    const std::string word = loweredExportWord(typed);
    // Compares with presetWord so that the spelling lives in one place. A new preset has to join
    // this list as well as the two switches, or its word would not be recognised here.
    for (ExportPresetName name : {ExportPresetName::whereMyTimeGoes, ExportPresetName::clientReport,
                                  ExportPresetName::personalFocus}) {
        if (presetWord(name) == word) return name;
    }
    return std::nullopt;
}

ExportPreset corePreset(ExportPresetName name) {
    switch (name) {
        case ExportPresetName::whereMyTimeGoes: return ExportPreset::whereMyTimeGoes;
        case ExportPresetName::clientReport: return ExportPreset::clientReport;
        case ExportPresetName::personalFocus: return ExportPreset::personalFocus;
    }
    return ExportPreset::custom;
}

std::string_view withArticle(ExportFormat format) {
    switch (format) {
        case ExportFormat::pdf: return "a PDF";
        case ExportFormat::html: return "an HTML";
        case ExportFormat::csv: return "a CSV";
    }
    return "a PDF";
}

ExportFormat ExportCommand::checkedFormat() const {
    // Only a real contradiction is refused: --csv entries with --format pdf fails, while --csv
    // entries with --format csv agrees and passes.
    if (csv && format && *format != ExportFormat::csv) {
        throw CLIError::usage("--csv " + std::string(csvKindWord(*csv)) +
                              " writes a CSV; drop --format " +
                              std::string(ExportFormats::rawValue(*format)) + ".");
    }
    // An explicit --format wins, then --csv implies CSV, and with neither the result is PDF. So
    // --csv summary alone gives CSV.
    const ExportFormat chosen = format ? *format : (csv ? ExportFormat::csv : ExportFormat::pdf);
    if (chosen == ExportFormat::csv) {
        // Collects the options that do not fit before throwing, so one message names them
        // together. With --preset and --no-money it reads "--preset, --no-money apply to PDF and
        // HTML only." --mark-copies is not in the list because CSV entries can carry that mark.
        std::vector<std::string> given;
        if (preset) given.emplace_back("--preset");
        if (colourBy) given.emplace_back("--colour-by");
        // The option is tested for being typed, not for being true: --no-money is as much out of
        // place in a CSV as --money, and the message repeats the form the user gave.
        if (money) given.emplace_back(*money ? "--money" : "--no-money");
        if (entries) given.emplace_back(*entries ? "--entries" : "--no-entries");
        if (todos) given.emplace_back(*todos ? "--todos" : "--no-todos");
        if (includeShortEntries) given.emplace_back("--include-short-entries");
        if (replaceNames) given.emplace_back("--replace-names");
        if (hideTodoTitles) given.emplace_back("--hide-todo-titles");
        if (!given.empty()) {
            throw CLIError::usage("CSV is plain data with no presets, colours or branding; " +
                                  exportJoined(given, ", ") + " " +
                                  std::string(applies(given.size())) + " to PDF and HTML only.");
        }
        return chosen;
    }
    std::vector<std::string> given;
    if (bom) given.emplace_back("--bom");
    if (levelHeaders) given.emplace_back("--level-headers");
    if (!given.empty()) {
        throw CLIError::usage(exportJoined(given, " and ") + " " +
                              std::string(applies(given.size())) + " to CSV only.");
    }
    // Tested against the chosen format rather than the typed one, so a bare --output - is refused
    // too, because the format then defaults to PDF.
    if (chosen == ExportFormat::pdf && output && *output == "-") {
        throw CLIError::usage(
            "A PDF is binary; give --output a file, or --format html or csv for stdout.");
    }
    return chosen;
}

void ExportCommand::refuseIdleOptions() const {
    // The core's choices refuse the other pairs that would change nothing (copy marks with no
    // entries to mark, to-dos with their titles hidden); this one is the command's own.
    if (overwrite && output && *output == "-") {
        throw CLIError::usage(
            "--overwrite replaces a file, and --output - prints to stdout; drop one of the two.");
    }
}

// Runs before the database is read so that a wrong name fails early. It judges only the wording of
// the name; whether the place can be written is left to destination, which needs the final file
// name.
void ExportCommand::checkOutputPath(ExportFormat chosen, const ExportPlace& place) const {
    if (!output) return;
    const std::string& typed = *output;
    if (casemapping::trimWhitespaceAndNewlines(typed).empty()) {
        throw CLIError::usage("--output needs a path: a file, a folder, or - for stdout.");
    }
    // These forms name stdout or a folder, so there is no file extension to compare. An existing
    // folder called "march.csv" is likewise accepted for a PDF, which goes inside it.
    if (typed == "-" || typed.ends_with('/')) return;
    const std::filesystem::path path = located(typed, place);
    if (isFolder(path)) return;
    std::string last = std::filesystem::path(expandTilde(typed, place.environment))
                           .filename()
                           .string();
    // The standard library sees no extension in a name like ".pdf", since its only dot comes
    // first. The added letter makes it "x.pdf", so the name is still compared with the format.
    if (last.starts_with('.')) last = "x" + last;
    const std::string extension = std::filesystem::path(last).extension().string();
    // An extension of one character is just the dot, as in "report.", and names no format.
    if (extension.size() < 2) return;
    const std::string typedExtension = extension.substr(1);
    const std::optional<ExportFormat> named = formatOfExtension(typedExtension);
    // Unknown extensions pass, so "report.v2" is fine for any format. With a PDF chosen, "r.HTM"
    // is read as HTML and refused, while "r.pdf" goes through.
    if (!named || *named == chosen) return;
    throw CLIError::usage(typed + " ends in ." + typedExtension + ", " +
                          std::string(withArticle(*named)) + " file's name, but this export is " +
                          std::string(withArticle(chosen)) + "; give --output a ." +
                          std::string(ExportFormats::rawValue(chosen)) + " name, or --format " +
                          std::string(ExportFormats::rawValue(*named)) + ".");
}

std::vector<Uuid> ExportCommand::chosenCompanyIds(const std::vector<Company>& all,
                                                  const LevelNames& names) const {
    std::vector<Uuid> ids;
    for (const std::string& text : company) {
        const Company found = Lookup::company(text, all, names);
        // Compared by id after the lookup, so naming one company twice, once by name and once by
        // id, gives a single entry. The run method relies on this when it treats one id as a
        // single-company export.
        if (std::find(ids.begin(), ids.end(), found.id) == ids.end()) ids.push_back(found.id);
    }
    return ids;
}

ExportChoices ExportCommand::choices(ExportFormat chosen,
                                     const std::optional<std::set<Uuid>>& areaIds) const {
    // Starts from the defaults for the format. Preset and short entries are touched only when
    // asked for, while the optional values are handed over even when empty, which keeps "not
    // typed" distinct from an explicit no.
    ExportChoices made(chosen);
    if (preset) made.preset = corePreset(*preset);
    made.areaIds = areaIds;
    made.colorBy = colourBy;
    made.money = money;
    made.timeEntries = entries;
    made.todos = todos;
    if (includeShortEntries) made.skipShortEntries = false;
    made.replaceNames = replaceNames;
    made.hideTodoTitles = hideTodoTitles;
    made.marksCopies = markCopies;
    made.csvContents =
        csv == CSVKind::summary ? ExportCSVContents::summary : ExportCSVContents::entries;
    return made;
}

std::vector<std::string> ExportCommand::warnings(const ExportOutput& made,
                                                 const LevelNames& names) const {
    std::vector<std::string> lines;
    // Warns only if titles really appear in the finished document, which is why this runs after
    // the output is made and not with the option checks.
    if (replaceNames && made.showsTodoTitles) {
        lines.push_back("--replace-names keeps the " +
                        names.inSentence(LevelNames::Level::todo, false) +
                        " titles, which name the work; add --hide-todo-titles to leave them out.");
    }
    if (auto note = ReportQuestion::exportNote(made.openQuestionCount)) lines.push_back(*note);
    return lines;
}

std::filesystem::path ExportCommand::destination(const std::string& fileName,
                                                 const ExportPlace& place) const {
    std::filesystem::path path;
    if (output) {
        path = located(*output, place);
        // The slash is looked for in the typed text because located has already dropped it. Typing
        // "out/" where no such folder exists therefore gives out/<name>, and the next check
        // reports the missing folder instead of creating a file called "out".
        if (output->ends_with('/') || isFolder(path)) path /= fileName;
    } else {
        path = withoutDots(place.currentDirectory / fileName);
    }
    // The parent is checked before the file itself, so a missing folder and a plain file standing
    // in the folder's place each get their own message.
    const std::filesystem::path folder = path.parent_path();
    if (!standsThere(folder)) {
        throw CLIError::usage("Could not write " + path.string() + ": no folder at " +
                              folder.string() + "; " + std::string(toolName) +
                              " export does not create folders.");
    }
    if (!isFolder(folder)) {
        throw CLIError::usage("Could not write " + path.string() + ": " + folder.string() +
                              " is a file, not a folder.");
    }
    refuseAnythingButAFile(path);
    if (!overwrite && standsThere(path)) {
        throw CLIError::usage(path.string() + " exists; add --overwrite to replace it.");
    }
    return path;
}

void writeExportFile(const std::filesystem::path& path, std::string_view data, bool overwrite) {
    try {
        // With --overwrite the file is replaced whatever destination saw. Without it the write
        // itself must also refuse an existing name, because destination looked earlier and the
        // name may have been taken since.
        if (overwrite) {
            replaceUserFile(path, data);
            return;
        }
        if (!writeNewFileAtomically(path, data)) {
            // Something took the name between the check and the move into place.
            throw CLIError::usage(path.string() + " exists; add --overwrite to replace it.");
        }
    } catch (const FileError& error) {
        throw CLIError::usage("Could not write " + path.string() + ": " +
                              writeFailureReason(error));
    }
}

CommandOutput ExportCommand::run(CLIContext& context) const {
    const ExportPlace place{context.agentRuntime.currentDirectory, context.environment};
    // The format comes first because the output name is judged against it. These checks need no
    // database, and context.db must be set by the time the code below them uses it.
    const ExportFormat chosen = checkedFormat();
    refuseIdleOptions();
    checkOutputPath(chosen, place);
    const ResolvedPeriod resolved =
        resolvePeriod(period, context.now, context.calendar, context.reportsPeriod);

    AppDatabase& db = *context.db;
    const std::vector<Company> all = RecordQueries::companies(db, true);
    std::optional<std::set<Uuid>> areaIds;
    std::optional<Uuid> companyId;
    if (!company.empty()) {
        const std::vector<Uuid> ids = chosenCompanyIds(all, context.names);
        std::vector<Company> chosenCompanies;
        // Walks the full list, so the chosen companies come out in its order and not in the order
        // they were typed.
        for (const Company& c : all) {
            if (std::find(ids.begin(), ids.end(), c.id) != ids.end()) chosenCompanies.push_back(c);
        }
        checkAgentTimeScope(chosenCompanies, all, context.names, agents.agentTime);
        areaIds = std::set<Uuid>(ids.begin(), ids.end());
        // Set only when exactly one distinct company is named; with none or several it stays empty
        // and the first report covers every company.
        if (ids.size() == 1) companyId = ids.front();
    }
    // A typed --agent-time or --no-agent-time wins over the context's own setting.
    const bool countsAgentTime = agents.agentTime.value_or(context.countsAgentTime);

    std::optional<std::set<Uuid>> firstSet;
    if (companyId) firstSet = std::set<Uuid>{*companyId};
    const auto readReport = [&](const std::optional<std::set<Uuid>>& set, bool agentTime) {
        return db.read(
            [&] { return contextReport(context, db.writer(), resolved.range, set, agentTime); });
    };
    // Held as the context takes it, so the year's report is not copied to make the context.
    std::optional<Report> first = readReport(firstSet, countsAgentTime);

    std::vector<ExportArea> areas;
    areas.reserve(all.size());
    for (const Company& c : all) areas.push_back(ExportArea::of(c));
    ExportContext exportContext =
        ExportContext::fromReport(first, resolved.period, companyId, context.billingEnabled,
                                  context.names, std::move(areas), context.calendar, context.now);
    exportContext.timeZone = context.daysZoneName();

    const ExportOptions options = choices(chosen, areaIds).options(exportContext);
    std::optional<Report> second;
    // The first report is needed to build the context the options come from, so its scope is a
    // guess. For one company the sets normally match and it is reused; for two, firstSet is empty
    // while the options hold both ids, so a narrower report is read.
    if (options.areaIds() != firstSet) {
        second = readReport(options.areaIds(), options.countsAgentTime());
    }
    Report& report = second ? *second : *first;

    const std::optional<BrandingLogoStore> store = BrandingLogoStore::of(db);
    std::optional<std::vector<std::uint8_t>> logo;
    if (store) logo = store->pngData();
    const ExportBranding branding(context.branding, std::move(logo));
    const std::string locale = userLocaleId(context.environment);

    std::optional<LevelNames> headerWords;
    // Without --level-headers a fixed set of words is handed over for the CSV column heads; with
    // it the value stays empty and options.output settles them.
    if (!levelHeaders) headerWords = LevelNames::freelancer();
    std::optional<ExportOutput> made;
    try {
        // Handed over: the document takes the report's entries; only its range is read after.
        made = options.output(std::move(report), branding, context.now, locale, headerWords);
    } catch (const ExportBlocked& blocked) {
        std::string message = blocked.reason();
        // The hint is added only when skipped short entries exist, as the option would then bring
        // something back. One skipped entry gives "keeps it", three give "keeps them".
        if (blocked.skippedCount() > 0) {
            message += std::string("; --include-short-entries keeps ") +
                       (blocked.skippedCount() == 1 ? "it" : "them") + ".";
        }
        throw CLIError::usage(message);
    }

    const std::vector<std::string> warned = warnings(*made, context.names);
    std::vector<std::string> noteLines;
    for (const std::string& line : warned) noteLines.push_back("warning: " + line);

    // The document's text is moved, not copied: a year of rows is megabytes.
    std::string data;
    if (auto* text = std::get_if<ExportOutput::CSV>(&made->content)) {
        if (bom) {
            const std::vector<std::uint8_t> bytes = ReportCSV::fileData(text->text);
            data.assign(bytes.begin(), bytes.end());
        } else {
            data = std::move(text->text);
        }
    } else if (auto* page = std::get_if<ExportOutput::HTML>(&made->content)) {
        data = std::move(page->page);
    } else {
        data = drawnPDF(std::get<ExportReport>(made->content), branding, context.now, locale,
                        context);
    }

    CommandOutput result;
    // Left empty instead of holding an empty list when there is nothing to warn about. The JSON
    // gets the bare lines, while the note carries them with "warning: " in front.
    const std::optional<std::vector<std::string>> jsonWarnings =
        warned.empty() ? std::nullopt : std::optional<std::vector<std::string>>(warned);
    if (output && *output == "-") {
        ExportTextDTO dto;
        dto.format = std::string(ExportFormats::rawValue(chosen));
        if (chosen == ExportFormat::csv) {
            // Taken from the settled options, so the kind is filled in even when only --format csv
            // was typed.
            dto.kind = std::string(ExportCSVContentsTexts::rawValue(options.csvContents));
            dto.csv = data;
        } else {
            dto.html = data;
        }
        dto.bytes = static_cast<std::int64_t>(data.size());
        dto.skippedEntries = made->skippedCount;
        dto.warnings = jsonWarnings;
        dto.timeZone = context.daysZoneName();
        // The skipped count goes to the note here because the text is the document itself, and an
        // extra line would end up inside the printed CSV or HTML.
        if (made->skippedCount > 0) noteLines.push_back(skippedLine(made->skippedCount));
        // The JSON and the byte count must be made before the next line moves the data away.
        result.json = jsonOutput(dto.toJson());
        result.text = std::move(data);
        result.verbatim = true;
        result.note = exportJoined(noteLines, "\n");
        return result;
    }

    // The default name depends on the options and the report's range, so the destination can be
    // settled only now. It is checked even when --output names a file and this name goes unused.
    const std::string name = defaultFileName(options, report, context.calendar);
    const std::filesystem::path path = destination(name, place);
    writeExportFile(path, data, overwrite);

    ExportDTO dto;
    dto.path = path.string();
    dto.bytes = static_cast<std::int64_t>(data.size());
    dto.format = std::string(ExportFormats::rawValue(chosen));
    dto.skippedEntries = made->skippedCount;
    dto.warnings = jsonWarnings;
    dto.timeZone = context.daysZoneName();
    result.text = "Wrote " + dto.path + " (" + sizeText(dto.bytes) + ")";
    if (made->skippedCount > 0) result.text += "\n" + skippedLine(made->skippedCount);
    result.json = jsonOutput(dto.toJson());
    result.note = exportJoined(noteLines, "\n");
    return result;
}

}  // namespace quib::cli
