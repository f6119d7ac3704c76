// The read side of the shared folder: listing it into a PathListing, the listing caches,
// and the claim and batch reads the shared analysis and readers ask for.
#include <algorithm>
#include <utility>

#include "actionlog/Compaction.hpp"
#include "actionlog/CompactionHead.hpp"
#include "support/Uuid.hpp"
#include "sync/ClaimFile.hpp"
#include "sync/FolderPath.hpp"
#include "sync/PathNames.hpp"
#include "sync/PathReaders.hpp"

namespace quib {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view listedIconName = "Icon\r";
constexpr std::string_view listedTemporaryPrefix = ".tmp-";

bool namesMachineFolder(std::string_view name) {
    const auto id = Uuid::parse(name);
    return id && id->text() == name;
}

bool namesPathFile(std::string_view name) {
    return name.starts_with("quib-path") && name.ends_with(".json");
}

// Hidden names that are neither temporaries of a placing nor placeholders of our files,
// the icon file and the set-aside folder: ignored by every listing.
bool ignoredInListing(std::string_view name) {
    if (name == listedIconName || name == FolderPath::spoiltFolderName) return true;
    return name.starts_with(".") && !name.starts_with(listedTemporaryPrefix) &&
           !placeholderTarget(name);
}

// A key folder whose names are all of these is listed again only when it changes.
bool settledName(const FolderPath::Entry& entry) {
    const std::string_view name = entry.name;
    if (entry.kind == FolderPath::Kind::file && (parseBatchName(name) || parseClaimName(name))) {
        return true;
    }
    return ignoredInListing(name) && !name.ends_with(".icloud");
}

// Whether two listings of one folder hold the same entries, in whatever order each came.
bool sameNames(const std::vector<FolderPath::Entry>& a, const std::vector<FolderPath::Entry>& b) {
    if (a.size() != b.size()) return false;
    if (a == b) return true;
    const auto byName = [](const FolderPath::Entry& x, const FolderPath::Entry& y) {
        return x.name < y.name;
    };
    std::vector<FolderPath::Entry> first = a;
    std::vector<FolderPath::Entry> second = b;
    std::sort(first.begin(), first.end(), byName);
    std::sort(second.begin(), second.end(), byName);
    return first == second;
}

// A batch's or a claim's name outside any key folder still states its seqs: a root entry
// that a sync client or a person moved there is a machine's file, whatever else it is.
Skipped statingItsSeqs(Skipped item, std::string_view name) {
    if (const auto batch = parseBatchName(name)) {
        item.first = batch->first;
        item.last = batch->last;
    } else if (const auto seq = parseClaimName(name)) {
        item.first = *seq;
    }
    return item;
}

// A file passed over, with what its name states set afterwards.
Skipped passedOver(const std::string& name, const std::optional<std::string>& key, Skipped::Why why,
                   bool isClaim, std::optional<FolderPath::Date> modified) {
    Skipped item;
    item.name = name;
    item.key = key;
    item.why = why;
    item.isClaim = isClaim;
    item.modified = modified;
    return item;
}

}  // namespace

// ---- the listing ----

PathVerified FolderPath::recordOf(const Batch& batch, std::int64_t size,
                                  std::optional<Date> modified) {
    PathVerified verified;
    verified.size = size;
    verified.modified = modified;
    verified.endsGroup = true;
    if (!batch.wires.empty()) {
        verified.head = Compaction::Head::fromWire(batch.wires.front());
        verified.endsGroup = batch.wires.back().groupEnd.value_or(true);
    }
    return verified;
}

Skipped FolderPath::foreignEntry(const std::string& name, const std::optional<std::string>& key,
                                 const fs::path& at) {
    return passedOver(name, key, Skipped::Why::foreign, false, fileStat(at).modified);
}

bool FolderPath::passesTemporary(const fs::path& folder, const std::string& name,
                                 PathListing& listing) {
    // Asked of every name a listing meets: the path is made only for a temporary's.
    if (!name.starts_with(listedTemporaryPrefix)) return false;
    // Only the placing's own names: a UUID after the prefix.
    const std::string_view rest = std::string_view(name).substr(listedTemporaryPrefix.size());
    const auto id = Uuid::parse(rest);
    if (!id || id->text() != rest) return false;
    const fs::path at = folder / name;
    // No placing takes an hour between writing its temporary and placing it: one older is
    // what a pass that was killed left, and the next pass of any Mac removes it.
    const std::optional<Date> modified = fileStat(at).modified;
    const bool removes = state_.withLock(
        [](const CacheState& state) { return state.inRun && !state.readsOnly; });
    if (removes && modified && io_.now() - *modified > staleTemporaryAge && remove(at)) {
        return true;
    }
    ++listing.temporaries;
    return true;
}

