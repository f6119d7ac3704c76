/*
 * Assembles the company and project command groups from specs built elsewhere, one per verb, and
 * gives each a discussion with examples. Both groups list their verbs in the same order and fall
 * back to "list" when none is typed.
 */
#include "cli/commands/levels/LevelGroups.hpp"

#include <string>

#include "cli/commands/levels/Archiving.hpp"
#include "cli/commands/levels/CompanyAddEdit.hpp"
#include "cli/commands/levels/Deleting.hpp"
#include "cli/commands/levels/LevelLists.hpp"
#include "cli/commands/levels/ProjectAddEdit.hpp"
#include "cli/commands/levels/Reordering.hpp"
#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/ToolName.hpp"

namespace quib::cli {

// The summary is plain text and does not follow the list of specs, so a new verb has to be added
// to both, and to the matching project group if it applies there.
CommandSpec companyGroup() {
    auto spec =
        group("company", "List, add, edit, archive, unarchive, delete or reorder companies.",
              {companyListSpec(), companyAddSpec(), companyEditSpec(), companyArchiveSpec(),
               companyUnarchiveSpec(), companyDeleteSpec(), companyReorderSpec()},
              "list", {"companies"});
    // Both groups put their first example's "#" 31 columns after the tool's name.
    spec.discussion =
        "A company is a client, or anything else you track time for. It holds projects, and "
        "every timer runs on one of those. With no verb it lists.\n\n" +
        examples({" company                       # the same as " + tool + " company list",
                  " company add Acme --currency EUR", " company edit Acme --color \"#3B82F6\"",
                  " company archive Acme"});
    return spec;
}

CommandSpec projectGroup() {
    auto spec = group("project", "List, add, edit, archive, unarchive, delete or reorder projects.",
                      {projectListSpec(), projectAddSpec(), projectEditSpec(), projectArchiveSpec(),
                       projectUnarchiveSpec(), projectDeleteSpec(), projectReorderSpec()},
                      "list", {"projects"});
    // The first example takes 16 characters before its padding, so 15 spaces bring the "#" to 31;
    // the company example takes 8 and needs 23. Changing either command means recounting its
    // spaces.
    spec.discussion =
        "A project belongs to a company and holds the billing terms: an hourly rate, a cap, a "
        "monthly retainer, a fixed fee or prepaid hours. With no verb it lists.\n\n" +
        examples({" project -c Acme               # the same as " + tool + " project list -c Acme",
                  " project add Website -c Acme --rate 90", " project edit Website --rate 95",
                  " project archive Website"});
    return spec;
}

}  // namespace quib::cli
