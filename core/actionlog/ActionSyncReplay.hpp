#pragma once
// The merge's replays: settle a list of actions, write the outcome into a database in a
// "replaying" quiet stretch, and read the logged tables back.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "actionlog/LoggedAction.hpp"
#include "actionlog/SettleClocks.hpp"
#include "actionlog/SettleOutcome.hpp"
#include "database/LoggedTable.hpp"
#include "database/Row.hpp"

namespace quib {
class Database;
}

namespace quib::ActionSync {

using TableRows = std::map<LoggedTable, std::vector<Row>>;
// Reads one logged table of a connection after a replay.
using RowReader = std::function<std::vector<Row>(Database&, LoggedTable)>;

// On a connection inside a write transaction: settles `actions` (with the causal clocks
// when given), applies the outcome, puts the open questions into `questions`, then calls
// `read` once per logged table, device first, and answers what it gave. Throws database
// errors, ReplayError and the reader's errors; the quiet stretch is closed on every way out.
TableRows replaySettled(Database& db, std::vector<LoggedAction> actions,
                        std::shared_ptr<const Settle::Clocks> clocks,
                        std::vector<Settle::Question>& questions, const RowReader& read);

// The same over a log already in parts no action links across (Settle::linkedParts), with
// clocks over all of it: each part is settled, applied and let go in turn, so that no more
// than one part's settling is held beside the parts still waiting.
TableRows replaySettledParts(Database& db, std::vector<std::vector<LoggedAction>> parts,
                             std::shared_ptr<const Settle::Clocks> clocks,
                             std::vector<Settle::Question>& questions, const RowReader& read);

// Fills its list with the next part, false once none is left.
using NextPart = std::function<bool(std::vector<LoggedAction>&)>;
// The same with the parts handed over one at a time as each is replayed, so that the parts
// still waiting need not be held either.
TableRows replaySettledParts(Database& db, const NextPart& next,
                             std::shared_ptr<const Settle::Clocks> clocks,
                             std::vector<Settle::Question>& questions, const RowReader& read);

// Every row of a logged table in id order; link copies of time entries are left out.
std::vector<Row> tableRows(Database& db, LoggedTable table);
// The query tableRows runs.
std::string tableRowsSQL(LoggedTable table);

// The rows and open questions of a replay into a fresh in-memory database.
struct Replayed {
    TableRows rows;
    std::vector<Settle::Question> questions;
};

// Replays `actions` into a fresh schema of its own and reads every table back with
// `tableRows`. Throws what replaySettled throws and the schema template's error.
Replayed scratchReplay(std::vector<LoggedAction> actions);

// The same replay read back as snapshot fields (each row's "id", "fields" and, for time
// entries, "copiedFromId"), its questions dropped: the form rows are compared in.
TableRows scratchRows(const std::vector<LoggedAction>& actions);

}  // namespace quib::ActionSync
