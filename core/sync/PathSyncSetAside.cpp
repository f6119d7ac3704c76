#include "sync/PathSyncSetAside.hpp"

#include <algorithm>

#include "actionlog/ActionSyncClocks.hpp"
#include "actionlog/AppDatabase.hpp"
#include "database/MachineChain.hpp"
#include "sync/OwnDamage.hpp"
#include "sync/PathChain.hpp"
#include "sync/PathError.hpp"
#include "sync/PathNames.hpp"
#include "sync/PathSync.hpp"
#include "sync/PathSyncLostClaims.hpp"
#include "sync/PathSyncPass.hpp"
#include "sync/PathSyncReads.hpp"
#include "sync/PathSyncSnapshots.hpp"

namespace quib::PathSync {

namespace {

bool ownsKey(const std::map<std::string, std::int64_t>& own, const std::string& canonical) {
    return std::any_of(own.begin(), own.end(), [&](const auto& entry) {
        return canonicalMachineKey(entry.first) == canonical;
    });
}

// How far the held snapshot folded the key's actions; 0 without one.
// The behind entry of the key, under whichever spelling the map holds it.
template <class Map>
auto findBehind(Map& behind, const std::string& canonical) {
    return std::find_if(behind.begin(), behind.end(), [&](const auto& entry) {
        return canonicalMachineKey(entry.first) == canonical;
    });
}

// A claim of a current key whose batch never arrived whole, and that the held snapshot now
// stands for from the claim's seq on: nothing of it needs sending again.
bool claimIsFolded(const Skipped& entry, const std::map<std::string, std::string>& claims,
                   const Keys& keys) {
    if (!entry.isClaim || entry.why != Skipped::Why::partial || entry.last || !entry.key ||
        !entry.first) {
        return false;
    }
    const std::string key = canonicalMachineKey(*entry.key);
    if (!holdsKey(keys.current, key)) return false;
    const std::optional<std::string> claimId = PathChain::claimId(*entry.key, entry.name);
    if (!claimId) return false;
    const auto claimed = claims.find(*claimId);
    if (claimed == claims.end()) return false;
    const std::optional<BatchName> batch = parseBatchName(claimed->second);
    if (!batch || !holdsKey(keys.chain, canonicalMachineKey(batch->writer))) return false;
    const std::int64_t covered = coveredSeq(keys, key);
    return covered >= *entry.first && covered < batch->last;
}

// A claim whose batch never arrived, under a key this Mac rejoined from, for actions past
// what the rejoin kept of that key: the rejoin dropped them everywhere and the key never
// writes again, so the batch will never come and every other Mac would read the claim as
// partial for good.
bool claimIsAbandoned(const Skipped& entry, const Keys& keys) {
    if (!entry.isClaim || entry.why != Skipped::Why::partial || entry.last || !entry.key ||
        !entry.first) {
        return false;
    }
    const std::string key = canonicalMachineKey(*entry.key);
    if (holdsKey(keys.current, key) || !holdsKey(keys.chain, key)) return false;
    const auto own = std::find_if(keys.own.begin(), keys.own.end(), [&](const auto& owned) {
        return canonicalMachineKey(owned.first) == key;
    });
    return own != keys.own.end() && own->second < *entry.first;
}

// The claim of a snapshot whose batch never came, placed under this Mac's own keys, while this
// Mac does not hold that snapshot: a pass killed between the two, and then the database put
// back to an older copy, lost the snapshot itself. Nobody will ever place the batch, and left
// in place the claim stops every new Mac's join for a snapshot that never comes.
bool snapshotClaimIsAbandoned(const Skipped& entry,
                              const std::map<std::string, std::string>& claims, const Keys& keys) {
    if (!entry.isSnapshotNotWhole() || !entry.first) return false;
    const std::string key = canonicalMachineKey(*entry.key);
    if (keys.held && canonicalMachineKey(keys.held->key) == key) return false;
    const std::optional<std::string> claimId = PathChain::claimId(*entry.key, entry.name);
    if (!claimId) return false;
    const auto claimed = claims.find(*claimId);
    if (claimed == claims.end()) return false;
    const std::optional<BatchName> batch = parseBatchName(claimed->second);
    return batch && holdsKey(keys.chain, canonicalMachineKey(batch->writer));
}

// A key this Mac rejoined from: it never writes again.
bool isOfAnOldKey(const Skipped& entry, const Keys& keys) {
    const std::string key = canonicalMachineKey(*entry.key);
    return !holdsKey(keys.current, key) && holdsKey(keys.chain, key);
}

// A batch wholly past the seq its key's forget names: every Mac drops those actions, so of an
// old key nobody will ever need what the file held. Left where it is, it would read as
// damaged on every Mac for good, and stop a new Mac's join.
bool isPastItsForget(const Skipped& entry, const std::map<std::string, std::int64_t>& forgotten) {
    const auto forget = forgotten.find(canonicalMachineKey(*entry.key));
    return forget != forgotten.end() && *entry.first > forget->second;
}

}  // namespace

SetAsideResult setAsideSpoilt(AppDatabase& app, PathState& state,
                              const std::vector<Skipped>& unverified,
                              const std::vector<Skipped>& skipped,
                              const std::map<std::string, std::string>& claims, const Keys& keys,
                              const BehindMap& behind, ActionPath& path, Instant now,
                              const std::set<std::string>& placedHere, const Fetched* fetched) {
    SetAsideResult result;
    // Per key, the lowest seq the log holds in a version written after another Mac had seen
    // that number; asked once, and only of a file the log must prove.
    std::map<std::string, std::optional<std::int64_t>> rewritten;
    const auto rewrittenOf = [&](const std::string& key) {
        auto [found, made] = rewritten.try_emplace(key);
        if (made) {
            static const Fetched nothingFetched;
            found->second = app.read([&] {
                return rewrittenFrom(app.writer(), key, keys.chain,
                                     fetched ? *fetched : nothingFetched);
            });
        }
        return found->second;
    };

    for (const Skipped& entry : skipped) {
        if (snapshotClaimIsAbandoned(entry, claims, keys)) {
            // Its batch may still be on its way through a file-sync service: it waits its
            // hour like any file that may still arrive.
            const auto since = state.unreadableSince.try_emplace(entry.id(), now).first;
            if (now - since->second < spoiltAfter) continue;
            path.setAsideClaim(*entry.first, *entry.key);
            state.unreadableSince.erase(entry.id());
            result.setAside.insert(entry.id());
            continue;
        }
        if (!claimIsFolded(entry, claims, keys) && !claimIsAbandoned(entry, keys)) continue;
        path.setAsideClaim(*entry.first, *entry.key);
        result.setAside.insert(entry.id());
    }

    const bool whole = path.recordsAreWhole();
    const auto markLost = [&result](const std::string& key, std::int64_t first,
                                    std::int64_t last) {
        auto [range, made] = result.lost.try_emplace(key, first, last);
        if (!made) {
            range->second.first = std::min(range->second.first, first);
            range->second.second = std::max(range->second.second, last);
        }
    };
    std::optional<std::map<std::string, std::int64_t>> forgotten;
    // A batch file that cannot be read whole, set aside with the claim that names it.
    const auto asideWithItsClaim = [&](const Skipped& entry) {
        const std::string id = entry.id();
        path.setAside(entry.name, *entry.key);
        if (const std::optional<std::string> claimId = PathChain::claimId(*entry.key, entry.name)) {
            const auto claimed = claims.find(*claimId);
            // A claim that cannot be read stood for it too: with the batch gone it names
            // nothing.
            const std::string claimFile = *entry.key + "/" + claimName(*entry.first);
            const bool unreadableClaim =
                claimed == claims.end() &&
                std::any_of(unverified.begin(), unverified.end(), [&](const Skipped& other) {
                    return other.isClaim && other.why == Skipped::Why::partial &&
                           other.id() == claimFile;
                });
            // A claim length comes only from a claim that names the batch.
            if (claimed != claims.end() ? claimed->second == entry.name
                                        : entry.claimLength || unreadableClaim) {
                path.setAsideClaim(*entry.first, *entry.key);
                if (unreadableClaim) {
                    state.unreadableSince.erase(claimFile);
                    result.setAside.insert(claimFile);
                }
            }
        }
        state.unreadableSince.erase(id);
        state.ownChecked.erase(id);
        result.setAside.insert(id);
    };
    for (const Skipped& entry : unverified) {
        if (entry.why != Skipped::Why::partial || entry.isClaim || !entry.key || !entry.writer ||
            !entry.first || !entry.last) {
            continue;
        }
        const std::string key = canonicalMachineKey(*entry.key);
        if (isOfAnOldKey(entry, keys)) {
            if (!forgotten) {
                forgotten = app.read([&] { return ActionSync::forgottenSeqs(app.writer()); });
            }
            if (isPastItsForget(entry, *forgotten)) {
                asideWithItsClaim(entry);
                continue;
            }
        }
        if (!ownsKey(keys.own, key)) continue;
        // Another Mac that forgot this one may have placed its numbers under its own name; the
        // log holds them all the same, and nobody else mends them once that Mac stops.
        const bool relayed = !holdsKey(keys.chain, canonicalMachineKey(*entry.writer));
        const std::string id = entry.id();
        if (!whole && !placedHere.contains(id)) {
            // A file still being written or synced cannot be read whole either: only one
            // that stayed so for a while is damaged, unless this database placed it.
            const auto since = state.unreadableSince.try_emplace(id, now).first;
            if (now - since->second < spoiltAfter) continue;
        }
        // This Mac already knows it lacks its own actions from there on: the log cannot
        // stand for them. In a folder the file still goes, as any that cannot be read whole:
        // it tells nothing, and only the rejoin sends those numbers on.
        const auto mark = findBehind(behind, key);
        if (mark != behind.end() && *entry.last >= mark->second.from) {
            if (!whole) asideWithItsClaim(entry);
            continue;
        }

        Rebuilt rebuilt = app.read([&] {
            return rebuildBatch(app.writer(), key, *entry.first, *entry.last, *entry.writer,
                                coveredSeq(keys, key));
        });
        if (!rebuilt.batch) {
            // The snapshot stands for the folded start and the log holds the rest; or the log
            // lacks some of it, and a file cut short tells nothing of what it held: in a
            // folder the file and its claim go, and nothing is sent in their place.
            if (!rebuilt.coveredBySnapshot && whole) continue;
            asideWithItsClaim(entry);
            continue;
        }
        const Batch& batch = *rebuilt.batch;
        // Sent again only under its very name, so that its claim still stands for it.
        if (Batch::name(batch.first, batch.last, batch.writer) != entry.name) {
            if (!whole) asideWithItsClaim(entry);
            continue;
        }
        if (whole) {
            // Of another writer's record, or one with a claim, only the very bytes its claim
            // promised may take its place.
            const auto length = static_cast<std::int64_t>(batch.encoded().size());
            if (relayed && (!entry.claimLength || length != *entry.claimLength)) continue;
            if (entry.claimLength &&
                (path.recordFormat(entry.name, *entry.key) != 1 || batch.format != 1)) {
                continue;
            }
            if (entry.claimLength && length != *entry.claimLength) {
                // Not the record that was claimed: a later copy of this database may have
                // placed it before this one was put back, and other Macs may hold what it
                // held.
                markLost(key, *entry.first, *entry.last);
                continue;
            }
        } else {
            // A file this database placed holds what its log holds; of any other, only the
            // very bytes its claim promised, or with no claim the log's own, may take its
            // place, and what it holds must be their start.
            const std::string encoded = batch.encoded();
            const bool sameLength = !entry.claimLength ||
                                    static_cast<std::int64_t>(encoded.size()) == *entry.claimLength;
            const bool relayedAgrees = !relayed || entry.claimLength;
            const bool mustProve = !placedHere.contains(id) || relayed;
            if (mustProve && relayedAgrees &&
                (!sameLength || !path.beginsWith(entry.name, *entry.key, encoded))) {
                // Its claim or its start tells other bytes than the log's: a later copy of
                // this database placed it before this one was put back. A batch goes into
                // place whole, so until it was cut any Mac may have read it, and one that did
                // need not have written since, nor have its clock reach this Mac before the
                // log sends its own version: sent again, that version would stand beside the
                // one such a Mac holds for good. From there the numbers count as lost,
                // whether or not a clock shows them seen yet, and only the rejoin sends them
                // on.
                markLost(key, *entry.first, *entry.last);
                asideWithItsClaim(entry);
                continue;
            }
            // Another Mac placed it with no claim to say what it held: it goes, and the log
            // sends its own numbers from there as usual.
            if (mustProve && !relayedAgrees) {
                asideWithItsClaim(entry);
                continue;
            }
            // A claim states only a length, and the file holds only the start: past it, the
            // log's actions stand for the ones sent only where it wrote them before any other
            // Mac had seen those numbers. A data folder put back to an older copy and written
            // on since gives them a second version of the same length just as well, and the
            // Macs holding the first would take it. From there the numbers count as lost, and
            // only the rejoin sends them on.
            if (mustProve) {
                const std::optional<std::int64_t> parted = rewrittenOf(key);
                if (parted && *parted <= *entry.last) {
                    markLost(key, *parted, *entry.last);
                    asideWithItsClaim(entry);
                    continue;
                }
            }
        }
        path.setAside(entry.name, *entry.key);
        state.unreadableSince.erase(id);
        result.resends.push_back(Resend{key, id, *std::move(rebuilt.batch)});
    }
    return result;
}

bool isResentOrSetAside(const Skipped& file, const std::vector<Resend>& resends,
                        const std::set<std::string>& setAside) {
    const std::string id = file.id();
    if (setAside.contains(id)) return true;
    return std::any_of(resends.begin(), resends.end(),
                       [&](const Resend& resend) { return resend.id == id; });
}

std::vector<Skipped> dropResentAndSetAside(std::vector<Skipped> files,
                                           const std::vector<Resend>& resends,
                                           const std::set<std::string>& setAside) {
    std::erase_if(files,
                  [&](const Skipped& file) { return isResentOrSetAside(file, resends, setAside); });
    return files;
}

namespace {

// The first seq past the held snapshot's cover at which `bytes`, read as the batch `name` of
// `key`, holds an action the log lacks or tells otherwise; none when they do not read as
// that batch or agree.
std::optional<std::int64_t> seqDifferingFromLog(Pass& pass, const std::string& bytes,
                                                const std::string& key, const BatchName& name) {
    std::optional<Batch> batch;
    try {
        batch = Batch::decode(bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (batch->first != name.first || batch->last != name.last ||
        canonicalMachineKey(batch->machine) != key) {
        return std::nullopt;
    }
    const std::int64_t covered = coveredSeq(pass.keys, key);
    return pass.app.read([&]() -> std::optional<std::int64_t> {
        for (const ActionSync::Wire& wire : batch->wires) {
            if (wire.seq <= covered) continue;
            const std::optional<ActionIdentity> row =
                actionIdentity(pass.app.writer(), key, wire.seq);
            if (!row || !PathSync::sameAction(*row, wire)) return wire.seq;
        }
        return std::nullopt;
    });
}

// What the log says of one batch listed at the seq of a claim that no longer reads.
struct AtClaimSeq {
    std::string id;  // the batch's, its key as listed
    std::string name;
    BatchName parsed;
    Rebuilt rebuilt;
    std::optional<std::string> bytes;
    std::optional<std::int64_t> differs;  // the first seq it tells otherwise than the log
};

AtClaimSeq lookAt(Pass& pass, const Skipped& claim, const std::string& batchId) {
    AtClaimSeq seen;
    seen.id = batchId;
    seen.name = nameOfId(batchId);
    seen.parsed = parseBatchName(seen.name).value_or(BatchName{});
    const std::string key = canonicalMachineKey(*claim.key);
    seen.rebuilt = pass.app.read([&] {
        return rebuildBatch(pass.app.writer(), key, seen.parsed.first, seen.parsed.last,
                            seen.parsed.writer, coveredSeq(pass.keys, key));
    });
    seen.bytes = pass.path.fileBytes(seen.name, *claim.key);
    if (seen.bytes) seen.differs = seqDifferingFromLog(pass, *seen.bytes, key, seen.parsed);
    return seen;
}

// The bytes could never be the batch their file's name states: a batch of another name, or
// bytes that cannot even begin a batch (plain text). A batch cut short still may.
bool neverTheNamedBatch(const std::string& bytes, const std::string& name) {
    try {
        return Batch::decode(bytes).name() != name;
    } catch (const std::exception&) {
        return !Batch::mayBegin(bytes);
    }
}

// The bytes are those the log writes under the batch's very name.
bool isExact(const AtClaimSeq& seen) {
    return seen.bytes && seen.rebuilt.batch && seen.rebuilt.batch->name() == seen.name &&
           *seen.bytes == seen.rebuilt.batch->encoded();
}

// The batch as it stands, where its bytes read back to themselves under its very name.
std::optional<Batch> readsAsItself(const AtClaimSeq& batch) {
    if (!batch.bytes) return std::nullopt;
    std::optional<Batch> standing;
    try {
        standing = Batch::decode(*batch.bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (standing->name() != batch.name || standing->encoded() != *batch.bytes) return std::nullopt;
    return standing;
}

// Moves the unreadable `claim` aside and places it again for the batch as it stands, when
// that batch reads back to its very bytes; nothing of the batch is written.
void placeClaimAgain(Pass& pass, const Skipped& claim, const AtClaimSeq& batch,
                     SetAsideResult& result) {
    const std::optional<Batch> standing = readsAsItself(batch);
    if (!standing) return;
    pass.path.setAsideClaim(batch.parsed.first, *claim.key);
    pass.state.unreadableSince.erase(claim.id());
    result.setAside.insert(claim.id());
    try {
        pass.path.send(*standing);
    } catch (const PathError& error) {
        // Another claim took the seq meanwhile, or the batch changed: it is left to them.
        if (error.kind() != PathError::Kind::clash && error.kind() != PathError::Kind::spoilt) {
            throw;
        }
    }
}

// A claim that no longer reads, of a batch listed at its seq that this database has no
// record of placing or that is damaged too. The claim held a batch's name and length, so
// only what the log proves of that batch's very bytes may go out in its place. A batch
// there that reads and tells other actions than the log makes this Mac behind, as the own
// check would. Bytes equal to the log's batch stand and get their claim back; of several
// batches at one seq, the longest such, or, where the held snapshot folded their start, the
// longest this Mac vouches for as it would for a lost claim's batch. The start of the log's bytes is a cut-short copy,
// set aside with the claim and sent again once this database placed it or it stayed so for
// `spoiltAfter`; so is a batch whose folded start the held snapshot stands for. Other bytes,
// another Mac's perhaps, wait.
void mendClaimOfBatch(Pass& pass, const Skipped& claim, std::vector<AtClaimSeq> seen,
                      SetAsideResult& result) {
    const std::string id = claim.id();
    const std::string key = canonicalMachineKey(*claim.key);
    // Bytes that could never be the batch of their name (junk under a batch's name) are no
    // batch the claim stood for; they go aside on their own once the claim no longer stops
    // the listing short of them.
    std::erase_if(seen, [](const AtClaimSeq& batch) {
        return batch.bytes && neverTheNamedBatch(*batch.bytes, batch.name);
    });
    std::optional<std::int64_t> differs;
    for (const AtClaimSeq& batch : seen) {
        if (batch.differs) differs = std::min(differs.value_or(*batch.differs), *batch.differs);
    }
    if (differs) {
        if (holdsKey(pass.keys.current, key)) {
            const auto found = findBehind(pass.behind, key);
            markBehind(pass.behind, found == pass.behind.end() ? key : found->first, *differs);
        }
        // The batch stands as it is, and its claim, of its very bytes, is placed again: a key
        // this Mac left by a rejoin never writes again and its log need not hold what the
        // batch does, and under a current key the batch is what shows this Mac behind, which
        // every Mac, and the rejoin, read whole along the chain.
        if (seen.size() == 1) placeClaimAgain(pass, claim, seen.front(), result);
        return;
    }
    const auto giveBack = [&](AtClaimSeq& batch) {
        pass.path.setAsideClaim(batch.parsed.first, *claim.key);
        pass.state.unreadableSince.erase(id);
        result.resends.push_back(Resend{key, id, *std::move(batch.rebuilt.batch)});
    };
    if (seen.size() != 1) {
        // A pass killed between moving a claim aside and placing it again leaves the next
        // pass to send from that seq afresh: the longest such batch is the one the chain
        // went on from.
        AtClaimSeq* longest = nullptr;
        for (AtClaimSeq& batch : seen) {
            if (isExact(batch) && (!longest || batch.parsed.last > longest->parsed.last)) {
                longest = &batch;
            }
        }
        if (longest) {
            giveBack(*longest);
            return;
        }
        // Where the held snapshot folded their start, the log can write none of them, and
        // the claim left empty would stop every reader there for good: it goes back, for its
        // own bytes, to the longest that this Mac can vouch for as a lost claim's batch.
        for (AtClaimSeq& batch : seen) {
            if (batch.rebuilt.batch || !batch.rebuilt.coveredBySnapshot) continue;
            if (!readsAsItself(batch) || !vouchesForFoldedBatch(pass, key, batch.id, batch.name)) {
                continue;
            }
            if (!longest || batch.parsed.last > longest->parsed.last) longest = &batch;
        }
        if (longest) placeClaimAgain(pass, claim, *longest, result);
        return;
    }
    AtClaimSeq& batch = seen.front();
    if (!batch.bytes || result.setAside.contains(batch.id)) return;
    const auto waited = [&] {
        if (pass.state.ownChecked.contains(batch.id)) return true;
        const auto since = pass.state.unreadableSince.try_emplace(id, pass.now).first;
        return pass.now - since->second >= spoiltAfter;
    };
    const auto moveBoth = [&] {
        pass.path.setAside(batch.name, *claim.key);
        pass.path.setAsideClaim(batch.parsed.first, *claim.key);
        pass.state.unreadableSince.erase(id);
        pass.state.unreadableSince.erase(batch.id);
        pass.state.ownChecked.erase(batch.id);
        result.setAside.insert(batch.id);
    };
    if (!batch.rebuilt.batch) {
        if (!batch.rebuilt.coveredBySnapshot || !waited()) return;
        moveBoth();
        result.setAside.insert(id);
        return;
    }
    if (batch.rebuilt.batch->name() != batch.name) return;
    if (isExact(batch)) {
        giveBack(batch);
        return;
    }
    // A batch that reads whole and agrees with the log gets its claim back for its very
    // bytes where they are the ones its reading gives.
    std::optional<Batch> reads;
    try {
        reads = Batch::decode(*batch.bytes);
    } catch (const std::exception&) {
    }
    if (reads && reads->encoded() == *batch.bytes) {
        placeClaimAgain(pass, claim, batch, result);
        return;
    }
    if (!waited()) return;
    // Bytes that cannot be read whole tell nothing: they go with the claim, and where they
    // are the start of the log's own the batch is sent again; otherwise the log sends its
    // numbers from there as usual.
    const std::string encoded = batch.rebuilt.batch->encoded();
    const bool start = batch.bytes->size() < encoded.size() && encoded.starts_with(*batch.bytes);
    moveBoth();
    if (start || reads) {
        result.resends.push_back(Resend{key, id, *std::move(batch.rebuilt.batch)});
    } else {
        result.setAside.insert(id);
    }
}

}  // namespace

// The own files judged not to wait: a file that was never a batch goes aside with a claim
// that names it; a claim this database placed goes aside and its batch, rebuilt from the
// log, is sent again, which places the claim anew and finds the batch standing as it was.
// Ids of batches placed here are left in `placedHere` for setAsideSpoilt.
SetAsideResult setAsideAtOnce(Pass& pass, const std::map<std::string, std::string>& claims,
                              std::set<std::string>& placedHere) {
    SetAsideResult result;
    for (const Skipped& file : pass.listing->unverified) {
        const auto judged = pass.ownDamage.find(file.id());
        if (judged == pass.ownDamage.end() || !file.key) continue;
        const OwnDamage& damage = judged->second;
        const std::string id = file.id();
        const std::string key = canonicalMachineKey(*file.key);
        if (damage.kind == OwnDamage::Kind::notABatch) {
            pass.path.setAside(file.name, *file.key);
            if (const std::optional<std::string> claimId =
                    PathChain::claimId(*file.key, file.name)) {
                const auto claimed = claims.find(*claimId);
                if (claimed != claims.end() && claimed->second == file.name) {
                    pass.path.setAsideClaim(*batchNameFirst(file.name), *file.key);
                }
            }
            pass.state.unreadableSince.erase(id);
            pass.state.ownChecked.erase(id);
            result.setAside.insert(id);
            continue;
        }
        if (!file.isClaim) {
            placedHere.insert(id);
            continue;
        }
        if (damage.kind == OwnDamage::Kind::claimAlone) {
            if (!file.first) continue;
            // No batch stands at its seq: the log sends from there, as after a send that
            // died before placing its batch.
            pass.path.setAsideClaim(*file.first, *file.key);
            pass.state.unreadableSince.erase(id);
            result.setAside.insert(id);
            continue;
        }
        // A key found behind sends nothing until the rejoin, so nothing would mend the gap a
        // pass killed between the move and the placing leaves: a claim of a batch that reads
        // whole is placed again for the batch as it stands, so that the chain reads whole for
        // the rejoin; a batch that cannot be read whole goes aside as its own entry says.
        if (findBehind(pass.behind, key) != pass.behind.end()) {
            std::vector<std::string> batches = damage.batches;
            if (damage.batch) batches = {*damage.batch};
            if (batches.size() == 1 && parseBatchName(nameOfId(batches.front()))) {
                placeClaimAgain(pass, file, lookAt(pass, file, batches.front()), result);
            }
            continue;
        }
        if (damage.kind == OwnDamage::Kind::claimOfBatch) {
            std::vector<AtClaimSeq> seen;
            for (const std::string& batchId : damage.batches) {
                if (parseBatchName(nameOfId(batchId))) seen.push_back(lookAt(pass, file, batchId));
            }
            if (!seen.empty()) mendClaimOfBatch(pass, file, std::move(seen), result);
            continue;
        }
        if (!damage.batch) continue;
        const std::optional<BatchName> name = parseBatchName(nameOfId(*damage.batch));
        if (!name) continue;
        Rebuilt rebuilt = pass.app.read([&] {
            return rebuildBatch(pass.app.writer(), key, name->first, name->last, name->writer,
                                coveredSeq(pass.keys, key));
        });
        // The held snapshot stands for the batch's start: nothing of it is sent again. A key
        // this Mac left by a rejoin keeps in its log only what the rejoin kept of it, and the
        // batch stands for good: its claim is placed again for the batch as it stands.
        if (!rebuilt.batch && (rebuilt.coveredBySnapshot || !holdsKey(pass.keys.current, key))) {
            mendClaimOfBatch(pass, file, {lookAt(pass, file, *damage.batch)}, result);
            continue;
        }
        if (!rebuilt.batch || rebuilt.batch->name() != nameOfId(*damage.batch)) continue;
        pass.path.setAsideClaim(name->first, *file.key);
        pass.state.unreadableSince.erase(id);
        result.resends.push_back(Resend{key, id, *std::move(rebuilt.batch)});
    }
    return result;
}

void setAsideStep(Pass& pass) {
    static const std::map<std::string, std::string> noClaims;
    const auto& claims = pass.fetched ? pass.fetched->chain.claims() : noClaims;
    std::set<std::string> placedHere;
    SetAsideResult done = setAsideAtOnce(pass, claims, placedHere);
    // A snapshot's key is no key of this Mac's: its claims waiting for their batch come with
    // the fetch, not with the own listing.
    std::vector<Skipped> skipped = pass.listing->skipped;
    for (const Skipped& file : pass.outcome.skipped) {
        if (file.isSnapshotNotWhole() && !Skipped::anyWithId(skipped, file.id())) {
            skipped.push_back(file);
        }
    }
    // What went aside at once is not looked at again.
    const std::vector<Skipped> unverified =
        dropResentAndSetAside(pass.listing->unverified, done.resends, done.setAside);
    SetAsideResult spoilt =
        setAsideSpoilt(pass.app, pass.state, unverified, skipped, claims, pass.keys, pass.behind,
                       pass.path, pass.now, placedHere, pass.fetched ? &*pass.fetched : nullptr);
    done.resends.insert(done.resends.end(), std::make_move_iterator(spoilt.resends.begin()),
                        std::make_move_iterator(spoilt.resends.end()));
    done.setAside.merge(spoilt.setAside);
    done.lost = std::move(spoilt.lost);

    for (const auto& [key, range] : done.lost) {
        if (!holdsKey(pass.keys.current, key)) continue;
        const auto found = findBehind(pass.behind, key);
        const std::string marked = found == pass.behind.end() ? key : found->first;
        markBehind(pass.behind, marked, range.first);
        PathState::Behind& entry = pass.behind.at(marked);
        entry.lost = std::max(entry.lost.value_or(0), range.second);
    }
    pass.outcome.setAside = static_cast<std::int64_t>(done.resends.size() + done.setAside.size());
    // Own batches that lost their claim: the claim goes back, or the batch aside to be sent
    // again; neither was a file that could not be read.
    LostClaims lostClaims = findLostClaims(pass);
    pass.claimsBack = std::move(lostClaims.placed);
    pass.unverifiedOwn = dropResentAndSetAside(std::move(pass.unverifiedOwn), pass.claimsBack, {});
    pass.unverifiedOwn =
        dropResentAndSetAside(std::move(pass.unverifiedOwn), done.resends, done.setAside);
    // What went aside is no longer passed over.
    pass.outcome.skipped =
        dropResentAndSetAside(std::move(pass.outcome.skipped), done.resends, done.setAside);
    pass.resends = std::move(done.resends);
    pass.setAsideIds = std::move(done.setAside);
}

}  // namespace quib::PathSync
