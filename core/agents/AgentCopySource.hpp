#pragma once
// Where the agent time to copy comes from.
#include <optional>
#include <variant>

#include "model/InstantRange.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct AgentCopySource {
    // One whole agent entry; a running one counts up to now.
    struct Entry {
        Uuid entryId{};
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    // The part of one finished agent entry inside `range`.
    struct Part {
        Uuid entryId{};
        InstantRange range{};
        friend bool operator==(const Part&, const Part&) = default;
    };
    // Every finished entry of one agent project and one of its to-dos (none: the entries
    // without a to-do) that overlaps `within`, each taken whole.
    struct Row {
        Uuid projectId{};
        std::optional<Uuid> planItemId{};
        InstantRange within{};
        friend bool operator==(const Row&, const Row&) = default;
    };

    std::variant<Entry, Part, Row> value;

    static AgentCopySource entry(const Uuid& id) { return {Entry{id}}; }
    static AgentCopySource part(const Uuid& id, const InstantRange& range) {
        return {Part{id, range}};
    }
    static AgentCopySource row(const Uuid& projectId, std::optional<Uuid> planItemId,
                               const InstantRange& within) {
        return {Row{projectId, planItemId, within}};
    }

    friend bool operator==(const AgentCopySource&, const AgentCopySource&) = default;
};

}  // namespace quib
