#pragma once
// Per-machine reads of the log: the written forms of a machine key, the causal clocks of
// the actions from a point on, whether a received action fits this schema, and the
// forgotten machines.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "actionlog/LoggedAction.hpp"
#include "actionlog/SettleClocks.hpp"

namespace quib {
class Database;
}

namespace quib::ActionSync {

struct Wire;

// Every form the key may stand under in the log: as given, upper- and lower-cased, and
// each form `log_seen` holds of it; sorted, without repeats. For "machine IN (…)" reads
// that the primary key serves.
std::vector<std::string> keySpellings(Database& db, std::string_view key);

// The clocks of every action with atWall at or after `wall`, in log order, read through
// one cursor; each distinct seen text is parsed once, and one that does not read counts
// as no seen clock.
Settle::Clocks clocksSince(Database& db, std::int64_t wall);

// The clocks from the earliest of `actions` on, of every machine; none for no actions.
Settle::Clocks clocksCovering(Database& db, const std::vector<LoggedAction>& actions);

// What settling `actions` asks of clocksCovering, read without the stretch of the log before
// the first action with a seen clock (on a Mac that worked alone for years, nearly all of
// it): a row of that stretch holds its own machine's past alone, which an action's own clock
// in a run says as well. Its few actions that a later row's look-up finds are held; every
// row held is the row clocksCovering holds for that action, so a run given these clocks
// says of its actions what it says given those.
Settle::Clocks clocksForSettling(Database& db, const std::vector<LoggedAction>& actions);
// The same for actions whose earliest wall is `wall`; none for no actions.
Settle::Clocks clocksForSettling(Database& db, std::optional<std::int64_t> wall);

// The clocks kept by a caller that settles a few records several times in a row: built from
// every action at or after `wall`.
struct ClockCache {
    std::optional<std::int64_t> wall;
    std::shared_ptr<const Settle::Clocks> clocks;
};

// The clocks covering `actions`: the cached ones when they were built from a wall at or
// before the earliest of them, else read from that earliest wall on and kept. No actions:
// empty clocks, the cache untouched. A read that fails throws and leaves the cache as it was.
std::shared_ptr<const Settle::Clocks> cachedClocks(Database& db,
                                                   const std::vector<LoggedAction>& actions,
                                                   ClockCache& cache);

// Table name to its columns, read once per table and kept by the caller for one pass.
using ColumnCache = std::map<std::string, std::set<std::string, std::less<>>>;

// Whether this database can apply the wire: a known format version, a logged table, a
// known op and fields naming only columns the table has. Only a failure to read the
// table's columns throws.
bool canRead(Database& db, const Wire& wire, ColumnCache& columns);

// Device id (upper-case text) to its forgottenSeq, for the devices that have one; the
// smaller value wins for an id stored twice.
std::map<std::string, std::int64_t> forgottenSeqs(Database& db);

}  // namespace quib::ActionSync
