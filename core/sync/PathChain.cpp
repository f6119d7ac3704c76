#include "sync/PathChain.hpp"

#include <algorithm>

#include "sync/PathNames.hpp"

namespace quib {

std::optional<std::string> PathChain::claimId(std::string_view key, std::string_view name) {
    if (name.size() < 19) return std::nullopt;
    for (std::size_t i = 0; i < 19; ++i) {
        if (name[i] < '0' || name[i] > '9') return std::nullopt;
    }
    return canonicalKey(key) + "/" + std::string(name.substr(0, 19));
}

namespace {

// Two Macs that answer for a forgotten machine each send the same numbers of it under their
// own names: where neither name is the machine's own, the same range of it is the same batch.
bool sameRelayedBatch(const std::string& canonical, std::string_view folded,
                      std::string_view claimed) {
    const std::optional<BatchName> one = parseBatchName(folded);
    const std::optional<BatchName> other = parseBatchName(claimed);
    return one && other && one->first == other->first && one->last == other->last &&
           canonicalKey(one->writer) != canonical && canonicalKey(other->writer) != canonical;
}

// A head its machine folded names that machine's own batches. Once the machine is forgotten,
// another Mac sends those numbers for it on a path made anew, from its own log and cut where
// that log lets it: a copy never bears the machine's name, and its range says nothing of the
// machine's batches. Taken as another story of those numbers, it would keep the head off the
// path for good while the Macs that adopted it before still hold it.
bool copyOfOwnBatch(const std::string& canonical, std::string_view folded,
                    std::string_view claimed) {
    const std::optional<BatchName> own = parseBatchName(folded);
    const std::optional<BatchName> copy = parseBatchName(claimed);
    return own && copy && canonicalKey(own->writer) == canonical &&
           canonicalKey(copy->writer) != canonical;
}

// How far the head holds the machine of `canonical`; 0 where it does not say.
std::int64_t coveredBy(const Compaction::Head& head, const std::string& canonical) {
    for (const auto& [machine, seq] : head.covers) {
        if (canonicalKey(machine) == canonical) return seq;
    }
    return 0;
}

}  // namespace

bool PathChain::offOnlyForAGap(const Compaction::Head& head, const std::string& canonical,
                               std::string_view name) const {
    const std::optional<BatchName> batch = parseBatchName(name);
    if (!batch) return false;
    const std::optional<std::string> id = claimId(canonical, name);
    if (!id) return false;
    // Once the machine is forgotten, another Mac sends its numbers from where the head leaves
    // them, under its own name: a copy claimed right past the cover goes on with the head's
    // story of a batch it folded the start of, and tells none of its own.
    const std::int64_t cover = coveredBy(head, canonical);
    std::optional<std::string> goesOn;
    if (cover >= batch->first && cover < batch->last) {
        if (const auto next = claims().find(claimCacheKey(canonical, cover + 1));
            next != claims().end()) {
            const std::optional<BatchName> copy = parseBatchName(next->second);
            if (copy && copy->first == cover + 1 && canonicalKey(copy->writer) != canonical) {
                goesOn = next->second;
            }
        }
    }
    if (const auto claim = claims().find(*id); claim != claims().end()) {
        if (claim->second != name) return false;
    } else if (cover < batch->last && !goesOn) {
        return false;
    }
    // Another batch of the machine that a claim names, or that lies on the chain, and
    // reaches into this one tells another story of those seqs.
    const std::string prefix = canonical + "/";
    const auto overlaps = [&](std::string_view otherId, std::string_view other) {
        if (!otherId.starts_with(prefix) || other == name || other == goesOn) return false;
        const std::optional<BatchName> range = parseBatchName(other);
        return !range || (range->first <= batch->last && range->last >= batch->first);
    };
    // Both are ordered by first seq and tell one story each: only the nearest below this
    // one's seq and the nearest from it on can reach in.
    const auto above = claims().upper_bound(*id);
    if (above != claims().end() && overlaps(above->first, above->second)) return false;
    if (const auto below = claims().lower_bound(*id); below != claims().begin()) {
        if (overlaps(std::prev(below)->first, std::prev(below)->second)) return false;
    }
    const auto onChain = batches().lower_bound(prefix + std::string(name));
    const auto nameOf = [&](const std::string& fileId) {
        return std::string_view(fileId).substr(std::min(prefix.size(), fileId.size()));
    };
    if (onChain != batches().end() && overlaps(*onChain, nameOf(*onChain))) return false;
    if (onChain != batches().begin() &&
        overlaps(*std::prev(onChain), nameOf(*std::prev(onChain)))) {
        return false;
    }
    return true;
}

bool PathChain::contradicts(const Compaction::Head& head) const {
    for (const auto& [key, names] : head.folded) {
        const std::string canonical = canonicalKey(key);
        for (const std::string& name : names) {
            // A copy of the machine's numbers claimed in the batch's place: the batch stands
            // off the chain for it (its own claim was lost before the copy was sent).
            bool copied = false;
            if (const std::optional<std::string> id = claimId(canonical, name)) {
                auto claim = claims().find(*id);
                if (claim != claims().end() && claim->second != name) {
                    // A claim that names another file the head folded at that seq, an old
                    // copy kept by a sync client say, follows a story the maker folded too.
                    copied = sameRelayedBatch(canonical, name, claim->second) ||
                             copyOfOwnBatch(canonical, name, claim->second) ||
                             std::find(names.begin(), names.end(), claim->second) != names.end();
                    if (!copied) return true;
                }
            }
            const std::string fileId = canonical + "/" + name;
            if (listed().contains(fileId) && !batches().contains(fileId) && !copied &&
                !offOnlyForAGap(head, canonical, name)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace quib
