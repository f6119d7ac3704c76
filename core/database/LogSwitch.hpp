#pragma once
#include "support/Instant.hpp"

namespace quib {

class Database;

// Marks of a database's arrival at the action log.
struct LogSwitch {
    static constexpr int buildNumber = 104;

    // Creates `log_switched` when missing and (re)writes its one row. Runs
    // inside the caller's write transaction.
    static void markSwitched(Database& db, bool fresh, Instant at);
};

}  // namespace quib
