#pragma once
// Every company and project with their tracked totals, read once, for the company and project
// commands (and the agent commands that copy time onto the user's projects): lookups by id and
// by typed text, the label that names a project with its company, name-taken checks and the
// project's output record.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/output/OutputRecords.hpp"
#include "model/Company.hpp"
#include "model/Project.hpp"
#include "services/TrackedTotals.hpp"
#include "settings/LevelNames.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {
class Database;
}

namespace quib::cli {

class CLIContext;

struct Catalogue {
    std::vector<Company> companies;  // archived ones included, in list order
    std::vector<Project> projects;   // archived ones included, in list order
    TrackedTotals totals;

    // One read of the context's database; throws its error and gives no partial catalogue.
    static Catalogue load(const CLIContext& context);
    // The same without the totals (left empty), for a command that shows none: the time
    // entries are not read and no calendar is consulted.
    static Catalogue loadWithoutTotals(const CLIContext& context);
    // The same on a connection of a read or write the caller holds.
    static Catalogue load(Database& db, const CLIContext& context);

    // Stands in for the company of a project whose company is not in the catalogue.
    static Company placeholderCompany(const Uuid& id, Instant now = {});

    const Company* company(const Uuid& id) const;
    const Project* project(const Uuid& id) const;
    // The company's projects, archived ones included, in list order.
    std::vector<Project> projectsOf(const Uuid& companyId) const;

    // The project the user typed, optionally within a typed company. `verb` is the word of a
    // command that takes whole names only ("delete"). Throws CLIError notFound / ambiguous.
    Project project(std::string_view typed, const std::optional<std::string>& companyText,
                    const LevelNames& names, const std::optional<std::string>& verb = std::nullopt,
                    bool excludeAgentProjects = false) const;

    // "Acme · Website", with " (archived)" when the project or its company is archived.
    std::string projectLabel(const Project& project) const;
    ProjectDTO projectDTO(const Project& project, const CLIContext& context) const;

    // The first unarchived company (project of the company) with that name, compared trimmed
    // and case-folded; the excluded id never counts.
    const Company* activeCompany(std::string_view name,
                                 const std::optional<Uuid>& excluding = std::nullopt) const;
    const Project* activeProject(std::string_view name, const Uuid& companyId,
                                 const std::optional<Uuid>& excluding = std::nullopt) const;
    // Throws CLIError usage "Another company is called "Acme" already; ...".
    void checkCompanyNameFree(std::string_view name, const std::optional<Uuid>& excluding,
                              const LevelNames& names) const;

private:
    // Id prefix first, then the name, among the given projects.
    Project resolveProject(std::string_view typed, const std::vector<Project>& candidates,
                           const LevelNames& names, const std::optional<std::string>& verb) const;
};

}  // namespace quib::cli
