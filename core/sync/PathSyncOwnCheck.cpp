#include "sync/PathSyncOwnCheck.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "database/MachineChain.hpp"
#include "sync/PathNames.hpp"
#include "sync/PathSyncReads.hpp"

namespace quib {
namespace {

using Comparison = PathSync::ChainComparison;

std::set<std::string> canonicalSet(const std::set<std::string>& keys) {
    std::set<std::string> result;
    for (const std::string& key : keys) result.insert(canonicalMachineKey(key));
    return result;
}

// The entry of a map keyed by machine key whose key is `canonical` once made canonical.
template <typename Map>
const typename Map::mapped_type* entryFor(const Map& map, const std::string& canonical) {
    for (const auto& [key, value] : map) {
        if (canonicalMachineKey(key) == canonical) return &value;
    }
    return nullptr;
}

// first ≤ seq ≤ last without forming a difference a hostile batch could overflow.
bool holds(std::int64_t first, std::int64_t last, std::int64_t seq) {
    return first <= seq && seq <= last;
}

class OwnCheck {
public:
    OwnCheck(Database& db, const OwnListing& listing, const PathSync::Keys& keys,
             const std::map<std::string, PathState::Stamp>& checked)
        : db_(db),
          listing_(listing),
          keys_(keys),
          checked_(checked),
          current_(canonicalSet(keys.current)) {
        listed_ = listing.chainOver;
        listed_.insert(listed_.end(), listing.batches.begin(), listing.batches.end());
        for (const std::string& id : listing.chain) {
            if (auto name = parseBatchName(PathSync::nameOfId(id))) {
                ranges_.push_back({PathSync::keyOfId(id), name->first, name->last});
            }
        }
        ownSnapshot_ =
            keys.held && canonicalSet(keys.chain).contains(canonicalMachineKey(keys.held->maker));
    }

    PathSync::Checked run() {
        for (const FetchedBatch& listed : listing_.batches) ownBatch(listed);
        for (const FetchedBatch& listed : listing_.offChain) offChainBatch(listed);
        for (const OwnCopy& copy : listing_.conflictCopies) conflictCopy(copy);
        return std::move(result_);
    }

private:
    std::int64_t held(const std::string& key) {
        return PathSync::highestSeq(db_, key, highest_).value_or(0);
    }

    bool agrees(const Batch& batch, const std::string& key) {
        return PathSync::batchMatchesLog(db_, batch, key, std::nullopt, {});
    }

    void behind(const std::string& key, std::int64_t from) {
        PathSync::markBehind(result_.behind, key, from);
    }

    void confirm(const std::string& id) {
        auto stamp = listing_.stamps.find(id);
        result_.confirmed[id] = stamp == listing_.stamps.end() ? PathState::Stamp{} : stamp->second;
    }

    void ownBatch(const FetchedBatch& listed) {
        if (stands(listed)) confirm(listed.id());
    }

    // Whether an own batch on the chain, as read, is confirmed.
    bool stands(const FetchedBatch& listed) {
        const std::string key = canonicalMachineKey(listed.key);
        if (!current_.contains(key)) {
            // An older key, or one this Mac stated: nothing new is written under it, so a
            // batch that agrees is confirmed and any other is left alone.
            return agrees(listed.batch, key);
        }
        const std::int64_t first = listed.batch.first;
        if (const std::int64_t* reach = entryFor(listing_.reach, key);
            reach != nullptr && first != std::numeric_limits<std::int64_t>::min() &&
            *reach < first - 1) {
            // Past a gap in the chain: what lies between is not known yet.
            return false;
        }
        return examine(listed, key);
    }

    // Whether every wire agrees with the log; marks behind where one does not.
    bool examine(const FetchedBatch& listed, const std::string& key) {
        const std::int64_t highest = held(key);
        bool differed = false;
        for (const ActionSync::Wire& wire : listed.batch.wires) {
            if (highest < wire.seq) {
                behind(key, highest + 1);
                return false;
            }
            if (auto row = PathSync::actionIdentity(db_, key, wire.seq)) {
                if (!sameAction(*row, wire)) {
                    behind(key, wire.seq);
                    differed = true;
                }
                continue;
            }
            if (!missingRowAllowed(listed, key, wire.seq)) return false;
        }
        return !differed;
    }

    // A wire whose action the log lacks is fine only where a snapshot folded it; otherwise
    // marks behind and answers false.
    bool missingRowAllowed(const FetchedBatch& listed, const std::string& key, std::int64_t seq) {
        if (!keys_.held) {
            behind(key, seq);
            return false;
        }
        const std::int64_t* covered = entryFor(keys_.held->covers, key);
        if (covered == nullptr) {
            if (seq > 0) {
                behind(key, seq);
                return false;
            }
            return true;
        }
        if (*covered < seq) {
            behind(key, seq);
            return false;
        }
        if (!ownSnapshot_) return true;
        const std::vector<std::string>* folded = entryFor(keys_.held->folded, key);
        if (folded == nullptr) return true;
        if (std::find(folded->begin(), folded->end(), listed.name) != folded->end()) return true;
        // A batch this Mac's own fold did not take in, under seqs it folded: it was written
        // after the fold from a log that had lost them.
        std::optional<std::int64_t> lowest;
        for (const std::string& name : *folded) {
            if (auto parsed = parseBatchName(name)) {
                lowest = lowest ? std::min(*lowest, parsed->first) : parsed->first;
            }
        }
        if (!lowest || seq >= *lowest) {
            behind(key, listed.batch.first);
            return false;
        }
        return true;
    }

