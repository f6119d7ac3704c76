#pragma once
// The held actions of the inbox that may enter the log now, the clock bound that holds
// actions from a Mac whose clock runs ahead, and the record of refused machines.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "actionlog/ActionSyncReceipt.hpp"
#include "actionlog/ActionSyncWire.hpp"

namespace quib {
class Database;
}

namespace quib::ActionSync {

// Milliseconds an action may run ahead of this Mac's clock and still be applied.
inline constexpr std::int64_t clockBoundMs = 300000;

// The held actions (snapshot keys left aside) that may be applied now, in release order:
// per sweep machines in key order, each machine's complete groups in seq order
// continuing the log's position. Holds back groups with a gap, an unfinished group, an
// action this database cannot read (listed in `unreadable`), one of a forgotten machine
// above its forgotten seq, one beyond the clock bound (a `log_clock` row and
// `clockAhead`), and one whose seen clock names actions the log lacks or `limits`
// forbids. Writes only `log_clock`. `forgotten` is keyed by upper-case key, `now` in
// milliseconds since 1970.
std::vector<Wire> heldReady(Database& db, const std::map<std::string, std::int64_t>& forgotten,
                            const std::map<std::string, std::int64_t>& limits, std::int64_t now,
                            Receipt& receipt);

// A machine key with its ASCII letters upper-cased, as the log's key comparisons fold it.
std::string upperKey(std::string key);

// Keys upper-cased; of keys that fold together the smallest value wins.
std::map<std::string, std::int64_t> upperKeys(const std::map<std::string, std::int64_t>& map);

// Raises the machine's `log_refused` seq to at least `seq`, never lowering it.
void noteRefused(Database& db, std::string_view machine, std::int64_t seq);

}  // namespace quib::ActionSync
