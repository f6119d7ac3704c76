#include "sync/PathSyncEnd.hpp"

#include <algorithm>
#include <map>
#include <utility>
#include <variant>

#include "actionlog/ActionSync.hpp"
#include "actionlog/ActionSyncClocks.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/Compaction.hpp"
#include "actionlog/Rejoin.hpp"
#include "database/Database.hpp"
#include "database/MachineChain.hpp"
#include "database/Row.hpp"
#include "database/Statement.hpp"
#include "support/Uuid.hpp"
#include "sync/CompactionEntry.hpp"
#include "sync/PathNames.hpp"
#include "sync/PathPruneKey.hpp"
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

namespace {

// The id of a listed file, or of a claim with the batch name it gives.
std::string_view idOf(const std::string& id) {
    return id;
}
std::string_view idOf(const std::pair<const std::string, std::string>& claim) {
    return claim.first;
}

// Whether the basis makes the batch `last`..`first` of `key` superfluous, as the prune keys
// decide it: an older snapshot's whole, or a machine's batch it covers that holds no refused
// seq.
bool prunedBy(const std::string& key, std::int64_t first, std::int64_t last,
              const std::string& basisKey, std::int64_t basisCut,
              const std::map<std::string, std::int64_t>& covers,
              const std::map<std::string, std::int64_t>& refused) {
    if (Compaction::isSnapshotKey(key)) {
        const std::optional<std::int64_t> cut = snapshotCut(key);
        return key != basisKey && cut && *cut < basisCut;
    }
    const auto cover = covers.find(key);
    if (cover == covers.end() || last > cover->second) return false;
    const auto refusal = refused.find(key);
    return refusal == refused.end() || refusal->second < first || refusal->second > last;
}

// Whether any id of `ids` ("<key>/<name>", sorted) names what the basis makes superfluous,
// `nameOf` giving the batch name an id stands for. Names and claim seqs sort by their first
// seq, so under a machine key the walk stops at the first one past the basis's cover: a pass
// after the prune looks at one name a key.
template <class Ids, class NameOf>
bool anyPruned(const Ids& ids, NameOf nameOf, const std::string& basisKey, std::int64_t basisCut,
               const std::map<std::string, std::int64_t>& covers,
               const std::map<std::string, std::int64_t>& refused) {
    auto it = ids.begin();
    while (it != ids.end()) {
        const std::string_view id = idOf(*it);
        const std::size_t slash = id.find('/');
        if (slash == std::string_view::npos) {
            ++it;
            continue;
        }
        const std::string folder(id.substr(0, slash));
        // '0' follows '/': every id under the folder sorts before folder + "0".
        const auto end = ids.lower_bound(folder + "0");
        const std::string key = canonicalKey(folder);
        if (Compaction::isSnapshotKey(key)) {
            if (prunedBy(key, 0, 0, basisKey, basisCut, covers, refused)) return true;
        } else if (const auto cover = covers.find(key); cover != covers.end()) {
            for (; it != end; ++it) {
                const std::optional<BatchName> parsed = parseBatchName(nameOf(*it));
                if (!parsed) continue;
                if (parsed->first > cover->second) break;
                if (prunedBy(key, parsed->first, parsed->last, basisKey, basisCut, covers,
                             refused)) {
                    return true;
                }
            }
        }
        it = end;
    }
    return false;
}

}  // namespace

bool anythingToPrune(const PathChain& chain, const Compaction::Head& basis,
                     const ActionPath::Seqs& refused) {
    const std::string basisKey = canonicalKey(basis.key);
    const std::map<std::string, std::int64_t> covers = canonicalKeys(basis.covers);
    const std::map<std::string, std::int64_t> refusedSeqs = canonicalKeys(refused);
    const auto listedName = [](const std::string& id) {
        return std::string_view(id).substr(id.find('/') + 1);
    };
    const auto claimedName = [](const auto& claim) { return std::string_view(claim.second); };
    return anyPruned(chain.listed(), listedName, basisKey, basis.cut, covers, refusedSeqs) ||
           anyPruned(chain.claims(), claimedName, basisKey, basis.cut, covers, refusedSeqs);
}

