#pragma once
// The walk up a record's parents that tells a rejoin whether records above it must come
// back: through the cascading keys of the rows this Mac holds, each record looked at once.
#include <functional>
#include <map>
#include <string>

#include "actionlog/ActionSyncRecords.hpp"
#include "actionlog/SettleSchema.hpp"
#include "sync/RejoinRows.hpp"

namespace quib::ActionSync {

// False as soon as an ancestor passes `fail`; an ancestor that passes `stop` is not climbed
// above; true when some ancestor passed neither. The start itself is never tested. A link to
// a table the log does not know is passed over.
bool climbParents(const Record& start, const std::function<bool(const Record&)>& stop,
                  const std::function<bool(const Record&)>& fail,
                  const std::map<std::string, Settle::Schema::Rules>& links,
                  const Rejoin::Rows& state);

}  // namespace quib::ActionSync
