#pragma once
// How the entry commands name projects and to-dos in candidate lists.
#include <string>
#include <vector>

#include "model/Company.hpp"
#include "model/PlanItem.hpp"
#include "model/Project.hpp"

namespace quib::cli {

// "Company · Project", " (archived)" when the project or its company is; "?" for a
// company not among `companies`.
std::string entryProjectLabel(const Project& project, const std::vector<Company>& companies);
// "Title · Company · Project · 2026-03-10"; "?" for a project not among `projects`.
std::string entryTodoLabel(const PlanItem& item, const std::vector<Project>& projects,
                           const std::vector<Company>& companies);

}  // namespace quib::cli
