/*
 * Lists companies and projects, as a table for reading and as a JSON array for programs. Each body
 * loads a catalogue, groups its projects by company, reads the conflict marks separately, leaves
 * out archived records unless --all is given, and builds one DTO per row. The table is drawn from
 * those DTOs before they are handed to the JSON output, so both forms show the same records in the
 * same order.
 */
#include "cli/commands/levels/LevelLists.hpp"

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/OptionGroups.hpp"
#include "cli/frame/ToolName.hpp"
#include "cli/lookup/Catalogue.hpp"
#include "actionlog/ConflictMarks.hpp"
#include "cli/lookup/Lookup.hpp"
#include "cli/output/OutputRecords.hpp"
#include "cli/output/Table.hpp"

namespace quib::cli {

namespace {

using Level = LevelNames::Level;

// The open questions are read apart from the catalogue: a list shows them as marks only.
ConflictMarks readMarks(const CLIContext& context) {
    return context.db->read([&] { return ConflictMarks::read(context.db->writer()); });
}

// No mark gives nullopt rather than an empty list. The tables test only whether a value is
// present, and that is what adds "(decide)" to a name.
std::optional<std::vector<Uuid>> questionsOf(const std::map<Uuid, ConflictMark>& marks,
                                             const Uuid& id) {
    const auto found = marks.find(id);
    if (found == marks.end()) return std::nullopt;
    return found->second.questionIds;
}

// Every list's projects by company in one pass over the catalogue, so a list never walks
// all projects once per company.
std::map<Uuid, std::vector<const Project*>> projectsByCompany(const Catalogue& catalogue) {
    std::map<Uuid, std::vector<const Project*>> grouped;
    for (const Project& project : catalogue.projects) {
        // Stores pointers into catalogue.projects, so the catalogue must outlive the map and stay
        // unchanged. Within a company the projects keep the catalogue's order.
        grouped[project.companyId].push_back(&project);
    }
    return grouped;
}

const std::vector<const Project*>& projectsOf(
    const std::map<Uuid, std::vector<const Project*>>& grouped, const Uuid& companyId) {
    // A company without projects has no key in the map. The function returns a reference, so the
    // empty list must be static to outlive the call.
    static const std::vector<const Project*> none;
    const auto found = grouped.find(companyId);
    return found == grouped.end() ? none : found->second;
}

// The marks add up in a fixed order: an archived project with an open question reads "Website
// (archived) (decide)".
std::string nameCell(const std::string& name, bool archived, bool questioned) {
    std::string cell = name;
    if (archived) cell += " (archived)";
    if (questioned) cell += " (decide)";
    return cell;
}

std::string levelJoined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The separator goes in front of each part but the first, so one part stands alone and no
        // parts give an empty cell.
        if (i > 0) text += separator;
        text += parts[i];
    }
    return text;
}

template <class Record>
JSONOutput levelArrayOutput(std::vector<Record> records) {
    // The records sit behind a shared pointer, so copying the closure does not copy the whole
    // list, and they stay alive after the body has returned.
    auto shared = std::make_shared<const std::vector<Record>>(std::move(records));
    return [shared](std::string_view zoneId) {
        // Starts as an array, so that a list without records still comes out as an array.
        Json array = Json::array();
        for (const Record& record : *shared) array.push_back(record.toJson(zoneId));
        return array;
    };
}

CommandOutput listOutput(std::string text, JSONOutput json) {
    CommandOutput output;
    output.text = std::move(text);
    output.json = std::move(json);
    return output;
}

// The renderer takes a list of tables and returns a list of texts. One table goes in, so the first
// text is the result, and an empty result becomes an empty string.
std::string renderedTable(const CLIContext& context, const ParsedCommand& command, Table table) {
    const std::vector<std::string> rendered = renderTable(
        {std::move(table)}, context.terminalColumns, context.boxDrawing, tableOptionsOf(command));
    return rendered.empty() ? std::string() : rendered.front();
}

}  // namespace

