#pragma once
// Timers of this Mac that another Mac's actions ended earlier: before a receive applies
// anything, where each of this Mac's entries that the held actions touch ends here; after
// it, which of them now end earlier, who ended them and what the user lost.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "actionlog/ActionSyncCut.hpp"
#include "actionlog/LoggedAction.hpp"
#include "database/MachineChain.hpp"
#include "model/TimeEntry.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {
class Database;
}

namespace quib::ActionSync {

// Where one of this Mac's entries ended before a receive, and what arrives about it.
struct OwnEnd {
    Instant end;           // its endedAt, or the receive's now while it ran
    bool running = false;  // it had no endedAt
    // Canonical key of the machine of the last held decision on the entry's end.
    std::optional<std::string> answeredBy;
    // "machine:seq" of the held time-entry actions on the entry.
    std::set<std::string> arriving;
    // "machine:seq" of the actions the held end decisions chose.
    std::set<std::string> answerChose;

    friend bool operator==(const OwnEnd&, const OwnEnd&) = default;
};

using OwnEnds = std::map<Uuid, OwnEnd>;

// Inside the receive's write transaction, after the wires are held and before anything is
// applied: the own ends of this Mac's entries (never link copies) that held actions or
// held end decisions name. `here` is this Mac's machine key. Only reads; throws the
// database's errors. A held decision that does not read is passed over.
OwnEnds ownEnds(Database& db, std::string_view here, Instant now);

// After the held actions are applied and the derived work redone: one cut per entry of
// `ends` whose end now lies earlier, set by another Mac's stop or trim, ordered by the
// entry id's upper-case text. Only reads; throws the database's errors, the decoding error
// of an action's fields and the error of reading the ending action's seen text.
std::vector<Cut> findCuts(Database& db, const OwnEnds& ends, std::string_view here);

// The newest live time-entry action on `entry` whose endedAt is `end` (within a
// millisecond): when another Mac's "entry.stop" or "entry.trim", that action; none when
// this Mac set it or another kind did.
std::optional<LoggedAction> foreignEnd(Database& db, const TimeEntry& entry, Instant end,
                                       const MachineChain& chain);

// This Mac's own stop of another entry of the same work, of the ending machine's entry,
// that the ending action had not seen: both Macs stopped each other at once.
std::optional<LoggedAction> crossingStop(Database& db, const TimeEntry& entry,
                                         const LoggedAction& ending, const MachineChain& chain);

// Whether any entry of the entry's work (to-do, else project) still runs.
bool sameWorkRunning(Database& db, const TimeEntry& entry);

// Whether the action's machine started, in the action's change group, an entry of the same
// work as `entry`, or one that no longer exists.
bool startedInGroup(Database& db, const LoggedAction& action, const TimeEntry& entry);

// The to-do's title, else the project's name, else "a timer".
std::string cutTitle(Database& db, const TimeEntry& entry);

// "machine:seq" from a decision's chosen text: the canonical machine and the digits as
// written after the last colon; none when they do not read as a 64-bit number.
std::optional<std::string> chosenTag(std::string_view chosen);

}  // namespace quib::ActionSync
