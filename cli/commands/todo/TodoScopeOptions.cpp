/*
 * Turns the typed --company and --project texts into a scope and filters to-dos by it. The flow is
 * of, which copies the texts from the parsed command, then resolve, which looks them up on a
 * snapshot, then keeps for one to-do or narrowed for a list.
 */
#include "cli/commands/todo/TodoScopeOptions.hpp"

#include <set>
#include <utility>

#include "cli/frame/OptionGroups.hpp"
#include "cli/lookup/Lookup.hpp"

namespace quib::cli {

std::vector<ArgumentSpec> TodoScopeOptions::arguments() {
    return {option("company", {"company"}, {'c'},
                   "Company name (or id): look for the to-do only in this company."),
            option("project", {"project"}, {'p'},
                   "Project name (or id): look for the to-do only in this project.")};
}

TodoScopeOptions TodoScopeOptions::of(const ParsedCommand& command) {
    return TodoScopeOptions{command.value("company"), command.value("project")};
}

// With --project, the company text only helps the project lookup and scope.company stays empty, so
// the filters test the project alone.
TodoScopeOptions::Scope TodoScopeOptions::resolve(const DaySnapshot& snapshot,
                                                  Admits admits) const {
    Scope scope;
    if (project) {
        scope.project = Lookup::project(*project, company, snapshot, admits.archivedProjects,
                                        admits.archivedCompanies);
    } else if (company) {
        scope.company = admits.archivedCompanies
                            ? Lookup::company(*company, snapshot.allCompanies, snapshot.names)
                            : Lookup::company(*company, snapshot);
    }
    return scope;
}

bool TodoScopeOptions::Scope::keeps(const PlanItem& item, const DaySnapshot& snapshot) const {
    if (project) return item.projectId == project->id;
    if (company) {
        // Among every project, archived ones too; a to-do whose project is gone is outside.
        const Project* owner = snapshot.project(item.projectId);
        return owner != nullptr && owner->companyId == company->id;
    }
    return true;
}

std::vector<PlanItem> TodoScopeOptions::Scope::narrowed(std::vector<PlanItem> items,
                                                        const DaySnapshot& snapshot) const {
    // Has to come first: past this point a scope without a project is taken to have a company, and
    // company is dereferenced.
    if (isEmpty()) return items;
    // The company's projects once, rather than a search of every project per to-do.
    std::set<Uuid> projects;
    if (project) {
        projects.insert(project->id);
    } else {
        // A to-do whose project is not in this list finds no id in the set and is dropped, which
        // agrees with keeps.
        for (const Project& p : snapshot.allProjects) {
            if (p.companyId == company->id) projects.insert(p.id);
        }
    }
    std::vector<PlanItem> kept;
    for (PlanItem& item : items) {
        if (projects.count(item.projectId) > 0) kept.push_back(std::move(item));
    }
    return kept;
}

}  // namespace quib::cli