CommandSpec companyListSpec() {
    std::vector<ArgumentSpec> arguments = {
        flag("all", {"all"}, {}, "Include archived companies."),
        flag("ids", {"ids"}, {},
             "Start each row with the company's id, which works wherever a name does."),
    };
    // renderedTable reads these options back from the parsed command, so a list that draws its
    // table there has to declare them.
    append(arguments, tableOptions());
    auto spec = readOnly(database(
        "list", "List companies with their colour, currency and projects.", std::move(arguments)));
    spec.discussion =
        "Archived companies are left out unless you pass --all. A company with an open question "
        "reads (decide) (" +
        tool + " conflict).\n\n" +
        examples({" company list",
                  " company list --all --ids      # archived ones too, each with its id",
                  " company list -j"});
    return spec;
}

// Shows one row per company, with its projects joined in the last column.
CommandOutput companyListBody(CLIContext& context, const ParsedCommand& command) {
    const bool all = command.flag("all");
    const bool ids = command.flag("ids");
    // No column here shows tracked time or progress, so the catalogue is loaded without totals.
    const Catalogue catalogue = Catalogue::loadWithoutTotals(context);
    const ConflictMarks marks = readMarks(context);
    const auto grouped = projectsByCompany(catalogue);

    std::vector<CompanyDTO> records;
    for (const Company& company : catalogue.companies) {
        if (!all && company.isArchived) continue;
        std::vector<Project> shown;
        for (const Project* project : projectsOf(grouped, company.id)) {
            // The same --all governs both levels: without it, an archived project is also missing
            // from the row of an active company. The projects are copied because the DTO is made
            // from a list of values, not pointers.
            if (all || !project->isArchived) shown.push_back(*project);
        }
        CompanyDTO record = CompanyDTO::make(company, shown, context.billingEnabled);
        record.questions = questionsOf(marks.byCompany, company.id);
        records.push_back(std::move(record));
    }

    // The JSON is an empty array here, so a program can treat an empty list like a full one.
    if (records.empty()) {
        return listOutput("No " + context.names.inSentence(Level::company, true) + " yet.",
                          jsonOutput(Json::array()));
    }

    // The header and the rows below test the same conditions in the same order. A column added to
    // one must be added to the other, or the cells shift under the wrong titles.
    Table table;
    if (ids) table.header.push_back("Id");
    table.header.push_back(context.names.words(Level::company).singular);
    table.header.push_back("Colour");
    if (context.billingEnabled) table.header.push_back("Currency");
    table.header.push_back(context.names.words(Level::project).plural);
    for (const CompanyDTO& record : records) {
        std::vector<std::string> row;
        if (ids) row.push_back(record.id.text());
        row.push_back(nameCell(record.name, record.archived, record.questions.has_value()));
        row.push_back(record.color);
        if (context.billingEnabled) row.push_back(record.currency.value_or(""));
        row.push_back(levelJoined(record.projects, ", "));
        table.rows.push_back(std::move(row));
    }
    const std::size_t nameColumn = ids ? 1 : 0;
    // Names the company column and the last one, the projects, by index. With ids and billing
    // there are five columns and this gives 1 and 4; with neither there are three and it gives 0
    // and 2.
    table.text = {nameColumn, table.header.size() - 1};

    // The table's cells are copies of the record texts, so moving the records away does not
    // disturb it, whichever argument is evaluated first.
    return listOutput(renderedTable(context, command, std::move(table)),
                      levelArrayOutput(std::move(records)));
}

CommandSpec projectListSpec() {
    auto company =
        option("company", {"company"}, {'c'}, "Only this company's projects, by name or id.");
    std::vector<ArgumentSpec> arguments = {
        std::move(company),
        flag("all", {"all"}, {},
             "Include archived projects and the projects of archived companies."),
        flag("ids", {"ids"}, {},
             "Start each row with the project's id, which works wherever a name does."),
    };
    append(arguments, tableOptions());
    auto spec = showingAgentTime(readOnly(database(
        "list", "List projects with their billing terms and progress.", std::move(arguments))));
    spec.discussion =
        "Each project is listed with its billing terms and, when it has a cap or prepaid hours, "
        "how much of them is used. Archived projects are left out unless you pass --all. A "
        "project with an open question reads (decide) (" +
        tool + " conflict).\n\n" +
        examples({" project list", " project list -c Acme",
                  " project list --all --ids      # archived ones too, each with its id"});
    return spec;
}

