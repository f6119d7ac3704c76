#pragma once
// The sending half of a pass, after the set-aside step: the damaged batches rebuilt from the
// log go out again, a Mac that is behind on its own keys or still doubts its own files holds
// its new actions back, and otherwise the pass finds how far the path holds each machine
// and sends what it lacks.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "actionlog/PathState.hpp"
#include "actionlog/Skipped.hpp"
#include "sync/ActionPath.hpp"
#include "sync/Fetched.hpp"
#include "sync/PathSyncKeys.hpp"
#include "sync/PathSyncOutcome.hpp"
#include "sync/PathSyncOwnFiles.hpp"
#include "sync/PathSyncSend.hpp"
#include "sync/PathSyncSetAside.hpp"

namespace quib::PathSync {

struct Pass;

// Sends each re-send's batch, in order. A batch the path finds spoilt is passed over; a
// clash is too, and marks `behind` from the batch's first seq when its key is a current one.
// Each batch sent gets its stamp in `state.ownChecked` and counts in `outcome.files` and
// `sent`; the file ids of those sent are returned, in order. Throws every other failure;
// the stamps of the batches sent before it stay.
std::vector<std::string> resendBatches(const std::vector<Resend>& resends, PathState& state,
                                       Outcome& outcome, BehindMap& behind, const Keys& keys,
                                       ActionPath& path);

// A Mac behind on its own keys, or with own files it could not verify, must not send new
// actions: they could land on numbers the path already holds under other actions.
bool holdsBack(const BehindMap& behind, const std::vector<Skipped>& unverified);

// The send step's inputs from this pass's fetch. The fetch's position stands unless
// `askPath` (the pass re-sent or set something aside, so the path changed since) or it is
// empty; then the path is asked. Throws the path's errors.
SendInputs sendInputs(const Fetched& fetched, bool askPath, ActionPath& path);

// The pass's steps after the set-aside step: the re-sends, then, unless the pass holds
// back, the position and the new batches, which keep clear of the seqs the re-sends placed.
// Leaves `placedAgain`, `heldBack`, `sendText` and `sent` in the pass for its end, and the
// send step's text in `outcome.notSent`. Throws what the steps throw.
void resendStep(Pass& pass);
void sendStep(Pass& pass);

}  // namespace quib::PathSync
