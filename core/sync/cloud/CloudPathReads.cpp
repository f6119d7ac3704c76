/*
 * Lists, reads and prunes a path kept as iCloud records, working from a local index of their rows.
 * position, fetch and own take the same course: refresh the index, retry locked rows, get a
 * listing, then hand out a kept answer or work out a new one. Shared data sits in the state and is
 * touched under its lock, while store calls run outside it through guarded. The last listing and
 * the kept answers hold only while the index's count of changes stands still, so whatever changes
 * a row must move that count.
 */
#include <algorithm>
#include <deque>

#include "actionlog/Batch.hpp"
#include "actionlog/Compaction.hpp"
#include "sync/PathNames.hpp"
#include "sync/PathPruneKey.hpp"
#include "sync/PathReaders.hpp"
#include "sync/cloud/CloudNames.hpp"
#include "sync/cloud/CloudPath.hpp"

namespace quib {

namespace {

// The most names asked for or deleted in one call. A call that is still refused as too large is
// halved by askInGroups.
constexpr std::size_t groupNames = 400;
// Weighed against estimated lengths, not measured ones, so a group's real size can differ from
// what was planned.
constexpr std::int64_t groupBytes = 20'000'000;
// What retryLocked assumes for a row that is not a fully described batch.
constexpr std::int64_t smallRecordBytes = 1024;
// The refusal is known only by how its text begins. If the wording of the error and this prefix
// drift apart, askInGroups rethrows where it should halve the group.
constexpr std::string_view tooLargePrefix = "iCloud refused a call as too large";

// "<key>/<nineteen digits>": a claim's file name without its suffix, made in one piece, as a
// claim is asked for several times a listing.
std::string sessionClaimId(const std::string& key, std::int64_t first) {
    return claimCacheKey(key, first);
}

// The id under which a session keeps a batch it verified, read or found unreadable. verifies
// builds the same text in its own buffer, so the two must stay alike.
std::string sessionBatchId(const std::string& key, const std::string& name) {
    std::string id;
    id.reserve(key.size() + 1 + name.size());
    id.append(key).append("/").append(name);
    return id;
}

constexpr std::string_view batchFileSuffix = ".quibbatch";

// A seq as the nineteen digits of a batch name, zeros in front (none below 1 counts as 0).
void appendSeqDigits(std::string& into, std::int64_t number) {
    // Filled from the right, so 42 becomes seventeen zeros and then 42. Nineteen places hold the
    // largest signed 64-bit number, and the equal width makes the order of the text the order of
    // the numbers.
    auto value = static_cast<std::uint64_t>(number < 1 ? 0 : number);
    char digits[19];
    for (std::size_t at = sizeof digits; at-- > 0;) {
        digits[at] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    into.append(digits, sizeof digits);
}

// Batch::name's text, made in one piece for a writer already in canonical form: a listing
// names every batch row of the index.
std::string batchFileName(std::int64_t first, std::int64_t last, const std::string& writer) {
    // Any other writer goes through Batch::name. Both ways must give the same form, as claims and
    // rows are matched to a batch by comparing this text.
    if (!CloudNames::isKey(writer)) return Batch::name(first, last, writer);
    std::string name;
    name.reserve(19 + 1 + 19 + 1 + writer.size() + batchFileSuffix.size());
    appendSeqDigits(name, first);
    name.append("-");
    appendSeqDigits(name, last);
    name.append("-").append(writer).append(batchFileSuffix);
    return name;
}

bool tooLarge(const PathError& error) {
    return error.kind() == PathError::Kind::cloud && error.payload().starts_with(tooLargePrefix);
}

// States without a reason to skip, ok and locked among them, give nullopt. Callers for whom locked
// matters have to test for it themselves.
std::optional<Skipped::Why> skipReason(const std::optional<std::string>& state) {
    if (state == "partial") return Skipped::Why::partial;
    if (state == "wrong") return Skipped::Why::wrong;
    if (state == "newer") return Skipped::Why::newer;
    return std::nullopt;
}

Skipped batchSkip(const std::string& key, const PathEntry& entry, Skipped::Why why,
                  std::optional<std::int64_t> size, std::optional<double> modified) {
    Skipped skipped;
    skipped.name = entry.name;
    skipped.key = key;
    skipped.why = why;
    skipped.first = entry.first;
    skipped.last = entry.last;
    skipped.writer = entry.writer;
    skipped.size = size;
    skipped.modified = modified;
    return skipped;
}

// A head that does not decode counts as no head, so verification of the batch goes on without it.
std::optional<Compaction::Head> headOf(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    try {
        return Compaction::Head::fromWire(ActionSync::Wire::decode(*text));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

const PathIndexRow* CloudPath::indexedBatch(const State& state, const std::string& key,
                                            const std::string& name) {
    if (CloudNames::isKey(key) && name.size() > batchFileSuffix.size() &&
        name.ends_with(batchFileSuffix)) {
        // Asked for every listed batch and claim several times a pass: the name is made in
        // one buffer kept by the thread rather than allocated at every look-up.
        thread_local std::string record;
        record.assign(key).append("-").append(
            std::string_view(name).substr(0, name.size() - batchFileSuffix.size()));
        const auto found = state.findRow(record);
        if (found == state.index.end()) return nullptr;
        // A name with no row has already been answered with null. Only a row of another type, or
        // one without a key, goes on to the general look-up below.
        if (found->second.type == CloudNames::batchType && found->second.key) {
            return &found->second;
        }
    }
    const std::optional<std::string> record = batchRecordName(name, key);
    if (!record) return nullptr;
    const auto found = state.findRow(*record);
    return found == state.index.end() ? nullptr : &found->second;
}

// Splits the names, in the order given, into groups within both bounds. With estimates of 15, 10
// and 4 million bytes, the second exceeds the 5 million left and starts a new group, which the
// third then joins. A single estimate above the bound still gets a group, since an empty group
// takes any name.
std::vector<std::vector<std::string>> CloudPath::requestGroups(
    const std::vector<std::pair<std::string, std::int64_t>>& pairs) {
    std::vector<std::vector<std::string>> groups;
    std::vector<std::string> group;
    std::int64_t total = 0;
    for (const auto& [name, estimate] : pairs) {
        // Lengths come from other Macs' claims: compared, never summed past the bound.
        if (!group.empty() && (group.size() >= groupNames || estimate > groupBytes - total)) {
            groups.push_back(std::move(group));
            group.clear();
            total = 0;
        }
        group.push_back(name);
        // The total stays between 0 and groupBytes: a huge estimate fills it to the bound and a
        // negative one adds nothing. The subtraction above therefore cannot overflow.
        total = estimate >= groupBytes - total ? groupBytes
                                               : total + std::max<std::int64_t>(estimate, 0);
    }
    if (!group.empty()) groups.push_back(std::move(group));
    return groups;
}

std::optional<PathIndexRow> CloudPath::claimRow(const std::string& key, std::int64_t first) const {
    ensureRows();
    const std::string name = CloudNames::claimRecord(key, first);
    return state_.withLock([&](const State& state) -> std::optional<PathIndexRow> {
        const auto found = state.index.find(name);
        if (found == state.index.end()) return std::nullopt;
        // The row is copied out, as a reference into the index would not be protected once the
        // lock is released.
        return found->second;
    });
}

// The claim's length counts only when the claim names this very file and the length is not
// negative. Otherwise the largest size readBatch accepts is assumed; guessing too high merely
// makes the groups smaller.
std::int64_t CloudPath::batchEstimate(const std::string& key, std::int64_t first,
                                      const std::string& file) const {
    const auto claim = claimRow(key, first);
    if (claim && claim->length && *claim->length >= 0 && claim->batch == file) {
        return *claim->length;
    }
    return Batch::maxBytes;
}

bool CloudPath::allBatchesLocked(const State& state) {
    // An index without batches gives false, so that an empty path is not taken for a locked one.
    bool any = false;
    for (const auto& [name, row] : state.index) {
        if (row.type != CloudNames::batchType) continue;
        any = true;
        if (row.state != lockedState) return false;
    }
    return any;
}

// Call with the state lock held. The name moves into upserted and out of deleted, so that a row is
// not marked both ways, and the count of changes moves on, which ends the last listing and the
// kept answers.
void CloudPath::storeRow(State& state, PathIndexRow row) {
    const std::string name = row.name;
    state.index.insert_or_assign(name, std::move(row));
    state.upserted.insert(name);
    state.deleted.erase(name);
    state.indexChanged();
}

// Puts each group to the store in turn and hands its answer to take, which returns false to end
// the whole sequence early. A group refused as too large is replaced by its two halves. What take
// has already dealt with stays done when a later group throws.
template <class Answer>
void CloudPath::askInGroups(
    std::vector<std::vector<std::string>> groups,
    const std::function<Answer(const std::vector<std::string>&)>& ask,
    const std::function<bool(const std::vector<std::string>&, const Answer&)>& take) {
    std::deque<std::vector<std::string>> pending(groups.begin(), groups.end());
    while (!pending.empty()) {
        std::vector<std::string> group = std::move(pending.front());
        pending.pop_front();
        Answer answer;
        try {
            answer = guarded([&] { return ask(group); });
        } catch (const PathError& error) {
            // A single name cannot be split, so its refusal goes to the caller, as does an error
            // of any other kind.
            if (!tooLarge(error) || group.size() < 2) throw;
            const auto half = static_cast<std::ptrdiff_t>(group.size() / 2);
            // The second half goes to the front first and the first half before it, which keeps
            // the names in order. Five names become two and then three.
            pending.emplace_front(group.begin() + half, group.end());
            pending.emplace_front(group.begin(), group.begin() + half);
            continue;
        }
        if (!take(group, answer)) return;
    }
}

// Puts payloads into the state rather than returning them, so callers look there afterwards. A
// record the store no longer has loses its row, and one that cannot be decrypted is marked locked.
// Other failures throw and leave the payloads already stored in place.
void CloudPath::fetchPayloads(const std::vector<std::pair<std::string, std::int64_t>>& pairs) {
    ensureRows();
    auto markLocked = [&](const std::string& name) {
        state_.withLock([&](State& state) {
            const auto found = state.index.find(name);
            // The row may have gone while the store was being asked; it is not brought back just
            // to be marked locked.
            if (found == state.index.end()) return;
            PathIndexRow row = found->second;
            row.state = std::string(lockedState);
            // The size and any held payload go with the change to locked, so nothing goes on
            // answering from bytes that can no longer be read.
            row.size.reset();
            state.payloads.erase(name);
            storeRow(state, std::move(row));
        });
    };
    // What the store answers may differ from what a reader saw before: no kept answer holds.
    state_.withLock([](State& state) { ++state.payloadFetches; });
    askInGroups<CloudAnswers>(
        requestGroups(pairs),
        [&](const std::vector<std::string>& group) { return store_->records(group, zone_); },
        [&](const std::vector<std::string>& group, const CloudAnswers& answers) {
            for (const auto& name : group) {
                const auto answer = answers.find(name);
                if (answer == answers.end()) {
                    throw PathError::cloud(std::string(noNetworkSentence));
                }
                if (const auto failure = cloudFailure(answer->second)) {
                    if (failure->code() == CloudErrorCode::decryptFailed) {
                        markLocked(name);
                    } else if (failure->code() == CloudErrorCode::unknownItem) {
                        state_.withLock([&](State& state) { state.forget(name); });
                    } else {
                        throw pathError(*failure);
                    }
                    continue;
                }
                const auto& record = std::get<CloudRecord>(answer->second);
                const auto payload = record.encrypted.find("payload");
                // A record that arrives without payload bytes is treated like one that failed to
                // decrypt.
                if (payload == record.encrypted.end() || !payload->second.bytes()) {
                    markLocked(name);
                    continue;
                }
                state_.withLock([&](State& state) {
                    state.payloads.insert_or_assign(name, *payload->second.bytes());
                });
            }
            return true;
        });
}

// Asks again for rows that are locked or not fetched and stores those that can now be read. One
// row goes alone as a probe: if it still fails, the groups behind it are not asked for, so a path
// that stays locked costs one call and not many.
void CloudPath::retryLocked() {
    const bool skip = state_.withLock([](State& state) {
        if (state.inRun && state.lockedTriedInRun) return true;
        // Marked before the store is asked, so a try that fails also counts as this run's one try.
        // Outside a run there is no such limit.
        if (state.inRun) state.lockedTriedInRun = true;
        return false;
    });
    if (skip) return;
    // Nothing unread needs no row: stored answers tell as much.
    if (!state_.withLock([](State& state) { return state.indexFacts().anyUnread; })) return;
    ensureRows();
    std::vector<PathIndexRow> rows = state_.withLock([](State& state) {
        std::vector<PathIndexRow> found;
        // Asked a second time because the lock was released for ensureRows and the index may have
        // changed since.
        if (!state.indexFacts().anyUnread) return found;
        for (const auto& [name, row] : state.index) {
            if (row.state == lockedState || row.state == unfetchedState) found.push_back(row);
        }
        return found;
    });
    if (rows.empty()) return;
    const std::size_t probe = state_.withLock([&](State& state) {
        // The probe moves on by one row each time and wraps round: with 3 rows and a count of 4,
        // row 1 is tried. One row that stays locked therefore does not hold back the others for
        // good.
        const auto at = static_cast<std::size_t>(state.lockedProbe) % rows.size();
        ++state.lockedProbe;
        return at;
    });
    std::vector<std::vector<std::string>> groups = {{rows[probe].name}};
    std::vector<std::pair<std::string, std::int64_t>> rest;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i == probe) continue;
        const PathIndexRow& row = rows[i];
        // A batch is estimated by its claim's length or the largest batch size, anything else as a
        // small record.
        std::int64_t estimate = smallRecordBytes;
        if (row.type == CloudNames::batchType && row.key && row.first && row.last && row.writer) {
            estimate = batchEstimate(*row.key, *row.first,
                                     Batch::name(*row.first, *row.last, *row.writer));
        }
        rest.emplace_back(row.name, estimate);
    }
    for (auto& group : requestGroups(rest)) groups.push_back(std::move(group));

    askInGroups<CloudAnswers>(
        std::move(groups),
        [&](const std::vector<std::string>& group) { return store_->records(group, zone_, false); },
        [&](const std::vector<std::string>& group, const CloudAnswers& answers) {
            bool stop = false;
            for (const auto& name : group) {
                const auto answer = answers.find(name);
                if (answer == answers.end()) {
                    throw PathError::cloud(std::string(noNetworkSentence));
                }
                if (const auto failure = cloudFailure(answer->second)) {
                    // A record that is gone is dropped without setting stop, so a probe that hits
                    // one still lets the other groups go ahead.
                    if (failure->code() == CloudErrorCode::unknownItem) {
                        state_.withLock([&](State& state) { state.forget(name); });
                        continue;
                    }
                    state_.withLock([&](State& state) {
                        std::optional<PathIndexRow> current;
                        if (const auto found = state.index.find(name); found != state.index.end()) {
                            current = found->second;
                        }
                        auto row = failedRow(name, *failure, current);
                        // Stored only when the state differs. Writing the same state again would
                        // move the count of changes and end kept listings and answers for nothing.
                        if (row && (!current || row->state != current->state)) {
                            storeRow(state, std::move(*row));
                        }
                    });
                    stop = true;
                    continue;
                }
                PathIndexRow row = indexRow(std::get<CloudRecord>(answer->second), std::nullopt);
                // The record came back but still reads as locked. Its present row stays as it is,
                // and no further group is asked for.
                if (row.state == lockedState) {
                    stop = true;
                    continue;
                }
                state_.withLock([&](State& state) { storeRow(state, std::move(row)); });
            }
            // The whole group is dealt with before stopping, so rows that did become readable are
            // stored even next to one that failed.
            return !stop;
        });
}

// Nothing is put off here, so the listing returned is never null; prune relies on that when it
// dereferences the result at once.
std::shared_ptr<const CloudPath::RunListing> CloudPath::listZone(
    PathSession& session, bool retry, const std::optional<std::string>& account, bool* asMade) {
    bool made = true;
    prepareListing(retry, account, &made);
    auto listed = listIndex(session, &made, false);
    if (asMade != nullptr) *asMade = made;
    return listed;
}

void CloudPath::prepareListing(bool retry, const std::optional<std::string>& account,
                               bool* asMade) {
    refresh(account);
    // Starts as true, and listIndex only ever turns it to false.
    if (asMade != nullptr) *asMade = true;
    if (retry) retryLocked();
}

// Gives the run's listing, else the last one if the index has not changed, else a new one made
// from the rows and analysed. While rows are pending, a deferred call returns null, so that the
// caller can try its kept answer before paying for them; any other call reads them and starts
// over. Throws when all batches are locked.
std::shared_ptr<const CloudPath::RunListing> CloudPath::listIndex(PathSession& session,
                                                                  bool* asMade, bool deferred) {
    for (;;) {
        std::shared_ptr<const RunListing> kept;
        PathListing listing;
        std::uint64_t listedAt = 0;
        bool needRows = false;
        bool putOff = false;
        bool answered = false;
        state_.withLock([&](State& state) {
            if (state.indexFacts().allBatchesLocked) {
                throw PathError::cloud(std::string(lockedSentence));
            }
            if (state.inRun && state.runListing) {
                kept = state.runListing;
                session.unchanged = kept->listing.unchanged;
                // A session on a kept listing starts differently from the one that made it. This
                // flag carries the difference into the marks of a kept answer, so that an answer
                // from one kind of start is not given for the other.
                if (asMade != nullptr) *asMade = false;
                return;
            }
            // A reader before this one in the run answered where it would have made the
            // listing: this one begins as on the run's listing.
            answered = state.inRun && state.runAnsweredAt == state.indexChanges;
            if (answered && asMade != nullptr) *asMade = false;
            if (state.rowsPending) {
                (deferred ? putOff : needRows) = true;
                return;
            }
            // The index has not changed since the last listing was made: it would come out
            // the same, and so would its analysis and what that found unreadable.
            if (state.lastListing && state.lastListingAt == state.indexChanges) {
                kept = state.lastListing;
                session.unchanged = kept->listing.unchanged;
                // Hands on what the earlier analysis found unreadable, as if this session had made
                // the listing. A reader that follows an answered one goes without it, just as it
                // would on the run's listing.
                if (!answered) session.unreadable = state.lastListingUnreadable;
                if (state.inRun) state.runListing = kept;
                return;
            }
            // Listed from the rows where the index holds them: a copy of every row would cost
            // more than the listing itself.
            listedAt = state.indexChanges;
            // A record's name begins with its key, so one key's batches, and its claims, come one
            // after another, each in ascending order: the key's entries are found once a run of
            // them and each goes in at the end.
            const std::string* batchKey = nullptr;
            std::map<std::string, PathEntry>* byName = nullptr;
            std::vector<PathEntry>* batches = nullptr;
            const std::string* claimKey = nullptr;
            std::set<std::int64_t>* claims = nullptr;
            for (const auto& [name, row] : state.index) {
                if (row.key && row.type == CloudNames::batchType && row.first && row.last &&
                    row.writer) {
                    if (batchKey == nullptr || *batchKey != *row.key) {
                        // This points into the index, as claimKey does, so the loop has to finish
                        // under the lock.
                        batchKey = &*row.key;
                        listing.keys.insert(*row.key);
                        byName = &listing.byName[*row.key];
                        batches = &listing.batches[*row.key];
                    }
                    PathEntry entry{batchFileName(*row.first, *row.last, *row.writer), *row.first,
                                    *row.last, *row.writer};
                    // The end is only a hint to the map: a name out of order would cost a search
                    // but still land in its right place.
                    byName->insert_or_assign(byName->end(), entry.name, entry);
                    batches->push_back(std::move(entry));
                } else if (row.key && row.type == CloudNames::claimType && row.first) {
                    if (claimKey == nullptr || *claimKey != *row.key) {
                        claimKey = &*row.key;
                        listing.keys.insert(*row.key);
                        claims = &listing.claims[*row.key];
                    }
                    claims->insert(claims->end(), *row.first);
                } else if (!row.key && row.state == "foreign") {
                    // Foreign records are listed apart, without a key. Rows that fit none of these
                    // branches are left out of the listing.
                    Skipped skipped;
                    skipped.name = row.name;
                    skipped.why = Skipped::Why::foreign;
                    skipped.modified = row.modified;
                    listing.foreign.push_back(std::move(skipped));
                }
            }
        });
        if (needRows) {
            ensureRows();
            continue;
        }
        // Null goes out only where the listing was put off.
        if (kept || putOff) return kept;
        listing.sortEntries();
        listing.unchanged = listing.keys;
        // Made for a reader that begins on the run's listing, the analysis has a session of
        // its own, as the first reader's was; this reader's begins as on a kept listing.
        PathSession first;
        PathSession& analysing = answered ? first : session;
        PathAnalysis analysis = PathAnalysis::analyse(listing, analysing, *this);
        auto made =
            std::make_shared<const RunListing>(RunListing{std::move(listing), std::move(analysis)});
        state_.withLock([&](State& state) {
            // The analysis ran outside the lock, so the index may have moved on. A listing of
            // older rows is then not kept for later passes, though a run still uses it as its own.
            if (state.indexChanges == listedAt) {
                state.lastListing = made;
                state.lastListingAt = listedAt;
                state.lastListingUnreadable = analysing.unreadable;
            }
            if (!state.inRun) return;
            state.runListing = made;
        });
        // The analysis used its own session, so this reader's session still needs the one thing it
        // would have taken from a kept listing.
        if (answered) session.unchanged = made->listing.unchanged;
        return made;
    }
}

// Answers from the session if it can, else from the claim's row, and keeps the answer for the
// session. An ok row with batch and length gives the claim, and a locked or unfetched one gives
// locked. Anything else is unreadable, a claim without a row included.
PathClaimRead CloudPath::readClaim(const std::string& key, std::int64_t seq, PathSession& session) {
    ensureRows();
    std::string id = sessionClaimId(key, seq);
    // A listing's analysis asks for every claim in ascending order of its id: one beyond
    // the last asked goes in at the end, without a search.
    const auto place = session.claims.empty() || session.claims.rbegin()->first < id
                           ? session.claims.end()
                           : session.claims.lower_bound(id);
    if (place != session.claims.end() && place->first == id) return place->second;
    // Read in place under the lock: a claim is asked for once per claim of every listing.
    // The record's name is the id with a dash for its slash, when the key is canonical: the
    // id itself is looked up so, and given its slash back afterwards.
    const bool canonical = CloudNames::isKey(key);
    const std::string other = canonical ? std::string() : CloudNames::claimRecord(key, seq);
    if (canonical) id[key.size()] = '-';
    const std::string& name = canonical ? id : other;
    std::optional<PathClaimRead> read;
    bool found = false;
    bool newer = false;
    std::optional<double> modified;
    state_.withLock([&](const State& state) {
        const auto at = state.findRow(name);
        if (at == state.index.end()) return;
        const PathIndexRow& row = at->second;
        found = true;
        if (row.state == "ok" && row.batch && row.length) {
            read = PathClaimRead::claim(*row.batch, *row.length);
        } else if (row.state == lockedState || row.state == unfetchedState) {
            read = PathClaimRead::locked();
        } else {
            newer = row.state == "newer";
            modified = row.modified;
        }
    });
    if (canonical) id[key.size()] = '/';
    if (!read) {
        Skipped skipped;
        skipped.name = claimName(seq);
        skipped.key = key;
        // A missing row and a damaged one both come out as partial. They differ only in that a row
        // that was found can lend its modified time.
        skipped.why = newer ? Skipped::Why::newer : Skipped::Why::partial;
        skipped.first = seq;
        skipped.isClaim = true;
        if (found) skipped.modified = modified;
        read = PathClaimRead::unreadable(std::move(skipped));
    }
    // The session's claims have not changed since place was found for this same id, so it still
    // marks where the new entry belongs.
    return session.claims.emplace_hint(place, std::move(id), std::move(*read))->second;
}

// Good verdicts are kept in session.verified and bad ones in session.unreadable. A locked batch is
// kept in neither, so it is looked at again each time.
std::optional<PathVerified> CloudPath::verify(const std::string& key, const PathEntry& entry,
                                              PathSession& session) {
    const std::string id = sessionBatchId(key, entry.name);
    if (const auto kept = session.verified.find(id); kept != session.verified.end()) {
        return kept->second;
    }
    return verifyUnseen(id, key, entry, session);
}

// Judges a batch by its index rows alone and fetches no payload. readBatch may later decode the
// bytes and find the batch wrong, and it writes that into the row read here.
std::optional<PathVerified> CloudPath::verifyUnseen(const std::string& id, const std::string& key,
                                                    const PathEntry& entry, PathSession& session) {
    if (session.unreadable.contains(id)) return std::nullopt;
    ensureRows();
    // What verify needs of the batch's row and its claim's, read in place under the lock:
    // every listed batch is verified once a listing.
    struct Seen {
        std::optional<std::string> state;
        std::optional<std::int64_t> size;
        std::optional<double> modified;
        std::optional<std::string> head;
        std::optional<bool> endsGroup;
    };
    std::optional<Seen> seen;
    state_.withLock([&](const State& state) {
        const PathIndexRow* found = indexedBatch(state, key, entry.name);
        if (found == nullptr) return;
        const PathIndexRow& row = *found;
        seen = Seen{row.state, row.size, row.modified, std::nullopt, row.endsGroup};
        // A batch that will not be verified needs neither its head nor its claim, so the look-up
        // of the claim is spared.
        if (row.state == lockedState || row.state == unfetchedState || skipReason(row.state)) {
            return;
        }
        seen->head = row.head;
        // The row's own size wins. The claim's length stands in only where the claim names this
        // very file, since a claim for the same first seq may belong to another batch.
        if (row.size) return;
        const auto claim = state.index.find(CloudNames::claimRecord(key, entry.first));
        if (claim != state.index.end() && claim->second.batch == entry.name &&
            claim->second.length) {
            seen->size = claim->second.length;
        }
    });
    // Being locked says nothing against the batch, so it gets no verdict and no entry among the
    // unreadable.
    if (!seen || seen->state == lockedState || seen->state == unfetchedState) return std::nullopt;
    if (const auto why = skipReason(seen->state)) {
        session.unreadable.insert_or_assign(
            id, batchSkip(key, entry, *why, seen->size, seen->modified));
        return std::nullopt;
    }
    PathVerified verified;
    if (seen->size) verified.size = *seen->size;
    verified.modified = seen->modified;
    verified.head = headOf(seen->head);
    // A row that does not tell whether its batch ends a group is taken as ending one.
    verified.endsGroup = seen->endsGroup.value_or(true);
    // A listing verifies its batches in the order of their ids: each goes in at the end.
    session.verified.insert_or_assign(session.verified.end(), id, verified);
    return verified;
}

// Gives verify's yes or no without decoding a head or filling session.verified. Its tests of the
// row's state must stay the same as in verifyUnseen, or the answer would depend on which of the
// two was asked.
bool CloudPath::verifies(const std::string& key, const PathEntry& entry, PathSession& session) {
    // The session's own answers come first, asked by an id made in a buffer the thread
    // keeps: it is kept in the session only when the batch turns out unreadable.
    thread_local std::string id;
    id.assign(key).append("/").append(entry.name);
    if (session.verified.contains(id)) return true;
    if (session.unreadable.contains(id)) return false;
    // verify's verdict from the batch's row alone: the head it would decode and the size it
    // would find change what it answers, never whether it answers. The row is the index's
    // own, unchanged while its count of changes stays, so it answers as a kept verdict would.
    std::optional<Skipped> skipped;
    bool trusted = false;
    ensureRows();
    state_.withLock([&](const State& state) {
        const PathIndexRow* row = indexedBatch(state, key, entry.name);
        if (row == nullptr || row->state == lockedState || row->state == unfetchedState) return;
        if (const auto why = skipReason(row->state)) {
            skipped = batchSkip(key, entry, *why, row->size, row->modified);
            return;
        }
        trusted = true;
    });
    if (skipped) session.unreadable.insert_or_assign(id, std::move(*skipped));
    return trusted;
}

// Gives the batch, or the reason it is skipped, or neither when no row or payload exists. A locked
// batch throws, as it may become readable later. The bytes come from the held payloads or a fetch,
// and the verdict on them is written to the row, so that later passes can judge the batch without
// its payload.
PathSource::BatchRead CloudPath::readBatch(const std::string& key, const PathEntry& entry,
                                           PathSession& session) {
    const std::string id = sessionBatchId(key, entry.name);
    if (const auto kept = session.read.find(id); kept != session.read.end()) {
        return {kept->second, std::nullopt};
    }
    if (const auto kept = session.unreadable.find(id); kept != session.unreadable.end()) {
        return {std::nullopt, kept->second};
    }
    auto row = batchRow(entry.name, key);
    if (!row) return {};
    if (const auto why = skipReason(row->state)) {
        Skipped skipped = batchSkip(key, entry, *why, row->size, row->modified);
        session.unreadable.insert_or_assign(id, skipped);
        return {std::nullopt, skipped};
    }
    if (row->state == lockedState) throw PathError::cloud(std::string(lockedSentence));
    // Copies the bytes out, so that decoding does not run under the state lock. It is called again
    // after a fetch, because fetchPayloads leaves its result in the state.
    auto held = [&] {
        return state_.withLock([&](const State& state) -> std::optional<std::string> {
            const auto found = state.payloads.find(row->name);
            if (found == state.payloads.end()) return std::nullopt;
            return found->second;
        });
    };
    std::optional<std::string> payload = held();
    if (!payload) {
        // The estimate has no effect on a single name, which forms one group whatever its size.
        fetchPayloads({{row->name, Batch::maxBytes}});
        payload = held();
        if (!payload) {
            // The fetch may have marked the row locked or forgotten it. The first throws, and the
            // second is answered as no batch at all.
            const bool locked = state_.withLock([&](const State& state) {
                const auto found = state.index.find(row->name);
                return found != state.index.end() && found->second.state == lockedState;
            });
            if (locked) throw PathError::cloud(std::string(lockedSentence));
            return {};
        }
    }
    const auto size = static_cast<std::int64_t>(payload->size());
    std::string verdict = "ok";
    std::optional<Batch> batch;
    // A format of 2 or more in the row settles the verdict before any decoding. The batch's own
    // format is checked afterwards too, for a row that names none or a lower one.
    if (row->format && *row->format >= 2) {
        verdict = "newer";
    } else if (size > Batch::maxBytes) {
        // No Mac of this system saves more: whoever did is not decoded.
        verdict = "partial";
    } else {
        try {
            batch = Batch::decode(*payload);
        } catch (const std::exception&) {
            verdict = "partial";
        }
        if (batch && batch->format >= 2) {
            verdict = "newer";
            row->format = batch->format;
        } else if (batch && !batch->matchesName(key, entry.first, entry.last, entry.writer)) {
            // The bytes decode, but their key, range or writer is not what the record's name says.
            verdict = "wrong";
        } else if (batch && row->head) {
            // The row's head has to equal the batch's first wire. A batch without wires, a head
            // that does not decode and a head that differs all make the verdict wrong.
            bool same = false;
            try {
                same = !batch->wires.empty() &&
                       ActionSync::Wire::decode(*row->head) == batch->wires.front();
            } catch (const std::exception&) {
                same = false;
            }
            if (!same) verdict = "wrong";
        }
    }
    row->state = verdict;
    // The measured size replaces whatever the row held, so verify no longer needs the claim's
    // length for this batch.
    row->size = size;
    state_.withLock([&](State& state) {
        // The bytes of a refused batch are dropped: from now on the row's state turns readers away
        // before they look for a payload.
        if (verdict != "ok") state.payloads.erase(row->name);
        storeRow(state, *row);
    });
    if (verdict == "ok") {
        session.read.insert_or_assign(id, *batch);
        return {std::move(batch), std::nullopt};
    }
    const Skipped::Why why = verdict == "newer"     ? Skipped::Why::newer
                             : verdict == "partial" ? Skipped::Why::partial
                                                    : Skipped::Why::wrong;
    Skipped skipped = batchSkip(key, entry, why, size, row->modified);
    session.unreadable.insert_or_assign(id, skipped);
    return {std::nullopt, skipped};
}

// Takes size and time from index rows alone. A claim that names this file gives the size, ahead of
// the row's own; the time comes from the batch's row in either case. A claim's file gets a time
// but no size, and a name that is neither gets an empty stamp.
PathSource::FileStamp CloudPath::stamp(const std::string& key, const std::string& name) {
    ensureRows();
    FileStamp stamp;
    if (const auto first = batchNameFirst(name)) {
        // Read in place under the lock: every own batch is stamped once a listing. The
        // claim's name is made in a buffer the thread keeps, for a canonical key.
        thread_local std::string claimed;
        if (CloudNames::isKey(key)) {
            claimed.assign(key).append("-");
            appendSeqDigits(claimed, *first);
        } else {
            claimed = CloudNames::claimRecord(key, *first);
        }
        state_.withLock([&](const State& state) {
            const auto claim = state.findRow(claimed);
            const PathIndexRow* row = indexedBatch(state, key, name);
            if (claim != state.index.end() && claim->second.batch == name && claim->second.length) {
                stamp.size = claim->second.length;
                if (row != nullptr) stamp.modified = row->modified;
            } else if (row != nullptr) {
                stamp.size = row->size;
                stamp.modified = row->modified;
            }
        });
    } else if (const auto seq = parseClaimName(name)) {
        if (const auto claim = claimRow(key, *seq)) stamp.modified = claim->modified;
    }
    return stamp;
}

// Carries over just the skipped entry and the base; the key plays no part.
OwnCopy CloudPath::ownCopy(const std::string& /*key*/, const PathCopy& copy) {
    OwnCopy own;
    own.skipped = copy.skipped;
    own.base = copy.base;
    return own;
}

// Fetches the payloads that are not yet held in grouped calls, so that readBatch finds them in the
// state and need not make one call for each batch.
void CloudPath::prefetch(const Items& items, PathSession& session) {
    ensureRows();
    const auto held = state_.withLock([](const State& state) {
        std::set<std::string> names;
        for (const auto& [name, bytes] : state.payloads) names.insert(name);
        return names;
    });
    std::vector<std::pair<std::string, std::int64_t>> pairs;
    for (const auto& [key, entry] : items) {
        const std::string id = sessionBatchId(key, entry.name);
        if (session.read.contains(id) || session.unreadable.contains(id)) continue;
        if (!parseBatchName(entry.name)) continue;
        const auto row = batchRow(entry.name, key);
        // Locked, unfetched and refused rows are passed over: readBatch would throw or skip on
        // their state before it looked at a payload.
        if (!row || (row->state != "unread" && row->state != "ok")) continue;
        if (held.contains(row->name)) continue;
        // The estimate comes from the claim where it can, which lets many small batches share one
        // call.
        pairs.emplace_back(row->name, batchEstimate(key, entry.first, entry.name));
    }
    if (!pairs.empty()) fetchPayloads(pairs);
}

namespace {

// Whether a reader's answer kept in the state was read from the index as it is now, from a
// session begun as this one was, with no payload fetched since.
CloudPath::Answered answeredNow(const CloudPath::State& state, bool asMade) {
    CloudPath::Answered now;
    now.at = state.indexChanges;
    now.fetches = state.payloadFetches;
    now.fromListing = asMade;
    return now;
}

// All three must agree. Index count 12 with 3 fetches does not match index count 12 with 4,
// although no row has changed.
bool sameAnswered(const CloudPath::Answered& a, const CloudPath::Answered& b) {
    return a.at == b.at && a.fetches == b.fetches && a.fromListing == b.fromListing;
}

// A kept answer given where the listing was put off (the rows not read yet): in a run, the
// readers after it begin as on the listing this one would have made.
void answeredWithout(CloudPath::State& state, bool listed) {
    // Only the first such answer in a run is noted. listIndex compares the count with the index's
    // present one, so the note stops holding as soon as a row changes.
    if (listed || !state.inRun || state.runAnsweredAt) return;
    state.runAnsweredAt = state.indexChanges;
}

}  // namespace

// Each reader below answers again what it answered before when nothing it read from can have
// changed: the index (its count of changes), the payloads fetched, how its session began and
// its own arguments. A read that changes any of them is not kept.
ActionPath::Seqs CloudPath::position() {
    PathSession session;
    bool asMade = false;
    prepareListing(true, std::nullopt, &asMade);
    // The listing may be put off here: if the rows are pending, a kept answer can spare reading
    // them, and only a miss makes the listing further down.
    auto listed = listIndex(session, &asMade, true);
    Answered before;
    std::optional<Seqs> kept = state_.withLock([&](State& state) {
        std::optional<Seqs> found;
        before = answeredNow(state, asMade);
        const auto& answer = state.positionAnswer;
        if (answer && sameAnswered(*answer, before)) {
            found = answer->position;
            answeredWithout(state, listed != nullptr);
        }
        return found;
    });
    if (kept) return std::move(*kept);
    if (!listed) {
        listed = listIndex(session, &asMade, false);
        // Making the listing reads the rows and may turn asMade to false, so the marks are taken
        // again. With the old ones, the comparison after the read could fail without cause.
        before = state_.withLock([&](const State& state) { return answeredNow(state, asMade); });
    }
    Seqs position = readPosition(listed->listing, listed->analysis, session, *this);
    state_.withLock([&](State& state) {
        if (!sameAnswered(before, answeredNow(state, asMade))) return;
        PositionAnswer answer;
        static_cast<Answered&>(answer) = before;
        answer.position = position;
        state.positionAnswer = std::move(answer);
        // Counted apart from the index's changes. Moving that count here would at once put the
        // answer just kept out of date.
        ++state.answersChanges;
    });
    return position;
}

// lacking gives, for each key, the seq up to which the caller already has everything. Besides
// answering, each call clears out held payloads that the caller has moved past.
Fetched CloudPath::fetch(const Seqs& lacking) {
    PathSession session;
    bool asMade = false;
    prepareListing(true, std::nullopt, &asMade);
    auto listed = listIndex(session, &asMade, true);
    const Seqs canonical = canonicalKeys(lacking);
    // Payloads held are kept or let go by their rows.
    if (state_.withLock(
            [](const State& state) { return state.rowsPending && !state.payloads.empty(); })) {
        // Without the rows, the clearing below would find no row for a held payload and drop it
        // although it may still be wanted.
        ensureRows();
    }
    Answered before;
    std::optional<Fetched> kept = state_.withLock([&](State& state) {
        // A payload whose last seq is 7 goes when lacking stands at 7 or more and stays at 6. A
        // key absent from lacking counts as 0. A payload without a row, or whose row has no key or
        // last seq, goes too.
        std::erase_if(state.payloads, [&](const auto& payload) {
            const auto row = state.index.find(payload.first);
            if (row == state.index.end() || !row->second.key || !row->second.last) return true;
            const auto has = canonical.find(*row->second.key);
            return (has == canonical.end() ? 0 : has->second) >= *row->second.last;
        });
        std::optional<Fetched> found;
        before = answeredNow(state, asMade);
        const auto& answer = state.fetchAnswer;
        // Compared in the form it was handed in, which is also the form that is kept and that
        // readFetched receives.
        if (answer && sameAnswered(*answer, before) && answer->lacking == lacking) {
            found = answer->fetched;
            answeredWithout(state, listed != nullptr);
        }
        return found;
    });
    if (kept) return std::move(*kept);
    if (!listed) {
        listed = listIndex(session, &asMade, false);
        before = state_.withLock([&](const State& state) { return answeredNow(state, asMade); });
    }
    Fetched fetched = readFetched(lacking, listed->listing, listed->analysis, session, *this);
    state_.withLock([&](State& state) {
        if (!sameAnswered(before, answeredNow(state, asMade))) return;
        FetchAnswer answer;
        static_cast<Answered&>(answer) = before;
        answer.lacking = lacking;
        answer.fetched = fetched;
        state.fetchAnswer = std::move(answer);
        ++state.answersChanges;
    });
    return fetched;
}

OwnListing::Shared CloudPath::own(const std::set<std::string>& keys, const Stamps& checked,
                                  const StampsMark& mark,
                                  const std::set<std::string>& /*tidying*/) {
    std::set<std::string> canonical;
    // Put in canonical form first, so that different spellings of the same keys find the same kept
    // answer.
    for (const auto& key : keys) canonical.insert(canonicalKey(key));
    PathSession session;
    bool asMade = false;
    prepareListing(true, std::nullopt, &asMade);
    auto listed = listIndex(session, &asMade, true);
    Answered before;
    // The kept listing is handed out itself, never copied: nothing changes it once made.
    OwnListing::Shared kept = state_.withLock([&](State& state) {
        OwnListing::Shared found;
        before = answeredNow(state, asMade);
        auto& answer = state.ownAnswer;
        // The cheap tests come first; the stamps are compared only when marks and keys already
        // agree.
        if (!answer || !sameAnswered(*answer, before) || answer->keys != canonical) return found;
        // A pass hands stamps decoded afresh each time, so comparing them would grow with
        // this Mac's files; the mark they were stored under tells the same at once. Without
        // one, or under another, they are compared, and a new mark over the same stamps is
        // kept so that the next pass is known by it.
        if (mark && answer->mark == mark) {
            answeredWithout(state, listed != nullptr);
            return answer->own;
        }
        if (answer->checked != checked) return found;
        if (mark && answer->mark != mark) {
            answer->mark = mark;
            // The listing is the same but the kept answer now has another mark, so this counts as
            // a change of the answers.
            ++state.answersChanges;
        }
        answeredWithout(state, listed != nullptr);
        return answer->own;
    });
    if (kept) return kept;
    if (!listed) {
        listed = listIndex(session, &asMade, false);
        before = state_.withLock([&](const State& state) { return answeredNow(state, asMade); });
    }
    OwnListing::Shared own = std::make_shared<const OwnListing>(
        readOwn(canonical, checked, listed->listing, listed->analysis, session, *this));
    state_.withLock([&](State& state) {
        if (!sameAnswered(before, answeredNow(state, asMade))) return;
        OwnAnswer answer;
        static_cast<Answered&>(answer) = before;
        answer.keys = canonical;
        // The stamps are kept in full beside their mark, since a later pass with no mark or a
        // different one has to compare them.
        answer.checked = checked;
        answer.mark = mark;
        answer.own = own;
        state.ownAnswer = std::move(answer);
        ++state.answersChanges;
    });
    return own;
}

// A record the store no longer has counts as deleted. The row is forgotten only after the store
// has answered, so a call that fails leaves the index as it was.
void CloudPath::deleteRecord(const std::string& name) {
    ensureRows();
    const CloudDeleteAnswers answers = guarded([&] { return store_->remove({name}, zone_); });
    const auto answer = answers.find(name);
    if (answer == answers.end()) throw PathError::cloud(std::string(noNetworkSentence));
    if (answer->second && answer->second->code() != CloudErrorCode::unknownItem) {
        throw pathError(*answer->second);
    }
    state_.withLock([&](State& state) { state.forget(name); });
}

// Setting a batch aside here means deleting its record. A locked batch is refused, because it may
// be whole and merely unreadable for now.
void CloudPath::setAside(const std::string& name, const std::string& key) {
    const std::string canonical = canonicalKey(key);
    const auto record = CloudNames::batchRecord(canonical, name);
    // Not every name can be turned into a record name, and one that cannot is refused before the
    // store is asked.
    if (!record) throw PathError::cloud(canonical + "/" + name + " cannot be named in iCloud");
    ensureRows();
    const bool locked = state_.withLock([&](const State& state) {
        const auto found = state.index.find(*record);
        return found != state.index.end() && found->second.state == lockedState;
    });
    if (locked) throw MoveAside::Refusal::locked(canonical + "/" + name);
    deleteRecord(*record);
}

// Unlike a batch, a claim is deleted whatever the state of its row.
void CloudPath::setAsideClaim(std::int64_t seq, const std::string& key) {
    deleteRecord(CloudNames::claimRecord(key, seq));
}

// Returns the names that are gone, those already missing from the store included. The counter
// belongs to the caller and rises with each deletion, so it is still right when a later group
// throws and the returned set is lost.
std::set<std::string> CloudPath::deleteAll(const std::vector<std::string>& names,
                                           std::int64_t& counter) {
    std::set<std::string> gone;
    if (names.empty()) return gone;
    ensureRows();
    std::vector<std::vector<std::string>> groups;
    // Names carry no size here, so only their number bounds a group: 900 names go as 400, 400 and
    // 100.
    for (std::size_t at = 0; at < names.size(); at += groupNames) {
        const std::size_t end = std::min(names.size(), at + groupNames);
        groups.emplace_back(names.begin() + static_cast<std::ptrdiff_t>(at),
                            names.begin() + static_cast<std::ptrdiff_t>(end));
    }
    askInGroups<CloudDeleteAnswers>(
        std::move(groups),
        [&](const std::vector<std::string>& group) { return store_->remove(group, zone_); },
        [&](const std::vector<std::string>& group, const CloudDeleteAnswers& answers) {
            std::optional<CloudError> busy;
            for (const auto& name : group) {
                const auto answer = answers.find(name);
                // A name without an answer is neither counted nor reported. It keeps its row, as
                // does one that fails for a reason other than a busy store.
                if (answer == answers.end()) continue;
                const auto& failure = answer->second;
                if (!failure || failure->code() == CloudErrorCode::unknownItem) {
                    gone.insert(name);
                    ++counter;
                    state_.withLock([&](State& state) { state.forget(name); });
                    continue;
                }
                const auto code = failure->code();
                if (!busy && (code == CloudErrorCode::serviceUnavailable ||
                              code == CloudErrorCode::requestRateLimited ||
                              code == CloudErrorCode::zoneBusy)) {
                    busy = *failure;
                }
            }
            // Thrown only after the whole group has been gone through, so deletions that did
            // succeed are counted and forgotten first. The groups still waiting are then not sent.
            if (busy) throw pathError(*busy);
            return true;
        });
    return gone;
}

// Deletes the batch records that PathPruneKey picks out under the given head, then the claims that
// go with them, and returns how many records went. Cloud failures end the work early without an
// error; other errors reach the caller.
std::int64_t CloudPath::prune(const Compaction::Head& coveredBy, const Seqs& refused,
                              const std::set<std::string>& forgotten) {
    const std::optional<std::string> account = state_.withLock([](State& state) {
        state.listedInRun = false;
        // Dropped so that listIndex cannot answer with a listing from earlier in the run: what is
        // deleted must rest on the index as it is now.
        state.dropRunListing();
        return state.inRun ? state.account : std::nullopt;
    });
    PathSession session;
    std::shared_ptr<const RunListing> run;
    try {
        run = listZone(session, false, account);
    } catch (const PathError& error) {
        // Nothing has been deleted yet, so the count is 0. This also covers the error listIndex
        // throws when all batches are locked.
        if (error.kind() == PathError::Kind::cloud) return 0;
        throw;
    }
    const RunListing& listed = *run;
    // The head's keys, the refused ones and the forgotten ones are all put in canonical form, so
    // that they are compared in one spelling.
    const Seqs covers = canonicalKeys(coveredBy.covers);
    const Seqs refusedKeys = canonicalKeys(refused);
    std::set<std::string> forgottenKeys;
    for (const auto& key : forgotten) forgottenKeys.insert(canonicalKey(key));

    std::vector<PathPruneKey> keys;
    for (const auto& key : listed.listing.keys) {
        if (auto facts = PathPruneKey::collect(key, listed.listing, coveredBy, covers, refusedKeys,
                                               forgottenKeys, session, *this)) {
            keys.push_back(std::move(*facts));
        }
    }
    std::int64_t counter = 0;
    try {
        std::vector<std::string> batchRecords;
        std::map<std::string, std::pair<std::string, std::string>> whose;  // record → key, file
        for (const auto& facts : keys) {
            for (const auto& file : facts.batches) {
                if (auto record = CloudNames::batchRecord(facts.key, file)) {
                    // deleteAll answers in record names, while the claims are chosen by key and
                    // file; this map leads back from one to the other.
                    whose.emplace(*record, std::pair{facts.key, file});
                    batchRecords.push_back(std::move(*record));
                }
            }
        }
        // Batches go before claims, because claimsToRemove has to know which files are really
        // gone. If the store turns out busy here, the claims are not touched.
        const std::set<std::string> goneRecords = deleteAll(batchRecords, counter);
        std::map<std::string, std::set<std::string>> goneFiles;
        for (const auto& record : goneRecords) {
            // Each record returned was among those sent, and those were all entered in whose, so
            // at cannot throw.
            const auto& [key, file] = whose.at(record);
            goneFiles[key].insert(file);
        }
        std::vector<std::string> claimRecords;
        for (const auto& facts : keys) {
            // For a key that lost no batch, goneFiles gives an empty set, and its claims are
            // judged on that.
            for (const std::int64_t seq :
                 facts.claimsToRemove(goneFiles[facts.key], listed.listing)) {
                claimRecords.push_back(CloudNames::claimRecord(facts.key, seq));
            }
        }
        deleteAll(claimRecords, counter);
    } catch (const PathError& error) {
        // The counter already holds what was deleted before the failure, and that number is
        // returned.
        if (error.kind() != PathError::Kind::cloud) throw;
    }
    return counter;
}

}  // namespace quib
