#include "cli/commands/todo/TodoList.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "actionlog/ConflictMarks.hpp"
#include "cli/commands/todo/TodoScopeOptions.hpp"
#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/OptionGroups.hpp"
#include "cli/frame/ToolName.hpp"
#include "cli/lookup/DaySnapshot.hpp"
#include "cli/lookup/Lookup.hpp"
#include "cli/lookup/OutputRecordBuilders.hpp"
#include "cli/lookup/TodoListRecords.hpp"
#include "cli/output/JSONDates.hpp"
#include "cli/output/OutputRecords.hpp"
#include "cli/output/Table.hpp"
#include "cli/output/TodoJSON.hpp"
#include "model/CaseMapping.hpp"
#include "model/DurationFormat.hpp"
#include "model/PopoverFilter.hpp"
#include "services/RecordQueries.hpp"
#include "support/JsonStream.hpp"

namespace quib::cli {

namespace {

using Level = LevelNames::Level;

// Today's to-dos: each company's in list order, its open ones first, then by order and age;
// to-dos of archived projects and companies are not listed.
std::vector<PlanItem> todaysTodos(const DaySnapshot& snapshot) {
    // Each to-do goes to the companies of its project in one pass over the day's to-dos.
    std::unordered_map<Uuid, std::vector<std::size_t>> companyAt;
    // Positions are kept rather than companies, so that the result follows the order of
    // snapshot.companies. With Acme at 0 and Beta at 1, a to-do on a Beta project goes to group 1
    // and is listed after the whole of group 0.
    for (std::size_t i = 0; i < snapshot.companies.size(); ++i) {
        companyAt[snapshot.companies[i].id].push_back(i);
    }
    std::unordered_map<Uuid, std::vector<std::size_t>> groupsOf;
    for (const Project& project : snapshot.projects) {
        const auto owner = companyAt.find(project.companyId);
        // A project whose company is not in snapshot.companies gets no groups, which makes the
        // loop over the items below pass over its to-dos.
        if (owner == companyAt.end()) continue;
        std::vector<std::size_t>& groups = groupsOf[project.id];
        for (const std::size_t i : owner->second) {
            // A project id met twice must not add the same position again, or its to-dos would be
            // listed twice under that company.
            if (std::find(groups.begin(), groups.end(), i) == groups.end()) groups.push_back(i);
        }
    }
    // Positions are grouped and sorted, and each to-do copied once.
    const std::vector<PlanItem>& items = snapshot.items;
    std::vector<std::vector<std::size_t>> own(snapshot.companies.size());
    for (std::size_t at = 0; at < items.size(); ++at) {
        const auto groups = groupsOf.find(items[at].projectId);
        if (groups == groupsOf.end()) continue;
        for (const std::size_t i : groups->second) own[i].push_back(at);
    }
    std::vector<PlanItem> listed;
    listed.reserve(items.size());
    for (std::vector<std::size_t>& group : own) {
        std::stable_sort(group.begin(), group.end(), [&](std::size_t a, std::size_t b) {
            return PlanItem::todoOrder(items[a], items[b]);
        });
        for (const std::size_t at : group) listed.push_back(items[at]);
    }
    return listed;
}

// Every to-do of every day, newest day first, but none of an agent's projects.
std::vector<PlanItem> everyTodo(const CLIContext& context, const DaySnapshot& snapshot) {
    // A to-do knows its project but not its company, so the agent companies are first turned into
    // the set of their projects. Both sets come from allCompanies and allProjects: an agent's
    // project missing from the set would leave its to-dos in the list.
    std::set<Uuid> agentCompanies;
    for (const Company& company : snapshot.allCompanies) {
        if (company.isAgent()) agentCompanies.insert(company.id);
    }
    std::set<Uuid> agentProjects;
    for (const Project& project : snapshot.allProjects) {
        if (agentCompanies.count(project.companyId) > 0) agentProjects.insert(project.id);
    }
    std::vector<PlanItem> items = RecordQueries::todosNewestDayFirst(*context.db);
    if (agentProjects.empty()) return items;
    std::erase_if(items,
                  [&](const PlanItem& item) { return agentProjects.count(item.projectId) > 0; });
    return items;
}

// The to-dos whose title holds the search, or whose project's or company's name does.
std::vector<PlanItem> searched(std::vector<PlanItem> items, const std::string& typed,
                               const DaySnapshot& snapshot) {
    // The text is normalized once, as the same filter weighs each to-do.
    const PopoverFilter filter(PopoverFilter::normalized(typed));
    std::vector<PlanItem> kept;
    for (PlanItem& item : items) {
        const Project* project = snapshot.project(item.projectId);
        bool keeps = false;
        if (project != nullptr) {
            // The filter is asked about a list holding just this to-do, and a result that is not
            // empty means it stays. That list holds a copy, so the item can still be moved into
            // `kept` afterwards.
            keeps = !filter.items({item}, *project, snapshot.company(project->companyId)).empty();
        } else {
            // Without a project record there is no project or company name to search, so the to-do
            // itself has to match.
            keeps = filter.matches(item);
        }
        if (keeps) kept.push_back(std::move(item));
    }
    return kept;
}

// The list as a JSON tree, and the same text written record by record.
void arrayOutput(CommandOutput& output, std::vector<TodoDTO> records) {
    // Both closures run after this call has returned, if at all, so they own the records together
    // instead of each holding a copy. The records are const, so neither output can change what the
    // other writes.
    auto shared = std::make_shared<const std::vector<TodoDTO>>(std::move(records));
    output.json = [shared](std::string_view zoneId) {
        Json array = Json::array();
        for (const TodoDTO& record : *shared) array.push_back(record.toJson(zoneId));
        return array;
    };
    output.jsonText = [shared](std::string_view zoneId) {
        std::string text;
        JsonStream stream(text, {}, true);
        JSONDates dates(zoneId);
        TodoJSON writer;
        stream.beginArray();
        for (const TodoDTO& record : *shared) writer.write(stream, dates, record);
        stream.endArray();
        return text;
    };
}

// Running is tested before done, so a to-do that is both shows [>]. The marks are all three
// characters wide, which keeps the titles aligned.
const char* mark(const TodoDTO& todo) {
    if (todo.running) return "[>]";
    return todo.done ? "[x]" : "[ ]";
}

// Builds the table with two optional columns, Id in front and Day at the end. Column numbers are
// taken from the header's size as it grows: Today is column 2 without ids and column 3 with them.
// The cells of a row have to be pushed in the header's order, under the same two conditions.
Table table(const std::vector<TodoDTO>& todos, const LevelNames& names, bool ids, bool all) {
    Table made;
    if (ids) made.header.push_back("Id");
    const std::size_t todoColumn = made.header.size();
    made.header.push_back(names.words(Level::todo).singular);
    made.header.push_back(names.words(Level::company).singular + " / " +
                          names.words(Level::project).singular);
    const std::size_t todayColumn = made.header.size();
    made.header.push_back("Today");
    if (all) made.header.push_back("Day");
    made.right = {todayColumn};
    made.text = {todoColumn, todoColumn + 1};

    std::int64_t total = 0;
    made.rows.reserve(todos.size());
    for (const TodoDTO& todo : todos) {
        // Each cell made in one string: a list of every day has thousands of rows.
        std::vector<std::string> row;
        row.reserve(made.header.size());
        if (ids) row.push_back(todo.id.text());
        std::string& title = row.emplace_back();
        // At most 13 bytes join the title: 3 for the mark, 1 for the space and 9 for " (decide)".
        title.reserve(todo.title.size() + 13);
        title.append(mark(todo)).append(" ").append(todo.title);
        if (todo.questions) title.append(" (decide)");
        std::string& place = row.emplace_back();
        // At most 15 bytes join the two names: 4 for the separator, whose dot takes two bytes in
        // UTF-8, and 11 for " (archived)".
        place.reserve(todo.company.size() + todo.project.size() + 15);
        place.append(todo.company).append(" \u00B7 ").append(todo.project);
        if (todo.archived.value_or(false)) place.append(" (archived)");
        // With less than a second tracked the cell stays blank instead of showing a zero duration.
        row.push_back(todo.secondsToday >= 1 ? todo.durationToday : std::string());
        if (all) row.push_back(todo.plannedDay);
        made.rows.push_back(std::move(row));
        total += todo.secondsToday;
    }
    // The total row has as many cells as the header. "Total" goes in the first one, which is the
    // Id column with ids and the to-do column without, and the cells not set here stay empty.
    std::vector<std::string> totals(made.header.size());
    totals.front() = "Total";
    totals[todayColumn] = DurationFormat::clock(static_cast<double>(total));
    made.total = std::move(totals);
    return made;
}

}  // namespace

CommandSpec todoListSpec() {
    std::vector<ArgumentSpec> arguments = {
        flag("all", {"all"}, {},
             "List every to-do with its day: finished ones and those on archived projects too."),
        option("company", {"company"}, {'c'}, "Only this company's to-dos, by name or id."),
        option("project", {"project"}, {'p'}, "Only this project's to-dos, by name or id."),
        option("search", {"search"}, {},
               "Only to-dos whose title contains this text, or whose company or project name "
               "does."),
        flag("ids", {"ids"}, {},
             "Start each row with the to-do's id, which every command takes in place of the "
             "title."),
    };
    append(arguments, tableOptions());
    auto spec = showingAgentTime(
        readOnly(database("list", "List today's to-dos: the open ones and those finished today.",
                          std::move(arguments))));
    spec.discussion =
        "Each row is marked [ ] open, [x] done or [>] running, with the time tracked on it "
        "today. An open to-do from an earlier day is listed until it is done. One with an open "
        "question, on it or on an entry of it, reads (decide) (" +
        tool + " conflict).\n\n" +
        examples({" todo list", " todo list -p Website --ids    # one project's, with their ids",
                  " todo list --search login",
                  " todo list --all -c Acme       # every day's, finished ones too"});
    return spec;
}

CommandOutput todoListBody(CLIContext& context, const ParsedCommand& command) {
    const bool all = command.flag("all");
    const bool ids = command.flag("ids");
    const std::optional<std::string> search = command.value("search");
    const TodoScopeOptions options{command.value("company"), command.value("project")};

    // Today's list needs only the projects of the day's to-dos and of the companies named;
    // every day's needs every project, its to-dos being on any of them, and reads them
    // itself: of the day's to-dos it needs only those of the entries.
    DaySnapshot::Reach reach = DaySnapshot::Reach::every();
    reach.entriesTodosOnly = true;
    const DaySnapshot snapshot = DaySnapshot::make(
        context, all ? reach : Lookup::reach(options.project, options.company, context.names));
    const TodoScopeOptions::Scope scope = options.resolve(snapshot, {all, all});

    std::vector<PlanItem> items = all ? everyTodo(context, snapshot) : todaysTodos(snapshot);
    // Records are built further down just for the to-dos that pass both the scope and the search.
    items = scope.narrowed(std::move(items), snapshot);
    if (search) items = searched(std::move(items), *search, snapshot);

    // The marks are read once for the whole list and looked up by to-do id below, instead of being
    // queried for each to-do.
    const ConflictMarks marks =
        context.db->read([&] { return ConflictMarks::read(context.db->writer()); });
    std::vector<TodoDTO> todos;
    todos.reserve(items.size());
    TodoListRecords records(snapshot);
    for (const PlanItem& item : items) {
        TodoDTO dto = records.record(item);
        // A to-do without marks keeps `questions` as the record builder left it; the table adds
        // "(decide)" where the field is set.
        if (const auto found = marks.byTodo.find(item.id); found != marks.byTodo.end()) {
            dto.questions = found->second.questionIds;
        }
        todos.push_back(std::move(dto));
    }

    CommandOutput output;
    if (todos.empty()) {
        // What counts is that an option was given, not its text. Narrowing wins over the all flag:
        // the reply ends in " match." with a search, in "." for the all flag alone and in "
        // today." otherwise.
        const bool narrowed = options.company || options.project || search;
        output.text = "No " + context.names.inSentence(Level::todo, true) +
                      (narrowed ? " match."
                       : all    ? "."
                                : " today.");
    } else if (!context.json) {
        TableOptions style;
        if (auto typed = command.value("style")) {
            // A text that names no style falls back to the automatic one instead of failing.
            style.style = tableStyleFromArgument(*typed).value_or(TableStyle::automatic);
        }
        // One table goes in, so the first text that comes back is the whole output.
        const std::vector<std::string> rendered =
            renderTable({table(todos, context.names, ids, all)}, context.terminalColumns,
                        context.boxDrawing, style);
        output.text = rendered.empty() ? std::string() : rendered.front();
    }
    arrayOutput(output, std::move(todos));
    return output;
}

}  // namespace quib::cli