// Narrows the companies first and then walks their projects, so rows come out company by company
// in the catalogue's order.
CommandOutput projectListBody(CLIContext& context, const ParsedCommand& command) {
    const bool all = command.flag("all");
    const bool ids = command.flag("ids");
    // Loaded with totals, unlike the company list, because the records can carry progress.
    const Catalogue catalogue = Catalogue::load(context);

    std::vector<Company> visible;
    for (const Company& company : catalogue.companies) {
        if (all || !company.isArchived) visible.push_back(company);
    }
    // The pairs built below point into this vector, so it must not change once they exist.
    std::vector<Company> selected;
    if (const auto typed = command.value("company")) {
        // Archived companies are not among the visible ones, so naming one needs --all.
        selected.push_back(Lookup::company(*typed, visible, context.names));
    } else {
        selected = std::move(visible);
    }

    const auto grouped = projectsByCompany(catalogue);
    std::vector<std::pair<const Company*, const Project*>> pairs;
    for (const Company& company : selected) {
        for (const Project* project : projectsOf(grouped, company.id)) {
            // An archived company was already dropped above without --all, so only the project's
            // own state is left to test.
            if (all || !project->isArchived) pairs.emplace_back(&company, project);
        }
    }

    const ConflictMarks marks = readMarks(context);
    std::vector<ProjectDTO> records;
    records.reserve(pairs.size());
    // Records are added in the order of the pairs and none is skipped, so index i means the same
    // project in both when the rows are built.
    for (const auto& [company, project] : pairs) {
        ProjectDTO record = catalogue.projectDTO(*project, context);
        record.questions = questionsOf(marks.byProject, project->id);
        records.push_back(std::move(record));
    }

    if (records.empty()) {
        return listOutput("No " + context.names.inSentence(Level::project, true) + ".",
                          jsonOutput(Json::array()));
    }

    // Colour and progress get a column only if at least one record has a value; a single project
    // with a cap is enough to show progress, and the others then get a blank cell.
    bool colourColumn = false;
    bool progressColumn = false;
    for (const ProjectDTO& record : records) {
        colourColumn = colourColumn || record.color.has_value();
        progressColumn = progressColumn || record.progress.has_value();
    }

    Table table;
    if (ids) table.header.push_back("Id");
    table.header.push_back(context.names.words(Level::company).singular);
    table.header.push_back(context.names.words(Level::project).singular);
    if (colourColumn) table.header.push_back("Colour");
    // Depends on the setting and not on the records, so with billing on the column is there for
    // every list.
    if (context.billingEnabled) table.header.push_back("Billing");
    if (progressColumn) table.header.push_back("Progress");
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const Company& company = *pairs[i].first;
        const Project& project = *pairs[i].second;
        const ProjectDTO& record = records[i];
        std::vector<std::string> row;
        if (ids) row.push_back(record.id.text());
        row.push_back(company.name);
        row.push_back(nameCell(record.name, record.archived, record.questions.has_value()));
        if (colourColumn) row.push_back(record.color.value_or(""));
        if (context.billingEnabled) {
            // An hourly project with a rate of 0 gets its own wording, so that it reads as unset
            // and not as a price of zero. Other projects go through billingLine.
            row.push_back(project.billingType == BillingType::hourly && project.rateMinor == 0
                              ? std::string("hourly, no rate")
                              : billingLine(project, company));
        }
        if (progressColumn) row.push_back(record.progress ? record.progress->text : "");
        table.rows.push_back(std::move(row));
    }
    // Names the company and project columns: 0 and 1, or 1 and 2 when the id column pushes them
    // one to the right.
    table.text = ids ? std::set<std::size_t>{1, 2} : std::set<std::size_t>{0, 1};

    return listOutput(renderedTable(context, command, std::move(table)),
                      levelArrayOutput(std::move(records)));
}

}  // namespace quib::cli
