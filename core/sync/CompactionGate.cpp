/*
 * Gathers from the database what can hold a fold back while it is joined to a path. readPathGate
 * first works out which machine keys count as this Mac's own, then lists the batches found under
 * those keys, and these ranges decide which logged actions still count as unsent. Keys are brought
 * to canonical form before they are compared, since one machine can be stored in several
 * spellings.
 */
#include <algorithm>
#include <tuple>

#include "actionlog/ActionSyncClocks.hpp"
#include "actionlog/Compaction.hpp"
#include "actionlog/PathState.hpp"
#include "actionlog/Rejoin.hpp"
#include "database/Database.hpp"
#include "database/MachineChain.hpp"
#include "database/Statement.hpp"
#include "sync/CompactionCut.hpp"
#include "sync/PathNames.hpp"

namespace quib::Compaction {

namespace {

std::set<std::string> normalKeys(const std::set<std::string>& keys) {
    std::set<std::string> normal;
    for (const std::string& key : keys) normal.insert(canonicalMachineKey(key));
    return normal;
}

// The text before the first "/", or the whole text.
std::string_view folderOf(std::string_view fileId) {
    return fileId.substr(0, fileId.find('/'));
}

// A null machine is passed over, and two spellings of one key become one entry. Adds to what
// `into` already holds, so several queries can fill one set.
void addMachines(Database& db, std::string_view sql, std::set<std::string>& into) {
    Statement rows = db.prepare(sql);
    while (rows.step()) {
        if (auto machine = rows.bytes(0)) into.insert(canonicalMachineKey(*machine));
    }
}

// Keys met in skipped entries or the inbox, less those this database already knows. Both sides are
// sorted sets of canonical keys, as std::set_difference needs, so the answer is sorted and has no
// duplicates.
std::vector<std::string> joiningMachines(Database& db, const std::set<std::string>& own) {
    std::set<std::string> candidates;
    for (const Skipped& skipped : PathState::read(db).skipped) {
        if (skipped.why != Skipped::Why::partial && skipped.why != Skipped::Why::dataless &&
            skipped.why != Skipped::Why::wrong) {
            continue;
        }
        if (!skipped.key) continue;
        std::string key = canonicalMachineKey(*skipped.key);
        if (!isSnapshotKey(key)) candidates.insert(std::move(key));
    }
    std::set<std::string> inbox;
    addMachines(db, "SELECT DISTINCT machine FROM action_inbox", inbox);
    for (const std::string& key : inbox) {
        if (!isSnapshotKey(key)) candidates.insert(key);
    }
    if (candidates.empty()) return {};

    std::set<std::string> present = own;
    addMachines(db, "SELECT machine FROM log_seq UNION SELECT DISTINCT machine FROM action",
                present);
    // Folded actions no longer stand in the log under their machine's own key, but the newest
    // head's covers still name it, so such a machine is not taken for a newcomer.
    if (auto head = latestHead(db)) {
        for (const auto& [machine, seq] : head->covers)
            present.insert(canonicalMachineKey(machine));
    }
    addMachines(db, "SELECT DISTINCT machine FROM log_refused", present);
    std::vector<std::string> joining;
    std::set_difference(candidates.begin(), candidates.end(), present.begin(), present.end(),
                        std::back_inserter(joining));
    return joining;
}

bool inSomeRange(const std::vector<BatchRange>& ranges, std::int64_t seq) {
    return std::any_of(ranges.begin(), ranges.end(), [seq](const BatchRange& range) {
        return range.first <= seq && seq <= range.last;
    });
}

// For each own key, takes the first action by seq that no listed batch holds, and answers the
// smallest atWall among them, or none when there is no such action. With covers up to 10,
// ownership up to 30 and one batch of 11 to 20, seq 21 counts for that key.
std::optional<std::int64_t> earliestUnsent(Database& db, const std::set<std::string>& own,
                                           const MachineChain& chain, const Batches& batches) {
    const std::optional<Head> head = latestHead(db);
    static const std::vector<BatchRange> noRanges;
    std::optional<std::int64_t> limit;
    for (const std::string& key : own) {
        auto listed = batches.find(key);
        const std::vector<BatchRange>& ranges = listed == batches.end() ? noRanges : listed->second;
        const std::vector<std::string> spellings = ActionSync::keySpellings(db, key);
        std::string sql = "SELECT seq, atWall FROM action WHERE machine IN (";
        for (std::size_t index = 0; index < spellings.size(); ++index) {
            sql += index == 0 ? "?" : ",?";
        }
        sql += ") AND seq > ? AND seq <= ?\nORDER BY seq";
        std::vector<DatabaseValue> values(spellings.begin(), spellings.end());
        std::int64_t covered = 0;
        if (head) {
            if (auto found = head->covers.find(key); found != head->covers.end()) {
                covered = found->second;
            }
        }
        // Bound after the spellings, in the order of the two seq conditions. The lower bound is
        // exclusive: seqs up to the cover are already in the snapshot.
        values.emplace_back(covered);
        values.emplace_back(chain.ownedUpTo(key));
        Statement rows = db.prepare(sql);
        rows.bindAll(values);
        while (rows.step()) {
            const DatabaseValue seq = rows.value(0);
            const DatabaseValue wall = rows.value(1);
            const auto* seqNumber = std::get_if<std::int64_t>(&seq);
            const auto* wallNumber = std::get_if<std::int64_t>(&wall);
            if (seqNumber == nullptr || wallNumber == nullptr) continue;
            if (inSomeRange(ranges, *seqNumber)) continue;
            if (!limit || *wallNumber < *limit) limit = *wallNumber;
            break;
        }
    }
    return limit;
}

}  // namespace

PathGate readPathGate(Database& db, std::string_view key) {
    PathGate gate;
    gate.joined = PathState::readPathId(db).has_value() && PathState::joined(db);
    // Without a joined path no further state is read and the other fields keep their defaults.
    if (!gate.joined) return gate;

    const MachineChain chain = readMachineChain(db, key);
    std::set<std::string> own;
    for (const std::string& chainKey : chain.keys) own.insert(canonicalMachineKey(chainKey));
    for (const std::string& stated : chain.stated) own.insert(canonicalMachineKey(stated));
    // `stated` alone decides behind and unverified; `own` picks the batch folders, the joining
    // machines and the unsent actions.
    const std::set<std::string> stated = normalKeys(Rejoin::keysStated(db, chain.keys));

    const auto behind = PathState::readBehind(db);
    gate.behind = std::any_of(behind.begin(), behind.end(), [&](const auto& entry) {
        return stated.contains(canonicalMachineKey(entry.first));
    });
    const auto unverified = PathState::readUnverified(db);
    gate.unverified = std::any_of(unverified.begin(), unverified.end(), [&](const auto& entry) {
        return stated.contains(canonicalMachineKey(folderOf(entry.first)));
    });

    for (const auto& [fileId, stamp] : PathState::readOwnChecked(db)) {
        const std::size_t slash = fileId.find('/');
        if (slash == std::string::npos) continue;
        const std::string folder = canonicalMachineKey(std::string_view(fileId).substr(0, slash));
        if (!own.contains(folder)) continue;
        const std::string name = fileId.substr(slash + 1);
        // A name that does not parse as a batch adds no range, so it marks no action as sent.
        if (auto parsed = parseBatchName(name)) {
            gate.batches[folder].push_back(BatchRange{parsed->first, parsed->last, name});
        }
    }
    // The name breaks ties, so the same files give the same list whatever order they were read in.
    for (auto& [folder, ranges] : gate.batches) {
        std::sort(ranges.begin(), ranges.end(), [](const BatchRange& a, const BatchRange& b) {
            return std::tie(a.first, a.last, a.name) < std::tie(b.first, b.last, b.name);
        });
    }

    gate.joining = joiningMachines(db, own);
    // Has to follow the batch loop: with no ranges filled in, owned actions past the covers would
    // all count as unsent.
    gate.limit = earliestUnsent(db, own, chain, gate.batches);
    return gate;
}

}  // namespace quib::Compaction