    void offChainBatch(const FetchedBatch& listed) {
        const std::string key = canonicalMachineKey(listed.key);
        const std::string id = listed.id();
        if (!current_.contains(key) || checked_.contains(id)) return;
        if (!agrees(listed.batch, key)) return;
        judge(listed.batch, key, id);
    }

    // Applies the chain's answer about a batch that agrees with the log to the file `id`.
    void judge(const Batch& batch, const std::string& key, const std::string& id) {
        const Comparison answer = PathSync::compareWithChain(batch, key, listed_, ranges_);
        if (answer.kind == Comparison::Kind::cannotTell) result_.unverified.insert(id);
        if (answer.kind == Comparison::Kind::differs) behind(key, answer.at);
    }

    const FetchedBatch* listedWithId(const std::string& id) const {
        for (const auto* list : {&listing_.offChain, &listing_.chainOver, &listing_.batches}) {
            for (const FetchedBatch& listed : *list) {
                if (listed.id() == id) return &listed;
            }
        }
        return nullptr;
    }

    void conflictCopy(const OwnCopy& copy) {
        if (!copy.skipped.key) return;
        const std::string& listedKey = *copy.skipped.key;
        const std::string key = canonicalMachineKey(listedKey);
        if (!current_.contains(key)) return;
        const std::string id = copy.skipped.id();
        if (copy.base) {
            // The file it copies may have changed under it: its stamp goes, unless this very
            // pass read it again on the chain and found it to agree, as it does with every
            // own batch a copy overlaps. Dropped each time it was confirmed, it would count as
            // unconfirmed every other pass, and the send would take what lies below it as
            // missing from the path.
            const std::string baseId = listedKey + "/" + *copy.base;
            const FetchedBatch* base = listing_.chain.contains(baseId) ? listedWithId(baseId)
                                                                       : nullptr;
            if (base != nullptr && stands(*base)) {
                confirm(baseId);
            } else {
                result_.dropped.insert(baseId);
            }
        }
        if (copy.batch && agrees(*copy.batch, key)) {
            judge(*copy.batch, key, id);
            return;
        }
        if (!copy.claimed) return;
        const std::string claimedId = listedKey + "/" + *copy.claimed;
        if (const FetchedBatch* claimed = listedWithId(claimedId)) {
            if (PathSync::batchMatchesLog(db_, claimed->batch, key, claimedId, checked_)) {
                judge(claimed->batch, key, id);
            }
        } else if (checked_.contains(claimedId)) {
            result_.unverified.insert(id);
        }
    }

    Database& db_;
    const OwnListing& listing_;
    const PathSync::Keys& keys_;
    const std::map<std::string, PathState::Stamp>& checked_;
    std::set<std::string> current_;
    std::vector<FetchedBatch> listed_;
    std::vector<PathSync::ChainRange> ranges_;
    bool ownSnapshot_ = false;
    PathSync::HighestCache highest_;
    PathSync::Checked result_;
};

}  // namespace

PathSync::ChainComparison PathSync::compareWithChain(const Batch& batch, std::string_view key,
                                                     const std::vector<FetchedBatch>& listed,
                                                     const std::vector<ChainRange>& ranges) {
    const std::string canonical = canonicalMachineKey(key);
    for (const ActionSync::Wire& wire : batch.wires) {
        const auto holder = std::find_if(listed.begin(), listed.end(), [&](const FetchedBatch& f) {
            return canonicalMachineKey(f.key) == canonical &&
                   holds(f.batch.first, f.batch.last, wire.seq);
        });
        if (holder != listed.end()) {
            // first ≤ seq, so the unsigned difference is exact.
            const std::uint64_t index = static_cast<std::uint64_t>(wire.seq) -
                                        static_cast<std::uint64_t>(holder->batch.first);
            if (index >= holder->batch.wires.size()) return {Comparison::Kind::cannotTell, 0};
            if (holder->batch.wires[index] == wire) continue;
            return {Comparison::Kind::differs, wire.seq};
        }
        const bool named = std::any_of(ranges.begin(), ranges.end(), [&](const ChainRange& r) {
            return r.key == canonical && holds(r.first, r.last, wire.seq);
        });
        if (named) return {Comparison::Kind::cannotTell, 0};
    }
    return {};
}

PathSync::Checked PathSync::checkOwnBatches(
    Database& db, const OwnListing& listing, const Keys& keys,
    const std::map<std::string, PathState::Stamp>& checked) {
    return OwnCheck(db, listing, keys, checked).run();
}

}  // namespace quib
