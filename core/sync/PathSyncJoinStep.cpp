#include <algorithm>
#include <stdexcept>
#include <utility>

#include "actionlog/AppDatabase.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "database/MachineChain.hpp"
#include "sync/ActionSyncJoin.hpp"
#include "sync/PathSync.hpp"
#include "sync/PathSyncGuard.hpp"
#include "sync/PathSyncPass.hpp"
#include "sync/PathWires.hpp"

namespace quib::PathSync {

std::string joinBackupKey(const std::string& pathId, const std::string& machine) {
    return pathId + "/" + canonicalMachineKey(machine);
}

namespace {

// Whether `now`, a fetch's skipped files, lists an identity file of another start that
// `before`, the last pass's, did not.
bool anotherStartCameIn(const std::vector<Skipped>& now, const std::vector<Skipped>& before) {
    const auto isStart = [](const Skipped& file) {
        return file.why == Skipped::Why::otherPath && !file.key;
    };
    return std::any_of(now.begin(), now.end(), [&](const Skipped& file) {
        return isStart(file) && std::none_of(before.begin(), before.end(), [&](const Skipped& old) {
                   return isStart(old) && old.name == file.name;
               });
    });
}

}  // namespace

bool holdsTheJoin(const Skipped& file, const MachineChain& chain) {
    if (!file.stopsAJoin()) return false;
    return !file.key || !chain.owns(*file.key, file.last.value_or(file.first.value_or(1)));
}

void firstJoin(Pass& pass) {
    pass.goOn = false;
    // The join works on the path's wires as one list, which goes apart from the batches as
    // each is read and to a scratch file once it grows long. A merge takes them in from
    // there; the other ways give them back to the batches, for the steps that follow.
    ActionSync::PathWires wires;
    std::vector<std::size_t> counts;
    pass.fetched = pass.path.fetch({}, [&](std::vector<ActionSync::Wire>&& batch) {
        counts.push_back(batch.size());
        wires.add(std::move(batch));
    });
    Fetched& fetched = *pass.fetched;
    pass.outcome.skipped = fetched.skipped;

    // A damaged file of this Mac's own keys, left by it before it left the path to join it
    // again, holds what this Mac wrote: waiting for it would wait on this Mac alone. Once
    // joined, the pass checks it as any file of its own, setting it aside and sending it
    // again, or finding this Mac behind.
    Database& db = pass.app.writer();
    const MachineChain chain = pass.app.read([&] { return readMachineChain(db, pass.machine); });
    const bool held = std::any_of(fetched.skipped.begin(), fetched.skipped.end(),
                                  [&](const Skipped& s) { return holdsTheJoin(s, chain); });
    if (held) {
        pass.outcome.waitingToJoin = WaitReason::unreadable;
        return;
    }
    if (!wires.snapshotsWhole() || Skipped::anySnapshotNotWhole(fetched.skipped)) {
        pass.outcome.waitingToJoin = WaitReason::snapshot;
        return;
    }
    if (fetched.isEmpty()) {
        // A path seen empty once may be a folder whose files have not arrived yet; joining
        // it would start a second shared log beside the one on its way.
        // A time seen ahead of this pass's clock was taken while the clock ran ahead: waited
        // from there, the minute would last as long as the clock was wrong, so it starts now.
        auto& seen = pass.state.emptySeenAt;
        if (seen && *seen > pass.now) seen.reset();
        // Another start of the folder that came in since the last look, none of its Macs' work
        // with it yet: its sync client may be bringing that work, as it may bring an empty
        // folder's files, and a Mac that became the first of its own start meanwhile would
        // stand against Macs that only its clock calls later. The minute starts again.
        if (seen && anotherStartCameIn(fetched.skipped, pass.state.skipped)) seen.reset();
        if (!seen || pass.now - *seen < firstAfter) {
            if (!seen) seen = pass.now;
            pass.outcome.waitingToJoin = WaitReason::confirming;
            return;
        }
    }

    const ActionSync::Joined::Way way = ActionSync::joinWay(db, wires);
    std::optional<std::filesystem::path> file = pass.app.fileURL();
    if (way == ActionSync::Joined::Way::merged) {
        const std::string key = joinBackupKey(pass.identity.id, pass.machine);
        if (pass.state.joinBackedUpFor == key) {
            file.reset();
        } else if (file) {
            pass.state.joinBackedUpFor = key;
        }
    }
    const ActionSync::ChainContradicts onChain = [&fetched](const Compaction::Head& head) {
        return fetched.chain.contradicts(head);
    };
    // The path's id reaches the row before the join does: a pass that dies after the join
    // and before its end would otherwise leave a joined Mac that names no path, whose next
    // pass against a folder that looks empty would start a new folder identity at once
    // instead of waiting for the real one to come back.
    pass.app.write([&] {
        writePathChecks(db, pass.isNew, pass.state);
        writePathId(db, pass.state.pathId);
    });
    pass.isNew = false;
    // A merge takes the wires in and lets them go once they are in the log: what the rest
    // of the pass reads of the joined batches is what other Macs had seen of this Mac's
    // keys, and a path that merges names none of them. Every other way keeps them.
    const std::optional<ActionSync::Joined> joined =
        guardedJoin(pass.app, pass.state, pass.outcome, pass.app.fileURL(), pass.now,
                    [&](const ActionSync::BeforeAdopt& beforeAdopt) {
                        // A second attempt after the wires were let go would find no path
                        // left to join.
                        if (wires.released()) {
                            throw std::logic_error("the path's wires were taken already");
                        }
                        return ActionSync::join(db, wires, pass.now, file, beforeAdopt, onChain);
                    });
    // A refused join or adoption is already in the outcome; the pass ends here.
    if (!joined) return;
    if (!wires.released()) fetched.giveBackWires(std::move(wires).takeList(), counts);
    // A merge may carry this Mac on under a new key; the rest of the pass answers for it.
    pass.machine = MachineIdentity::machineOf(db);
    // A path that holds another Mac's files, none of them to be taken yet (a batch whose claim
    // is on its way, say), has Macs before this one: it joins having received nothing.
    pass.outcome.joined = joined->way == ActionSync::Joined::Way::first && !fetched.isEmpty()
                              ? ActionSync::Joined::Way::received
                              : joined->way;
    pass.outcome.joinWritten = joined->written;
    addReceipt(joined->receipt, pass.outcome);
    pass.skipReceive = joined->way != ActionSync::Joined::Way::received;
    pass.state.emptySeenAt.reset();
    pass.goOn = true;
}

}  // namespace quib::PathSync
