#pragma once
// The two kinds of question worked out from the current rows and the log rather than
// raised by settling: time put into a project (or company) another machine archived at
// the same time ("archived"), and one to-do timed on two machines at once ("overlap").
// Also the reading of the decisions on a question and the rule that says which stand.
//
// Callers:
// - reworkGroupQuestions: the end of a local change group. A local group lands at the end
//   of the log, so it changes neither the earlier actions nor their clocks; only the
//   questions of records it touched can change, and only those are worked out again.
// - reworkPickQuestions: a pick, likewise, once its decisions are settled.
// - reworkReceivedQuestions: a receive of other machines' actions whose stored rows were
//   current before it. The log holds an action only once everything its clock names is in
//   it, so a received action never joins the past of an action already there: the clocks
//   of those stay as they were, wherever the new ones sort, and only the questions of the
//   records the received actions and the re-settled rows reach can change.
// - clearSettledConfusions: everyone else (a receive that forgets, adopts or keeps lost
//   records, a first join, compaction, rejoin, the redo of derived rows after a replay),
//   and the group end itself when the group is the one that brings a second machine into
//   the log.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "actionlog/ActionLog.hpp"
#include "actionlog/ActionSyncClocks.hpp"
#include "actionlog/ActionSyncRecords.hpp"
#include "actionlog/LoggedAction.hpp"
#include "actionlog/SettleCausality.hpp"
#include "actionlog/SettleClocks.hpp"
#include "actionlog/SettleOutcome.hpp"
#include "actionlog/SettleRecords.hpp"
#include "support/Uuid.hpp"

namespace quib {

class Database;

namespace ActionLog {

// One action of a record with its fields read as texts (empty when they do not read).
struct RecordAction {
    LoggedAction action;
    Settle::Fields fields;
};

// Lives for one search of questions: each record's actions are read once, and the log's
// clocks are read again only for a question older than any met before.
struct QuestionCache {
    std::map<std::pair<LoggedTable, Uuid>, std::vector<RecordAction>> records;
    ActionSync::ClockCache clocks;
};

// Where an entry's current start and end come from.
struct EntryTimes {
    Uuid entry;
    DatabaseValue startedAt;
    DatabaseValue endedAt;  // NULL while running
    LoggedAction head;
    std::vector<LoggedAction> actions;  // in log order
    Settle::Fields values;              // "id", "startedAt", "endedAt" as literals
};
using EntryTimesMemo = std::map<Uuid, std::optional<EntryTimes>>;

// Replaces every stored "archived" and "overlap" question with the ones found now. Does
// nothing without the questions table; a failure while finding leaves every row as it was.
void clearSettledConfusions(Database& db);

// At the end of one local change group (machine and group id as the group's actions hold
// them): works out again only the questions the group can change. Falls back to the full
// rework when this group is the one that brings a second machine into the log.
void reworkGroupQuestions(Database& db, std::string_view machine, std::string_view group);

// After a pick, once its decisions' groups (this machine's `groups`) are settled: works out
// again only the questions those groups and the rows their settling rewrote can change,
// the entries under a rewritten project or company among them. Falls back to the full
// rework as reworkGroupQuestions does.
void reworkPickQuestions(Database& db, std::string_view machine,
                         const std::vector<std::string>& groups,
                         const std::set<ActionSync::Record>& rewritten);

// What the stored "archived" and "overlap" rows stand for before a receive: the answers
// of the log (two machines or more seen), no answer at all (the log holds one machine's
// actions only, all in one line, so no two of them can meet), or nothing known.
enum class StoredQuestions { current, noneCanStand, unknown };
StoredQuestions storedQuestionsBefore(Database& db);

// After a receive, inside its transaction: from rows that were current before it, or with
// every row dropped first when none could stand, works out again only the questions the
// `received` actions (in the log now; table, target, op and fields are read) and the rows
// their settling `rewritten` can change, the entries under a rewritten project or company
// among them. The full rework when nothing was known, when the log still holds fewer than
// two machines, or when the settling deleted a parent.
void reworkReceivedQuestions(Database& db, StoredQuestions before,
                             const std::vector<LoggedAction>& received,
                             const std::set<ActionSync::Record>& rewritten);

// The machines with actions in the log; the questions hold answers once there are two.
std::int64_t seenMachineCount(Database& db);

// The archived questions followed by the overlap questions; none while fewer than two
// machines have seen actions.
std::vector<Settle::Question> settledQuestions(Database& db);
std::vector<Settle::Question> archivedQuestions(Database& db, QuestionCache& cache);
std::vector<Settle::Question> overlapPairs(Database& db, QuestionCache& cache);

// Pairs (lower id, higher id) of entries of one to-do, neither a link copy, whose times
// intersect and whose first inserts came from different machines (or either has none).
std::vector<std::pair<Uuid, Uuid>> overlapCandidates(Database& db);

// The record's actions other than deletes, newest first.
const std::vector<RecordAction>& recordActions(Database& db, LoggedTable table, const Uuid& target,
                                               QuestionCache& cache);

// The newest action that gave the column its current value, with the literal it wrote.
std::optional<std::pair<LoggedAction, std::string>> valueSource(Database& db, LoggedTable table,
                                                                const Uuid& id,
                                                                std::string_view column,
                                                                QuestionCache& cache);

std::optional<EntryTimes> entryTimes(Database& db, const Uuid& id, EntryTimesMemo& memo,
                                     QuestionCache& cache);

// The decision inserts on one question (table name, record, unit), in log order.
std::vector<LoggedAction> decisionActions(Database& db, std::string_view table, const Uuid& record,
                                          std::string_view unit);

// The decisions, in log order, that saw every decision kept before them.
std::vector<LoggedAction> standingDecisions(const std::vector<LoggedAction>& decisions,
                                            const Settle::Causality& causality);

// A standing "both" answer that saw both entries being inserted.
std::optional<LoggedAction> keptBothDecision(const std::vector<LoggedAction>& inserts,
                                             const std::vector<LoggedAction>& decisions,
                                             const Settle::Causality& causality);

// The decision's "chosen" field as text.
std::optional<std::string> chosenSide(const LoggedAction& decision);

// For a question's closedBy: the group id of a "both" answer on an overlap given in the
// very group that inserted one of the two entries; none for anything else.
std::optional<std::string> lookUpAction(Database& db, std::string_view actionId);

}  // namespace ActionLog
}  // namespace quib
