/*
 * Filters the given companies and projects once, on construction, and then answers lookups by
 * walking the filtered lists from the front.
 */
#include "settings/AddToDoDirectory.hpp"

#include <unordered_set>

namespace quib {

AddToDoDirectory::AddToDoDirectory(std::vector<Company> givenCompanies,
                                   std::vector<Project> givenProjects, std::map<Uuid, int> counts,
                                   std::optional<AddToDoDefault> destination, LevelNames words)
    : toDoCounts(std::move(counts)),
      defaultDestination(std::move(destination)),
      names(std::move(words)) {
    // The companies have to be filtered first: the project loop keeps a project only if its
    // company's id was put in here.
    std::unordered_set<Uuid> kept;
    for (Company& company : givenCompanies) {
        if (company.isArchived) continue;
        // The id is read before the next line moves the company away.
        kept.insert(company.id);
        companies.push_back(std::move(company));
    }
    for (Project& project : givenProjects) {
        if (project.isArchived || !kept.count(project.companyId)) continue;
        projects.push_back(std::move(project));
    }
}

// The pointer leads into the directory's own vector, so it lasts only until that vector changes or
// the directory goes away.
const Company* AddToDoDirectory::company(const std::optional<Uuid>& id) const {
    if (!id) return nullptr;
    for (const Company& company : companies) {
        if (company.id == *id) return &company;
    }
    return nullptr;
}

const Project* AddToDoDirectory::project(const std::optional<Uuid>& id) const {
    if (!id) return nullptr;
    for (const Project& project : projects) {
        if (project.id == *id) return &project;
    }
    return nullptr;
}

// Gives copies, which outlive the directory.
std::vector<Project> AddToDoDirectory::projectsOf(const Uuid& companyId) const {
    std::vector<Project> found;
    for (const Project& project : projects) {
        if (project.companyId == companyId) found.push_back(project);
    }
    return found;
}

}  // namespace quib
