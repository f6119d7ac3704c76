/*
 * Moves one to-do to another active project of its own company. The body first settles which to-do
 * is meant, then looks for the target among that company's active projects, and writes only when
 * the target differs from the present project. When no active project fits, the other projects are
 * searched just to give a more exact failure. The reply is built from the day as read before the
 * write, unless link copies make a second read necessary.
 */
#include "cli/commands/todo/TodoMove.hpp"

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands/todo/TodoDoneReopen.hpp"
#include "cli/commands/todo/TodoFinder.hpp"
#include "cli/commands/todo/TodoScopeOptions.hpp"
#include "cli/frame/CLIError.hpp"
#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/OptionGroups.hpp"
#include "cli/frame/ToolName.hpp"
#include "cli/lookup/DaySnapshot.hpp"
#include "cli/lookup/Lookup.hpp"
#include "cli/lookup/OutputRecordBuilders.hpp"
#include "services/PlanItemService.hpp"

namespace quib::cli {

namespace {

using Level = LevelNames::Level;

// The order decides which to-do wins: an id, a whole title, part of a title among today's, then
// part of one among all in the scope. Typing "login" thus picks today's "Fix login bug" even if an
// older "Login page" exists. A failure among today's is dropped, and the last step then answers or
// reports it over the whole scope.
PlanItem findToMove(const TodoFinder& finder) {
    if (auto found = finder.byId()) return *found;
    const std::vector<PlanItem> same = finder.wholeTitle();
    if (same.size() == 1) return same.front();
    if (same.size() > 1) return finder.askForId(same);
    if (auto found = finder.quietlyByTitle(finder.today())) return *found;
    return finder.byTitleAmongAll();
}

// The label is left to the caller: `target` shows company and project, `elsewhere` the project's
// name alone.
std::optional<Project> projectById(const std::string& text, const std::vector<Project>& projects,
                                   const LevelNames& names,
                                   const std::function<std::string(const Project&)>& label) {
    IdPrefixMatch<Project> how;
    how.id = [](const Project& p) { return p.id; };
    how.name = [](const Project& p) { return p.name; };
    how.label = label;
    return Lookup::byIdPrefix(text, projects, Level::project, names, how);
}

// The typed project among the company's active ones: by id, then by name or part of one.
Project target(const std::string& text, const std::vector<Project>& projects,
               const Company& company, const LevelNames& names) {
    const auto label = [&](const Project& p) { return company.name + " \u00B7 " + p.name; };
    if (auto found = projectById(text, projects, names, label)) return *found;
    NameMatch<Project> how;
    how.id = [](const Project& p) { return p.id; };
    how.label = label;
    return Lookup::byTitle(text, projects, Level::project, names, how);
}

// Where a project that is not one of the company's active ones was meant: an archived one of
// the company by its whole name first, then any other by id or name.
std::optional<Project> elsewhere(const std::string& text, const std::vector<Project>& others,
                                 const Company& company, const LevelNames& names) {
    const std::string key = Lookup::matchKey(text);
    // This pass comes before the wider lookup so that a project of the same name in another
    // company can neither win nor make the name ambiguous.
    for (const Project& project : others) {
        if (project.companyId == company.id && Lookup::matchKey(project.name) == key) {
            return project;
        }
    }
    try {
        const auto label = [](const Project& p) { return p.name; };
        if (auto found = projectById(text, others, names, label)) return found;
        // A text that fits several projects ends in the catch below just like one that fits none,
        // so the caller falls back to its first failure.
        return Lookup::byTitle(text, others, Level::project, names);
    } catch (const CLIError&) {
        return std::nullopt;
    }
}

}  // namespace

CommandSpec todoMoveSpec() {
    auto project = option("project", {"project"}, {'p'},
                          "Project name (or id) to move the to-do to, in its own company.");
    project.required = true;
    std::vector<ArgumentSpec> arguments = {
        todoTitleWords("Title (or id) of the to-do; quote it when it has a character your shell "
                       "reads (& * $ ; and the like)."),
        std::move(project),
        option("company", {"company"}, {'c'},
               "Company name (or id): look for the to-do only in this company."),
    };
    auto spec = database("move", "Move a to-do to another project of the same company.",
                         std::move(arguments));
    spec.discussion =
        "A to-do moves only within its own company. Time already tracked stays on the old "
        "project, and so does a timer that is running; the next timer goes to the new "
        "project.\n\n" +
        examples(
            {" todo move Fix login bug -p General", " todo move login --project General -c Acme"});
    return spec;
}

CommandOutput todoMoveBody(CLIContext& context, const ParsedCommand& command) {
    const LevelNames& names = context.names;
    const std::optional<std::string> companyText = command.value("company");
    const std::string title = todoTitle(command);
    // With a company given this finds none, so the company's name is then resolved against a
    // snapshot of the whole day and not against one read for a single to-do.
    const std::optional<PlanItem> sole =
        TodoFinder::soleWholeTitle(context, title, {companyText, std::nullopt});
    const DaySnapshot snapshot = TodoFinder::snapshotFor(context, sole);
    const TodoScopeOptions::Scope scope =
        TodoScopeOptions{companyText, std::nullopt}.resolve(snapshot, {false, false});
    const TodoFinder finder(context, snapshot, title, scope);
    // The finder reads to-dos only when a step asks for them, so it costs no such read when `sole`
    // already gives the answer.
    const PlanItem item = sole ? *sole : findToMove(finder);

    const Project* current = snapshot.project(item.projectId);
    const Company* company = current ? snapshot.company(current->companyId) : nullptr;
    if (!current || !company) {
        throw CLIError::usage(names.words(Level::project).singular + " no longer exists.");
    }
    // Checked before the project is looked up, since the target has to be in this same company.
    if (company->isArchived) {
        throw CLIError::usage(company->name + " is archived; `" + tool +
                              " company unarchive` brings it back.");
    }

    const std::string typed = command.value("project").value_or("");
    const std::vector<Project> active = snapshot.projectsOfCompany(company->id);
    Project to;
    try {
        to = target(typed, active, *company, names);
    } catch (const CLIError& failure) {
        // Other failures, such as those of an ambiguous name, already say what is wrong and pass
        // through unchanged.
        if (failure.kind() != CLIError::Case::notFound) throw;
        // The failure weighs every other project, which a snapshot for the to-do alone lacks.
        std::optional<DaySnapshot> every;
        if (sole) every = DaySnapshot::make(context);
        const DaySnapshot& whole = every ? *every : snapshot;
        std::vector<Project> others;
        for (const Project& project : whole.allProjects) {
            bool isActive = false;
            // Projects are compared by id, as `active` holds copies and `whole` may come from a
            // second read.
            for (const Project& a : active) isActive = isActive || a.id == project.id;
            if (!isActive) others.push_back(project);
        }
        const std::optional<Project> meant = elsewhere(typed, others, *company, names);
        // This rethrows the failure of `target`, not the one `elsewhere` caught: that handler has
        // ended by now.
        if (!meant) throw;
        // The project is in the right company but not among its active ones, so it is reported as
        // archived.
        if (meant->companyId == company->id) {
            throw CLIError::usage(meant->name + " is archived; `" + tool +
                                  " project unarchive` brings it back.");
        }
        const Company* other = whole.company(meant->companyId);
        if (!other) throw;
        throw CLIError::usage(meant->name + " is in " + other->name + "; a " +
                              names.inSentence(Level::todo, false) + " moves within its " +
                              names.inSentence(Level::company, false) + ", " + company->name +
                              ", as in the app.");
    }

    // Nothing is written here, and the reply says so twice: `unchanged` in the record and false
    // for didWrite.
    if (to.id == item.projectId) {
        TodoDTO dto = todoDTO(item, snapshot);
        dto.unchanged = true;
        return todoOutput("Unchanged: " + snapshot.placeLabel(item) + " (already there)",
                          std::move(dto), false);
    }

    // A false result means that the to-do vanished between the lookup and this write.
    if (!PlanItemService(context.db).move(item.id, to.id, context.now)) {
        throw todoGone(names);
    }
    PlanItem moved = item;
    moved.projectId = to.id;
    // A move changes no company, project or entry, and its reply shows none of the fields it
    // writes besides the project: the day read before answers for it. Only today's link
    // copies can change with it at the group's end, booked on a to-do by its project and title.
    if (!hasLinkCopies(snapshot)) {
        return todoOutput("Moved: " + snapshot.placeLabel(moved) + " (from " + current->name + ")",
                          todoDTO(moved, snapshot), true);
    }
    DaySnapshot after = snapshot;
    try {
        // The day is read again into a separate copy and taken over only once that has succeeded.
        // If rereadDay throws halfway, `after` is still the complete earlier view, and a move that
        // is already written is not reported as failed.
        DaySnapshot reread = snapshot;
        reread.rereadDay();
        after = std::move(reread);
    } catch (const std::exception&) {
        // The move is written; the reply uses the view read before.
    }
    // The to-do may not be among the items of the snapshot, for instance when it was found on
    // another day; the patched copy then stands in for it.
    const PlanItem* shown = after.item(moved.id);
    const PlanItem& reported = shown ? *shown : moved;
    return todoOutput("Moved: " + after.placeLabel(moved) + " (from " + current->name + ")",
                      todoDTO(reported, after), true);
}

}  // namespace quib::cli
