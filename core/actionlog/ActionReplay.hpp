#pragma once
// The proof that the action log explains the database: the nine logged tables as canonical
// text lines (the dump), the same tables rebuilt in a scratch database from nothing but
// the log (the replay), and the lines only one of the two has (the differences).
#include <string>
#include <vector>

#include "actionlog/DataSteps.hpp"

namespace quib {
class Database;
}

namespace quib::ActionReplay {

// One line per row of the logged tables, parents' tables first, rows by id: the table,
// ": ", then "column=value" pairs in column-name order, values as SQLite quotes them
// (reals with 17 significant digits). Throws the database's error.
std::vector<std::string> dump(Database& db);

// The dump of a scratch database rebuilt from `db`'s log alone; `db` is only read. The
// link copies are redone with `steps.refreshLinkCopies` when it is given. Throws
// database errors and ReplayError.
std::vector<std::string> replayDump(Database& db, const DataSteps& steps);

// "database: " and each line only the database has, in dump order; then "replay: " and
// each line only the replay has. Empty when the log explains the database exactly.
std::vector<std::string> differences(Database& db, const DataSteps& steps);

}  // namespace quib::ActionReplay
