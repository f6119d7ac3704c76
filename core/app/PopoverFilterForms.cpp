/*
 * Joins the popover filter to the app model: these forms read the model's lists and hand them to
 * the filter, which decides what stays. Where the filter needs the children of a row, the form
 * passes a lookup that reads them from the model.
 */
#include "app/PopoverFilterForms.hpp"

namespace quib {

std::vector<PlanItem> items(const PopoverFilter& filter, const AppModel& model,
                            const Project& project) {
    return filter.items(model.items(project), project, model.company(project.companyId));
}

std::vector<Project> projects(const PopoverFilter& filter, const AppModel& model,
                              const Company& company) {
    return filter.projects(model.projects(company), company,
                           [&](const Project& project) { return model.items(project); });
}

std::optional<Project> projectForNoToDosLine(const PopoverFilter& filter, const AppModel& model,
                                             const Company& company,
                                             const std::optional<Uuid>& previewing) {
    return filter.projectForNoToDosLine(model.projects(company), previewing,
                                        [&](const Project& p) { return model.items(p); });
}

std::vector<Company> companies(const PopoverFilter& filter, const AppModel& model) {
    // The lookup goes through projects() above, so the filter sees a company's already filtered
    // projects, not its full list.
    return filter.companies(model.companies(), [&](const Company& company) {
        return projects(filter, model, company);
    });
}

}  // namespace quib
