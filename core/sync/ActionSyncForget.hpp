#pragma once
// Taking a forgotten machine's tail out of the log: its actions above the forgotten seq
// no longer count, so they leave the log and the records they touched settle again.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "actionlog/ActionSyncReceipt.hpp"
#include "actionlog/ActionSyncRecords.hpp"
#include "actionlog/ActionSyncWire.hpp"
#include "support/Instant.hpp"
#include "sync/ActionSyncCutForgets.hpp"

namespace quib {
class Database;
}

namespace quib::ActionSync {

// Upper-case device key to its forgotten seq.
using Forgotten = std::map<std::string, std::int64_t>;

// Acts on every machine forgotten anew, or at another seq, since `previous`: removes its
// actions above the forgotten seq (sparing what this Mac's own chain still owns), lowers
// `log_seen` to that seq, takes the ids it removed out of the receipt's `applied` from
// position `appliedFrom` on (the wires the caller moved in), captures the rows those inserts
// made into `touched` and re-settles what the removed actions touched, and what the actions
// that knew of them through their seen clocks touched. A forget of one of this Mac's own
// keys sets `forgottenHere`. Where a rejoin's cut of its old key takes out that key's forget
// of another machine, and nothing else keeps that machine forgotten as far, this Mac
// forgets it again at the seq in force before the cut, stamped `now`. The forgets among the
// removed actions are added to `cutForgets` when it is given.
// Answers the forgotten map as it is now. Throws statement errors.
Forgotten forgetTail(Database& db, const Forgotten& previous, std::string_view ownKey,
                     std::size_t appliedFrom, Receipt& receipt, KeepSet& touched, Instant now,
                     std::vector<CutForget>* cutForgets = nullptr);

}  // namespace quib::ActionSync
