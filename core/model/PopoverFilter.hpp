#pragma once
// Which companies, projects and to-dos stay visible for a search text: a name that matches
// keeps everything under it, and a container stays while anything under it does. Pure: every
// operation keeps the order of the lists it is given.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Company.hpp"
#include "model/PlanItem.hpp"
#include "model/Project.hpp"
#include "support/Uuid.hpp"

namespace quib {

class PopoverFilter {
public:
    // The query is used as stored; give it in the form normalized() makes.
    explicit PopoverFilter(std::string query) : query_(std::move(query)) {}

    const std::string& query() const { return query_; }
    // A query of blanks is active too: only the empty one is not.
    bool isActive() const { return !query_.empty(); }

    // Blanks (space separators and the tab) trimmed from both ends, line breaks kept, then
    // lower-cased.
    static std::string normalized(std::string_view text);

    bool matches(const Company& company) const { return matchesName(company.name); }
    bool matches(const Project& project) const { return matchesName(project.name); }
    bool matches(const PlanItem& item) const { return matchesName(item.title); }

    // A project's to-dos: all of them when the project or its company matches, else those
    // whose title does.
    std::vector<PlanItem> items(const std::vector<PlanItem>& items, const Project& project,
                                const Company* company) const;
    // A company's projects: all when the company matches, else those that match or keep a to-do.
    std::vector<Project> projects(
        const std::vector<Project>& projects, const Company& company,
        const std::function<std::vector<PlanItem>(const Project&)>& itemsOf) const;
    // The companies that match or keep a project; `projectsOf` gives the projects as shown.
    std::vector<Company> companies(
        const std::vector<Company>& companies,
        const std::function<std::vector<Project>(const Company&)>& projectsOf) const;
    // The project under which a company without to-dos shows its line: the first one, unless
    // a search runs, some project has to-dos, or one of them is being previewed.
    std::optional<Project> projectForNoToDosLine(
        const std::vector<Project>& projects, const std::optional<Uuid>& previewing,
        const std::function<std::vector<PlanItem>(const Project&)>& itemsOf) const;

private:
    bool matchesName(std::string_view name) const;

    std::string query_;
};

}  // namespace quib
