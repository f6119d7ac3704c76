#include "sync/PathSyncSnapshots.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include "actionlog/ActionSyncClocks.hpp"
#include "actionlog/CompactionHead.hpp"
#include "database/Database.hpp"
#include "database/MachineChain.hpp"
#include "database/Statement.hpp"
#include "support/Uuid.hpp"
#include "sync/ActionSyncSnapshots.hpp"
#include "sync/PathNames.hpp"
#include "sync/PathSyncReads.hpp"

namespace quib {
namespace {

bool isSnapshotBatch(const FetchedBatch& fetched) {
    return fetched.key.starts_with("00000000-") && Uuid::parse(fetched.key).has_value() &&
           fetched.batch.first == 1;
}

// Every head this Mac can see: the path's, those of snapshot batches just fetched, and
// those held in the inbox whatever their clock (the check is about history, not timing);
// less those the chain contradicts.
std::vector<Compaction::Head> visibleHeads(Database& db, const Fetched& fetched) {
    std::vector<Compaction::Head> heads;
    if (fetched.snapshot) heads.push_back(*fetched.snapshot);
    for (const FetchedBatch& batch : fetched.batches) {
        if (!isSnapshotBatch(batch) || batch.batch.wires.empty()) continue;
        if (auto head = Compaction::Head::fromWire(batch.batch.wires.front())) {
            heads.push_back(std::move(*head));
        }
    }
    for (ActionSync::WaitingSnapshot& held : ActionSync::heldSnapshots(db, Instant::max())) {
        heads.push_back(std::move(held.head));
    }
    std::erase_if(heads,
                  [&](const Compaction::Head& head) { return fetched.chain.contradicts(head); });
    return heads;
}

std::int64_t coversOf(const Compaction::Head& head, const std::string& key) {
    for (const auto& [machine, seq] : head.covers) {
        if (canonicalMachineKey(machine) == key) return seq;
    }
    return 0;
}

// The highest seq this Mac's own batches of `key` are known to have reached on the path:
// the files it confirmed, and those its own snapshot folded.
std::int64_t highestOwnBatch(const PathSync::Keys& keys,
                             const std::map<std::string, PathState::Stamp>& checked,
                             const std::string& key) {
    std::int64_t highest = 0;
    for (const auto& entry : checked) {
        if (PathSync::keyOfId(entry.first) != key) continue;
        if (auto name = parseBatchName(PathSync::nameOfId(entry.first))) {
            highest = std::max(highest, name->last);
        }
    }
    if (!keys.held) return highest;
    std::set<std::string> chain;
    for (const std::string& machine : keys.chain) chain.insert(canonicalMachineKey(machine));
    if (!chain.contains(canonicalMachineKey(keys.held->maker))) return highest;
    for (const auto& [machine, names] : keys.held->folded) {
        if (canonicalMachineKey(machine) != key) continue;
        for (const std::string& name : names) {
            if (auto parsed = parseBatchName(name)) highest = std::max(highest, parsed->last);
        }
        break;
    }
    return highest;
}

// The lowest seq under any of `forms` in (base, covered] recorded at or after `cut`.
std::optional<std::int64_t> recordedAfterCut(Database& db, const std::vector<std::string>& forms,
                                             std::int64_t base, std::int64_t covered,
                                             std::int64_t cut) {
    std::string sql = "SELECT MIN(seq) FROM action WHERE machine IN (";
    for (std::size_t i = 0; i < forms.size(); ++i) sql += i == 0 ? "?" : ",?";
    sql += ")\nAND seq > ? AND seq <= ? AND atWall >= ?";
    Statement statement = db.prepare(sql);
    int position = 1;
    for (const std::string& form : forms) statement.bind(position++, form);
    statement.bind(position++, base);
    statement.bind(position++, covered);
    statement.bind(position, cut);
    if (!statement.step()) return std::nullopt;
    const DatabaseValue value = statement.value(0);
    if (const auto* seq = std::get_if<std::int64_t>(&value)) return *seq;
    return std::nullopt;
}

}  // namespace

void PathSync::checkSnapshots(Database& db, const Fetched& fetched, const Keys& keys,
                              const std::map<std::string, PathState::Stamp>& checked,
                              BehindMap& behind) {
    const std::vector<Compaction::Head> heads = visibleHeads(db, fetched);
    if (heads.empty()) return;
    std::set<std::string> current;
    for (const std::string& key : keys.current) current.insert(canonicalMachineKey(key));

    // A snapshot holding more of this Mac than its log: the log lost what it once sent.
    for (const std::string& key : current) {
        HighestCache fresh;
        const std::int64_t held = highestSeq(db, key, fresh).value_or(0);
        for (const Compaction::Head& head : heads) {
            if (held >= coversOf(head, key)) continue;
            // From the first seq the path never had from this Mac's files, if that is lower.
            const std::int64_t sent = highestOwnBatch(keys, checked, key);
            markBehind(behind, key, std::min(held, sent) + 1);
            break;
        }
    }

    // A snapshot cut before actions this log recorded under seqs it folded: two histories
    // gave out the same numbers.
    for (const std::string& key : current) {
        const std::int64_t base = keys.held ? coversOf(*keys.held, key) : 0;
        std::optional<std::vector<std::string>> forms;  // read once, when a head needs them
        for (const Compaction::Head& head : heads) {
            const std::int64_t covered = coversOf(head, key);
            if (base >= covered) continue;
            if (!forms) forms = ActionSync::keySpellings(db, key);
            if (auto seq = recordedAfterCut(db, *forms, base, covered, head.cut)) {
                markBehind(behind, key, *seq);
            }
        }
    }
}

}  // namespace quib
