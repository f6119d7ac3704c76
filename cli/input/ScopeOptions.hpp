#pragma once
// The company scope of report-like commands (-c/--company, repeatable) and the switch
// that counts agent time in or out whatever the setting says.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "actionlog/AppDatabase.hpp"
#include "model/Company.hpp"
#include "settings/LevelNames.hpp"
#include "support/Uuid.hpp"

namespace quib::cli {

struct AgentTimeOptions {
    // --agent-time (true) or --no-agent-time (false); the last one given counts.
    std::optional<bool> agentTime;
};

struct ScopeOptions {
    std::vector<std::string> company;
    AgentTimeOptions agents;

    // The chosen companies' ids; none means every company. Each text is an id prefix or
    // a company name among the companies that are not archived. Throws the lookup's
    // CLIError and the refusals of checkAgentTimeScope.
    std::optional<std::set<Uuid>> resolve(AppDatabase& db, const LevelNames& names) const;
    template <class Context>
    std::optional<std::set<Uuid>> resolve(const Context& context) const {
        return resolve(*context.db, context.names);
    }
};

// Every company that is not archived, in sort order, in one read.
std::vector<Company> activeCompanies(AppDatabase& db);

// Refuses --agent-time with no agent's company among the chosen ones, and
// --no-agent-time with one. Nothing to check without a choice or without companies.
void checkAgentTimeScope(const std::vector<Company>& chosen, const std::vector<Company>& all,
                         const LevelNames& names, std::optional<bool> agentTime);

// ", as in -c Name", the name quoted for a shell unless it is only letters, numbers,
// "-" and "_".
std::string agentCompanyHint(const Company& company);

}  // namespace quib::cli
