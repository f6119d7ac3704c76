#pragma once
// One of the user's projects that can receive a repository's agent time.
#include <string>

#include "support/Uuid.hpp"

namespace quib {

struct AgentLinkChoice {
    Uuid projectId{};
    std::string projectName{};
    Uuid companyId{};
    std::string companyName{};
    bool isArchived = false;  // the project or its company is archived

    const Uuid& id() const { return projectId; }
    std::string label() const { return companyName + " / " + projectName; }

    friend bool operator==(const AgentLinkChoice&, const AgentLinkChoice&) = default;
};

}  // namespace quib
