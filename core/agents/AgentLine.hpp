#pragma once
// One summary line per coding agent's company while its sessions record: how many
// sessions run now and in which repositories (the agent's projects).
#include <cstddef>
#include <string>
#include <vector>

#include "model/Company.hpp"
#include "model/Project.hpp"
#include "model/TimeEntry.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct AgentLine {
    Uuid companyId{};
    std::string agent;
    std::string name;
    std::string colorHex;
    std::size_t sessions = 0;               // distinct sessions with running entries; at least 1
    std::vector<std::string> repositories;  // project names, each once, in start order

    static constexpr std::size_t namedRepositories = 3;

    // A line for each agent company with a running agent entry, in the companies' order.
    static std::vector<AgentLine> lines(const std::vector<Company>& companies,
                                        const std::vector<Project>& projects,
                                        const std::vector<TimeEntry>& entries);

    std::string sessionsText() const;      // "1 session", "3 sessions"
    std::string repositoriesText() const;  // "api, web, docs +1"
    std::string text() const;              // "Agent · 2 sessions · api, web"

    friend bool operator==(const AgentLine&, const AgentLine&) = default;
};

}  // namespace quib
