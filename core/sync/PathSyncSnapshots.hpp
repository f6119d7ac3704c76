#pragma once
// The check that no snapshot this Mac can see disagrees with its own history: a snapshot
// that covers more of this Mac's numbers than its log holds, or covers numbers whose actions
// this log recorded at or after the snapshot's cut, means the shared log and this database
// tell different stories about this Mac's work. Each such key becomes behind. Only reads.
#include <map>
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

}  // namespace PathSync
}  // namespace quib
