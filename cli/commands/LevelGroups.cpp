/*
 * Gathers the company and project specs from their separate files into two command groups of the
 * same shape. Each call builds its group and the specs inside it anew.
 */
#include "cli/commands/LevelGroups.hpp"

#include "cli/CommandBuilders.hpp"
#include "cli/commands/Archiving.hpp"
#include "cli/commands/CompanyAddEdit.hpp"
#include "cli/commands/Deleting.hpp"
#include "cli/commands/LevelLists.hpp"
#include "cli/commands/ProjectAddEdit.hpp"
#include "cli/commands/Reordering.hpp"

namespace quib::cli {

CommandSpec companyGroup() {
    return group("company", "CompanyCommand",
                 "List, add, edit, archive, unarchive, delete or reorder companies.",
                 {companyListSpec(), companyAddSpec(), companyEditSpec(), companyArchiveSpec(),
                  companyUnarchiveSpec(), companyDeleteSpec(), companyReorderSpec()},
                 "list", {"companies"});
}

// Mirrors companyGroup verb for verb, so a verb added to one usually needs its twin, its summary
// text and a body under a key such as "project archive".
CommandSpec projectGroup() {
    return group("project", "ProjectCommand",
                 "List, add, edit, archive, unarchive, delete or reorder projects.",
                 {projectListSpec(), projectAddSpec(), projectEditSpec(), projectArchiveSpec(),
                  projectUnarchiveSpec(), projectDeleteSpec(), projectReorderSpec()},
                 "list", {"projects"});
}

}  // namespace quib::cli
