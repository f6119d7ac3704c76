#pragma once
// A snapshot's head: which snapshot, at which cut, made by whom, and how far it reaches
// into each machine's actions. Stored as the `snapshot_head` row and carried as the first
// action of the snapshot.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "actionlog/ActionSyncWire.hpp"

namespace quib {

class Database;

namespace Compaction {

struct Head {
    std::string key;  // the snapshot key
    // A UTC midnight in milliseconds: the snapshot holds every action before it.
    std::int64_t cut = 0;
    std::string maker;
    // Per ordinary machine, the highest seq the snapshot (with the ones before it) holds.
    std::map<std::string, std::int64_t> covers;
    // Per ordinary machine, the highest atWall of its held actions.
    std::map<std::string, std::int64_t> walls;
    // Per own or stated key, the names of its batch files this snapshot folds first.
    std::map<std::string, std::vector<std::string>> folded;

    // The head a "snapshot.head" action carries; none for any other action and for one
    // whose fields, cut, maker, covers or walls do not read. Never throws.
    static std::optional<Head> fromWire(const ActionSync::Wire& wire);

    // Whether this head holds at least as much of every machine as the other's covers
    // (a machine it lacks counts as 0).
    bool coversAll(const Head& other) const;

    friend bool operator==(const Head&, const Head&) = default;
};

// The `snapshot_head` row with the greatest cut; none when the table is empty. Covers or
// walls that are not JSON fail the read with JsonParseError; other shapes read as empty.
std::optional<Head> latestHead(Database& db);

}  // namespace Compaction
}  // namespace quib
