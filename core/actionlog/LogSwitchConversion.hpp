#pragma once
// The conversion of an older database's rows into its first actions. It silences the
// logging triggers for a while, so it lives with the log beside the file work of the switch
// (database/LogSwitch.hpp).
#include <string>

#include "actionlog/DataSteps.hpp"
#include "database/LogSwitch.hpp"
#include "support/Instant.hpp"

namespace quib {

class Database;

namespace LogSwitch {

// Inside the caller's write transaction: repairs the rows (prepareRows), marks the database
// switched at `at`, and writes every row of the logged tables as one baseline insert and
// every deletion the older row sync remembered as one delete, all under `machine`.
void switchToActionLog(Database& db, const std::string& machine, Instant at,
                       const DataSteps& steps);

// The repairs an older database's rows get before they become actions, made with the
// triggers silent: the two currency repairs `steps` carries (a missing one is skipped) and
// the freezing of the copies of finished entries of projects tied to a repository.
void prepareRows(Database& db, const DataSteps& steps);

}  // namespace LogSwitch

}  // namespace quib
