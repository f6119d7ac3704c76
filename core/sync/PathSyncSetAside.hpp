#pragma once
// This Mac's own files that reached the path damaged: a batch file that stayed shorter than
// its claim, a record of another length than claimed, a claim whose batch never arrived
// whole. Other Macs pass them over, so the pass repairs what its own log can prove: it moves
// the damaged file aside and hands back the batch rebuilt under the same name for sending
// again. What the log cannot prove stays where it is, and its range comes back as lost.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "actionlog/Batch.hpp"
#include "actionlog/PathState.hpp"
#include "actionlog/Skipped.hpp"
#include "support/Instant.hpp"
#include "sync/ActionPath.hpp"
#include "sync/Fetched.hpp"
#include "sync/PathSyncKeys.hpp"
#include "sync/PathSyncOwnFiles.hpp"

namespace quib {

class AppDatabase;

namespace PathSync {

struct Pass;

// A damaged batch of this Mac's that was moved aside and goes out again.
struct Resend {
    std::string key;  // canonical
    std::string id;   // the damaged file's id, its key as listed
    Batch batch;      // rebuilt from the log, under the damaged file's very name

    friend bool operator==(const Resend&, const Resend&) = default;
};

// Per canonical key, the lowest first and the highest last seq of the batches whose
// rebuilt form has another length than their claim promised.
using LostRanges = std::map<std::string, std::pair<std::int64_t, std::int64_t>>;

struct SetAsideResult {
    std::vector<Resend> resends;     // in the order the damaged batches were met
    std::set<std::string> setAside;  // ids moved aside without a re-send: claims, and
                                     // batches whose folded part a snapshot stands for
    LostRanges lost;

    friend bool operator==(const SetAsideResult&, const SetAsideResult&) = default;
};

// Looks at the own listing's `unverified` and `skipped` files and moves aside what the log
// can prove. `claims` is the fetched chain's claim id → batch name. On a path that does not
// keep whole records, a short batch is first only noted in `state.unreadableSince` and is
// taken aside once it stayed short for `spoiltAfter`, unless its id is among `placedHere`:
// this database placed it, so its log holds what it held. A short file that the log must
// prove and whose claim or start tells other bytes than the log's goes aside with its claim
// and its range is lost. One the log's bytes may stand for is sent again only where no other
// Mac's clock, in the log, the inbox or `fetched`, shows those numbers written again after
// it had seen them; otherwise it goes aside with its claim and its range from the first
// such seq is lost. Changes `state.unreadableSince` and
// `state.ownChecked` in place. Each rebuild is one read of `app`. A failure of the path or
// the database ends the step at once; what was moved aside and the changes to `state` made
// before it stay.
SetAsideResult setAsideSpoilt(AppDatabase& app, PathState& state,
                              const std::vector<Skipped>& unverified,
                              const std::vector<Skipped>& skipped,
                              const std::map<std::string, std::string>& claims, const Keys& keys,
                              const BehindMap& behind, ActionPath& path, Instant now,
                              const std::set<std::string>& placedHere = {},
                              const Fetched* fetched = nullptr);

// The file's id is a re-send's or one of the ids set aside.
bool isResentOrSetAside(const Skipped& file, const std::vector<Resend>& resends,
                        const std::set<std::string>& setAside);
// The files for which isResentOrSetAside does not hold, in their order.
std::vector<Skipped> dropResentAndSetAside(std::vector<Skipped> files,
                                           const std::vector<Resend>& resends,
                                           const std::set<std::string>& setAside);

// The pass's set-aside step, after the receive: runs setAsideSpoilt over the pass's listing
// and fetch (the fetch's snapshot claims still waiting for their batch join the skipped
// files), marks the current keys with lost ranges behind, counts what was set aside or
// is re-sent in `outcome.setAside`, drops those files from `unverifiedOwn`, and leaves the
// re-sends and the ids set aside in `pass.resends` and `pass.setAsideIds` for the sending.
void setAsideStep(Pass& pass);

}  // namespace PathSync
}  // namespace quib
