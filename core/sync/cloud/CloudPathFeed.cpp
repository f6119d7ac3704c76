/*
 * Reads the zone's change feed and keeps an index of its records in step with it. refresh picks
 * between continuing from the stored token and reading from the beginning, readFeed folds the
 * pages into one result, and applyFeed puts that result into the shared State under the lock. Rows
 * come from indexRow for records that arrived and from failedRow for names that could not be
 * fetched. A FeedSignal thrown while reading sends refresh either to a second read without a token
 * or to an emptied index. The index and token change only after the last page, so a failure midway
 * leaves both as they were.
 */
#include <algorithm>
#include <chrono>

#include "actionlog/Batch.hpp"
#include "support/Json.hpp"
#include "support/Utf8Check.hpp"
#include "sync/PathNames.hpp"
#include "sync/cloud/CloudNames.hpp"
#include "sync/cloud/CloudPath.hpp"

namespace quib {

namespace {

// Counted from the last read from the beginning, not from the last refresh.
constexpr auto relistEvery = std::chrono::seconds(86'400);
// Once a claim has lacked its batch in this many counted listings, the next refresh reads from the
// beginning in case the feed skipped something.
constexpr std::int64_t missingRunsForRelist = 3;

// Why the feed must be read again from its beginning; never leaves the refresh.
struct FeedSignal {
    // zoneMissing empties the index; expired asks for one more read without a token.
    enum class Kind { zoneMissing, expired };
    Kind kind;
    // Set only when the zone was lost to an encrypted data reset; it ends up in state.zoneReset.
    bool reset = false;
};

std::optional<double> secondsOf(const std::optional<Instant>& instant) {
    if (!instant) return std::nullopt;
    return fractionalUnixSeconds(*instant);
}

// A missing field gives nothing, which callers keep apart from a stored 0.
std::optional<std::int64_t> intField(const CloudFields& fields, const std::string& key) {
    const auto found = fields.find(key);
    if (found == fields.end()) return std::nullopt;
    return found->second.intValue();
}

std::optional<std::string> stringField(const CloudFields& fields, const std::string& key) {
    const auto found = fields.find(key);
    if (found == fields.end()) return std::nullopt;
    return found->second.string();
}

// Bytes another Mac wrote, as text: invalid sequences become U+FFFD.
std::string utf8Text(const std::string& bytes) {
    if (isValidUtf8(bytes)) return bytes;
    return parseJson(writeJson(Json(bytes))).get<std::string>();
}

// Gives the record name of the batch that a claim points to. Claims in other states than "ok" give
// nothing, so they are never taken for orphans.
std::optional<std::string> batchOfClaim(const PathIndexRow& row) {
    if (row.type != CloudNames::claimType || row.state != "ok" || !row.key || !row.batch) {
        return std::nullopt;
    }
    return CloudNames::batchRecord(*row.key, *row.batch);
}

}  // namespace

// Meant for the path record's row, whose head holds the text that indexRow wrote from a PathInfo.
// A batch row's head holds something else.
std::optional<CloudPath::PathInfo> CloudPath::pathInfo(const PathIndexRow& row) {
    if (!row.head) return std::nullopt;
    return PathInfo::read(*row.head);
}

// Builds a row from the record alone, except that a batch may inherit "ok" and its size from the
// previous row. The state tells later readers what can be done with the row, and the checks run in
// order, so the first that fits wins.
PathIndexRow CloudPath::indexRow(const CloudRecord& record,
                                 const std::optional<PathIndexRow>& previous) {
    PathIndexRow row;
    row.name = record.name;
    row.type = record.type;
    row.modified = secondsOf(record.modified);
    row.format = intField(record.fields, "format");
    // A record without a format is not newer; for claims it ends as "partial" below.
    const bool newer = row.format && *row.format >= 2;
    const auto kind = CloudNames::parse(record.name, record.type);
    // A record whose name and type fit no known kind still gets a row, so the index accounts for
    // it.
    if (!kind) {
        row.state = "foreign";
        return row;
    }
    // Key, range and writer come from the record's name, so they are known even when its encrypted
    // fields cannot be read.
    if (const auto* batch = std::get_if<CloudNames::BatchRecord>(&*kind)) {
        row.key = batch->key;
        row.first = batch->first;
        row.last = batch->last;
        row.writer = batch->writer;
        if (const auto ends = intField(record.fields, "endsGroup")) row.endsGroup = *ends != 0;
        if (const auto head = record.encrypted.find("head"); head != record.encrypted.end()) {
            // A head larger than any batch is nobody's head.
            const auto bytes = head->second.bytes();
            if (bytes && bytes->size() <= static_cast<std::size_t>(Batch::maxBytes)) {
                row.head = utf8Text(*bytes);
            }
        }
        const bool readable =
            stringField(record.encrypted, "machine") && stringField(record.encrypted, "writer");
        // Format is tested before readability: a batch of format 2 with unreadable fields is
        // "newer", not locked.
        if (newer) {
            row.state = "newer";
        } else if (!readable) {
            // An unchanged modification time means the content already read still holds. Any other
            // time gives "unread" and no size, so the batch has to be read again.
            row.state = std::string(lockedState);
        } else if (previous && previous->modified == row.modified && previous->state == "ok") {
            row.state = "ok";
            row.size = previous->size;
        } else {
            row.state = "unread";
        }
        return row;
    }
    if (const auto* claim = std::get_if<CloudNames::ClaimRecord>(&*kind)) {
        row.key = claim->key;
        row.first = claim->first;
        row.batch = stringField(record.fields, "batch");
        row.length = intField(record.fields, "length");
        // The claim's name and the batch it points to must agree on the first number: a claim at
        // 41 is "ok" only if its batch name parses and also starts at 41. A name that does not
        // parse stays empty and matches nothing.
        std::optional<std::int64_t> named;
        if (row.batch) {
            if (const auto parsed = parseBatchName(*row.batch)) named = parsed->first;
        }
        if (newer) {
            row.state = "newer";
        } else if (row.format && *row.format >= 1 && row.length && *row.length >= 0 &&
                   named == claim->first) {
            row.state = "ok";
        } else {
            row.state = "partial";
        }
        return row;
    }
    // Neither a batch nor a claim, so this is the path record. Ids that are not keys are dropped
    // here: a bad pathId leaves the row "partial", while a bad entry in "from" is just left out.
    PathInfo info;
    if (const auto id = stringField(record.fields, "pathId"); id && CloudNames::isKey(*id)) {
        info.pathId = *id;
    }
    if (const auto from = record.fields.find("from"); from != record.fields.end()) {
        for (auto& entry : from->second.strings().value_or(CloudValue::Strings{})) {
            if (CloudNames::isKey(entry)) info.from.push_back(entry);
        }
    }
    if (const auto made = record.fields.find("madeAt"); made != record.fields.end()) {
        info.madeAt = made->second.date();
    }
    row.head = info.text();
    if (newer) {
        row.state = "newer";
    } else {
        row.state = info.pathId.empty() ? "partial" : "ok";
    }
    return row;
}

// A failure brings only a name, so the kind is found by trying the name as the path record, a
// batch and then a claim. A name that fits none gives nothing, and applyFeed then drops it from
// the index.
std::optional<PathIndexRow> CloudPath::failedRow(const std::string& name, const CloudError& error,
                                                 const std::optional<PathIndexRow>& previous) {
    PathIndexRow row;
    row.name = name;
    if (name == CloudNames::pathRecord) {
        row.type = std::string(CloudNames::pathType);
        // The old head is not carried over, so the header has no path while the record cannot be
        // fetched.
        if (previous) row.modified = previous->modified;
        row.state = std::string(unfetchedState);
        return row;
    }
    if (const auto batch = CloudNames::parse(name, CloudNames::batchType)) {
        const auto& parsed = std::get<CloudNames::BatchRecord>(*batch);
        row.type = std::string(CloudNames::batchType);
        row.key = parsed.key;
        row.first = parsed.first;
        row.last = parsed.last;
        row.writer = parsed.writer;
        // The last known facts stay usable, but the size is left out. As the state is no longer
        // "ok", the next successful fetch gives "unread" even if the modification time is the
        // same.
        if (previous) {
            row.format = previous->format;
            row.modified = previous->modified;
            row.endsGroup = previous->endsGroup;
            row.head = previous->head;
        }
        row.state = std::string(error.code() == CloudErrorCode::decryptFailed ? lockedState
                                                                              : unfetchedState);
        return row;
    }
    if (const auto claim = CloudNames::parse(name, CloudNames::claimType)) {
        const auto& parsed = std::get<CloudNames::ClaimRecord>(*claim);
        row.type = std::string(CloudNames::claimType);
        row.key = parsed.key;
        row.first = parsed.first;
        if (previous) {
            row.format = previous->format;
            row.modified = previous->modified;
            row.batch = previous->batch;
            row.length = previous->length;
        }
        row.state = std::string(unfetchedState);
        return row;
    }
    return std::nullopt;
}

// Later word on a name replaces earlier word, so it ends up in just one of held, deleted and
// failed. Within a page the order is changed, failed, deleted. An empty start reads from the
// beginning.
CloudPath::FeedResult CloudPath::readFeed(const std::optional<std::string>& since) {
    std::map<std::string, CloudRecord> held;
    std::vector<std::string> order;
    std::set<std::string> deleted;
    std::map<std::string, CloudError> failed;
    std::optional<std::string> start = since;
    for (;;) {
        // Checked before each page, since a wait may have been set while the previous one was
        // being read.
        checkWait();
        CloudChanges page;
        try {
            page = store_->changes(zone_, start, false);
        } catch (const CloudError& error) {
            switch (error.code()) {
                case CloudErrorCode::zoneNotFound:
                case CloudErrorCode::userDeletedZone:
                    throw FeedSignal{FeedSignal::Kind::zoneMissing, false};
                case CloudErrorCode::encryptedDataReset:
                    throw FeedSignal{FeedSignal::Kind::zoneMissing, true};
                case CloudErrorCode::changeTokenExpired:
                    // With a token there is still the beginning to fall back on. Without one there
                    // is not, so the error goes to the caller.
                    if (start) throw FeedSignal{FeedSignal::Kind::expired, false};
                    throw pathError(error);
                default:
                    throw pathError(error);
            }
        }
        // Looked for before anything of the page is merged: one record lost to a key reset fails
        // the whole read.
        for (const auto& [name, error] : page.failed) {
            if (error.code() == CloudErrorCode::encryptedDataReset) throw pathError(error);
        }
        clearBackoff();
        for (auto& record : page.changed) {
            // A name that is changed, deleted and changed again enters the order twice; the
            // answered set below lets it out once.
            if (!held.contains(record.name)) order.push_back(record.name);
            deleted.erase(record.name);
            failed.erase(record.name);
            // The key is copied first because the record, with its name, is moved in the same
            // call.
            std::string name = record.name;
            held.insert_or_assign(std::move(name), std::move(record));
        }
        for (const auto& [name, error] : page.failed) {
            held.erase(name);
            deleted.erase(name);
            failed.insert_or_assign(name, error);
        }
        for (const auto& name : page.deleted) {
            held.erase(name);
            failed.erase(name);
            deleted.insert(name);
        }
        // The next page continues from here, and the last page's token becomes the result's.
        start = page.token;
        if (!page.moreComing) break;
    }
    FeedResult result;
    std::set<std::string> answered;
    for (const auto& name : order) {
        const auto record = held.find(name);
        if (record == held.end() || !answered.insert(name).second) continue;
        result.changed.push_back(record->second);
    }
    result.deleted.assign(deleted.begin(), deleted.end());
    result.failed = std::move(failed);
    result.token = start;
    return result;
}

// Needs the state lock, and the index rows loaded unless the feed is empty and not full. The index
// is settled first, because the header, the orphans and the missing counts are all worked out from
// it.
void CloudPath::applyFeed(State& state, const FeedResult& feed, const FeedApply& how) const {
    state.zoneReset = how.zoneReset;
    // Orphans are claims whose batch was absent even after a read from the beginning. They carry
    // over from the old header unless that header belonged to another zone, environment or
    // account.
    std::set<std::string> orphans;
    if (!how.orphansEmpty && state.header && state.header->orphans) {
        orphans.insert(state.header->orphans->begin(), state.header->orphans->end());
    }
    auto oldRow = [](const std::map<std::string, PathIndexRow>& index,
                     const std::string& name) -> std::optional<PathIndexRow> {
        const auto found = index.find(name);
        if (found == index.end()) return std::nullopt;
        return found->second;
    };

    if (how.full) {
        std::map<std::string, PathIndexRow> fresh;
        for (const auto& record : feed.changed) {
            // The old row is passed in so that unchanged batches keep "ok" and need no second
            // reading.
            fresh.insert_or_assign(record.name, indexRow(record, oldRow(state.index, record.name)));
        }
        for (const auto& [name, error] : feed.failed) {
            if (auto row = failedRow(name, error, oldRow(state.index, name))) {
                fresh.insert_or_assign(name, std::move(*row));
            } else {
                fresh.erase(name);
            }
        }
        for (const auto& name : feed.deleted) fresh.erase(name);
        if (how.noteDifferences) {
            // Lists names found on one side only, so a record that merely changed is not a
            // difference. It has to run while the old index is still in place.
            std::vector<std::string> differences;
            for (const auto& [name, row] : state.index) {
                if (!fresh.contains(name)) differences.push_back(name);
            }
            for (const auto& [name, row] : fresh) {
                if (!state.index.contains(name)) differences.push_back(name);
            }
            std::sort(differences.begin(), differences.end());
            state.differences = std::move(differences);
        }
        // A payload survives only if its record is still there with the same modification time.
        // This also compares against the old index, so it must come before the replacement.
        std::erase_if(state.payloads, [&](const auto& payload) {
            const auto now = fresh.find(payload.first);
            if (now == fresh.end()) return true;
            const auto before = state.index.find(payload.first);
            const std::optional<double> was =
                before == state.index.end() ? std::nullopt : before->second.modified;
            return now->second.modified != was;
        });
        state.index = std::move(fresh);
        state.indexChanged();
        // After a full read every row counts as written and none as deleted; the rebuilt flag
        // marks a replacement, not a merge.
        state.upserted.clear();
        for (const auto& [name, row] : state.index) state.upserted.insert(name);
        state.deleted.clear();
        state.rebuilt = true;
        state.missingRuns.clear();
        // A read from the beginning did not bring these batches, so reading again would not help.
        // As orphans they are left out of the missing counts, which would otherwise force one full
        // read after another.
        for (const auto& [name, row] : state.index) {
            const auto batch = batchOfClaim(row);
            if (batch && !state.index.contains(*batch)) orphans.insert(name);
        }
    } else {
        for (const auto& record : feed.changed) {
            const auto old = oldRow(state.index, record.name);
            const std::optional<double> was = old ? old->modified : std::nullopt;
            // The payload belongs to the older version of the record once the time differs.
            if (secondsOf(record.modified) != was) state.payloads.erase(record.name);
            state.index.insert_or_assign(record.name, indexRow(record, old));
            state.upserted.insert(record.name);
            state.deleted.erase(record.name);
            state.indexChanged();
            // A claim that changed is judged afresh: if its batch is still absent, counting starts
            // again.
            orphans.erase(record.name);
        }
        for (const auto& [name, error] : feed.failed) {
            state.payloads.erase(name);
            orphans.erase(name);
            auto row = failedRow(name, error, oldRow(state.index, name));
            if (!row) {
                state.forget(name);
                continue;
            }
            state.index.insert_or_assign(name, std::move(*row));
            state.upserted.insert(name);
            state.deleted.erase(name);
            state.indexChanged();
        }
        for (const auto& name : feed.deleted) {
            state.forget(name);
            orphans.erase(name);
        }
    }
    // Stored together with the index it belongs to; a token ahead of the index would skip changes
    // for good. The empty feed for a missing zone clears it, so the next refresh starts from the
    // beginning.
    state.token = feed.token;

    Header header;
    header.zone = zone_;
    header.environment = environment_;
    header.account = how.account;
    // Rows not read yet: the feed brought nothing, and the stored answers hold the path
    // record's row and which orphans the index holds.
    const PathIndexRow* pathRow = nullptr;
    if (state.rowsPending) {
        if (state.pendingPathRow) pathRow = &*state.pendingPathRow;
    } else if (const auto path = state.index.find(std::string(CloudNames::pathRecord));
               path != state.index.end()) {
        pathRow = &path->second;
    }
    if (pathRow != nullptr) {
        if (auto info = pathInfo(*pathRow); info && !info->pathId.empty()) {
            header.path = std::move(info);
        }
    }
    // A partial read keeps the old time, so frequent refreshes cannot put off the daily full read.
    if (how.full) {
        header.relisted = how.time;
    } else if (state.header) {
        header.relisted = state.header->relisted;
    }
    std::vector<std::string> kept;
    // Orphans whose claim has left the index are dropped here.
    for (const auto& name : orphans) {
        const bool held =
            state.rowsPending ? state.pendingOrphans.contains(name) : state.index.contains(name);
        if (held) kept.push_back(name);
    }
    if (!kept.empty()) header.orphans = kept;
    state.header = std::move(header);

    // A run raises the missing counts once at most. Otherwise three refreshes within one run would
    // reach the limit although little time had passed for the batch to arrive.
    if (state.inRun && state.missingCountedInRun) {
        state.dropRunListing();
        state.listedInRun = true;
        return;
    }
    const std::set<std::string> keptOrphans(kept.begin(), kept.end());
    // Built anew, so a claim whose batch has arrived loses its count. One that stood at 2 goes to
    // 3 here, and the next refresh reads from the beginning.
    std::map<std::string, std::int64_t> counts;
    for (const auto& name : state.indexFacts().batchlessClaims) {
        if (keptOrphans.contains(name)) continue;
        const auto before = state.missingRuns.find(name);
        counts[name] = (before == state.missingRuns.end() ? 0 : before->second) + 1;
    }
    state.missingRuns = std::move(counts);
    if (state.inRun) {
        state.missingCountedInRun = true;
        state.listedInRun = true;
    }
    state.dropRunListing();
}

// Returns true when the index matches the zone as listed, and false when the zone is missing and
// the index has been emptied. Other failures leave as PathError. Within a run, a listing already
// made answers without asking the cloud.
bool CloudPath::refresh(const std::optional<std::string>& account) {
    const bool listed =
        state_.withLock([](const State& state) { return state.inRun && state.listedInRun; });
    if (listed) return true;
    const std::string who = account ? *account : currentAccount();
    // Taken before the reading starts, so the next daily read comes slightly early, not late.
    const Instant time = clock_();

    struct Start {
        std::optional<std::string> token;
        bool full = true;
        bool orphansEmpty = false;
        bool noteDifferences = false;
    };
    // Three cases: a header for another zone, environment or account means a full read with the
    // orphans forgotten; a missing token means a full read with them kept; otherwise the token is
    // used, unless the last full read is a day old or a claim has been missing its batch too long.
    // Only the last case has an index worth comparing, so only it notes differences.
    const Start start = state_.withLock([&](const State& state) {
        Start chosen;
        const bool stale =
            std::any_of(state.missingRuns.begin(), state.missingRuns.end(),
                        [](const auto& entry) { return entry.second >= missingRunsForRelist; });
        if (!state.header || state.header->zone != zone_ ||
            state.header->environment != environment_ || state.header->account != who) {
            chosen.orphansEmpty = true;
        } else if (!state.token) {
            // From the beginning, the orphans kept.
        } else {
            chosen.noteDifferences = true;
            const auto& relisted = state.header->relisted;
            if (relisted && time - *relisted < relistEvery && !stale) {
                chosen.token = state.token;
                chosen.full = false;
            }
        }
        return chosen;
    });

    FeedApply how;
    how.full = start.full;
    how.orphansEmpty = start.orphansEmpty;
    how.noteDifferences = start.noteDifferences;
    how.time = time;
    how.account = who;
    auto apply = [&](const FeedResult& feed) {
        // Only a feed that brings nothing onto the kept index does without its rows.
        if (how.full || !feed.changed.empty() || !feed.deleted.empty() || !feed.failed.empty()) {
            ensureRows();
        }
        state_.withLock([&](State& state) { applyFeed(state, feed, how); });
    };
    // Applies an empty feed as a full one, which clears rows, payloads and token. If differences
    // are being noted, all the old names appear among them.
    auto missing = [&](bool reset) {
        how.full = true;
        how.zoneReset = reset;
        apply(FeedResult{});
        return false;
    };

    try {
        const FeedResult feed = readFeed(start.token);
        apply(feed);
        return true;
    } catch (const FeedSignal& signal) {
        // An expired token falls through to the read below.
        if (signal.kind == FeedSignal::Kind::zoneMissing) return missing(signal.reset);
    }
    try {
        const FeedResult feed = readFeed(std::nullopt);
        // Set before applying, so this result replaces the index although the refresh began as a
        // partial one. The choice to note differences still stands from that start.
        how.full = true;
        apply(feed);
        return true;
    } catch (const FeedSignal& signal) {
        if (signal.kind == FeedSignal::Kind::zoneMissing) return missing(signal.reset);
        // Even this read can expire, when a token from one of its own earlier pages is refused.
        // There is no third attempt.
        throw PathError::cloud(std::string(expiredSentence));
    }
}

}  // namespace quib
