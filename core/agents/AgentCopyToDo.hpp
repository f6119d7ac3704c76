#pragma once
// Which to-do of the target project agent-time copies go to.
#include <string>
#include <variant>

#include "support/Uuid.hpp"

namespace quib {

struct AgentCopyToDo {
    struct Existing {
        Uuid id{};
        friend bool operator==(const Existing&, const Existing&) = default;
    };
    // Found or made by the copy.
    struct Titled {
        std::string title;
        friend bool operator==(const Titled&, const Titled&) = default;
    };
    // Titled like the agent's own to-do of each source entry.
    struct AgentTitle {
        friend bool operator==(const AgentTitle&, const AgentTitle&) = default;
    };
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };

    std::variant<Existing, Titled, AgentTitle, None> value{None{}};

    static AgentCopyToDo existing(const Uuid& id) { return {Existing{id}}; }
    static AgentCopyToDo titled(std::string title) { return {Titled{std::move(title)}}; }
    static AgentCopyToDo agentTitle() { return {AgentTitle{}}; }
    static AgentCopyToDo none() { return {None{}}; }

    friend bool operator==(const AgentCopyToDo&, const AgentCopyToDo&) = default;
};

}  // namespace quib
