#pragma once
// The re-settling every step of a receive runs after it changed the log.
#include <cstdint>
#include <vector>

#include "actionlog/ActionSyncResettle.hpp"

namespace quib {
class Database;
}

namespace quib::ActionSync {

// Re-settles what the changes touch and answers the records settled.
std::int64_t settleAgain(Database& db, const std::vector<Change>& changes);

}  // namespace quib::ActionSync
