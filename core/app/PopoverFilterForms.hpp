#pragma once
// The popover filter over the app model's lists: what stays visible of the model's
// companies, projects and to-dos for a search text. The filter lives below the app model,
// so these forms live here, beside the model.
#include <optional>
#include <vector>

#include "app/AppModel.hpp"
#include "model/PopoverFilter.hpp"

namespace quib {

// The model's to-dos of the project (in the to-do order) as the filter keeps them.
std::vector<PlanItem> items(const PopoverFilter& filter, const AppModel& model,
                            const Project& project);
// The model's projects of the company as the filter keeps them.
std::vector<Project> projects(const PopoverFilter& filter, const AppModel& model,
                              const Company& company);
std::optional<Project> projectForNoToDosLine(const PopoverFilter& filter, const AppModel& model,
                                             const Company& company,
                                             const std::optional<Uuid>& previewing);
// The model's companies as the filter keeps them.
std::vector<Company> companies(const PopoverFilter& filter, const AppModel& model);

}  // namespace quib