PathListing FolderPath::listFolder() {
    std::map<std::string, std::optional<FolderStamp>> stamps;
    return listFolder(readDirectory(folder_), stamps);
}

PathListing FolderPath::listFolder(std::vector<Entry> entries,
                                   std::map<std::string, std::optional<FolderStamp>>& stamps) {
    PathListing listing;
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    for (const Entry& entry : entries) {
        const std::string& name = entry.name;
        if (name == listedIconName || name == spoiltFolderName) continue;
        const std::optional<std::string> target = placeholderTarget(name);
        if (name.starts_with(".") && !name.starts_with(listedTemporaryPrefix) && !target) continue;
        if (entry.kind == Kind::file && passesTemporary(folder_, name, listing)) continue;
        if (namesPathFile(name)) continue;
        if (target) {
            if (target->starts_with("quib-path")) continue;
            if (namesMachineFolder(*target)) {
                io_.requestDownload(folder_ / *target);
                listing.waiting.push_back(passedOver(*target, std::nullopt, Skipped::Why::dataless,
                                                     false, fileStat(folder_ / name).modified));
            } else {
                listing.foreign.push_back(statingItsSeqs(
                    foreignEntry(name, std::nullopt, folder_ / name), *target));
            }
            continue;
        }
        // The entry's own type decides: a link or anything else under a key's name is
        // never entered.
        if (entry.kind == Kind::folder && namesMachineFolder(name)) {
            addKeyFolder(name, listing, stamps);
            continue;
        }
        Skipped foreign = statingItsSeqs(foreignEntry(name, std::nullopt, folder_ / name), name);
        // A share or a sync client that changes the case of names leaves a key folder under a
        // name no reader enters: it still holds that machine's work, so the folder is not
        // empty, and the status names the machine.
        if (entry.kind == Kind::folder) {
            if (const auto id = Uuid::parse(name)) foreign.writer = id->text();
        }
        listing.foreign.push_back(std::move(foreign));
    }
    listing.sortEntries();
    return listing;
}

void FolderPath::addKeyFolder(const std::string& key, PathListing& listing,
                              std::map<std::string, std::optional<FolderStamp>>& stamps) {
    const fs::path at = folder_ / key;
    listing.keys.insert(key);
    auto known = stamps.find(key);
    if (known == stamps.end()) known = stamps.emplace(key, folderStamp(at)).first;
    const KeyFolderNames names = listKeyFolder(key, at, known->second);
    if (names.cached) listing.unchanged.insert(key);
    for (const Entry& entry : names.entries) {
        const std::string& name = entry.name;
        if (ignoredInListing(name)) continue;
        if (entry.kind == Kind::file && passesTemporary(at, name, listing)) continue;
        // Only a regular file is ever read: a link or a pipe under a batch's or a claim's
        // name never enters a chain.
        if (entry.kind != Kind::file) {
            listing.foreign.push_back(foreignEntry(name, key, at / name));
            continue;
        }
        if (const auto batch = parseBatchName(name)) {
            const PathEntry found{name, batch->first, batch->last, batch->writer};
            listing.batches[key].push_back(found);
            listing.byName[key][name] = found;
            continue;
        }
        if (const auto seq = parseClaimName(name)) {
            listing.claims[key].insert(*seq);
            continue;
        }
        if (const auto target = placeholderTarget(name)) {
            if (const auto batch = parseBatchName(*target)) {
                io_.requestDownload(at / *target);
                listing.placeholders[key][*target] =
                    PathEntry{*target, batch->first, batch->last, batch->writer};
                Skipped item = passedOver(*target, key, Skipped::Why::dataless, false,
                                          fileStat(at / name).modified);
                item.first = batch->first;
                item.last = batch->last;
                item.writer = batch->writer;
                listing.waiting.push_back(std::move(item));
                continue;
            }
            if (const auto seq = parseClaimName(*target)) {
                io_.requestDownload(at / *target);
                listing.claimPlaceholders[key].insert(*seq);
                Skipped item = passedOver(*target, key, Skipped::Why::dataless, true,
                                          fileStat(at / name).modified);
                item.first = *seq;
                listing.waiting.push_back(std::move(item));
                continue;
            }
        }
        if (!name.starts_with(listedTemporaryPrefix)) {
            if (const auto copy = copyBase(name)) {
                const FileStamp stamp = fileStat(at / name);
                Skipped item = passedOver(name, key, Skipped::Why::conflictCopy, copy->isClaim,
                                          stamp.modified);
                item.size = stamp.size;
                if (copy->base) {
                    if (const auto batch = parseBatchName(*copy->base)) {
                        item.first = batch->first;
                        item.last = batch->last;
                        item.writer = batch->writer;
                    } else if (const auto seq = parseClaimName(*copy->base)) {
                        item.first = *seq;
                    }
                }
                listing.copies[key].push_back(PathCopy{item, copy->base, copy->isClaim});
                continue;
            }
        }
        listing.foreign.push_back(foreignEntry(name, key, at / name));
    }
}

