#pragma once
// Three analyses a rejoin plan runs over row sets and changes before it issues anything:
// the other Macs' values that this Mac's reissued actions would overwrite unseen, the time
// entries this Mac shortened by splitting them (with the pieces split off), and the rows the
// new actions need that the other side lacks.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "actionlog/ActionSyncRecords.hpp"
#include "actionlog/SettleCausality.hpp"
#include "actionlog/SettleSchema.hpp"
#include "sync/RejoinPlanSteps.hpp"
#include "sync/RejoinRead.hpp"
#include "sync/RejoinRows.hpp"

namespace quib::Rejoin {

// Per time entry this Mac ended earlier than the other side (or that still runs there), the
// pieces split off it in chain order: each starts where the one before ends, carries the
// same eight identifying fields and was made when the entry was last changed. `changes` are
// those from their rows to this Mac's.
std::map<ActionSync::Record, std::vector<ActionSync::Record>> entrySplits(
    const RowMap& own, const RowMap& theirs, const std::vector<Change>& changes);

// Adds to `stated` the other side's values (`rows`) that the actions of `work` overwrite
// without having seen them (by `saw`, per action identity), that this Mac's kept actions did
// not touch, and the parent links of their rows that this Mac's deletes would take away.
// Throws ReplayError::unknownTable for a cascading key into a table the log does not know.
void gatherStated(Stated& stated, const Selection& work,
                  const std::map<ActionSync::Record, std::set<std::string>>& touched,
                  const RowMap& rows, const std::map<std::string, FieldTexts>& saw,
                  const std::map<std::string, Settle::Schema::Rules>& cascade);

// The rows the actions of `forActions` (and the `start` records) need, with their
// ancestors, that `theirs` lacks: this Mac's rows where it has them, else those of one
// scratch replay sparing deletes that race with `given`, made only when needed.
Rows neededRows(const Selection& forActions, const RowMap& own, const RowMap& theirs,
                const std::map<std::string, Settle::Schema::Rules>& cascade,
                const std::vector<ActionSync::Record>& start, const Read& read,
                const std::vector<LoggedAction>& given, const Settle::Causality& run);

}  // namespace quib::Rejoin
