#include "sync/PathSyncLostClaims.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "actionlog/AppDatabase.hpp"
#include "actionlog/Batch.hpp"
#include "database/MachineChain.hpp"
#include "sync/PathChain.hpp"
#include "sync/PathNames.hpp"
#include "sync/PathSyncPass.hpp"
#include "sync/PathSyncReads.hpp"

namespace quib::PathSync {

namespace {

// The seq ranges the readable claims of one key reserve, from the fetched chain's claims.
std::vector<std::pair<std::int64_t, std::int64_t>> claimedRanges(
    const std::map<std::string, std::string>& claims, const std::string& key) {
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    const std::string prefix = key + "/";
    for (auto at = claims.lower_bound(prefix);
         at != claims.end() && at->first.compare(0, prefix.size(), prefix) == 0; ++at) {
        if (const std::optional<BatchName> name = parseBatchName(at->second)) {
            ranges.emplace_back(name->first, name->last);
        }
    }
    return ranges;
}

// Whether any own file of the listing that is a claim, or stands for one, lies at `seq`:
// one that cannot be read, one not downloaded yet, one whose batch is gone.
bool anyClaimAt(const OwnListing& own, const std::string& key, std::int64_t seq) {
    for (const auto* files : {&own.unverified, &own.skipped}) {
        for (const Skipped& file : *files) {
            if (!file.isClaim || file.why == Skipped::Why::conflictCopy || !file.key) continue;
            if (canonicalMachineKey(*file.key) != key) continue;
            const std::optional<std::int64_t> at =
                file.first ? file.first : parseClaimName(file.name);
            if (at == seq) return true;
        }
    }
    return false;
}

}  // namespace

bool vouchesForFoldedBatch(const Pass& pass, const std::string& key, const std::string& id,
                           const std::string& name) {
    const auto placed = pass.state.ownChecked.find(id);
    if (pass.listing && placed != pass.state.ownChecked.end() && placed->second.size &&
        placed->second.modified) {
        const auto now = pass.listing->stamps.find(id);
        if (now != pass.listing->stamps.end() && placed->second == now->second) return true;
    }
    if (!pass.keys.held) return false;
    for (const auto& [foldedKey, names] : pass.keys.held->folded) {
        if (canonicalMachineKey(foldedKey) != key) continue;
        if (std::find(names.begin(), names.end(), name) != names.end()) return true;
    }
    return false;
}

LostClaims findLostClaims(Pass& pass) {
    LostClaims found;
    const OwnListing& own = *pass.listing;
    if (own.offChain.empty() || !pass.fetched || pass.path.recordsAreWhole()) return found;
    const std::map<std::string, std::string>& claims = pass.fetched->chain.claims();

    // Of several batches off the chain at one seq, none is told apart: they wait.
    std::map<std::string, int> startingAt;
    for (const FetchedBatch& listed : own.offChain) {
        if (const std::optional<std::int64_t> first = batchNameFirst(listed.name)) {
            ++startingAt[canonicalMachineKey(listed.key) + "/" + std::to_string(*first)];
        }
    }

    for (const FetchedBatch& listed : own.offChain) {
        const std::string key = canonicalMachineKey(listed.key);
        const bool current = holdsKey(pass.keys.current, key);
        if (!current && !holdsKey(pass.keys.chain, key)) continue;
        const std::optional<BatchName> name = parseBatchName(listed.name);
        if (!name || !holdsKey(pass.keys.chain, canonicalMachineKey(name->writer))) continue;
        if (startingAt[key + "/" + std::to_string(name->first)] != 1) continue;
        const std::optional<std::string> claimId = PathChain::claimId(key, listed.name);
        if (!claimId || claims.contains(*claimId) || anyClaimAt(own, key, name->first)) continue;
        const auto ranges = claimedRanges(claims, key);
        const bool overlaps = std::any_of(ranges.begin(), ranges.end(), [&](const auto& range) {
            return range.first <= name->last && name->first <= range.second;
        });
        if (overlaps) continue;
        if (!current) {
            // A key this Mac left by a rejoin never writes again, and its log keeps only what
            // the rejoin kept of it: the batch stands for good, and every reader stops short
            // of it, and of all the key's later batches, until its claim is back. The claim
            // goes back for the batch's own bytes, where they are what its reading gives.
            if (listed.batch.name() == listed.name &&
                pass.path.fileBytes(listed.name, listed.key) == listed.batch.encoded()) {
                found.placed.push_back(Resend{key, listed.id(), listed.batch});
            }
            continue;
        }
        // Where this Mac knows it lacks its own actions, its log cannot vouch for the batch.
        const auto mark = std::find_if(pass.behind.begin(), pass.behind.end(), [&](const auto& e) {
            return canonicalMachineKey(e.first) == key;
        });
        if (mark != pass.behind.end() && name->last >= mark->second.from) continue;

        Rebuilt rebuilt = pass.app.read([&] {
            return rebuildBatch(pass.app.writer(), key, name->first, name->last, name->writer,
                                coveredSeq(pass.keys, key));
        });
        // A readable batch of this Mac's own that tells other actions than its log (another
        // time, count, kind or record: what the log cannot have changed on its own), or ones
        // its log lacks, shows this Mac behind from the first of them, whether or not a claim
        // still names it; one whose start the held snapshot folded stands as it is.
        std::optional<std::int64_t> differs;
        if (!rebuilt.batch && !rebuilt.coveredBySnapshot) {
            HighestCache highest;
            const std::int64_t held =
                pass.app.read([&] { return highestSeq(pass.app.writer(), key, highest); })
                    .value_or(0);
            differs = std::clamp(held + 1, name->first, name->last);
        } else if (rebuilt.batch && rebuilt.batch->name() == listed.name) {
            const auto& logged = rebuilt.batch->wires;
            const auto& standing = listed.batch.wires;
            for (std::size_t i = 0; i < logged.size() && i < standing.size(); ++i) {
                if (logged[i].seq != standing[i].seq || logged[i].atWall != standing[i].atWall ||
                    logged[i].atCount != standing[i].atCount ||
                    logged[i].kind != standing[i].kind ||
                    !(logged[i].target == standing[i].target)) {
                    differs = logged[i].seq;
                    break;
                }
            }
        }
        const std::string id = listed.id();
        if (!rebuilt.batch && rebuilt.coveredBySnapshot) {
            // Its start is folded into the snapshot this Mac holds, and the log can no longer
            // write it. Left off the chain, the batch would contradict every snapshot that
            // folded it, and no reader would follow the key. A batch the held snapshot folded
            // under that very name, or one this database placed and that stands as placed,
            // gets its claim back for its own bytes.
            if (vouchesForFoldedBatch(pass, key, id, listed.name) &&
                pass.path.fileBytes(listed.name, listed.key) == listed.batch.encoded()) {
                found.placed.push_back(Resend{key, id, listed.batch});
            }
            continue;
        }
        if (differs) {
            markBehind(pass.behind, mark == pass.behind.end() ? key : mark->first, *differs);
            continue;
        }
        if (!rebuilt.batch || rebuilt.batch->name() != listed.name) continue;
        const std::string encoded = rebuilt.batch->encoded();
        if (pass.path.fileBytes(listed.name, listed.key) != encoded) {
            // The log's actions in other bytes: the claim it would write could not state
            // them. The batch goes aside, and the log's own bytes take its place.
            pass.path.setAside(listed.name, listed.key);
            pass.state.ownChecked.erase(id);
            found.setAside.insert(id);
        }
        found.placed.push_back(Resend{key, id, *std::move(rebuilt.batch)});
    }
    return found;
}

}  // namespace quib::PathSync
