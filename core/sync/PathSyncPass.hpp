#pragma once
// The working values of one sync pass, shared by the steps that make it up. Nothing of it
// outlives the pass: the next pass starts again from the stored state.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "actionlog/PathState.hpp"
#include "actionlog/Skipped.hpp"
#include "support/Instant.hpp"
#include "sync/ActionPath.hpp"
#include "sync/Fetched.hpp"
#include "sync/OwnDamage.hpp"
#include "sync/OwnListing.hpp"
#include "sync/PathSyncKeys.hpp"
#include "sync/PathSyncOutcome.hpp"
#include "sync/PathSyncOwnFiles.hpp"
#include "sync/PathSyncSetAside.hpp"

namespace quib {

class AppDatabase;

namespace PathSync {

struct Pass {
    Pass(AppDatabase& database, ActionPath& transport, Instant time)
        : app(database), path(transport), now(time) {}

    AppDatabase& app;
    ActionPath& path;
    Instant now;

    std::string machine;
    PathState state;
    bool isNew = false;
    bool joined = false;
    PathIdentity identity;
    bool resetCursor = false;
    BehindMap behind;
    Keys keys;
    // Empty until the pass lists its own files; shared with the path, which may keep it.
    OwnListing::Shared listing = std::make_shared<const OwnListing>();
    std::optional<Fetched> fetched;
    bool goOn = false;
    bool skipReceive = false;
    bool receiveDone = false;
    std::vector<Skipped> unverifiedOwn;
    // Unreadable own files the pass need not wait for, by id: see judgeOwnDamage.
    std::map<std::string, OwnDamage> ownDamage;
    Outcome outcome;
    std::vector<Resend> resends;        // damaged own batches moved aside, to send again
    std::set<std::string> setAsideIds;  // own files moved aside without a re-send
    std::vector<Resend> claimsBack;     // own batches whose lost claim goes back, as logged
    // Ids of the re-sends and claims back that reached the path in this pass.
    std::vector<std::string> placedAgain;

    bool heldBack = false;                // behind or unverified: nothing new was sent
    std::optional<std::string> sendText;  // why new actions did not reach the path
    bool sent = false;                    // the final write moves the send time
};

// The first join of a database that has not joined a path: fetches everything, waits while
// the path is not ready, else joins. Leaves `goOn` false when the pass must stop here.
void firstJoin(Pass& pass);

// The key this Mac's first join is remembered by: the path's id, "/", the canonical key.
std::string joinBackupKey(const std::string& pathId, const std::string& machine);

// Reads the keys, lists and checks this Mac's own files, fetches what the log lacks and
// receives the other Macs' wires.
void ownFilesAndReceive(Pass& pass);

}  // namespace PathSync
}  // namespace quib
