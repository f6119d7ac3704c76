#pragma once
// The held actions of the inbox that may enter the log now, the clock bound that holds
// actions from a Mac whose clock runs ahead, and the record of refused machines.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actionlog/ActionSyncReceipt.hpp"
#include "actionlog/ActionSyncWire.hpp"
#include "support/Instant.hpp"

namespace quib {
class Database;
}

namespace quib::ActionSync {

// Milliseconds an action may run ahead of this Mac's clock and still be applied.
inline constexpr std::int64_t clockBoundMs = 300000;

// The released wires of one call, handed out in log order (wireOrderLess) a bounded
// number at a time. A short inbox keeps the wires it read; a long one keeps only where
// each released wire stands and reads each piece back from the inbox, so that a join of
// years never holds every wire of the path at once.
class ReadyWires {
public:
    ReadyWires() = default;

    // Whether nothing was released.
    bool none() const { return order_.empty(); }
    // How many wires were released in all.
    std::size_t count() const { return order_.size(); }
    // The next at most `most` released wires in log order; empty once all were handed
    // out. A wire read back must still be held: the caller moves each piece into the log
    // before it asks for the next.
    std::vector<Wire> next(Database& db, std::size_t most);

private:
    friend ReadyWires heldReady(Database&, const std::map<std::string, std::int64_t>&,
                                const std::map<std::string, std::int64_t>&, std::int64_t, Receipt&,
                                std::size_t);

    struct Place {
        std::int64_t atWall = 0;
        std::int64_t atCount = 0;
        std::uint32_t machine = 0;  // into machines_, which are in key order
        std::int64_t seq = 0;
    };

    std::vector<std::string> machines_;
    std::vector<Place> order_;
    std::vector<Wire> kept_;  // beside order_, when the wires were kept
    bool keptWires_ = false;
    std::size_t next_ = 0;
};

// Past this many held actions the release keeps only what it decides by and reads the
// released wires back piece by piece. A receive of up to this many ready wires moves and
// settles them at once, as one settling run takes them whole; a longer one goes in pieces
// of `heldPiece`, each settled before the next is read: a whole run of that many costs
// less than a light pass over the whole path and holds a small part of what it would.
inline constexpr std::size_t heldKeptUpTo = 131072;
inline constexpr std::size_t heldPiece = 32768;

// The held actions (snapshot keys left aside) that may be applied now, in release order:
// per sweep machines in key order, each machine's complete groups in seq order
// continuing the log's position; handed out sorted in log order. Holds back groups with
// a gap, an unfinished group, an action this database cannot read (listed in
// `unreadable`), one of a forgotten machine above its forgotten seq, one beyond the clock
// bound (a `log_clock` row and `clockAhead`), and one whose seen clock names actions the
// log lacks or `limits` forbids. Writes only `log_clock`. `forgotten` is keyed by
// upper-case key, `now` in milliseconds since 1970. Past `keptUpTo` held actions the
// wires are let go as they are read and read back piece by piece.
ReadyWires heldReady(Database& db, const std::map<std::string, std::int64_t>& forgotten,
                     const std::map<std::string, std::int64_t>& limits, std::int64_t now,
                     Receipt& receipt, std::size_t keptUpTo = heldKeptUpTo);

// How far the log's newest stamp lies ahead of `now`, when by more than the clock bound:
// the hybrid clock never goes back, so this Mac stamps its new actions at least that far
// ahead, and every other Mac holds them until its clock reaches them. None otherwise.
// Inside the caller's read; throws the database's errors.
std::optional<std::int64_t> stampsAhead(Database& db, Instant now);

// A machine key with its ASCII letters upper-cased, as the log's key comparisons fold it.
std::string upperKey(std::string key);

// Keys upper-cased; of keys that fold together the smallest value wins.
std::map<std::string, std::int64_t> upperKeys(const std::map<std::string, std::int64_t>& map);

// Raises the machine's `log_refused` seq to at least `seq`, never lowering it.
void noteRefused(Database& db, std::string_view machine, std::int64_t seq);

}  // namespace quib::ActionSync
