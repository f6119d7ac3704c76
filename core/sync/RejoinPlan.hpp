#pragma once
// What a rejoin will write, worked out from one read without touching the database: how far
// each of this Mac's keys stays in the log, which of its actions go out again under the new
// key, which are left out and why, the machine rows, the values stated again for the other
// Macs, the rows that come back, the running timers the new key adopts, and the rows the
// rejoined log replays to.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "actionlog/ActionSyncReplay.hpp"
#include "actionlog/ActionSyncWire.hpp"
#include "actionlog/LoggedAction.hpp"
#include "support/Instant.hpp"
#include "sync/RejoinRead.hpp"
#include "sync/RejoinValues.hpp"

namespace quib::Rejoin {

struct Plan {
    std::string newKey;
    // The key that states again what the other Macs hold; announced as "your other Macs" and
    // forgotten after its own actions.
    std::string statedKey;
    // Per chain key, the seq up to which its actions stay in the log as they are.
    std::map<std::string, std::int64_t> counts;
    // Per other machine the taken snapshot or the written-back work forgets, the seq it is
    // forgotten at.
    std::map<std::string, std::int64_t> forgotten;
    std::vector<LoggedAction> work;       // this Mac's actions the others lack, in log order
    std::vector<ActionSync::Wire> wires;  // every new action, in issue order
    std::map<std::string, std::string> reissues;  // old identity to the new wire's
    std::map<std::string, std::string> leftOut;   // old identity to why it is not sent again
    ActionSync::Replayed replayed;                // the rejoined log, replayed
    std::vector<CameBack> cameBack;               // records that come back, all in `replayed`
    // Per chain key behind on the path, the seq after which its actions leave the log.
    std::map<std::string, std::int64_t> deleteFrom;
    std::vector<ActionSync::Wire> writeBack;  // folder actions that go back into the log
    std::optional<std::string> dropping;      // the held snapshot's key it gives up
    // Counts of this Mac's current key, carried on through the written-back actions of
    // that key that follow without a gap: how far this Mac answers for the key.
    std::int64_t ownTo = 0;
    std::vector<std::string> kept;            // identities of log actions kept as they are
};

// The plan for the read; `now` stamps the machine rows. Throws what its steps throw (the
// scratch replays, wires that do not read, a change too large for a batch).
Plan makePlan(const Read& read, Instant now);

}  // namespace quib::Rejoin
