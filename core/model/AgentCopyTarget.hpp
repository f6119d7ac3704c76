#pragma once

#include "support/Uuid.hpp"

#include <cstddef>
#include <functional>
#include <optional>

namespace quib {

// Where dragged time lands: on one to-do of a project, or on the project itself. Compared and
// hashed by case and payload, so a to-do target never equals its project's target.
class AgentCopyTarget {
public:
    static AgentCopyTarget todo(const Uuid& projectId, const Uuid& planItemId) {
        return AgentCopyTarget(projectId, planItemId);
    }
    static AgentCopyTarget project(const Uuid& projectId) {
        return AgentCopyTarget(projectId, std::nullopt);
    }

    // The project of either case.
    const Uuid& projectId() const { return projectId_; }
    // The to-do of a to-do target; none for a project target.
    const std::optional<Uuid>& planItemId() const { return planItemId_; }
    bool isToDo() const { return planItemId_.has_value(); }

    friend bool operator==(const AgentCopyTarget&, const AgentCopyTarget&) = default;

private:
    AgentCopyTarget(const Uuid& projectId, std::optional<Uuid> planItemId)
        : projectId_(projectId), planItemId_(planItemId) {}

    Uuid projectId_;
    std::optional<Uuid> planItemId_;
};

}  // namespace quib

template <>
struct std::hash<quib::AgentCopyTarget> {
    std::size_t operator()(const quib::AgentCopyTarget& target) const noexcept {
        std::size_t h = std::hash<quib::Uuid>{}(target.projectId());
        if (target.planItemId()) {
            h ^= std::hash<quib::Uuid>{}(*target.planItemId()) * 0x9E3779B97F4A7C15ULL + 1;
        }
        return h;
    }
};
