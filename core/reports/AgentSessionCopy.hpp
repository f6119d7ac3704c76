#pragma once
// A copy the user made of one agent entry of a session, kept so that it
// counts for the other entries of the same session on the same agent project.
#include <functional>
#include <string>
#include <vector>

#include "model/InstantRange.hpp"
#include "model/TimeEntry.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

class Database;

struct AgentSessionCopy {
    std::string session{};
    Uuid projectId{};  // the agent project of the copied entry, not the copy's
    InstantRange span{};  // of the copy; a running copy ends at the load's now

    // The copies of every other entry of the given entries' sessions,
    // wherever those lie in time. Ids go to the database in chunks of 500.
    static std::vector<AgentSessionCopy> fetch(Database& db, const std::vector<TimeEntry>& entries,
                                               Instant now);

    friend bool operator==(const AgentSessionCopy&, const AgentSessionCopy&) = default;
};

}  // namespace quib

template <>
struct std::hash<quib::AgentSessionCopy> {
    std::size_t operator()(const quib::AgentSessionCopy& copy) const noexcept;
};