FolderPath::KeyFolderNames FolderPath::listKeyFolder(const std::string& key, const fs::path& at) {
    return listKeyFolder(key, at, folderStamp(at));
}

FolderPath::KeyFolderNames FolderPath::listKeyFolder(const std::string& key, const fs::path& at,
                                                     std::optional<FolderStamp> stamp) {
    // Taken before the listing: the names are at least as new as this moment.
    const Date now = io_.now();
    // The stamps as first seen, while the names listed under them are racy.
    std::optional<Date> racySince;
    // The names of a listing that only its age keeps from answering.
    std::optional<std::vector<Entry>> due;
    if (stamp) {
        std::optional<std::vector<Entry>> cached =
            state_.withLock([&](CacheState& state) -> std::optional<std::vector<Entry>> {
                state.folderDates[key] = stamp->modified;
                const auto found = state.listings.find(key);
                if (found == state.listings.end()) return std::nullopt;
                const KeyListing& known = found->second;
                const bool sameStamps =
                    known.modified == stamp->modified && known.changed == stamp->changed;
                // Listed while a change could still take these stamps: listed again.
                if (known.racySince && sameStamps) {
                    racySince = known.racySince;
                    return std::nullopt;
                }
                // Listed in full at least once a day, whatever the stamps say: stamps set back
                // on a share that keeps no change time of its own hide the newest names until
                // then.
                if (!known.answersFor(stamp->modified, stamp->changed, now)) {
                    if (sameStamps && !known.racySince) due = known.entries;
                    return std::nullopt;
                }
                return known.entries;
            });
        if (cached) return {std::move(*cached), true};
    }
    std::vector<Entry> entries = readDirectory(at);
    const bool settled = std::all_of(entries.begin(), entries.end(), settledName);
    // A full listing that finds the very names the stamps stood for shows the folder as the
    // caches know it: what they hold of its files still holds.
    const bool unchanged = due && settled && sameNames(*due, entries);
    state_.withLock([&](CacheState& state) {
        if (stamp && settled) {
            KeyListing listing{stamp->modified, entries,
                               FolderCache::racyAfterRead(
                                   FolderCache::racyStamp(stamp->modified, stamp->changed),
                                   racySince, now, std::nullopt, FolderCache::settledAge),
                               stamp->changed, now};
            state.putListing(key, std::move(listing));
        } else {
            state.dropListing(key);
        }
    });
    return {std::move(entries), unchanged};
}

bool FolderPath::CacheState::noteRacy(FolderCache::RacyDates& racy, const std::string& id,
                                     std::optional<Date> modified, bool sameStamp, Date readAt) {
    const auto found = racy.empty() ? racy.end() : racy.find(id);
    const bool was = found != racy.end();
    // Settled once, an entry stays so while its file keeps its stamp; and most files are
    // read seconds after their date.
    if ((sameStamp && !was) ||
        (modified && readAt - *modified >= FolderCache::racyWindow && !was)) {
        return false;
    }
    // A file whose date cannot be read is taken as changed at the read.
    const std::string_view key = std::string_view(id).substr(0, id.find('/'));
    std::optional<Date> later;
    if (const auto date = folderDates.find(key); date != folderDates.end()) later = date->second;
    const std::optional<Date> seen =
        FolderCache::racyAfterRead(modified.value_or(readAt),
                                   sameStamp && was ? std::optional<Date>(found->second)
                                                    : std::nullopt,
                                   readAt, later, FolderCache::racyWindow);
    if (!seen) {
        if (was) racy.erase(found);
        return was;
    }
    ++racyStores;
    if (was) {
        const bool moved = found->second != *seen;
        found->second = *seen;
        return moved;
    }
    racy.emplace(id, *seen);
    return true;
}

bool FolderPath::quiet(const RunListing& made, const PathSession& analysed) {
    const PathListing& scan = made.scan;
    return scan.foreign.empty() && scan.waiting.empty() && scan.copies.empty() &&
           scan.temporaries == 0 &&
           scan.placeholders.empty() && scan.claimPlaceholders.empty() &&
           made.analysis.unreadableClaims.empty() && made.analysis.claimsWithoutBatch.empty() &&
           analysed.unreadable.empty() && made.keyStamps.size() == scan.keys.size();
}

