#pragma once
// The projects and to-dos the entry sheet offers, and their grouping under companies.
#include <optional>
#include <string>
#include <vector>

#include "model/Company.hpp"
#include "model/PlanItem.hpp"
#include "model/Project.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct EntryProjectGroup;

struct EntryProjectChoice {
    Company company{};
    Project project{};

    const Uuid& id() const { return project.id; }
    // "Company · Project".
    std::string label() const { return company.name + " \u00B7 " + project.name; }

    // Neighbouring choices of one company share a group.
    static std::vector<EntryProjectGroup> grouped(const std::vector<EntryProjectChoice>& choices);

    friend bool operator==(const EntryProjectChoice&, const EntryProjectChoice&) = default;
};

struct EntryProjectGroup {
    Company company{};
    std::vector<Project> projects{};

    const Uuid& id() const { return company.id; }
    friend bool operator==(const EntryProjectGroup&, const EntryProjectGroup&) = default;
};

struct EntryTodoChoice {
    Uuid id{};
    std::string title{};
    bool isDone = false;
    std::optional<std::string> projectName{};  // only for a to-do kept from another project

    EntryTodoChoice() = default;
    explicit EntryTodoChoice(const PlanItem& item,
                             std::optional<std::string> project = std::nullopt)
        : id(item.id),
          title(item.title),
          isDone(item.isCompleted()),
          projectName(std::move(project)) {}

    // The title, or "Title · Project" for a kept to-do of another project.
    std::string label() const { return projectName ? title + " \u00B7 " + *projectName : title; }

    // Open to-dos first, then finished ones, each in the order given.
    static std::vector<EntryTodoChoice> ordered(const std::vector<PlanItem>& items);

    friend bool operator==(const EntryTodoChoice&, const EntryTodoChoice&) = default;
};

}  // namespace quib
