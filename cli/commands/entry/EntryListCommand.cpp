/*
 * Lists a period's entries, optionally narrowed to a project or to-dos, as a table or as JSON. The
 * companies in scope are resolved first, because focus picks only among their projects; focus
 * comes before the report is read, because it can decide that the agent's time must be counted.
 * The report's entries are then filtered in place and held by a shared pointer. Both JSON writers
 * capture that pointer, so they can run after run has returned.
 */
#include "cli/commands/entry/EntryListCommand.hpp"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "cli/commands/entry/EntryListTable.hpp"
#include "cli/frame/CLIError.hpp"
#include "cli/frame/ContextReport.hpp"
#include "cli/lookup/EntryLabels.hpp"
#include "cli/lookup/Lookup.hpp"
#include "cli/lookup/OutputRecordBuilders.hpp"
#include "cli/output/JSONDates.hpp"
#include "cli/output/ReportEntryJSON.hpp"
#include "database/RecordAccess.hpp"
#include "model/Company.hpp"
#include "model/ListOrder.hpp"
#include "model/PlanItem.hpp"
#include "model/Project.hpp"
#include "support/JsonStream.hpp"

namespace quib::cli {

namespace {

using Level = LevelNames::Level;

// Linear search that returns null when no record has the id. The pointer leads into the vector
// passed in, so it holds only while that vector lives unchanged.
template <class Record>
const Record* byId(const std::vector<Record>& records, const Uuid& id) {
    for (const Record& record : records) {
        if (record.id == id) return &record;
    }
    return nullptr;
}

}  // namespace

EntryListCommand::Focus EntryListCommand::focus(
    const CLIContext& context, const std::optional<std::set<Uuid>>& companies) const {
    Focus result;
    if (!project && !todo) return result;
    Database& db = context.db->writer();
    // In list order, so candidates and notes read alike on every machine.
    const auto catalogue = context.db->read([&] {
        return std::pair(sortedInListOrder(fetchRecords<Company>(db)),
                         sortedInListOrder(fetchRecords<Project>(db)));
    });
    // Named references, not a structured binding: the lambdas below capture them.
    const std::vector<Company>& allCompanies = catalogue.first;
    const std::vector<Project>& allProjects = catalogue.second;
    std::vector<Project> candidates;
    for (const Project& p : allProjects) {
        // No company set means no narrowing, while an empty set leaves no candidates at all.
        if (!companies || companies->contains(p.companyId)) candidates.push_back(p);
    }
    const auto projectLabel = [&](const Project& p) { return entryProjectLabel(p, allCompanies); };

    std::optional<Project> chosen;
    if (project) {
        IdPrefixMatch<Project> byPrefix;
        byPrefix.id = [](const Project& p) { return p.id; };
        byPrefix.name = [](const Project& p) { return p.name; };
        byPrefix.label = projectLabel;
        chosen = Lookup::byIdPrefix(*project, candidates, Level::project, context.names, byPrefix);
        if (!chosen) {
            NameMatch<Project> byName;
            byName.id = [](const Project& p) { return p.id; };
            byName.label = projectLabel;
            // byTitle hands back a record and not an optional, so from here on chosen is set
            // whenever --project was given.
            chosen = Lookup::byTitle(*project, candidates, Level::project, context.names, byName);
        }
    }

    std::set<ReportFocus::Target> targets;
    std::vector<Uuid> toCheck;
    if (!todo) {
        targets.insert(ReportFocus::Target::project(chosen->id));
        toCheck.push_back(chosen->id);
    } else {
        const std::vector<Project> searched = chosen ? std::vector<Project>{*chosen} : candidates;
        const std::vector<PlanItem> todos = context.db->read([&] {
            std::vector<PlanItem> found;
            // With nothing to narrow by, one query reads every to-do; otherwise there is one query
            // for each searched project.
            if (!chosen && !companies) {
                found = fetchRecords<PlanItem>(db);
            } else {
                for (const Project& p : searched) {
                    for (PlanItem& item :
                         fetchRecords<PlanItem>(db, "projectId = ?", {columnValue(p.id)})) {
                        found.push_back(std::move(item));
                    }
                }
            }
            // To-dos gathered project by project are put into one order here, which also sets the
            // order of the candidates in the note.
            std::sort(found.begin(), found.end(), PlanItem::todoOrder);
            return found;
        });
        const auto todoLabel = [&](const PlanItem& item) {
            return entryTodoLabel(item, allProjects, allCompanies);
        };
        std::vector<PlanItem> focused;
        if (auto one = Lookup::todoByIdPrefix(*todo, todos, context.names, todoLabel)) {
            focused.push_back(*one);
        } else {
            // Titles are compared by match key. Three to-dos that share the typed key all become
            // targets, and the note begins with 3 and lists each id. With one such to-do or none,
            // byTitle decides.
            const std::string typed = Lookup::matchKey(*todo);
            std::vector<PlanItem> exact;
            for (const PlanItem& item : todos) {
                if (Lookup::matchKey(item.title) == typed) exact.push_back(item);
            }
            if (exact.size() >= 2) {
                focused = exact;
                result.note = std::to_string(exact.size()) + " " +
                              context.names.inSentence(Level::todo, true) + " are titled \"" +
                              exact.front().title + "\"; listing them all. For one, give its id:";
                for (const PlanItem& item : exact) {
                    result.note += "\n  " + Lookup::candidateLine(todoLabel(item), item.id);
                }
            } else {
                NameMatch<PlanItem> byTitle;
                byTitle.id = [](const PlanItem& item) { return item.id; };
                byTitle.label = todoLabel;
                focused.push_back(
                    Lookup::byTitle(*todo, todos, Level::todo, context.names, byTitle));
            }
        }
        for (const PlanItem& item : focused) {
            targets.insert(ReportFocus::Target::todo(item.id));
            toCheck.push_back(item.projectId);
        }
    }
    result.focus = ReportFocus(targets);

    // Looks for the first target whose company is the agent's; one is enough to count the agent's
    // time. A project or company that is not found is passed over.
    for (const Uuid& id : toCheck) {
        const Project* p = byId(allProjects, id);
        const Company* c = p ? byId(allCompanies, p->companyId) : nullptr;
        if (!c || !c->agent) continue;
        // An optional compares equal to false only when it holds false, so an option that was not
        // given does not raise this error.
        if (scope.agents.agentTime == false) {
            throw CLIError::usage(
                std::string("--no-agent-time leaves out the agent's time, which ") +
                (todo ? "--todo" : "--project") + " asks for; drop one of the two.");
        }
        result.countsAgentTime = true;
        break;
    }
    return result;
}

CommandOutput EntryListCommand::run(CLIContext& context) const {
    const std::optional<std::set<Uuid>> companies = scope.resolve(context);
    const Focus focused = focus(context, companies);
    // A focus on the agent's work overrides an unset option; the explicit refusal has already been
    // turned into an error in focus.
    const std::optional<bool> agentTime = focused.focus && focused.countsAgentTime
                                              ? std::optional<bool>(true)
                                              : scope.agents.agentTime;
    const ResolvedPeriod resolved =
        resolvePeriod(period, context.now, context.calendar, context.reportsPeriod);
    Report report = context.db->read([&] {
        return contextEntries(context, context.db->writer(), resolved.range, companies, agentTime);
    });

    // The entries listed, kept once: each record is made from its entry only as the table
    // or the JSON text is written.
    auto listed = std::make_shared<std::vector<ReportEntry>>(std::move(report.entries));
    if (focused.focus) {
        std::erase_if(*listed, [&](const ReportEntry& entry) {
            return !focused.focus->matches(entry.companyId, entry.projectId, entry.planItemId);
        });
    }
    const bool billing = context.billingEnabled;
    // The table and both JSON forms use the report's own instant, so a running entry is measured
    // to the same moment in each.
    const Instant now = report.now;

    CommandOutput output;
    // An empty list needs no table, but the JSON writers are still set below and give an empty
    // array.
    if (listed->empty()) {
        output.text = "No entries (" + resolved.label + ").";
    } else if (!context.json) {
        const EntryListTable list{ids, report.billingIncrementMinutes};
        if (!context.terminalColumns) {
            // Nothing to fit: drawn as the rows are read.
            output.text =
                list.text(*listed, billing, now, context, table.style == TableStyle::boxed);
        } else {
            std::vector<Table> shown;
            shown.push_back(list.make(*listed, billing, now, context));
            // renderTable takes a list of tables and gives a text for each, so the front one
            // belongs to this table.
            output.text =
                renderTable(shown, context.terminalColumns, context.boxDrawing, table).front();
        }
    }
    output.json = [listed, billing, now](std::string_view zoneId) {
        Json list = Json::array();
        for (const ReportEntry& entry : *listed)
            list.push_back(entryDTO(entry, billing, now).toJson(zoneId));
        return list;
    };
    // A year's text goes out in pieces as it is written when the run writes its output as it
    // goes.
    output.jsonPieces = [listed, billing, now](std::string_view zoneId, const TextPieces& pieces) {
        std::string text;
        // Growing by doubling would copy the text and hold both copies at the peak; room never
        // written costs no memory.
        text.reserve(pieces ? pieces.size + 64 * 1024 : listed->size() * 1024 + 1024);
        JsonStream stream(text, {}, true);
        JSONDates dates(zoneId);
        stream.beginArray();
        ReportEntryJSON writer(billing, now);
        for (const ReportEntry& entry : *listed) {
            writer.write(stream, dates, entry);
            // Offered after each whole entry, so an offer does not fall inside one. What text
            // still holds at the end, the closing bracket included, is returned.
            pieces.offer(text);
        }
        stream.endArray();
        return text;
    };
    output.note = focused.note;
    output.noteUnderJSON = true;
    return output;
}

}  // namespace quib::cli
