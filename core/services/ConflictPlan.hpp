#pragma once
// What a pick of one side of a question would do, and what it did. Made and filled by
// the planning and picking of questions.
#include <optional>
#include <string>
#include <vector>

#include "services/Conflict.hpp"

namespace quib {

struct ConflictPlan {
    Conflict conflict;
    std::string picked;
    std::string chosen;
    ConflictValues keeps{};
    std::vector<Uuid> deletes{};
    std::optional<Uuid> stops{};
    std::optional<Uuid> unarchives{};
    bool closed = false;
    std::vector<std::string> asks{};

    friend bool operator==(const ConflictPlan&, const ConflictPlan&) = default;
};

struct PickedConflict {
    Uuid id{};
    std::string picked;
    std::optional<std::string> decision{};
    bool wrote = false;

    friend bool operator==(const PickedConflict&, const PickedConflict&) = default;
};

}  // namespace quib
