#pragma once
// What deleting a company or a project would take with it, so a caller can
// warn before it deletes.
#include <cstdint>
#include <functional>
#include <set>

#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

class Database;

struct DeletionImpact {
    std::int64_t projectCount = 0;  // 0 for the impact of one project
    std::int64_t todoCount = 0;
    std::int64_t entryCount = 0;  // the user's, the agents' and link copies alike
    double trackedSeconds = 0;    // running entries counted up to now

    // To-dos or entries would go; projects alone and seconds do not count.
    bool hasSomethingToLose() const { return todoCount > 0 || entryCount > 0; }

    static DeletionImpact ofProjects(Database& db, const std::set<Uuid>& ids, Instant now);
    static DeletionImpact ofProject(Database& db, const Uuid& id, Instant now);
    static DeletionImpact ofCompany(Database& db, const Uuid& id, Instant now);

    friend bool operator==(const DeletionImpact&, const DeletionImpact&) = default;
};

}  // namespace quib

template <>
struct std::hash<quib::DeletionImpact> {
    std::size_t operator()(const quib::DeletionImpact& impact) const noexcept;
};
