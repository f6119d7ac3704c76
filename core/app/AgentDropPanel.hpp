#pragma once
// The rows of the panel agent time is dropped on (the user's companies, their projects and
// the projects' to-dos), and what a drop came to.
#include <variant>
#include <vector>

#include "agents/AgentCopyResult.hpp"
#include "app/AgentCopySheet.hpp"
#include "model/Company.hpp"
#include "model/Project.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct AgentDropToDo {
    Uuid id{};
    std::string title{};
    double seconds = 0;  // the current report's time on it

    friend bool operator==(const AgentDropToDo&, const AgentDropToDo&) = default;
};

struct AgentDropProject {
    Project project{};
    std::vector<AgentDropToDo> todos{};

    const Uuid& id() const { return project.id; }
    friend bool operator==(const AgentDropProject&, const AgentDropProject&) = default;
};

struct AgentDropCompany {
    Company company{};
    std::vector<AgentDropProject> projects{};  // never empty in a panel

    const Uuid& id() const { return company.id; }
    friend bool operator==(const AgentDropCompany&, const AgentDropCompany&) = default;
};

// Copied at once, a sheet to show, or nothing done (the reason is the model's lastError).
struct AgentDropOutcome {
    struct Failed {
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    std::variant<AgentCopyResult, AgentCopySheet, Failed> value{Failed{}};

    static AgentDropOutcome copied(AgentCopyResult result) { return {std::move(result)}; }
    static AgentDropOutcome sheet(AgentCopySheet sheet) { return {std::move(sheet)}; }
    static AgentDropOutcome failed() { return {Failed{}}; }

    const AgentCopyResult* copiedResult() const { return std::get_if<AgentCopyResult>(&value); }
    const AgentCopySheet* openedSheet() const { return std::get_if<AgentCopySheet>(&value); }
    bool isFailed() const { return std::holds_alternative<Failed>(value); }

    friend bool operator==(const AgentDropOutcome&, const AgentDropOutcome&) = default;
};

}  // namespace quib