bool takenByAll(Database& db, std::string_view machine, const Compaction::Head& basis,
                const std::set<std::string>& pathKeys) {
    std::set<std::string> own;
    const MachineChain chain = readMachineChain(db, machine);
    for (const std::string& key : chain.keys) own.insert(canonicalKey(key));
    for (const std::string& key : chain.stated) own.insert(canonicalKey(key));
    for (const std::string& key : Rejoin::keysStated(db, chain.keys)) own.insert(canonicalKey(key));
    // A forgotten machine is told so and rejoins from the newest snapshot; what it wrote is
    // refused past its forget everywhere, so no clock need show it either.
    std::set<std::string> forgotten;
    for (const Row& row : db.query("SELECT id FROM device WHERE forgottenSeq IS NOT NULL")) {
        const DatabaseValue& value = row.value("id");
        if (const auto* bytes = std::get_if<Blob>(&value)) {
            if (auto id = Uuid::fromBlob(*bytes)) forgotten.insert(id->text());
        } else if (const auto* text = std::get_if<std::string>(&value)) {
            forgotten.insert(canonicalKey(*text));
        }
    }

    std::set<std::string> syncing;
    for (const std::string& key : pathKeys) syncing.insert(canonicalKey(key));
    for (const Row& row : db.query("SELECT machine FROM log_seq")) {
        if (auto key = row.optionalText("machine")) syncing.insert(canonicalKey(*key));
    }
    const std::map<std::string, std::int64_t> covers = canonicalKeys(basis.covers);
    for (const std::string& key : syncing) {
        if (Compaction::isSnapshotKey(key) || own.contains(key) || forgotten.contains(key)) {
            continue;
        }
        std::map<std::string, std::int64_t> need;
        for (const auto& [other, seq] : covers) {
            if (seq > 0 && other != key && !forgotten.contains(other)) need.emplace(other, seq);
        }
        const std::vector<std::string> spellings = ActionSync::keySpellings(db, key);
        std::string sql = "SELECT seen FROM action WHERE machine IN (";
        for (std::size_t index = 0; index < spellings.size(); ++index) {
            sql += index == 0 ? "?" : ",?";
        }
        sql += ") ORDER BY seq DESC";
        Statement rows = db.prepare(sql);
        rows.bindAll(std::vector<DatabaseValue>(spellings.begin(), spellings.end()));
        // Newest first: the last clock of a Mac that took the basis shows it at once.
        std::map<std::string, std::int64_t> saw;
        bool shows = false;
        while (!shows && rows.step()) {
            if (need.empty()) {
                shows = true;
                break;
            }
            const std::optional<std::string_view> text = rows.bytes(0);
            if (!text) continue;
            const std::optional<ActionSync::SeenMap> seen = ActionSync::seen(std::string(*text));
            if (!seen) continue;
            for (const auto& [other, seq] : *seen) {
                std::int64_t& value = saw[canonicalKey(other)];
                value = std::max(value, seq);
            }
            shows = std::all_of(need.begin(), need.end(), [&](const auto& entry) {
                const auto found = saw.find(entry.first);
                return found != saw.end() && found->second >= entry.second;
            });
        }
        if (!shows) return false;
    }
    return true;
}

std::optional<PruneInputs> readPruneInputs(Database& db, std::string_view machine, Instant now,
                                           const Compaction::Head& basis,
                                           const std::set<std::string>& pathKeys) {
    std::optional<Compaction::Head> head = Compaction::latestHead(db);
    if (!head) return std::nullopt;

    PruneInputs inputs;
    inputs.head = std::move(*head);
    const std::string maker = canonicalMachineKey(basis.maker);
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
    if (inputs.madeHere) inputs.takenByAll = takenByAll(db, machine, basis, pathKeys);
    const DatabaseValue made =
        db.scalar("SELECT MIN(createdAt) FROM log_snapshot WHERE UPPER(machine) = UPPER(?)",
                  {canonicalMachineKey(basis.key)});
    if (const auto* text = std::get_if<std::string>(&made)) {
        inputs.madeAt = parseStoredInstant(*text);
    }
    return inputs;
}

bool mayPrune(const PruneInputs& inputs, const Compaction::Head& basis, const PathState& state,
              Instant now) {
    if (!inputs.madeHere || !inputs.noRejoin) return false;
    const std::string key = canonicalMachineKey(basis.key);
    // What goes must be what this Mac holds too: the basis itself, or a newer head of its
    // own that covers all of it.
    const Compaction::Head& held = inputs.head;
    if (canonicalMachineKey(held.key) != key && (held.cut < basis.cut || !held.coversAll(basis))) {
        return false;
    }
    if (inputs.takenByAll) return true;
    // The grace runs from the snapshot that covers what goes, whatever came after it.
    std::optional<Instant> since = inputs.madeAt;
    if (state.snapshotSentKey && canonicalMachineKey(*state.snapshotSentKey) == key &&
        state.snapshotSentAt && (!since || *since < *state.snapshotSentAt)) {
        since = state.snapshotSentAt;
    }
    return since && now - *since >= pruneGrace;
}

void pruneWhenCovered(Pass& pass) {
    const PathState& state = pass.state;
    if (!pass.behind.empty() || !state.unverified.empty()) return;
    if (!pass.fetched || !pass.fetched->snapshot) return;
    const Compaction::Head& basis = *pass.fetched->snapshot;
    // Only the maker prunes, and only when the path holds something the basis makes
    // superfluous: the reads below, with their rejoin check, are spared, and so is the path's
    // listing. Refused seqs only keep more.
    if (!holdsKey(pass.keys.chain, canonicalMachineKey(basis.maker))) return;
    if (!anythingToPrune(pass.fetched->chain, basis, {})) return;
    Database& db = pass.app.writer();
    const ActionPath::Seqs refused = pass.app.read([&] {
        ActionPath::Seqs seqs;
        for (const Row& row : db.query("SELECT machine, seq FROM log_refused")) {
            const auto machineKey = row.optionalText("machine");
            const auto seq = row.optionalInteger("seq");
            if (machineKey && seq) seqs[*machineKey] = *seq;
        }
        return seqs;
    });
    if (!anythingToPrune(pass.fetched->chain, basis, refused)) return;
    std::set<std::string> pathKeys;
    for (const auto& [key, seq] : pass.fetched->position) {
        if (seq > 0) pathKeys.insert(key);
    }
    const std::optional<PruneInputs> inputs =
        pass.app.read([&] { return readPruneInputs(db, pass.machine, pass.now, basis, pathKeys); });
    if (!inputs || !mayPrune(*inputs, basis, state, pass.now)) return;
    pass.outcome.pruned = pass.path.prune(basis, inputs->refused, inputs->forgotten);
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
