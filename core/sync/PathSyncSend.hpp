#pragma once
// Sending this Mac's new actions to the path: the actions the path lacks, per machine key,
// cut into batches that fit between the batches and claims already there. A batch another
// Mac already holds the name of, or a folder out of reach, ends the sending of one key only;
// what was sent before stays counted.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "actionlog/PathState.hpp"
#include "support/Instant.hpp"
#include "sync/ActionPath.hpp"
#include "sync/PathChain.hpp"
#include "sync/PathSyncKeys.hpp"
#include "sync/PathSyncOutcome.hpp"
#include "sync/PathSyncOwnFiles.hpp"

namespace quib {

class AppDatabase;

namespace PathSync {

// What the path holds, as the send step needs it.
struct SendInputs {
    // Per machine key, spelled as the path or the fetch spells it, the highest seq it holds.
    ActionPath::Seqs position;
    // The fetch's chain, for its claims: claim id ("KEY/" and 19 digits) → the name of the
    // batch the claim reserves. Held as the chain, whose sets copies share, so that a pass
    // over a long chain does not copy every claim to send nothing.
    PathChain chain;
    // Per canonical key, the first seqs of claim files the fetch passed over that no claim
    // above accounts for: nobody can tell what they reserve, so nothing is sent across them.
    std::map<std::string, std::set<std::int64_t>> unusableClaims;
    // Per canonical key, how far the snapshot on the path holds the key's actions; none when
    // the fetch brought no snapshot.
    std::optional<std::map<std::string, std::int64_t>> snapshotCovers;
    // No snapshot came, and a file under a snapshot key was passed over damaged.
    bool snapshotDamaged = false;

    friend bool operator==(const SendInputs&, const SendInputs&) = default;
};

// Sends the actions of `keys.own` that the path lacks, key after key, one batch at a time,
// reusing a claim this Mac made earlier for exactly the next range, and passing over that
// range when the batch it confirmed under the claim is still listed. Each batch sent gets its
// stamp in `state.ownChecked` under "KEY/name" and counts in `outcome.files` and `sent`; a
// clash on one of the current keys marks `behind` from the batch's first seq. Marks this
// Mac's snapshot as sent once the path holds all of it. Returns the text of the first send
// that could not reach the path (none when every key went as far as it could). Throws when
// the log cannot be read, and every send failure other than out of reach, spoilt and clash;
// the batches sent before stay recorded in `state` and `outcome`.
std::optional<std::string> sendNewBatches(PathState& state, Outcome& outcome, BehindMap& behind,
                                          const Keys& keys, const SendInputs& inputs,
                                          AppDatabase& app, ActionPath& path,
                                          const std::string& machine, Instant now);

}  // namespace PathSync
}  // namespace quib
