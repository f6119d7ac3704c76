#pragma once
// Writing a rejoin plan inside the run's one write transaction: first a proof that nothing
// moved since the read, then the log trimmed to what stays, the rows brought to what the
// plan replayed, the new actions, the key change recorded and switched, the checks, and the
// count of open questions the new actions touch. Any throw leaves the caller's transaction
// to roll everything back, the key switch included.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "actionlog/ActionSyncWire.hpp"
#include "support/Instant.hpp"

namespace quib {
class Database;
}

namespace quib::Rejoin {

struct Read;
struct Plan;

struct Applied {
    int asked = 0;
    bool moved = false;  // nothing was written: the database is not what was read

    friend bool operator==(const Applied&, const Applied&) = default;
};

// Inside the caller's write transaction. `key` is the key the read was made for. Throws the
// database's and the called services' errors, and Failed from the checks.
Applied applyPlan(Database& db, const Read& read, const Plan& plan,
                  const std::optional<std::string>& key, Instant now);

// Carries this Mac on under `newKey` after `oldKey`: the machine chain records the step,
// with this Mac answering for the old key's actions up to `ownTo`, and the connection
// switches to the new key, back again should the caller's transaction roll back.
void moveToKey(Database& db, const std::string& oldKey, const std::string& newKey,
               std::int64_t ownTo);

// Puts the wires into the log unless an action of that machine and seq is there already,
// drops their copies from the inbox, and raises log_seen to each wire's seq.
void insertWriteBack(Database& db, const std::vector<ActionSync::Wire>& wires);

// log_seen and log_seq worked out again from the action table, raised to at least the given
// seqs and walls; the snapshot keys' log_seq rows stay.
void rebuildSeen(Database& db, std::map<std::string, std::int64_t> seqs,
                 std::map<std::string, std::int64_t> walls);

// How many open questions name one of the actions (machine:seq) as a side's head or among
// its actions. Only reads.
int questionsTouching(Database& db, const std::set<std::string>& identities);

}  // namespace quib::Rejoin
