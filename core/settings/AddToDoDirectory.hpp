#pragma once
// Everything the one-line composer may send a new to-do to, handed over in one value so the
// composer never reads the database: the live companies, their live projects, how many
// to-dos each project holds, where a to-do typed without a pick goes, and the user's words.
#include <map>
#include <optional>
#include <vector>

#include "model/Company.hpp"
#include "model/Project.hpp"
#include "settings/AddToDoDefault.hpp"
#include "settings/LevelNames.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct AddToDoDirectory {
    std::vector<Company> companies;  // not archived, in the order given
    std::vector<Project> projects;   // not archived, of those companies, in the order given
    std::map<Uuid, int> toDoCounts;  // a project missing here holds none
    std::optional<AddToDoDefault> defaultDestination;  // kept as given, even when filtered out
    LevelNames names;

    AddToDoDirectory() = default;
    // Drops archived companies, and archived projects and those of a dropped company.
    AddToDoDirectory(std::vector<Company> companies, std::vector<Project> projects,
                     std::map<Uuid, int> toDoCounts,
                     std::optional<AddToDoDefault> defaultDestination, LevelNames names);

    // The first with the id; none for none.
    const Company* company(const std::optional<Uuid>& id) const;
    const Project* project(const std::optional<Uuid>& id) const;
    // The company's projects in directory order (a field holds the name `projects`).
    std::vector<Project> projectsOf(const Uuid& companyId) const;

    friend bool operator==(const AddToDoDirectory&, const AddToDoDirectory&) = default;
};

}  // namespace quib
