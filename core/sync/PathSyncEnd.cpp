#include "sync/PathSyncEnd.hpp"

#include <algorithm>
#include <map>
#include <utility>
#include <variant>

#include "actionlog/AppDatabase.hpp"
#include "database/Database.hpp"
#include "database/MachineChain.hpp"
#include "database/Row.hpp"
#include "support/Uuid.hpp"
#include "sync/CompactionEntry.hpp"
#include "sync/PathSync.hpp"
#include "sync/PathSyncKeys.hpp"
#include "sync/PathSyncPass.hpp"
#include "sync/RejoinStatus.hpp"

namespace quib::PathSync {

namespace {

std::optional<std::string> newestHeadKey(AppDatabase& app) {
    Database& db = app.writer();
    return app.read([&]() -> std::optional<std::string> {
        auto head = Compaction::latestHead(db);
        if (!head) return std::nullopt;
        return head->key;
    });
}

}  // namespace

void writeChecks(Pass& pass) {
    PathState& state = pass.state;

    if (!pass.behind.empty()) {
        std::map<std::string, std::int64_t> held;
        if (pass.fetched) {
            for (const auto& [key, seq] : pass.fetched->position) {
                held[canonicalMachineKey(key)] = seq;
            }
        }
        for (auto& [key, entry] : pass.behind) {
            const auto found = held.find(key);
            entry.path = found != held.end() ? found->second : 0;
        }
    }

    // A file still unverified keeps the time it was first seen so; one that is fine again
    // drops out.
    std::map<std::string, Instant> unverified;
    for (const Skipped& file : pass.unverifiedOwn) {
        const std::string id = file.id();
        const auto seen = state.unverified.find(id);
        unverified.emplace(id, seen != state.unverified.end() ? seen->second : pass.now);
    }
    state.unverified = std::move(unverified);

    // A damaged batch of this Mac's own is listed as unverified, not skipped: its mark must
    // live on while it stays so, or it never grows old enough to be set aside and re-sent.
    std::erase_if(state.unreadableSince, [&](const auto& entry) {
        return !Skipped::anyWithId(pass.outcome.skipped, entry.first) &&
               !Skipped::anyWithId(pass.listing->unverified, entry.first);
    });

    pass.outcome.unverified = std::int64_t(state.unverified.size());
    pass.outcome.notDownloaded = std::count_if(
        pass.unverifiedOwn.begin(), pass.unverifiedOwn.end(),
        [](const Skipped& file) { return file.why == Skipped::Why::dataless; });
    state.behind = pass.behind;
    state.skipped = pass.outcome.skipped;

    // The fold later in this pass reads the path's hold on it from the stored row, and only
    // a row naming its path counts as on one. On the first pass of a path (a first join, or
    // the join after a leave) the id would reach the row only at the pass's end: the fold
    // then took this Mac for one on no path and folded past the held first work of a machine
    // this log never saw, which no Mac's snapshot could cover, dropping it here and on every
    // Mac that took the snapshot.
    Database& db = pass.app.writer();
    pass.app.write([&] {
        writePathChecks(db, pass.isNew, state);
        writePathId(db, state.pathId);
    });
}

std::optional<std::string> foldWhenDue(Pass& pass, bool fold) {
    if (!fold || !pass.receiveDone || !pass.behind.empty() || !pass.state.unverified.empty()) {
        return std::nullopt;
    }
    const std::optional<std::string> before = newestHeadKey(pass.app);
    std::optional<std::string> failure;
    try {
        Compaction::compactIfDue(pass.app, pass.now, true);
    } catch (...) {
        failure = describe(std::current_exception());
    }
    pass.state.lastFoldAt = pass.now;
    const std::optional<std::string> after = newestHeadKey(pass.app);
    pass.outcome.folded = after && (!before || *after != *before);
    return failure;
}

std::optional<PruneInputs> readPruneInputs(Database& db, std::string_view machine, Instant now) {
    std::optional<Compaction::Head> head = Compaction::latestHead(db);
    if (!head) return std::nullopt;

    PruneInputs inputs;
    inputs.head = std::move(*head);
    const std::string maker = canonicalMachineKey(inputs.head.maker);
    for (const std::string& key : readKeys(db, machine).chain) {
        if (canonicalMachineKey(key) == maker) inputs.madeHere = true;
    }
    inputs.noRejoin = !Rejoin::status(db, std::string(machine), now, nullptr).has_value();
    for (const Row& row : db.query("SELECT machine, seq FROM log_refused")) {
        const auto machineKey = row.optionalText("machine");
        const auto seq = row.optionalInteger("seq");
        if (machineKey && seq) inputs.refused[*machineKey] = *seq;
    }
    // A device id that is no UUID names no machine whose files could go.
    for (const Row& row : db.query("SELECT id FROM device WHERE forgottenSeq IS NOT NULL")) {
        const DatabaseValue& value = row.value("id");
        std::optional<Uuid> id;
        if (const auto* bytes = std::get_if<Blob>(&value)) id = Uuid::fromBlob(*bytes);
        if (const auto* text = std::get_if<std::string>(&value)) id = Uuid::parse(*text);
        if (id) inputs.forgotten.insert(id->text());
    }
    return inputs;
}

bool mayPrune(const PruneInputs& inputs, const std::optional<Compaction::Head>& seen,
              const PathState& state, Instant now) {
    if (!inputs.madeHere || !inputs.noRejoin || !seen) return false;
    const std::string key = canonicalMachineKey(inputs.head.key);
    if (canonicalMachineKey(seen->key) != key) return false;
    if (state.snapshotSentKey != key) return false;
    return state.snapshotSentAt && now - *state.snapshotSentAt >= pruneGrace;
}

void pruneWhenCovered(Pass& pass) {
    const PathState& state = pass.state;
    if (!pass.behind.empty() || !state.unverified.empty()) return;
    if (!pass.fetched || !pass.fetched->snapshot) return;
    // Without a snapshot sent long enough ago nothing can be pruned; the read below, with its
    // rejoin check, is spared on every other pass.
    if (!state.snapshotSentKey || !state.snapshotSentAt ||
        pass.now - *state.snapshotSentAt < pruneGrace) {
        return;
    }
    Database& db = pass.app.writer();
    const std::optional<PruneInputs> inputs =
        pass.app.read([&] { return readPruneInputs(db, pass.machine, pass.now); });
    if (!inputs || !mayPrune(*inputs, pass.fetched->snapshot, state, pass.now)) return;
    pass.outcome.pruned = pass.path.prune(inputs->head, inputs->refused, inputs->forgotten);
}

std::optional<std::string> lastErrorOf(const Outcome& outcome, bool wentOn,
                                       const std::optional<std::string>& foldFailure,
                                       const std::optional<std::string>& sendText) {
    if (outcome.refusedAdoption) return outcome.refusedAdoption;
    if (outcome.refusedJoin) return outcome.refusedJoin;
    if (wentOn && foldFailure) return foldFailure;
    return sendText;
}

}  // namespace quib::PathSync
