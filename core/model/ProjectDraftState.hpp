#pragma once
// The state of an open project edit: whether the draft changed, whether the
// stored project changed elsewhere meanwhile, and what is finally written.
#include <functional>
#include <optional>
#include <string_view>

#include "model/Project.hpp"

namespace quib {

// The fixed texts of the changed-elsewhere banner.
struct ProjectDraftCopy {
    static constexpr std::string_view changedElsewhere = "Changed on another Mac";
    static constexpr std::string_view changedElsewhereDetail =
        "This was edited somewhere else while you had it open. Reload it, or keep what you "
        "have typed and save over it.";
    static constexpr std::string_view reload = "Reload";
    static constexpr std::string_view keepMine = "Keep mine";
};

struct ProjectDraftState {
    Project baseline{};
    std::optional<Project> stored{};  // none once the project is gone
    bool keepsMine = false;

    // Differences in colour, order, archive time and time stamps do not count.
    bool isDirty(const Project& draft) const;
    bool changedElsewhere() const;
    bool canSave() const { return keepsMine || !changedElsewhere(); }
    // The record to write: the stored colour always, and the stored money
    // terms when billing is switched off.
    Project saving(const Project& draft, bool billingEnabled) const;
    // The draft with a new billing type; switching back to the opened type
    // brings back the opened cap reset.
    Project settingBillingType(BillingType type, const Project& draft) const;

    friend bool operator==(const ProjectDraftState&, const ProjectDraftState&) = default;
};

}  // namespace quib

template <>
struct std::hash<quib::ProjectDraftState> {
    std::size_t operator()(const quib::ProjectDraftState& state) const noexcept;
};
