#pragma once
// `--company` and `--project` narrowing the to-dos a command looks among: the typed texts, and
// the one rule by which the company or project they name keeps to-dos.
#include <optional>
#include <string>
#include <vector>

#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CommandTree.hpp"
#include "cli/lookup/DaySnapshot.hpp"
#include "model/Company.hpp"
#include "model/PlanItem.hpp"
#include "model/Project.hpp"

namespace quib::cli {

struct TodoScopeOptions {
    std::optional<std::string> company;
    std::optional<std::string> project;

    // The two options with their help, for the commands that hold the group.
    static std::vector<ArgumentSpec> arguments();
    static TodoScopeOptions of(const ParsedCommand& command);

    // Which companies and projects the texts may name.
    struct Admits {
        bool archivedProjects = false;  // --project may name an archived project
        bool archivedCompanies = false;  // the company text is looked up among archived ones too
    };

    // What a resolved scope keeps.
    struct Scope {
        std::optional<Project> project;
        std::optional<Company> company;

        bool keeps(const PlanItem& item, const DaySnapshot& snapshot) const;
        // The to-dos kept, in their order.
        std::vector<PlanItem> narrowed(std::vector<PlanItem> items,
                                       const DaySnapshot& snapshot) const;
        bool isEmpty() const { return !project && !company; }
    };

    // The project (within the company text) when --project is given, else the company; throws
    // the lookup's CLIError when a text names nothing, several, or an archived project not
    // admitted.
    Scope resolve(const DaySnapshot& snapshot, Admits admits) const;
};

}  // namespace quib::cli