std::shared_ptr<const FolderPath::RunListing> FolderPath::reuseListing(
    const std::vector<Entry>& root, std::map<std::string, std::optional<FolderStamp>>& stamps,
    PathSession& session) {
    std::shared_ptr<const RunListing> last =
        state_.withLock([&](const CacheState& state) -> std::shared_ptr<const RunListing> {
            return state.lastRoot == root ? state.lastListing : nullptr;
        });
    if (!last) return nullptr;
    // Stops at the first change, so that a changed folder costs no more disk calls than a
    // listing from scratch: the full listing takes the stamps already read. A folder due for
    // its daily full listing ends the reuse too.
    const Date clock = io_.now();
    for (const auto& [key, was] : last->keyStamps) {
        const std::optional<FolderStamp> stamp = folderStamp(folder_ / key);
        stamps.emplace(key, stamp);
        if (stamp != was) return nullptr;
        const bool answers = state_.withLock([&, &folder = key, &seen = was](CacheState& state) {
            state.folderDates[folder] = seen.modified;
            const auto found = state.listings.find(folder);
            return found != state.listings.end() &&
                   found->second.answersFor(seen.modified, seen.changed, clock);
        });
        if (!answers) return nullptr;
    }
    // The claims of an unchanged key folder come from the claim cache, as the analysis
    // itself would take them; what it learnt of the snapshot batches is checked again.
    for (std::size_t i = 0; i < last->verifiedFiles.size(); ++i) {
        const auto& [key, entry] = last->verifiedFiles[i];
        const std::optional<PathVerified> now = verify(key, entry, session);
        if (!now || *now != last->verifiedAs[i]) return nullptr;
    }
    if (last->scan.unchanged != last->scan.keys) {
        // Made from folders listed afresh; from now on the caches answer for every key.
        auto marked = std::make_shared<RunListing>(*last);
        marked->scan.unchanged = marked->scan.keys;
        last = std::move(marked);
        state_.withLock([&](CacheState& state) {
            if (state.lastRoot == root) state.lastListing = last;
        });
    }
    session.unchanged = last->scan.unchanged;
    return last;
}

