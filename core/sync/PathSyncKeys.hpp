#pragma once
// The machine keys this Mac answers for in one sync pass: read once, before the pass lists
// its own files on the path, and used by every step that must tell this Mac's actions and
// files from the other Macs'.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "actionlog/CompactionHead.hpp"
#include "database/MachineChain.hpp"

namespace quib {

class Database;

namespace PathSync {

struct Keys {
    // Every key of the machine chain and every device the chain stated.
    std::set<std::string> chain;
    // The newest key of the chain and the devices that key stated: the keys written now.
    std::set<std::string> current;
    // Per key of `chain` (spelled as there), the highest seq whose action is this Mac's
    // own; plus the held snapshot's key, unlimited, when this Mac made that snapshot or its
    // maker is forgotten; plus each forgotten machine off the chain whose actions the log
    // holds (upper case), up to its forget: this Mac answers for all of them on the path.
    std::map<std::string, std::int64_t> own;
    MachineChain machine;
    // The newest snapshot head this database holds.
    std::optional<Compaction::Head> held;

    friend bool operator==(const Keys&, const Keys&) = default;
};

// Inside the caller's read. `machine` is this Mac's key as the log knows it. Throws the
// database's errors; nothing partial comes back.
Keys readKeys(Database& db, std::string_view machine);

// Whether `keys`, spelled as the chain spells them, hold the canonical key `canonical`.
bool holdsKey(const std::set<std::string>& keys, std::string_view canonical);

// How far the held snapshot covers `key` (any spelling); 0 without a snapshot or a cover.
std::int64_t coveredSeq(const Keys& keys, std::string_view key);

}  // namespace PathSync
}  // namespace quib
