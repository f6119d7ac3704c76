#pragma once
// Everything a rejoin plans from, read inside one database read: why this Mac must rejoin,
// which keys count as this Mac, the whole log, the foreign-key rules, the snapshots, the
// rows, the devices, how far each key and machine has got, the next clock, the behind
// marks and what the sync folder says where the read needs it. Writes nothing.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actionlog/CompactionHead.hpp"
#include "actionlog/DeviceRows.hpp"
#include "actionlog/LoggedAction.hpp"
#include "actionlog/PathState.hpp"
#include "actionlog/Rejoin.hpp"
#include "actionlog/SettleSchema.hpp"
#include "database/MachineChain.hpp"
#include "support/Instant.hpp"
#include "sync/ActionSyncSnapshots.hpp"
#include "sync/Fetched.hpp"
#include "sync/RejoinChainMode.hpp"
#include "sync/RejoinRows.hpp"

namespace quib {
class Database;
}

namespace quib::Rejoin {

struct Read {
    struct Clock {
        std::int64_t wall = 0;  // milliseconds since 1970
        std::int64_t count = 0;

        friend bool operator==(const Clock&, const Clock&) = default;
    };

    Reason reason = Reason::forgotten;
    MachineChain chain;
    std::vector<LoggedAction> log;  // every action, in log order
    Settle::Schema schema;
    std::optional<Compaction::Head> held;  // this database's newest snapshot head
    // A snapshot of the path this database holds back, or the folder's own in chain mode.
    std::optional<ActionSync::WaitingSnapshot> taken;
    Rows mine;
    std::map<std::string, Device> devices;  // under the id's upper-case text
    // Per chain key (keys, then stated) as the chain writes it, its highest seq known here.
    std::map<std::string, std::int64_t> last;
    // Per machine (canonical key), the seq this database has seen of it.
    std::map<std::string, std::int64_t> seen;
    Clock clock;
    // The path's behind marks of the machines this Mac's keys state.
    std::map<std::string, PathState::Behind> behind;
    std::optional<ChainMode> chainMode;
    // Without a chain mode: this Mac's own actions of a key the path is behind on, from
    // where the log parts from the path on, as the fetched folder holds them and the log
    // does not below that point; in log order. They go back into the log like the chain
    // mode's write-back, so that the rejoin keeps them whatever becomes of the folder.
    std::vector<LoggedAction> ownTail;
    // For a current key forgotten at the open end: how many of its actions the others hold.
    std::optional<std::int64_t> endsCount;
    // Per machine with lost batches (canonical key), how far the folder holds its actions.
    std::map<std::string, std::int64_t> lostReach;
    // Per machine the path is behind on without lost batches (canonical key), how far the
    // fetched folder holds its actions; none without a fetch.
    std::map<std::string, std::int64_t> pathReach;
    // Per machine of pathReach, the first of the path's versions past the parting whose
    // clock waits for numbers of a forgotten machine that neither the path nor this log
    // holds, or that the path lists past a gap in the machine's own numbers that no file
    // there fills, when one does: no Mac can ever apply it, or those after it. pathReach
    // stops below it, and those of the versions the fetch read come again under the new key.
    std::map<std::string, std::int64_t> pathUnmet;
    // Per machine (canonical key), the smallest seq that a forget of it held back here
    // names, of writers that still count at that forget.
    std::map<std::string, std::int64_t> heldForgets;

    friend bool operator==(const Read&, const Read&) = default;
};

// The read for the writing connection's `key`, at `now` shifted by `skew` seconds for the
// clock; `fetched` is what the caller fetched of the folder, when it could. None when there
// is nothing to rejoin. Throws Failed with the refusals (own files not verified, the folder
// needed, its snapshot not readable yet) and passes on database and decoding errors.
std::optional<Read> readState(Database& db, std::string_view key, Instant now,
                              const std::optional<Fetched>& fetched, double skew);

// The entries above 0.
std::map<std::string, std::int64_t> positiveOnly(const std::map<std::string, std::int64_t>& map);

}  // namespace quib::Rejoin
