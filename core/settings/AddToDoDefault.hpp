#pragma once
// Where a to-do typed without a project goes: the running timer's project, else the project the
// last to-do went to, else the first project. The app's quick add and the command line share the
// rule and the remembered project.
#include <optional>
#include <string_view>
#include <vector>

#include "model/Project.hpp"
#include "settings/UserDefaults.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct AddToDoDefault {
    enum class Reason { runningTimer, lastUsed, firstProject };

    Uuid projectId{};
    Reason reason = Reason::firstProject;

    // "from running timer", "last used", none for the first project.
    std::optional<std::string_view> reasonText() const;

    static constexpr std::string_view lastUsedKey = "lastAddedProjectId";

    // The running project when it is among the projects, else the last used one when it is,
    // else the first project; none for no projects.
    static std::optional<AddToDoDefault> resolve(const std::optional<Uuid>& runningProjectId,
                                                 const std::optional<Uuid>& lastUsedProjectId,
                                                 const std::vector<Project>& projects);
    // The remembered project; none when nothing (or no id) is stored.
    static std::optional<Uuid> lastUsed(const UserDefaults& store);
    // Stores the id in upper case; throws DefaultsStoreError when the store cannot be written.
    static void rememberLastUsed(const Uuid& projectId, UserDefaults& store);

    friend bool operator==(const AddToDoDefault&, const AddToDoDefault&) = default;
};

}  // namespace quib
