/*
 * Builds the labels by searching the given lists in order, the to-do label on top of the project
 * label, so an unknown owner shows as a question mark and never as an error.
 */
#include "cli/lookup/EntryLabels.hpp"

namespace quib::cli {

std::string entryProjectLabel(const Project& project, const std::vector<Company>& companies) {
    const Company* company = nullptr;
    for (const Company& c : companies) {
        if (c.id == project.companyId) {
            company = &c;
            break;
        }
    }
    std::string text = (company ? company->name : std::string("?")) + " \u00B7 " + project.name;
    if (project.isArchived || (company && company->isArchived)) text += " (archived)";
    return text;
}

std::string entryTodoLabel(const PlanItem& item, const std::vector<Project>& projects,
                           const std::vector<Company>& companies) {
    std::string projectLabel = "?";
    for (const Project& p : projects) {
        if (p.id == item.projectId) {
            projectLabel = entryProjectLabel(p, companies);
            break;
        }
    }
    // The project's archived mark stays inside the line: "Title · Company · Project (archived) ·
    // 2026-03-10".
    return item.title + " \u00B7 " + projectLabel + " \u00B7 " + item.plannedDay;
}

}  // namespace quib::cli
