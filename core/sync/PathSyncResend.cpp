/*
 * Carries a pass from its re-sends to its new batches, with the Pass handing results from one step
 * to the next. resendStep has to run before sendStep: it fills `placedAgain` and may mark
 * `behind`, and sendStep reads the first to reserve seqs and the second to decide whether to send
 * at all. sendInputs turns the fetch into what sendNewBatches takes, filing snapshot covers and
 * unusable claims under canonical machine keys.
 */
#include "sync/PathSyncResend.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "actionlog/Batch.hpp"
#include "database/MachineChain.hpp"
#include "sync/PathChain.hpp"
#include "sync/PathError.hpp"
#include "sync/PathNames.hpp"
#include "sync/PathSyncPass.hpp"

namespace quib::PathSync {

namespace {

// Both sides are put in canonical form, so two spellings of one machine key match. Without current
// keys the answer is false.
bool isCurrentKey(const Keys& keys, const std::string& key) {
    const std::string canonical = canonicalMachineKey(key);
    return std::any_of(keys.current.begin(), keys.current.end(),
                       [&](const std::string& k) { return canonicalMachineKey(k) == canonical; });
}

}  // namespace

std::vector<std::string> resendBatches(const std::vector<Resend>& resends, PathState& state,
                                       Outcome& outcome, BehindMap& behind, const Keys& keys,
                                       ActionPath& path) {
    std::vector<std::string> placed;
    for (const Resend& resend : resends) {
        const Batch& batch = resend.batch;
        try {
            const PathState::Stamp stamp = path.send(batch);
            const std::string id =
                resend.key + "/" + Batch::name(batch.first, batch.last, batch.writer);
            // Reached only when the send returned, so a batch that failed leaves no stamp, id or
            // count from this call. sendStep later takes the id apart again with keyOfId and
            // nameOfId.
            state.ownChecked[id] = stamp;
            placed.push_back(id);
            outcome.files += 1;
            outcome.sent += static_cast<std::int64_t>(batch.wires.size());
        } catch (const PathError& error) {
            if (error.kind() == PathError::Kind::spoilt) continue;
            if (error.kind() != PathError::Kind::clash) throw;
            // A clash under a key that is not current leaves no mark, so it does not hold the new
            // actions back.
            if (isCurrentKey(keys, resend.key)) markBehind(behind, resend.key, batch.first);
        }
    }
    return placed;
}

bool holdsBack(const BehindMap& behind, const std::vector<Skipped>& unverified) {
    return !behind.empty() || !unverified.empty();
}

SendInputs sendInputs(const Fetched& fetched, bool askPath, ActionPath& path) {
    SendInputs inputs;
    inputs.position = !askPath && !fetched.position.empty() ? fetched.position : path.position();
    inputs.chain = fetched.chain;
    if (fetched.snapshot) {
        std::map<std::string, std::int64_t> covers;
        for (const auto& [key, seq] : fetched.snapshot->covers) {
            // Two spellings of one key share an entry that keeps the higher seq: with 4 and then
            // 9, the second try_emplace inserts nothing and max raises the entry to 9.
            auto [entry, made] = covers.try_emplace(canonicalMachineKey(key), seq);
            if (!made) entry->second = std::max(entry->second, seq);
        }
        inputs.snapshotCovers = std::move(covers);
    }
    for (const Skipped& file : fetched.skipped) {
        if (!file.isClaim || file.why == Skipped::Why::conflictCopy || !file.key || !file.first) {
            continue;
        }
        const std::optional<std::string> id = PathChain::claimId(*file.key, file.name);
        // A claim the chain already holds is not unusable, even if a file for it was skipped.
        if (!id || fetched.chain.claims().contains(*id)) continue;
        inputs.unusableClaims[canonicalMachineKey(*file.key)].insert(*file.first);
    }
    // Damage is reported only when the fetch has no snapshot at all; beside one that was read, a
    // damaged one does not count.
    inputs.snapshotDamaged = !fetched.snapshot && Skipped::anySnapshotDamaged(fetched.skipped);
    return inputs;
}

void resendStep(Pass& pass) {
    pass.placedAgain =
        resendBatches(pass.resends, pass.state, pass.outcome, pass.behind, pass.keys, pass.path);
    // Sending a batch that stands places its claim and leaves the batch as it is.
    std::vector<std::string> claimed =
        resendBatches(pass.claimsBack, pass.state, pass.outcome, pass.behind, pass.keys, pass.path);
    // The ids of the returned claims join those of the rebuilt batches, so sendStep reserves the
    // seqs of both.
    pass.placedAgain.insert(pass.placedAgain.end(), claimed.begin(), claimed.end());
}

void sendStep(Pass& pass) {
    pass.heldBack = holdsBack(pass.behind, pass.unverifiedOwn);
    if (pass.heldBack) return;
    // Judged by what the pass set out to do, not by what succeeded: a re-send passed over as
    // spoilt still makes sendInputs ask the path for its position.
    const bool changed =
        !pass.resends.empty() || !pass.setAsideIds.empty() || !pass.claimsBack.empty();
    // Both sides name an object, so that the fetch with its wires is not copied.
    static const Fetched nothingFetched;
    SendInputs inputs =
        sendInputs(pass.fetched ? *pass.fetched : nothingFetched, changed, pass.path);
    // A claim moved aside in this pass no longer reserves its seq.
    for (const std::string& id : pass.setAsideIds) {
        const std::optional<std::int64_t> seq = parseClaimName(nameOfId(id));
        if (!seq) continue;
        const auto unusable = inputs.unusableClaims.find(keyOfId(id));
        if (unusable != inputs.unusableClaims.end()) unusable->second.erase(*seq);
    }
    // The fetch's chain was read before the re-sends: what they placed reserves its seqs
    // too, or the new batches would take them again under a claim that overlaps.
    for (const std::string& id : pass.placedAgain) {
        const std::string name = nameOfId(id);
        const std::optional<std::string> claimId = PathChain::claimId(keyOfId(id), name);
        if (!claimId) continue;
        inputs.chain.editClaims()[*claimId] = name;
        inputs.chain.editListed().insert(id);
        inputs.chain.editBatches().insert(id);
    }
    pass.sendText = sendNewBatches(pass.state, pass.outcome, pass.behind, pass.keys, inputs,
                                   pass.app, pass.path, pass.machine, pass.now);
    // The pass goes on, but whoever asked for it must learn that its work stayed here.
    pass.outcome.notSent = pass.sendText;
    // `behind` was empty when the hold-back test passed, but sendNewBatches is handed it too and
    // may have marked it, so it is tested again.
    pass.sent = pass.behind.empty() && !pass.sendText;
}

}  // namespace quib::PathSync
