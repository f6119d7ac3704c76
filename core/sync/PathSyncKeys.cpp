#include "sync/PathSyncKeys.hpp"

#include <limits>

#include "actionlog/Rejoin.hpp"
#include "database/Database.hpp"

namespace quib {

PathSync::Keys PathSync::readKeys(Database& db, std::string_view machine) {
    Keys keys;
    keys.machine = readMachineChain(db, machine);
    keys.chain.insert(keys.machine.keys.begin(), keys.machine.keys.end());
    keys.chain.insert(keys.machine.stated.begin(), keys.machine.stated.end());
    keys.current = Rejoin::keysStated(db, keys.machine.keys);
    for (const std::string& key : keys.chain) {
        keys.own[key] = keys.machine.ownedUpTo(key);
    }
    keys.held = Compaction::latestHead(db);
    if (keys.held) {
        const std::string maker = canonicalMachineKey(keys.held->maker);
        bool mine = false;
        for (const std::string& key : keys.chain) {
            if (canonicalMachineKey(key) == maker) {
                mine = true;
                break;
            }
        }
        // What this Mac folded into its own snapshot stays its own to answer for.
        if (mine) {
            keys.own[canonicalMachineKey(keys.held->key)] =
                std::numeric_limits<std::int64_t>::max();
        }
    }
    return keys;
}

std::int64_t PathSync::coveredSeq(const Keys& keys, std::string_view key) {
    if (!keys.held) return 0;
    const std::string wanted = canonicalMachineKey(key);
    for (const auto& [machine, seq] : keys.held->covers) {
        if (canonicalMachineKey(machine) == wanted) return seq;
    }
    return 0;
}

}  // namespace quib