std::shared_ptr<const FolderPath::RunListing> FolderPath::listAndAnalyse(PathSession& session) {
    std::shared_ptr<const RunListing> kept = state_.withLock(
        [](const CacheState& state) { return state.inRun ? state.runListing : nullptr; });
    if (kept) {
        session.unchanged = kept->scan.unchanged;
        return kept;
    }
    std::vector<Entry> root = readDirectory(folder_);
    std::sort(root.begin(), root.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    std::map<std::string, std::optional<FolderStamp>> stamps;
    std::shared_ptr<const RunListing> result = reuseListing(root, stamps, session);
    if (!result) {
        const std::uint64_t racyBefore =
            state_.withLock([](const CacheState& state) { return state.racyStores; });
        auto made = std::make_shared<RunListing>();
        made->scan = listFolder(root, stamps);
        made->analysis = PathAnalysis::analyse(made->scan, session, *this);
        for (const auto& [key, stamp] : stamps) {
            if (stamp && made->scan.keys.contains(key)) made->keyStamps.emplace(key, *stamp);
        }
        // The snapshot batches the analysis verified, walked as it walks them.
        for (const auto& [key, links] : made->analysis.links) {
            if (!Compaction::isSnapshotKey(key)) continue;
            for (const PathLink& link : links) {
                const auto found = session.verified.find(key + "/" + link.entry.name);
                if (found == session.verified.end()) break;
                made->verifiedFiles.emplace_back(key, link.entry);
                made->verifiedAs.push_back(found->second);
            }
        }
        result = std::move(made);
        state_.withLock([&](CacheState& state) {
            // What rests on a racy read is made afresh in the next run.
            const bool keep = quiet(*result, session) && state.racyStores == racyBefore;
            state.lastListing = keep ? result : nullptr;
            state.lastRoot = keep ? root : std::vector<Entry>{};
        });
    }
    state_.withLock([&](CacheState& state) {
        if (state.inRun) state.runListing = result;
    });
    return result;
}

void FolderPath::setRun(bool open) {
    state_.withLock([open](CacheState& state) {
        state.inRun = open;
        state.runListing = nullptr;
        state.runRoot = nullptr;
        state.runKey.clear();
        state.runKeyFolder = nullptr;
        state.endTrust();
    });
}

void FolderPath::dropRunListing() {
    state_.withLock([](CacheState& state) {
        state.runListing = nullptr;
        state.lastListing = nullptr;
        state.lastRoot.clear();
        state.endTrust();
    });
}

// ---- what later processes take back ----

void FolderPath::resume(const std::optional<Blob>& /*token*/,
                        const std::optional<std::string>& header, const IndexRows& /*rows*/,
                        const IndexAnswers& answers) {
    // Once per path object: from then on its own caches are at least as new as what it
    // handed to the sync state.
    const bool first = state_.withLock([](CacheState& state) {
        const bool was = !state.resumed;
        state.resumed = true;
        return was;
    });
    if (!first || header != std::string_view(FolderCache::header) || !answers) return;
    std::optional<FolderCache> taken;
    try {
        if (const std::optional<Blob> bytes = answers()) taken = FolderCache::decode(*bytes);
    } catch (...) {
        // Unreadable stored state costs the reads it would have spared, nothing more.
        taken.reset();
    }
    if (!taken) return;
    state_.withLock([&](CacheState& state) { state.restored = std::move(taken); });
}

std::optional<PathIdentity> FolderPath::recognise() {
    const PathFiles files = readPathFiles();
    state_.withLock([](CacheState& state) { state.readsOnly = true; });
    if (!files.standing) return std::nullopt;
    noteStanding(files);
    const PathFile* file = &*files.standing;
    PathIdentity identity;
    identity.id = file->id;
    identity.from = file->from;
    return identity;
}

std::optional<PathCursorChange> FolderPath::cursor() {
    return state_.withLock([](CacheState& state) -> std::optional<PathCursorChange> {
        if (!state.identified || state.stored == state.changes) return std::nullopt;
        PathCursorChange change;
        change.header = FolderCache::header;
        change.answers = FolderCache::encode(
            *state.identified, state.listings, state.verified, state.claims, state.racyRecords,
            state.racyClaims, [](const KnownBatch& known) -> const PathVerified& {
                return known.record;
            });
        state.stored = state.changes;
        return change;
    });
}

// ---- position, fetch and own ----

ActionPath::Seqs FolderPath::position() {
    PathSession session;
    const auto pair = listAndAnalyse(session);
    return readPosition(pair->scan, pair->analysis, session, *this);
}

Fetched FolderPath::fetch(const Seqs& lacking) {
    PathSession session;
    const auto pair = listAndAnalyse(session);
    return withOtherPaths(readFetched(lacking, pair->scan, pair->analysis, session, *this));
}
Fetched FolderPath::fetch(const Seqs& lacking, const WiresTaken& take) {
    PathSession session;
    const auto pair = listAndAnalyse(session);
    return withOtherPaths(readFetched(lacking, pair->scan, pair->analysis, session, *this, &take));
}

// The folder keeps no answer from pass to pass: every call lists it anew, so the mark adds
// nothing.
OwnListing::Shared FolderPath::own(const std::set<std::string>& keys, const Stamps& checked,
                                   const StampsMark& /*mark*/,
                                   const std::set<std::string>& tidying) {
    for (const std::string& key : tidying) {
        const std::string name = canonicalKey(key);
        // Only a UUID names a folder here; any other text is no folder of ours.
        if (!namesMachineFolder(name)) continue;
        const fs::path at = folder_ / name;
        if (isDirectory(at)) tidyTemporaries(name, at);
    }
    std::set<std::string> ownKeys;
    for (const std::string& key : keys) ownKeys.insert(canonicalKey(key));
    PathSession session;
    auto pair = listAndAnalyse(session);
    if (forgetChangedOwnClaims(ownKeys, pair->scan)) {
        session = PathSession{};
        pair = listAndAnalyse(session);
    }
    return std::make_shared<const OwnListing>(
        readOwn(ownKeys, checked, pair->scan, pair->analysis, session, *this));
}

bool FolderPath::forgetChangedOwnClaims(const std::set<std::string>& ownKeys,
                                        const PathListing& scan) {
    // A claim emptied or written over in place leaves its key folder's date as it was, so
    // the caches would go on answering for it, and only this Mac can mend its own: each of
    // its claims in a folder taken from the caches is looked at once more. A pass does this
    // for every claim of this Mac's, so the cache is asked once per folder and each claim
    // costs one attribute read through the open key folder, its names made in one buffer.
    struct Known {
        std::int64_t size = 0;
        std::optional<Date> modified;
    };
    std::set<std::string> changed;
    std::string text;
    std::vector<std::optional<Known>> known;
    for (const auto& folderClaims : scan.claims) {
        const std::string& key = folderClaims.first;
        const std::set<std::int64_t>& seqs = folderClaims.second;
        if (seqs.empty() || !ownKeys.contains(key) || !scan.unchanged.contains(key)) continue;
        known.clear();
        known.reserve(seqs.size());
        std::shared_ptr<const KeyFolder> folder = state_.withLock([&](CacheState& state) {
            // Cache keys of one folder sort as their seqs, which come in ascending order.
            text.assign(key).append("/");
            const std::size_t prefix = text.size();
            auto at = state.claims.lower_bound(text);
            for (const std::int64_t seq : seqs) {
                text.resize(prefix);
                appendPaddedSeq(text, seq);
                while (at != state.claims.end() && at->first < text) ++at;
                if (at != state.claims.end() && at->first == text) {
                    known.emplace_back(Known{at->second.size, at->second.modified});
                } else {
                    known.emplace_back(std::nullopt);
                }
            }
            return state.keptFolder(key);
        });
        if (!folder) folder = openKeyFolder(key);
        int stats = 0;
        bool differs = false;
        std::size_t index = 0;
        for (const std::int64_t seq : seqs) {
            const std::optional<Known>& cached = known[index++];
            ++stats;
            FileStamp found;
            if (folder) {
                text.clear();
                appendClaimName(text, seq);
                found = statIn(*folder, text);
            }
            if (!cached || !found.size || *found.size != cached->size ||
                found.modified != cached->modified) {
                differs = true;
                break;
            }
        }
        state_.withLock([&](CacheState& state) { state.calls.stats += stats; });
        if (differs) changed.insert(key);
    }
    if (changed.empty()) return false;
    state_.withLock([&](CacheState& state) {
        for (const std::string& key : changed) state.dropListing(key);
        state.lastListing = nullptr;
        state.lastRoot.clear();
        state.runListing = nullptr;
    });
    return true;
}

PathSource::FileStamp FolderPath::stamp(const std::string& key, const std::string& name) {
    const FileStamp found = statInKeyFolder(key, name);
    return {found.size, found.modified};
}

OwnCopy FolderPath::ownCopy(const std::string& key, const PathCopy& copy) {
    OwnCopy result;
    result.skipped = copy.skipped;
    result.base = copy.base;
    const fs::path file = folder_ / key / copy.skipped.name;
    count(&DiskCalls::stats);
    if (io_.isDataless(file)) {
        io_.requestDownload(file);
        return result;
    }
    count(&DiskCalls::reads);
    std::string bytes;
    try {
        bytes = io_.read(file);
    } catch (const NotDownloaded&) {
        io_.requestDownload(file);
        return result;
    } catch (...) {
        return result;
    }
    if (copy.isClaim) {
        if (const auto claim = decodeClaim(bytes, 0, true)) result.claimed = claim->batch;
    } else {
        try {
            result.batch = Batch::decode(bytes);
        } catch (...) {
        }
    }
    return result;
}

bool FolderPath::mayBeABatch(const std::string& name, const std::string& key) {
    const std::optional<BatchName> named = parseBatchName(name);
    if (!named) return true;
    const fs::path file = folder_ / machineFolderName(key) / name;
    count(&DiskCalls::stats);
    if (io_.isDataless(file)) return true;
    count(&DiskCalls::reads);
    std::string bytes;
    try {
        bytes = io_.read(file);
    } catch (...) {
        // Not downloaded, too large, gone or not a plain file: nothing tells it apart.
        return true;
    }
    return Batch::mayBeginAs(bytes, key, named->first, named->last, named->writer);
}

std::optional<std::string> FolderPath::fileBytes(const std::string& name, const std::string& key) {
    const fs::path file = folder_ / machineFolderName(key) / name;
    std::variant<std::string, Skipped::Why> got = readCounted(file);
    if (auto* bytes = std::get_if<std::string>(&got)) return std::move(*bytes);
    return std::nullopt;
}

bool FolderPath::beginsWith(const std::string& name, const std::string& key,
                            const std::string& bytes) {
    const std::optional<std::string> held = fileBytes(name, key);
    return !held || (held->size() <= bytes.size() && bytes.compare(0, held->size(), *held) == 0);
}

// ---- batch and claim reads ----

std::variant<std::string, Skipped::Why> FolderPath::readCounted(const std::filesystem::path& file) {
    count(&DiskCalls::stats);
    if (io_.isDataless(file)) {
        io_.requestDownload(file);
        return Skipped::Why::dataless;
    }
    count(&DiskCalls::reads);
    try {
        // Bounded: a file larger than any of its kind, or one that became a link or a pipe
        // since the listing, fails here and reads as partial.
        return io_.read(file);
    } catch (const NotDownloaded&) {
        io_.requestDownload(file);
        return Skipped::Why::dataless;
    } catch (...) {
        return Skipped::Why::partial;
    }
}

FolderPath::BatchFileRead FolderPath::readBatchFile(const std::string& key,
                                                    const PathEntry& entry) {
    const fs::path file = folder_ / key / entry.name;
    const FileStamp found = fileStat(file);
    // The bytes read below are at least as new as this moment.
    const Date readAt = io_.now();
    const auto skipped = [&](Skipped::Why why) {
        BatchFileRead read;
        read.skipped = passedOver(entry.name, key, why, false, found.modified);
        read.skipped->first = entry.first;
        read.skipped->last = entry.last;
        read.skipped->writer = entry.writer;
        read.skipped->size = found.size;
        return read;
    };
    std::variant<std::string, Skipped::Why> got = readCounted(file);
    if (const auto* why = std::get_if<Skipped::Why>(&got)) return skipped(*why);
    std::string bytes = std::move(std::get<std::string>(got));
    Batch batch;
    try {
        batch = Batch::decode(bytes);
    } catch (...) {
        return skipped(Skipped::Why::partial);
    }
    if (!batch.matchesName(key, entry.first, entry.last, entry.writer)) {
        return skipped(Skipped::Why::wrong);
    }
    const PathVerified verified = recordOf(batch, std::int64_t(bytes.size()), found.modified);
    const std::string fileId = key + "/" + entry.name;
    state_.withLock([&](CacheState& state) { state.putVerified(fileId, verified, readAt); });
    BatchFileRead read;
    read.batch = std::move(batch);
    read.verified = verified;
    return read;
}

std::optional<PathVerified> FolderPath::verify(const std::string& key, const PathEntry& entry,
                                               PathSession& session) {
    const std::string fileId = key + "/" + entry.name;
    if (const auto known = session.verified.find(fileId); known != session.verified.end()) {
        return known->second;
    }
    if (session.unreadable.contains(fileId)) return std::nullopt;
    bool thisRun = false;
    bool racy = false;
    const std::optional<PathVerified> cached =
        state_.withLock([&](const CacheState& state) -> std::optional<PathVerified> {
            const auto found = state.verified.find(fileId);
            if (found == state.verified.end()) return std::nullopt;
            thisRun = state.inRun && found->second.trustedIn == state.run;
            racy = CacheState::holds(state.racyRecords, fileId);
            return found->second.record;
        });
    if (cached && thisRun) {
        session.verified[fileId] = *cached;
        return cached;
    }
    if (cached && !racy) {
        const FileStamp found = statBelow(fileId);
        if (found.size && *found.size == cached->size && found.modified == cached->modified) {
            state_.withLock([&](CacheState& state) {
                if (!state.inRun) return;
                if (const auto known = state.verified.find(fileId); known != state.verified.end()) {
                    known->second.trustedIn = state.run;
                }
            });
            session.verified[fileId] = *cached;
            return cached;
        }
    }
    return verifyByReading(key, entry, fileId, session);
}

std::optional<PathVerified> FolderPath::verifyByReading(const std::string& key,
                                                        const PathEntry& entry,
                                                        const std::string& fileId,
                                                        PathSession& session) {
    BatchFileRead read = readBatchFile(key, entry);
    if (read.skipped) {
        session.unreadable[fileId] = *read.skipped;
        state_.withLock([&](CacheState& state) { state.forgetVerified(fileId); });
        return std::nullopt;
    }
    state_.withLock([&](CacheState& state) {
        if (!state.inRun) return;
        if (const auto known = state.verified.find(fileId); known != state.verified.end()) {
            known->second.trustedIn = state.run;
        }
    });
    session.verified[fileId] = read.verified;
    session.read[fileId] = std::move(*read.batch);
    return read.verified;
}

bool FolderPath::verifies(const std::string& key, const PathEntry& entry, PathSession& session) {
    // A batch this session could not read answers as verify answers it.
    if (!session.unreadable.empty()) return verify(key, entry, session).has_value();
    enum class Kept { none, trusted, stamped, changed };
    std::int64_t size = 0;
    std::optional<Date> modified;
    std::shared_ptr<const KeyFolder> folder;
    const Kept kept = state_.withLock([&](CacheState& state) {
        if (!state.inRun) return Kept::none;
        const auto found = state.findVerified(key, entry.name);
        if (found == state.verified.end()) return Kept::none;
        if (found->second.trustedIn == state.run) return Kept::trusted;
        // Read while its date could still be given to a change: read again.
        if (!state.racyRecords.empty() &&
            CacheState::holds(state.racyRecords, key + "/" + entry.name)) {
            return Kept::none;
        }
        ++state.calls.stats;
        folder = state.keptFolder(key);
        if (!folder) {
            size = found->second.record.size;
            modified = found->second.record.modified;
            return Kept::stamped;
        }
        // The key folder is open: one attribute read, and the batch is trusted at once.
        const FileStamp now = statIn(*folder, entry.name);
        if (!now.size || *now.size != found->second.record.size ||
            now.modified != found->second.record.modified) {
            return Kept::changed;
        }
        found->second.trustedIn = state.run;
        return Kept::trusted;
    });
    if (kept == Kept::trusted) return true;
    if (kept == Kept::none) return verify(key, entry, session).has_value();
    if (kept == Kept::stamped) {
        const FileStamp found = statInKeyFolder(key, entry.name, std::move(folder));
        if (found.size && *found.size == size && found.modified == modified) {
            state_.withLock([&](CacheState& state) {
                if (!state.inRun) return;
                const auto known = state.findVerified(key, entry.name);
                if (known != state.verified.end()) known->second.trustedIn = state.run;
            });
            return true;
        }
    }
    return verifyByReading(key, entry, key + "/" + entry.name, session).has_value();
}

PathSource::BatchRead FolderPath::readBatch(const std::string& key, const PathEntry& entry,
                                            PathSession& session) {
    const std::string fileId = key + "/" + entry.name;
    if (const auto known = session.read.find(fileId); known != session.read.end()) {
        if (!session.readOnce) return {known->second, std::nullopt};
        BatchRead handed{std::move(known->second), std::nullopt};
        session.read.erase(known);
        return handed;
    }
    if (const auto known = session.unreadable.find(fileId); known != session.unreadable.end()) {
        return {std::nullopt, known->second};
    }
    BatchFileRead read = readBatchFile(key, entry);
    if (read.skipped) {
        session.unreadable[fileId] = *read.skipped;
        return {std::nullopt, std::move(read.skipped)};
    }
    session.verified[fileId] = read.verified;
    if (!session.readOnce) session.read[fileId] = *read.batch;
    return {std::move(read.batch), std::nullopt};
}

PathClaimRead FolderPath::readClaim(const std::string& key, std::int64_t seq,
                                    PathSession& session) {
    const std::string claimKey = claimCacheKey(key, seq);
    // Looked up once: the answer goes in at the same place.
    const auto known = session.claims.lower_bound(claimKey);
    if (known != session.claims.end() && known->first == claimKey) return known->second;
    // A claim read while its date could still be given to a change is read again.
    const auto cachedClaim = [&]() -> std::optional<CachedClaim> {
        return state_.withLock([&](CacheState& state) -> std::optional<CachedClaim> {
            if (CacheState::holds(state.racyClaims, claimKey)) return std::nullopt;
            return state.findClaim(claimKey);
        });
    };
    const auto answer = [&](PathClaimRead read) {
        session.claims.emplace_hint(known, claimKey, read);
        return read;
    };

    if (session.unchanged.contains(key)) {
        if (const auto cached = cachedClaim()) {
            return answer(PathClaimRead::claim(cached->batch, cached->length));
        }
    }
    const std::string name = claimName(seq);
    const fs::path file = folder_ / key / name;
    const FileStamp found = fileStat(file);
    if (found.size) {
        if (const auto cached = cachedClaim();
            cached && cached->size == *found.size && cached->modified == found.modified) {
            return answer(PathClaimRead::claim(cached->batch, cached->length));
        }
    }
    // The bytes read below are at least as new as this moment.
    const Date readAt = io_.now();
    const auto unreadable = [&](Skipped::Why why) {
        Skipped item = passedOver(name, key, why, true, found.modified);
        item.first = seq;
        item.size = found.size;
        return answer(PathClaimRead::unreadable(std::move(item)));
    };
    std::variant<std::string, Skipped::Why> got = readCounted(file);
    if (const auto* why = std::get_if<Skipped::Why>(&got)) return unreadable(*why);
    std::string bytes = std::move(std::get<std::string>(got));
    const std::optional<ClaimRead> claim = decodeClaim(bytes, seq, false);
    if (!claim) return unreadable(Skipped::Why::partial);
    state_.withLock([&](CacheState& state) {
        state.putClaim(claimKey,
                       CachedClaim{std::int64_t(bytes.size()), found.modified, claim->batch,
                                   claim->length},
                       readAt);
    });
    return answer(PathClaimRead::claim(claim->batch, claim->length));
}

}  // namespace quib
