#pragma once
// One copy that already exists of an agent entry on a user's own project.
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "support/Uuid.hpp"

namespace quib {

class Database;

struct ExistingAgentCopy {
    Uuid entryId{};     // the copy, a time entry
    Uuid originalId{};  // the agent entry it was copied from
    Uuid projectId{};   // the project the copy lies under
    std::string projectName{};
    std::string companyName{};

    // The copies of the given agent entries, earliest start first (then
    // earliest made); copies whose project or company is gone are left out.
    // Ids go to the database in chunks of 500; no ids, no query.
    static std::vector<ExistingAgentCopy> fetch(Database& db, std::span<const Uuid> originals);

    friend bool operator==(const ExistingAgentCopy&, const ExistingAgentCopy&) = default;
};

}  // namespace quib

template <>
struct std::hash<quib::ExistingAgentCopy> {
    std::size_t operator()(const quib::ExistingAgentCopy& copy) const noexcept;
};
