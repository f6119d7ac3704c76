#include "sync/PathSyncOwnFiles.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <string_view>

#include "actionlog/AppDatabase.hpp"
#include "actionlog/Batch.hpp"
#include "actionlog/Compaction.hpp"
#include "database/MachineChain.hpp"
#include "sync/PathNames.hpp"
#include "sync/PathSyncReads.hpp"

namespace quib {

namespace {

constexpr std::int64_t noLimit = std::numeric_limits<std::int64_t>::max();

// How far the held snapshot reaches into the key's actions; 0 without one.
bool isCurrent(const PathSync::Keys& keys, std::string_view key) {
    const std::string canonical = canonicalMachineKey(key);
    return std::any_of(keys.current.begin(), keys.current.end(),
                       [&](const std::string& k) { return canonicalMachineKey(k) == canonical; });
}

void raiseLost(PathState::Behind& entry, std::int64_t seq) {
    entry.lost = std::max(entry.lost.value_or(0), seq);
}

}  // namespace

std::string PathSync::keyOfId(std::string_view id) {
    const std::size_t slash = id.find('/');
    return canonicalMachineKey(slash == std::string_view::npos ? id : id.substr(0, slash));
}

std::string PathSync::nameOfId(std::string_view id) {
    const std::size_t slash = id.find('/');
    return slash == std::string_view::npos ? std::string() : std::string(id.substr(slash + 1));
}

std::vector<Skipped> PathSync::currentKeyFiles(const std::vector<Skipped>& files,
                                               const Keys& keys) {
    std::vector<Skipped> result;
    for (const Skipped& file : files) {
        if (file.key && isCurrent(keys, *file.key)) result.push_back(file);
    }
    return result;
}

std::vector<std::string> PathSync::keysOfFiles(const std::vector<Skipped>& files) {
    std::vector<std::string> result;
    for (const Skipped& file : files) {
        if (file.key) result.push_back(canonicalMachineKey(*file.key));
    }
    return result;
}

std::vector<Skipped> PathSync::mergeSkipped(std::vector<Skipped> base,
                                            const std::vector<Skipped>& more) {
    std::set<std::string> ids;
    for (const Skipped& entry : base) ids.insert(entry.id());
    for (const Skipped& entry : more) {
        if (ids.insert(entry.id()).second) base.push_back(entry);
    }
    std::stable_sort(base.begin(), base.end(),
                     [](const Skipped& a, const Skipped& b) { return a.id() < b.id(); });
    return base;
}

void PathSync::addReceipt(const ActionSync::Receipt& receipt, Outcome& outcome) {
    outcome.received += static_cast<std::int64_t>(receipt.applied.size());
    outcome.duplicates += receipt.duplicates;
    outcome.keptOwn += receipt.keptOwn;
    outcome.refused.insert(outcome.refused.end(), receipt.refused.begin(), receipt.refused.end());
    outcome.waiting = receipt.waiting;
    outcome.cuts.insert(outcome.cuts.end(), receipt.cuts.begin(), receipt.cuts.end());
    for (const auto& [machine, aheadMs] : receipt.clockAhead) {
        auto [entry, made] = outcome.clockAhead.try_emplace(machine, aheadMs);
        if (!made) entry->second = std::max(entry->second, aheadMs);
    }
    for (const std::string& key : receipt.notOnChain) {
        if (std::find(outcome.notOnChain.begin(), outcome.notOnChain.end(), key) ==
            outcome.notOnChain.end()) {
            outcome.notOnChain.push_back(key);
        }
    }
}

void PathSync::markBehind(BehindMap& behind, const std::string& key, std::int64_t from) {
    auto [entry, made] = behind.try_emplace(key, PathState::Behind{from, 0, std::nullopt});
    if (!made) entry->second.from = std::min(entry->second.from, from);
}

bool PathSync::markOfUnreadableFiles(const PathState::Behind& mark, std::string_view key,
                                     const std::map<std::string, Instant>& unverified) {
    if (!mark.lost) return false;
    const std::string canonical = canonicalMachineKey(key);
    std::optional<std::int64_t> lowest;
    std::int64_t highest = 0;
    for (const auto& [id, since] : unverified) {
        (void)since;
        if (keyOfId(id) != canonical) continue;
        const std::string name = nameOfId(id);
        std::int64_t first = 0;
        std::int64_t last = 0;
        if (const std::optional<BatchName> batch = parseBatchName(name)) {
            first = batch->first;
            last = batch->last;
        } else if (const std::optional<std::int64_t> seq = parseClaimName(name)) {
            first = *seq;
            last = *seq;
        } else {
            continue;
        }
        lowest = std::min(lowest.value_or(first), first);
        highest = std::max(highest, last);
    }
    return lowest && *lowest == mark.from && *mark.lost <= highest;
}

void PathSync::behindFromOwnFiles(BehindMap& behind, const BehindMap& start,
                                  const std::map<std::string, Instant>& unverified,
                                  const OwnListing& own, const Keys& keys, AppDatabase& app) {
    // Keyed canonically, as the ids' keys are.
    std::map<std::string, std::int64_t> lowest;
    for (const auto& [key, entry] : start) {
        auto [mark, made] = lowest.try_emplace(canonicalMachineKey(key), entry.from);
        if (!made) mark->second = std::min(mark->second, entry.from);
    }
    for (const auto& [key, entry] : behind) {
        auto [mark, made] = lowest.try_emplace(canonicalMachineKey(key), entry.from);
        if (!made) mark->second = std::min(mark->second, entry.from);
    }

    // A claim of `key` at `first` whose batch is gone, that this Mac once placed: marks the
    // key behind when the log lacks that seq past the held snapshot's cover.
    auto checkClaim = [&](const std::string& key, std::int64_t first) {
        const std::int64_t covered = coveredSeq(keys, key);
        if (covered != noLimit && first <= covered) return;
        // A seq at or past a known behind mark is missing by definition: not counted.
        const auto mark = lowest.find(key);
        const bool missing =
            (mark != lowest.end() && mark->second <= first) ||
            app.read([&] { return countActions(app.writer(), key, first, first); }) == 0;
        if (missing) {
            markBehind(behind, key, first);
            raiseLost(behind.at(key), first);
        }
    };
    // A claim whose batch is gone that names a seq the log lacks: this Mac wrote it once, so
    // its data folder was put back to an older copy, and writing on would give that seq a
    // second meaning. (A send that died between claim and batch leaves the actions in the
    // log, so it never counts here.) A file that cannot be read whole, or that is not what
    // its name says, tells nothing of what this Mac once sent: it never marks the Mac behind,
    // and neither does one gone since.
    for (const Skipped& file : own.skipped) {
        if (file.why != Skipped::Why::partial || !file.isClaim || !file.key) continue;
        const std::string key = canonicalMachineKey(*file.key);
        if (!isCurrent(keys, key)) continue;
        const std::optional<std::int64_t> first =
            file.first ? file.first : parseClaimName(file.name);
        if (first) checkClaim(key, *first);
    }

    // What was marked before this pass stands, but a mark only unreadable files made: those
    // never tell that this Mac is behind.
    for (const auto& [key, entry] : start) {
        if (!isCurrent(keys, key) || !entry.lost) continue;
        if (markOfUnreadableFiles(entry, key, unverified)) continue;
        markBehind(behind, key, entry.from);
        raiseLost(behind.at(key), *entry.lost);
    }
}

namespace {

// confirmedReach over any sorted run of file ids; `idOf` gives an element's id.
template <typename Ids, typename IdOf>
std::map<std::string, std::int64_t> reachOver(const PathSync::Keys& keys, const Ids& ownChecked,
                                              IdOf idOf, const PathSync::BehindMap& behind,
                                              const std::set<std::string>& unverifiedKeys) {
    // Only a current key that is behind or has unverified files is answered: the common
    // pass, with neither, reads none of the ids.
    struct Wanted {
        std::optional<std::int64_t> behindFrom;
        bool hasUnverified = false;
    };
    std::map<std::string, Wanted> wanted;
    for (const std::string& current : keys.current) {
        const std::string key = canonicalMachineKey(current);
        Wanted want;
        for (const auto& [behindKey, entry] : behind) {
            if (canonicalMachineKey(behindKey) == key) {
                want.behindFrom = entry.from;
                break;
            }
        }
        want.hasUnverified = unverifiedKeys.contains(key);
        if (want.behindFrom || want.hasUnverified) wanted.try_emplace(key, want);
    }
    if (wanted.empty()) return {};

    std::map<std::string, std::vector<std::pair<std::int64_t, std::int64_t>>> ranges;
    // The ids come sorted, the files of one key folder together: its key is made and
    // checked once for them all.
    std::optional<std::string_view> folder;
    std::string folderKey;
    bool folderWanted = false;
    for (const auto& element : ownChecked) {
        const std::string_view id = idOf(element);
        const std::size_t slash = id.find('/');
        const std::string_view prefix = id.substr(0, slash);
        if (folder != prefix) {
            folder = prefix;
            folderKey = PathSync::keyOfId(id);
            folderWanted = wanted.contains(folderKey);
        }
        if (!folderWanted) continue;
        const std::string_view name =
            slash == std::string_view::npos ? std::string_view() : id.substr(slash + 1);
        if (const std::optional<BatchName> batch = parseBatchName(name)) {
            ranges[folderKey].emplace_back(batch->first, batch->last);
        }
    }

    std::map<std::string, std::int64_t> reaches;
    for (const std::string& current : keys.current) {
        const std::string key = canonicalMachineKey(current);
        const auto want = wanted.find(key);
        if (want == wanted.end()) continue;
        const std::optional<std::int64_t> behindFrom = want->second.behindFrom;
        const bool hasUnverified = want->second.hasUnverified;

        std::int64_t reach = PathSync::coveredSeq(keys, key);
        std::vector<std::pair<std::int64_t, std::int64_t>>& own = ranges[key];
        sortRangesByFirst(own);
        for (const auto& [first, last] : own) {
            if (reach != noLimit && first > reach + 1) break;
            reach = std::max(reach, last);
        }
        std::int64_t result = reach;
        if (behindFrom) {
            result = *behindFrom - 1;
            if (hasUnverified) result = std::min(result, reach);
        }
        std::string upper = key;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        reaches[upper] = result;
    }
    return reaches;
}

}  // namespace

std::map<std::string, std::int64_t> PathSync::confirmedReach(
    const Keys& keys, const std::set<std::string>& ownChecked, const BehindMap& behind,
    const std::set<std::string>& unverifiedKeys) {
    return reachOver(
        keys, ownChecked, [](const std::string& id) { return std::string_view(id); }, behind,
        unverifiedKeys);
}

std::map<std::string, std::int64_t> PathSync::confirmedReach(
    const Keys& keys, const std::map<std::string, PathState::Stamp>& ownChecked,
    const BehindMap& behind, const std::set<std::string>& unverifiedKeys) {
    return reachOver(
        keys, ownChecked, [](const auto& entry) { return std::string_view(entry.first); }, behind,
        unverifiedKeys);
}

std::optional<std::pair<std::string, std::int64_t>> PathSync::refusalKeyAndSeq(
    std::string_view id) {
    const std::size_t colon = id.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view rest = id.substr(colon + 1);
    if (!rest.empty() && rest.front() == '+') {
        rest.remove_prefix(1);
        if (!rest.empty() && rest.front() == '-') return std::nullopt;
    }
    if (rest.empty()) return std::nullopt;
    std::int64_t seq = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), seq);
    if (error != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
    return std::make_pair(std::string(id.substr(0, colon)), seq);
}

void PathSync::markRefusedOwn(BehindMap& behind, const std::vector<ActionSync::Refusal>& refused,
                              const Keys& keys) {
    for (const ActionSync::Refusal& refusal : refused) {
        if (refusal.reason != ActionSync::Reason::clash) continue;
        const auto keyAndSeq = refusalKeyAndSeq(refusal.id);
        if (!keyAndSeq || !isCurrent(keys, keyAndSeq->first)) continue;
        markBehind(behind, canonicalMachineKey(keyAndSeq->first), keyAndSeq->second);
    }
}

std::int64_t PathSync::batchBudget(std::string_view key, const std::vector<ActionSync::Wire>& wires,
                                   bool whole) {
    std::int64_t budget = Batch::maxBytes;
    if (whole && Compaction::isSnapshotKey(key) && !wires.empty() && wires.front().seq == 1) {
        budget -= static_cast<std::int64_t>(wires.front().encoded().size());
    }
    return budget;
}

}  // namespace quib
