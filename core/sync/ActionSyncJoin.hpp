#pragma once
// The first sync through a path: this database's log meets the log the path holds. With
// nothing on the path the database only notes that it joined; a path that already holds
// this Mac's actions, or actions written after their writer saw this Mac's (a path another
// Mac of the log made anew), or a database that joined before, is simply received from;
// another log that never saw this Mac is adopted whole, and whatever this Mac holds that it
// lacks is written again on top of it as this Mac's new actions, after a safety copy. A Mac
// whose log came through another path writes them under a new key and forgets the old one,
// since the Macs of that path hold its actions by their seqs.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "actionlog/ActionSyncReceipt.hpp"
#include "actionlog/ActionSyncWire.hpp"
#include "support/Instant.hpp"
#include "sync/ActionSyncReceive.hpp"
#include "sync/PathWires.hpp"
#include "sync/RejoinValues.hpp"

namespace quib {
class Database;
}

namespace quib::ActionSync {

struct Joined {
    enum class Way { first, received, merged };

    Way way = Way::first;
    Receipt receipt{};         // of the receive the join ran; empty for first
    std::int64_t written = 0;  // actions written under this Mac's key (merged only)
    // Records written back that the adopted log had deleted.
    std::vector<Rejoin::CameBack> cameBack{};
    // Records this Mac had deleted that the adopted log keeps alive with something beneath
    // them this Mac never had: their deletes are not written again. Named as they stand
    // after the join.
    std::vector<Rejoin::CameBack> notDeleted{};

    Joined() = default;
    explicit Joined(Way w) : way(w) {}

    static std::string_view rawValue(Way way);
    // "first", "received", "merged"; none for any other text.
    static std::optional<Way> wayNamed(std::string_view raw);

    friend bool operator==(const Joined&, const Joined&) = default;
};

// The way a join would take now, decided in one read of its own (outside any transaction).
Joined::Way joinWay(Database& db, const PathWires& path);
Joined::Way joinWay(Database& db, const std::vector<Wire>& path);

// Whether a wire is one of `keys`' machines, or a snapshot head covering one of them; keys
// compared in canonical form.
bool pathHoldsOwnKeys(const std::vector<Wire>& wires, const std::set<std::string>& keys);

// Empties the log's own tables (the actions, the inbox, the positions, the refusals, the
// snapshots and the questions); the record tables stay.
void clearLog(Database& db);

// Joins this database (outside any transaction) to the path holding `path`. `file`, when
// given, gets the safety copy a merge takes first ("quib-before-join-…" beside it). The
// way is decided in a read, then again inside the one write transaction, whose decision
// governs. Throws Rejoin::Failed when a merge would lose entries this Mac holds, and the
// errors of the copy, the receive and the database; the write then leaves nothing.
Joined join(Database& db, const std::vector<Wire>& path, Instant now,
            const std::optional<std::filesystem::path>& file, const BeforeAdopt& beforeAdopt,
            const ChainContradicts& onChain);
// The same, taking the path's wires in: a merge lets them go once they are in the log's
// inbox, so a long path is not held while the merged log settles; the other ways leave
// them as they are.
Joined join(Database& db, std::vector<Wire>&& path, Instant now,
            const std::optional<std::filesystem::path>& file, const BeforeAdopt& beforeAdopt,
            const ChainContradicts& onChain);
// The same over a path's wires kept apart, perhaps written out: a merge lets them go
// (`path.released()` after) once they are in the inbox; the other ways read them whole
// and leave them.
Joined join(Database& db, PathWires& path, Instant now,
            const std::optional<std::filesystem::path>& file, const BeforeAdopt& beforeAdopt,
            const ChainContradicts& onChain);

// Which receive refused: a first join of a path also takes the path's versions of numbers
// the head it is to take overtook.
enum class Refused { byFirstJoin, byReceive };

// Where `receipt`'s receive of `path` refused, as clashes, another Mac's numbers whose log
// versions no Mac keeps (or will keep once their writer rejoins), takes the path's versions
// of them in their place and settles again what they touched, adding to `receipt`. `key` is
// this Mac's. Runs inside the caller's write transaction; throws the database's and the
// receive's errors. Reads nothing more when the receive refused no clash.
void takePathsVersions(Database& db, const std::vector<Wire>& path, const std::string& key,
                       Instant now, const BeforeAdopt& beforeAdopt, const ChainContradicts& onChain,
                       Receipt& receipt, Refused refused);

}  // namespace quib::ActionSync
