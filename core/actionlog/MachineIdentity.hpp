#pragma once
// Which machine key a connection writes its actions under, and the test clock
// skew of its groups. Both live in process-wide registries keyed by the
// connection's own number and vanish when the connection closes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/Instant.hpp"
#include "support/Locked.hpp"

namespace quib {

class Database;

using KeyHolder = Locked<std::optional<std::string>>;

struct MachineIdentity {
    // The bound key, or "memory" when none is.
    static std::string machineOf(Database& db);
    // Seconds; 0 when none is set.
    static double clockSkewOf(Database& db);

    // Sets the key (canonical when it reads as a UUID) and drops any skew.
    static void bindMachine(Database& db, std::string_view key);
    // Sets the key and lets the connection's key holder follow when it held the old one.
    static void switchMachine(Database& db, std::string_view key);
    // Switches the connection back to `previousKey` should the transaction now open roll
    // back; settled when it ends either way, so a later rollback switches nothing.
    static void undoOnRollback(Database& db, const std::string& previousKey);
    // A negative zero is kept as zero.
    static void setClockSkew(Database& db, double seconds);
    static void setKeyHolder(Database& db, KeyHolder holder);

    // Run by the outermost scope before it stamps its group: makes sure this
    // Mac's device row exists with a name (in a "machine.announce" group of its
    // own), and moves a connection on a superseded key to the newest key of
    // its chain. Answers the earlier keys of the chain after such a move.
    static std::vector<std::string> announceMachine(Database& db, Instant at);

    // The computer name the announce writes; tests may replace where it comes from.
    static void setComputerNameSource(std::string (*source)());
    // That name as the source gives it, unnormalised; empty when there is none.
    static std::string computerName();
};

}  // namespace quib
