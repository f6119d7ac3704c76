// The write side of the shared folder: sending a batch (claim, then batch), setting a file
// aside and pruning what a snapshot covers. No file another Mac wrote is ever replaced.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "actionlog/CompactionHead.hpp"
#include "database/LogSwitchChecks.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"
#include "sync/ClaimFile.hpp"
#include "sync/FolderPath.hpp"
#include "sync/MoveAside.hpp"
#include "sync/PathError.hpp"
#include "sync/PathNames.hpp"
#include "sync/PathPruneKey.hpp"

namespace quib {

namespace fs = std::filesystem;

namespace {

// Drops the run's listing when the write ends, however it ends: a listing never outlives
// a change this Mac made.
template <class Drop>
class AfterWriting {
public:
    explicit AfterWriting(Drop drop) : drop_(std::move(drop)) {}
    ~AfterWriting() { drop_(); }
    AfterWriting(const AfterWriting&) = delete;
    AfterWriting& operator=(const AfterWriting&) = delete;

private:
    Drop drop_;
};

// One name of a folder: not empty, no separator, not "." or "..".
bool isOneComponent(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::string placeholderOf(const std::string& name) {
    return "." + name + ".icloud";
}

}  // namespace

std::string FolderPath::machineFolderName(const std::string& key) const {
    const std::string name = canonicalKey(key);
    const auto id = Uuid::parse(name);
    // A machine key becomes a folder name only as a UUID's canonical text: any other text
    // could name something else of the folder, or lead out of it.
    if (!id || id->text() != name) {
        throw PathError::unavailable(key + " is not a machine key; Quib writes nothing under it.");
    }
    return name;
}

int FolderPath::makeRealFolder(const std::string& relative) const {
    const auto root = openRoot();
    if (!root) return ENOENT;
    const int made = root->makeFolder(relative, 0755);
    if (made != EEXIST) return made;
    struct stat info {};
    const int found = root->status(relative, info);
    if (found != 0) return found;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

bool FolderPath::exists(const fs::path& path) const {
    const auto relative = below(path);
    const auto root = openRoot();
    struct stat info {};
    return relative && root && root->status(*relative, info) == 0;
}

// ---- send ----

PathState::Stamp FolderPath::send(const Batch& batch) {
    const std::string key = machineFolderName(batch.machine);
    // The key folder's listing goes too, whatever its stamps say: where they were set back, a
    // listing kept would go on hiding what this send found or placed there.
    const AfterWriting drop([this, &key] {
        dropRunListing();
        state_.withLock([&](CacheState& state) { state.dropListing(key); });
    });
    const fs::path keyFolder = folder_ / key;
    if (const int error = makeRealFolder(key); error != 0) {
        throw cannotWrite(error == ENOTDIR ? key + " is not a folder"
                                           : std::string(std::strerror(error)));
    }
    tidyTemporaries(key, keyFolder);

    const std::string data = batch.encoded();
    const std::string claim = claimName(batch.first);
    const fs::path claimFile = keyFolder / claim;
    if (exists(keyFolder / placeholderOf(claim))) {
        io_.requestDownload(claimFile);
        throw PathError::unreachable(key + "/" + claim + " is not downloaded yet");
    }
    const std::string batchName = Batch::name(batch.first, batch.last, batch.writer);
    const fs::path batchFile = keyFolder / batchName;
    if (exists(keyFolder / placeholderOf(batchName))) {
        io_.requestDownload(batchFile);
        throw PathError::unreachable(key + "/" + batchName + " is not downloaded yet");
    }
    // A file standing under the batch's name is judged before the claim is placed, so that
    // a send refused for it leaves nothing behind.
    const bool standing = exists(batchFile);
    if (standing) checkBatch(batch, batchFile);

    // The claim names the start this Mac joined, so that where a sync client brings a second
    // start in beside it, every Mac can tell which of the two the folder's Macs are on.
    const ClaimFile claimContent{
        .format = ClaimFile::currentFormat,
        .batch = batchName,
        .length = std::int64_t(data.size()),
        .path = state_.withLock([](const CacheState& state) { return state.identified; })};
    if (!placeExclusively(claimContent.encoded(), claimFile, keyFolder) &&
        checkClaim(batch, key, claimFile) != claimContent.length && !standing) {
        // This Mac claimed the name for other bytes in a send that died before its batch,
        // and its log has since written those numbers again (it was put back to an older
        // copy). No batch ever stood under that claim, so nobody read those bytes; left as
        // it is, the claim would promise a length the batch never reaches, and the batch
        // would read as never finished. It goes aside and the claim is placed again.
        setAsideClaim(batch.first, key);
        if (!placeExclusively(claimContent.encoded(), claimFile, keyFolder)) {
            checkClaim(batch, key, claimFile);
        }
    }

    if (!standing && !placeExclusively(data, batchFile, keyFolder)) checkBatch(batch, batchFile);

    const FileStamp placed = fileStat(batchFile);
    if (placed.size) {
        const PathVerified verified = recordOf(batch, *placed.size, placed.modified);
        const Date now = io_.now();
        state_.withLock(
            [&](CacheState& state) { state.putVerified(key + "/" + batchName, verified, now); });
    }
    return PathState::Stamp{.size = placed.size, .modified = placed.modified};
}

std::int64_t FolderPath::checkClaim(const Batch& batch, const std::string& key,
                                    const fs::path& at) {
    const std::string shown = key + "/" + at.filename().string();
    count(&DiskCalls::stats);
    if (io_.isDataless(at)) {
        io_.requestDownload(at);
        throw PathError::unreachable(shown + " is not downloaded yet");
    }
    count(&DiskCalls::reads);
    std::string bytes;
    try {
        bytes = io_.read(at);
    } catch (const NotDownloaded&) {
        io_.requestDownload(at);
        throw PathError::unreachable(shown + " is not downloaded yet");
    } catch (...) {
        throw PathError::unreachable(shown + " cannot be read yet");
    }
    const std::optional<ClaimRead> claim = decodeClaim(bytes, batch.first, false);
    if (!claim) throw PathError::unreachable(shown + " cannot be read yet");
    if (claim->batch != Batch::name(batch.first, batch.last, batch.writer)) {
        throw PathError::clash(claim->batch);
    }
    return claim->length;
}

void FolderPath::checkBatch(const Batch& batch, const fs::path& at) {
    const std::string name = at.filename().string();
    count(&DiskCalls::stats);
    if (io_.isDataless(at)) throw PathError::spoilt(name);
    count(&DiskCalls::reads);
    Batch stored;
    try {
        stored = Batch::decode(io_.read(at));
    } catch (...) {
        // Unreadable, too large, a link or a pipe, or not a batch.
        throw PathError::spoilt(name);
    }
    if (!(stored == batch)) throw PathError::clash(name);
}

// ---- set-aside ----

void FolderPath::moveAside(const std::string& name, const std::string& key,
                           const std::function<void(CacheState&, const std::string&)>& forget,
                           bool byHand) {
    const AfterWriting drop([this] { dropRunListing(); });
    if (!isOneComponent(name)) {
        throw PathError::unavailable(name +
                                     " is not a file of the sync folder; nothing was moved.");
    }
    const std::string folderName = machineFolderName(key);
    const auto cannotMove = [&](const std::string& why) { return cannotWrite(name + ": " + why); };
    const std::string spoilt = spoiltFolderName;
    const std::string place = spoilt + "/" + folderName;
    for (const std::string& relative : {spoilt, place}) {
        if (const int error = makeRealFolder(relative); error != 0) {
            throw cannotMove(error == ENOTDIR ? relative + " is not a folder"
                                              : std::string(std::strerror(error)));
        }
    }
    const Date now = io_.now();
    const std::string stamp = backupStamp(toInstant(
        std::chrono::sys_time<std::chrono::duration<Date>>(std::chrono::duration<Date>(now))));
    const fs::path source = folder_ / folderName / name;
    const fs::path target = folder_ / place / (name + "." + stamp);
    if (const int error = placeOnto(source, target); error != 0) {
        // The spoilt folder was just made, so the folder is there: the file itself went,
        // moved or pruned by another Mac or by an earlier request.
        if (byHand && error == ENOENT && !exists(source)) {
            throw MoveAside::Refusal::gone(key + "/" + name);
        }
        throw cannotMove(std::strerror(error));
    }
    state_.withLock([&](CacheState& state) {
        forget(state, folderName);
        state.dropListing(folderName);
    });
}

void FolderPath::setAside(const std::string& name, const std::string& key) {
    moveAside(name, key, [&name](CacheState& state, const std::string& folderName) {
        state.forgetVerified(folderName + "/" + name);
    });
}

void FolderPath::setAsideClaim(std::int64_t seq, const std::string& key) {
    moveAside(claimName(seq), key, [seq](CacheState& state, const std::string& folderName) {
        state.dropClaim(claimCacheKey(folderName, seq));
    });
}

void FolderPath::setAsideByHand(const std::string& name, const std::string& key) {
    moveAside(
        name, key,
        [&name](CacheState& state, const std::string& folderName) {
            state.forgetVerified(folderName + "/" + name);
        },
        true);
    const std::optional<BatchName> batch = parseBatchName(name);
    if (!batch) return;
    const fs::path keyFolder = folder_ / machineFolderName(key);
    const fs::path claimFile = keyFolder / claimName(batch->first);
    if (!exists(claimFile)) return;
    // A claim that names another batch still standing there is that batch's, not this one's.
    std::optional<ClaimRead> claim;
    try {
        claim = decodeClaim(io_.read(claimFile), batch->first, false);
    } catch (...) {
    }
    if (claim && claim->batch != name && exists(keyFolder / claim->batch)) return;
    try {
        setAsideClaim(batch->first, key);
    } catch (const PathError&) {
        // Another Mac's pass may have moved it first; anything else is the folder's fault.
        if (exists(claimFile)) throw;
    }
}

void FolderPath::setAsideClaimByHand(std::int64_t seq, const std::string& key) {
    moveAside(
        claimName(seq), key,
        [seq](CacheState& state, const std::string& folderName) {
            state.claimHinted = false;
            state.claims.erase(claimCacheKey(folderName, seq));
        },
        true);
}

void FolderPath::setAsideOtherPathByHand(const std::string& name,
                                         const std::set<std::string>& forgotten) {
    const AfterWriting drop([this] { dropRunListing(); });
    if (!isOneComponent(name) || !name.starts_with("quib-path") || !name.ends_with(".json")) {
        throw PathError::unavailable(name +
                                     " is not a file of the sync folder; nothing was moved.");
    }
    // Read again at the moment of the move: a sync client may have renamed the files since
    // the pass that listed it, and the identity that stands is never moved.
    const PathFiles files = readPathFiles();
    const auto other = std::find_if(files.others.begin(), files.others.end(),
                                    [&](const auto& each) { return each.first == name; });
    if (other == files.others.end()) throw MoveAside::Refusal::gone(name);
    // Another Mac's copy may see the starts the other way round until the claims that tell
    // them apart reach it, and its user may set this one's aside meanwhile: a start Macs
    // are on stays until they have left it, so that one always stands. A forgotten Mac
    // leaves it no more, and rejoins wherever it is: its claims hold the start no longer.
    if (const auto on = files.joined.find(other->second.id);
        on != files.joined.end() &&
        std::any_of(on->second.begin(), on->second.end(),
                    [&](const std::string& key) { return !forgotten.contains(key); })) {
        throw MoveAside::Refusal::joined(name);
    }
    const std::string spoilt = spoiltFolderName;
    if (const int error = makeRealFolder(spoilt); error != 0) {
        throw cannotWrite(
            name + ": " +
            (error == ENOTDIR ? spoilt + " is not a folder" : std::string(std::strerror(error))));
    }
    const std::string stamp =
        backupStamp(toInstant(std::chrono::sys_time<std::chrono::duration<Date>>(
            std::chrono::duration<Date>(io_.now()))));
    if (const int error = placeOnto(folder_ / name, folder_ / spoilt / (name + "." + stamp));
        error != 0) {
        if (error == ENOENT && !exists(folder_ / name)) throw MoveAside::Refusal::gone(name);
        throw cannotWrite(name + ": " + std::strerror(error));
    }
    state_.withLock([&](CacheState& state) {
        std::erase_if(state.otherPaths, [&](const Skipped& entry) { return entry.name == name; });
    });
}

// ---- prune ----

void FolderPath::CacheState::forgetPruned(const std::string& key,
                                          const std::set<std::string>& batches,
                                          const std::vector<std::int64_t>& claimSeqs) {
    for (const std::string& name : batches) forgetVerified(key + "/" + name);
    for (std::int64_t seq : claimSeqs) dropClaim(claimCacheKey(key, seq));
    dropListing(key);
}

void FolderPath::CacheState::forgetVerified(const std::string& fileId) {
    if (!racyRecords.empty()) racyRecords.erase(fileId);
    const auto found = verified.find(fileId);
    if (found == verified.end()) return;
    if (hinted && hint == found) hinted = false;
    verified.erase(found);
    ++changes;
}

void FolderPath::CacheState::putListing(const std::string& key, KeyListing listing) {
    if (listing.racySince) ++racyStores;
    const auto [at, added] = listings.try_emplace(key);
    if (!added && at->second == listing) return;
    at->second = std::move(listing);
    ++changes;
}

void FolderPath::CacheState::dropListing(const std::string& key) {
    if (listings.erase(key) != 0) ++changes;
}

void FolderPath::CacheState::putVerified(const std::string& fileId, const PathVerified& record,
                                         Date readAt) {
    const auto [at, added] = verified.try_emplace(fileId);
    const bool sameStamp = !added && at->second.record.size == record.size &&
                           at->second.record.modified == record.modified;
    const bool racyChanged = noteRacy(racyRecords, fileId, record.modified, sameStamp, readAt);
    if (!added && at->second.record == record && !racyChanged) return;
    at->second.record = record;
    ++changes;
}

void FolderPath::CacheState::putClaim(const std::string& claimKey, CachedClaim claim,
                                      Date readAt) {
    const auto [at, added] = claims.try_emplace(claimKey);
    const bool sameStamp =
        !added && at->second.size == claim.size && at->second.modified == claim.modified;
    const bool racyChanged = noteRacy(racyClaims, claimKey, claim.modified, sameStamp, readAt);
    if (!added && at->second == claim && !racyChanged) return;
    at->second = std::move(claim);
    ++changes;
}

void FolderPath::CacheState::dropClaim(const std::string& claimKey) {
    claimHinted = false;
    if (!racyClaims.empty()) racyClaims.erase(claimKey);
    if (claims.erase(claimKey) != 0) ++changes;
}

void FolderPath::CacheState::adopt(const std::string& id) {
    std::optional<FolderCache> taken = std::move(restored);
    restored.reset();
    if (identified && *identified != id) stored.reset();
    identified = id;
    if (!taken || taken->pathId != id) return;
    // What this process learnt itself is the newer: it stays where both know a file.
    const bool fresh = listings.empty() && verified.empty() && claims.empty();
    if (fresh) {
        listings = std::move(taken->listings);
        claims = std::move(taken->claims);
        claimHinted = false;
        for (auto& [fileId, record] : taken->verified) {
            verified.emplace_hint(verified.end(), fileId, KnownBatch{std::move(record), 0});
        }
        hinted = false;
        stored = changes;
        return;
    }
    listings.merge(taken->listings);
    claims.merge(taken->claims);
    for (auto& [fileId, record] : taken->verified) {
        verified.try_emplace(fileId, KnownBatch{std::move(record), 0});
    }
    ++changes;
}

FolderPath::KnownBatches::iterator FolderPath::CacheState::findVerified(const std::string& key,
                                                                        const std::string& name) {
    // The name first: along a chain the key stays the same and the names differ.
    const auto names = [&](KnownBatches::const_iterator at) {
        const std::string& id = at->first;
        return id.size() == key.size() + 1 + name.size() &&
               std::memcmp(id.data() + key.size() + 1, name.data(), name.size()) == 0 &&
               id[key.size()] == '/' && std::memcmp(id.data(), key.data(), key.size()) == 0;
    };
    if (hinted) {
        if (const auto next = std::next(hint); next != verified.end() && names(next)) {
            hint = next;
            return next;
        }
        if (names(hint)) return hint;
    }
    const auto found = verified.find(key + "/" + name);
    if (found != verified.end()) {
        hint = found;
        hinted = true;
    }
    return found;
}

std::optional<FolderPath::CachedClaim> FolderPath::CacheState::findClaim(
    const std::string& claimKey) {
    if (claimHinted) {
        if (const auto next = std::next(claimHint); next != claims.end() && next->first == claimKey) {
            claimHint = next;
            return next->second;
        }
        if (claimHint->first == claimKey) return claimHint->second;
    }
    const auto found = claims.find(claimKey);
    if (found == claims.end()) return std::nullopt;
    claimHint = found;
    claimHinted = true;
    return found->second;
}

void FolderPath::CacheState::endTrust() {
    ++run;
}

std::int64_t FolderPath::prune(const Compaction::Head& coveredBy, const Seqs& refused,
                               const std::set<std::string>& forgotten) {
    const AfterWriting drop([this] { dropRunListing(); });
    const PathListing scan = listFolder();
    PathSession session;
    session.unchanged = scan.unchanged;
    const auto covers = canonicalKeys(coveredBy.covers);
    const auto refusedKeys = canonicalKeys(refused);
    std::set<std::string> forgottenKeys;
    for (const std::string& key : forgotten) forgottenKeys.insert(canonicalKey(key));

    std::int64_t removed = 0;
    for (const std::string& key : scan.keys) {
        const std::optional<PathPruneKey> prunable = PathPruneKey::collect(
            key, scan, coveredBy, covers, refusedKeys, forgottenKeys, session, *this);
        if (!prunable) continue;
        std::set<std::string> deleted;
        for (const std::string& name : prunable->batches) {
            if (remove(folder_ / key / name)) {
                ++removed;
                deleted.insert(name);
            }
        }
        std::vector<std::int64_t> deletedClaims;
        for (std::int64_t seq : prunable->claimsToRemove(deleted, scan)) {
            if (remove(folder_ / key / claimName(seq))) {
                ++removed;
                deletedClaims.push_back(seq);
            }
        }
        // An older snapshot goes whole, its folder too once nothing else stands in it; a
        // placing still under way keeps it.
        if (prunable->isSnapshot) {
            if (const auto root = openRoot()) root->removeFolder(key);
        }
        state_.withLock(
            [&](CacheState& state) { state.forgetPruned(key, deleted, deletedClaims); });
    }
    return removed;
}

}  // namespace quib
