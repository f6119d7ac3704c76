#pragma once
// Where this database's log stands per machine, and which logged actions a peer still
// lacks: the two reads every exchange of actions between Macs starts from. Both walk the
// log's primary key from one machine to the next, so a sync pass with nothing new costs
// a handful of index seeks however long the log has grown.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "actionlog/ActionSyncWire.hpp"

namespace quib {
class Database;
}

namespace quib::ActionSync {

// Machine key, exactly as stored, to a sequence number.
using Position = std::map<std::string, std::int64_t>;

// Per machine of `action` or `log_seq`, the larger of its highest logged seq and the last
// seq it ever used (which outlives folded or deleted actions). Two spellings of one key
// that differ in letter case are two entries. Throws the database error.
Position position(Database& db);

// The logged actions a peer lacks: per machine of the log in byte order of the key, its
// actions above lacking[machine] (exact key, 0 when absent) and, when `machines` is given,
// at most that map's entry for the key compared upper-cased (a machine it has no entry
// for is skipped; two spellings share the larger cap, a negative one caps at 0). Each
// machine's actions by seq. Throws the database error and what a wire's seen text throws.
std::vector<Wire> outgoing(Database& db, const Position& lacking,
                           const std::optional<Position>& machines);

// One machine's share of outgoing: its actions above `after` and at most `upTo`, by seq,
// under the key exactly as stored; `count` of them stood in the log when it was planned.
struct OutgoingRun {
    std::string machine;
    std::int64_t after = 0;
    std::int64_t upTo = 0;
    std::int64_t count = 0;

    friend bool operator==(const OutgoingRun&, const OutgoingRun&) = default;
};

// What outgoing would read, machine by machine in the same order, without reading the
// actions: a sender then takes them a bounded number at a time. A machine with nothing
// the peer lacks has no run. Throws the database error.
std::vector<OutgoingRun> outgoingRuns(Database& db, const Position& lacking,
                                      const std::optional<Position>& machines);

// At most `limit` of the run's actions above seq `above`, by seq. Throws the database error
// and what a wire's seen text throws.
std::vector<Wire> readRun(Database& db, const OutgoingRun& run, std::int64_t above,
                          std::int64_t limit);

// How many of the run's actions lie below seq `seq`.
std::int64_t countRunBelow(Database& db, const OutgoingRun& run, std::int64_t seq);

// outgoingRuns, once this database has joined a shared log; before that none.
std::vector<OutgoingRun> sendingRuns(Database& db, const Position& lacking,
                                     const std::optional<Position>& machines);

// How many actions sending would give, counted without reading them.
std::int64_t sendingCount(Database& db, const Position& lacking,
                          const std::optional<Position>& machines);

// outgoing, once this database has joined a shared log; before that nothing, and the
// log is not read.
std::vector<Wire> sending(Database& db, const Position& lacking,
                          const std::optional<Position>& machines);

}  // namespace quib::ActionSync
