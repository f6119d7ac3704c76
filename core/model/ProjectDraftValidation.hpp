#pragma once
// The checks of a project draft's money fields, with their messages.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/AmountFieldProblem.hpp"
#include "model/Project.hpp"

namespace quib {

// The fields a check can flag, in the order they are reported.
enum class ProjectField { rate, amount, prepaidHours };

struct ProjectFields {
    static const std::vector<ProjectField>& allCases();
    static std::string_view rawValue(ProjectField field);
    // Exact raw values only.
    static std::optional<ProjectField> fromRawValue(std::string_view text);
};

struct ProjectDraftValidation {
    std::map<ProjectField, std::string> messages{};

    ProjectDraftValidation() = default;
    // `saved` is none for a new project. Values of a saved project that were
    // already out of range and are left untouched are not flagged.
    ProjectDraftValidation(const Project& draft, const std::optional<Project>& saved);

    // Every named field takes its problem's message instead of any it had.
    ProjectDraftValidation marking(
        const std::map<ProjectField, AmountFieldProblem>& problems) const;

    bool isValid() const { return messages.empty(); }
    std::size_t invalidFieldCount() const { return messages.size(); }
    std::optional<std::string> message(ProjectField field) const;
    // "Fix 1 field to save", "Fix 2 fields to save"; none when valid.
    std::optional<std::string> saveBlockedText() const;

    friend bool operator==(const ProjectDraftValidation&, const ProjectDraftValidation&) = default;
};

}  // namespace quib
