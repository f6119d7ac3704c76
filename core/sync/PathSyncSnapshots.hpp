#pragma once
// The check that no snapshot this Mac can see disagrees with its own history: a snapshot
// that covers more of this Mac's numbers than its log holds, or covers numbers whose actions
// this log recorded at or after the snapshot's cut, means the shared log and this database
// tell different stories about this Mac's work. Each such key becomes behind. So does a key
// whose numbers another Mac's seen clock names beyond what this log holds, or whose own
// actions under numbers another Mac had seen are stamped after that Mac's. Only reads.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "actionlog/PathState.hpp"
#include "sync/Fetched.hpp"
#include "sync/PathSyncKeys.hpp"
#include "sync/PathSyncOwnFiles.hpp"

namespace quib {

class Database;

namespace PathSync {

// Inside the caller's read; extends `behind` for the keys this Mac writes under now.
// `checked` is the remembered stamps of own files. Throws the database's errors; the marks
// made before the failure stay.
void checkSnapshots(Database& db, const Fetched& fetched, const Keys& keys,
                    const std::map<std::string, PathState::Stamp>& checked, BehindMap& behind);

// Inside the caller's read: each key this Mac writes under now that is not behind yet, and
// whose seqs beyond the log's last one another Mac had seen when it wrote a fetched wire or
// an action the inbox holds, becomes behind, with `lost` up to the highest seq seen (the path
// holds nothing of them to compare with). It is behind from the first own action stamped at
// or after another Mac's action that had seen its seq (so written again since); without
// one, from the first seq the path is not known to hold from this Mac's own files (as
// above), at most the one after the log's last. A key behind already keeps its `from`; its
// `lost` rises to the highest seq seen when that lies past the log's last and either past
// all the path holds of the key (its position, its snapshot's cover) or where a fetched wire
// of the key was stamped at or after another Mac's action that had seen its seq. Wires of
// this Mac's own keys and of snapshots say nothing here; a seen text that does not read
// counts as no clock. Throws the database's errors; the marks made before the failure stay.
void checkSeenClocks(Database& db, const Fetched& fetched, const Keys& keys,
                     const std::map<std::string, PathState::Stamp>& checked, BehindMap& behind);

// The lowest seq of `key` (canonical) whose action in the log or in the fetched batches was
// written again after another Mac had seen that seq: stamped at or after an action of
// another Mac, in the log, the inbox or the fetched batches, that had seen it. None when the
// clocks show no such action. Throws the database's errors.
std::optional<std::int64_t> rewrittenFrom(Database& db, const std::string& key,
                                          const std::set<std::string>& own, const Fetched& fetched);

}  // namespace PathSync
}  // namespace quib
