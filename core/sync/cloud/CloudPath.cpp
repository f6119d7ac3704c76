/*
 * Turns the path's facts and header into JSON text and back, and keeps the in-memory index of the
 * zone's records in step with what the sync state stores. resume() takes over a stored token,
 * header and rows, and may put off reading the rows when stored answers stand in for them;
 * ensureRows() reads them later. cursor() hands back what changed since the last hand-over. A
 * count of index changes ties these together: facts and kept answers are used only at the count
 * they were made at, so code that changes the index must also raise that count.
 */
#include "sync/cloud/CloudPath.hpp"

#include <algorithm>
#include <cmath>

#include "actionlog/Batch.hpp"
#include "support/Json.hpp"
#include "support/Uuid.hpp"
#include "sync/PathNames.hpp"
#include "sync/cloud/CloudIndexAnswers.hpp"
#include "sync/cloud/CloudNames.hpp"

namespace quib {

namespace {

// Texts another Mac wrote are parsed this deep and this long at most.
constexpr int cloudJsonDepth = 16;

Json dateJson(Instant instant) {
    return fractionalUnixSeconds(instant);
}

// Beyond some thirty thousand years a number of seconds is no date of this system, and
// converting it would overflow.
std::optional<Instant> dateFrom(const Json& json) {
    if (!json.is_number()) return std::nullopt;
    const double seconds = json.get<double>();
    // The finite test has to come first, because NaN compares false with everything and would pass
    // the range test. The bound leaves at most 1e15 milliseconds, well inside 64 bits, and fabs
    // applies it to dates before 1970 too. For example 1700000000.25 becomes 1700000000250 ms.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e12) return std::nullopt;
    return Instant(Milliseconds(std::llround(seconds * 1000.0)));
}

Json pathInfoJson(const CloudPath::PathInfo& info) {
    Json json = Json::object();
    json["pathId"] = info.pathId;
    json["from"] = info.from;
    // Written only when set: pathInfoFrom refuses an object whose "madeAt" is present but no
    // number, so a null here would make the whole object unreadable.
    if (info.madeAt) json["madeAt"] = dateJson(*info.madeAt);
    return json;
}

std::optional<CloudPath::PathInfo> pathInfoFrom(const Json& json) {
    if (!json.is_object()) return std::nullopt;
    const auto id = json.find("pathId");
    const auto from = json.find("from");
    // Both keys must be there with the right type or the whole object is refused. A string of the
    // right type that is no key is treated more gently below: it is left out and the rest still
    // counts.
    if (id == json.end() || !id->is_string() || from == json.end() || !from->is_array()) {
        return std::nullopt;
    }
    CloudPath::PathInfo info;
    const std::string pathId = id->get<std::string>();
    if (CloudNames::isKey(pathId)) info.pathId = pathId;
    for (const auto& entry : *from) {
        if (!entry.is_string()) return std::nullopt;
        std::string text = entry.get<std::string>();
        if (CloudNames::isKey(text)) info.from.push_back(std::move(text));
    }
    if (const auto made = json.find("madeAt"); made != json.end()) {
        info.madeAt = dateFrom(*made);
        // A missing date is fine, but one that is present and unusable refuses the object, so an
        // empty madeAt in the result always means the key was absent.
        if (!info.madeAt) return std::nullopt;
    }
    return info;
}

std::optional<Json> parsedObject(std::string_view text) {
    // Measured before parsing, so an oversized text costs no parse.
    if (text.size() > static_cast<std::size_t>(Batch::maxBytes)) return std::nullopt;
    try {
        Json json = parseJson(text, cloudJsonDepth);
        if (!json.is_object()) return std::nullopt;
        return json;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The token's bytes are carried unchanged in a string, with no text encoding assumed, so that it
// can be compared with the token handed over last. No token and an empty token stay two different
// things.
std::optional<std::string> tokenText(const std::optional<Blob>& bytes) {
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

std::optional<Blob> tokenBlob(const std::optional<std::string>& bytes) {
    if (!bytes) return std::nullopt;
    return Blob(bytes->begin(), bytes->end());
}

// Stored rows come in the order of their names: each goes in at the end, found there
// without a search; a row out of that order is still put in its place. Only a row a newer
// format wrote is graded again; every other goes in as read.
void fillIndex(CloudPath::State& state, std::vector<PathIndexRow>& stored) {
    for (auto& row : stored) {
        // Copied before the row is moved: the key and the row are arguments of one call, whose
        // order of evaluation is not fixed. Should a name come twice, emplace_hint keeps the row
        // that came first.
        std::string name = row.name;
        if (row.state == "newer") row = CloudPath::regradeNewerRow(std::move(row));
        state.index.emplace_hint(state.index.end(), std::move(name), std::move(row));
    }
}

// An answer counts only while neither the index has changed nor a payload has been fetched since.
// One kept at counts 7 and 3 is dropped as soon as either reads 8 or 4.
bool keptNow(const CloudPath::Answered& answer, const CloudPath::State& state) {
    return answer.at == state.indexChanges && answer.fetches == state.payloadFetches;
}

// What cursor() stores beside the rows: the facts and every answer that holds for the index
// as it is now. Copies only: what is shared stays shared, and the bytes are made outside
// the lock.
CloudIndexAnswers answersOf(CloudPath::State& state, const std::optional<std::string>& token,
                            const std::optional<std::string>& headerText) {
    CloudIndexAnswers answers;
    answers.token = token;
    answers.header = headerText;
    answers.pathFormat = CloudPath::Header::currentFormat;
    // While the rows are pending the index is empty, so its size would say 0. ensureRows() later
    // compares this number with the rows it really reads, and resume() refuses answers that claim
    // 0 rows.
    answers.rows = state.rowsPending ? state.pendingRowCount : state.index.size();
    // With rows pending this returns the facts resume() put in place at the current count. Were
    // they marked with another count, they would be worked out anew from the empty index.
    const CloudPath::IndexFacts& facts = state.indexFacts();
    answers.allBatchesLocked = facts.allBatchesLocked;
    answers.anyUnread = facts.anyUnread;
    answers.batchlessClaims = facts.batchlessClaims;
    answers.lockedBatches = facts.lockedBatches;
    const std::string pathName(CloudNames::pathRecord);
    if (state.rowsPending) {
        answers.pathRow = state.pendingPathRow;
    } else if (const auto path = state.index.find(pathName); path != state.index.end()) {
        answers.pathRow = path->second;
    }
    if (state.header && state.header->orphans) {
        // Only the orphans that have a row are stored, so that a later resume can tell which are
        // held without reading the rows.
        for (const auto& name : *state.header->orphans) {
            const bool held = state.rowsPending ? state.pendingOrphans.contains(name)
                                                : state.index.contains(name);
            if (held) answers.orphansHeld.push_back(name);
        }
    }
    if (const auto& kept = state.positionAnswer; kept && keptNow(*kept, state)) {
        answers.position = CloudIndexAnswers::Position{kept->fromListing, kept->position};
    }
    if (const auto& kept = state.fetchAnswer;
        kept && keptNow(*kept, state) && CloudIndexAnswers::storable(kept->fetched)) {
        answers.fetch = CloudIndexAnswers::Fetch{kept->fromListing, kept->lacking, kept->fetched};
    }
    // The null test on the listing stands before storable(), which is handed the dereferenced
    // pointer.
    if (const auto& kept = state.ownAnswer;
        kept && keptNow(*kept, state) && kept->own && CloudIndexAnswers::storable(*kept->own)) {
        answers.own = CloudIndexAnswers::Own{kept->fromListing, kept->keys, kept->checked,
                                             kept->mark, kept->own};
    }
    return answers;
}

// Stored rows that cannot be read count as none: the next listing rebuilds them.
std::optional<std::vector<PathIndexRow>> readStoredRows(const CloudPath::IndexRows& rows) {
    // A missing reader and a reader that throws both give none, which differs from an empty list
    // that was read. Both callers drop the token in either case.
    try {
        if (rows) return rows();
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// What every resume starts from: an empty index at a new count of changes, handed this token
// and header, no change of a run kept.
void startResumed(CloudPath::State& state, std::optional<std::string> token,
                  std::optional<CloudPath::Header> decoded, const std::optional<std::string>& given,
                  const std::optional<std::string>& header) {
    state.index.clear();
    state.token = std::move(token);
    state.header = std::move(decoded);
    state.loaded = true;
    // The token as given is remembered, even when the caller passes none as the one to use.
    // cursor() then sees the two differ and hands the loss of the token back to be stored.
    state.handedToken = given;
    state.handedHeader = header;
    state.upserted.clear();
    state.deleted.clear();
    state.rebuilt = false;
    // Raising the count here retires every fact and answer kept from the earlier index. Anything
    // the caller restores must therefore be marked after this call.
    state.indexChanged();
    state.listedInRun = false;
}

}  // namespace

std::string CloudPath::PathInfo::text() const {
    return writeJson(pathInfoJson(*this));
}

std::optional<CloudPath::PathInfo> CloudPath::PathInfo::read(std::string_view text) {
    const auto json = parsedObject(text);
    if (!json) return std::nullopt;
    return pathInfoFrom(*json);
}

std::string CloudPath::Header::text() const {
    Json json = Json::object();
    json["format"] = format;
    json["zone"] = zone;
    json["environment"] = environment;
    json["account"] = account;
    if (path) json["path"] = pathInfoJson(*path);
    if (relisted) json["relisted"] = dateJson(*relisted);
    if (orphans) json["orphans"] = *orphans;
    return writeJson(json);
}

std::optional<CloudPath::Header> CloudPath::Header::read(std::string_view text) {
    const auto json = parsedObject(text);
    if (!json) return std::nullopt;
    Header header;
    const auto format = json->find("format");
    // Only the type of the number is judged here. A well-formed header of another format is still
    // returned, and resume() is what drops it.
    if (format == json->end() || !format->is_number_integer()) return std::nullopt;
    header.format = format->get<std::int64_t>();
    for (auto [name, into] :
         {std::pair{"zone", &header.zone}, std::pair{"environment", &header.environment},
          std::pair{"account", &header.account}}) {
        const auto value = json->find(name);
        if (value == json->end() || !value->is_string()) return std::nullopt;
        *into = value->get<std::string>();
    }
    if (const auto path = json->find("path"); path != json->end()) {
        header.path = pathInfoFrom(*path);
        if (!header.path) return std::nullopt;
    }
    if (const auto relisted = json->find("relisted"); relisted != json->end()) {
        header.relisted = dateFrom(*relisted);
        if (!header.relisted) return std::nullopt;
    }
    // Absent and empty are kept apart: without the key the list is none, while an empty array
    // gives an empty list. One entry that is no string refuses the whole header.
    if (const auto orphans = json->find("orphans"); orphans != json->end()) {
        if (!orphans->is_array()) return std::nullopt;
        std::vector<std::string> names;
        for (const auto& entry : *orphans) {
            if (!entry.is_string()) return std::nullopt;
            names.push_back(entry.get<std::string>());
        }
        header.orphans = std::move(names);
    }
    return header;
}

void CloudPath::State::forget(const std::string& name) {
    // Without a row there is nothing to take back, so no deletion is noted and the count stays,
    // which keeps the facts and answers usable.
    if (index.erase(name) == 0) return;
    // The name moves from one set to the other, so the next hand-over does not report the same
    // record as both stored and deleted.
    upserted.erase(name);
    deleted.insert(name);
    payloads.erase(name);
    indexChanged();
}

void CloudPath::State::indexChanged() {
    ++indexChanges;
    dropRunListing();
}

void CloudPath::State::dropRunListing() {
    runListing.reset();
    runAnsweredAt.reset();
}

const CloudPath::IndexFacts& CloudPath::State::indexFacts() {
    // The reference returned points into the state, so it is good only under the lock and until
    // the facts are next replaced.
    if (facts && facts->at == indexChanges) return *facts;
    IndexFacts made;
    made.at = indexChanges;
    bool anyBatch = false;
    bool allLocked = true;
    // A claim's name is its batch record's name cut after the first seq, so the batch it
    // claims mostly sorts right after it: that row is tried before the index is searched.
    auto claimedRightAfter = [&](std::map<std::string, PathIndexRow>::const_iterator claim) {
        const auto next = std::next(claim);
        if (next == index.end()) return false;
        const PathIndexRow& row = claim->second;
        // The batch here and the key below are dereferenced without a test; the condition that
        // calls this lambda checks both first and must keep doing so.
        const std::string_view file = *row.batch;
        constexpr std::string_view suffix = ".quibbatch";
        if (!CloudNames::isKey(*row.key) || file.size() <= suffix.size() ||
            !file.ends_with(suffix)) {
            return false;
        }
        const std::string_view stem = file.substr(0, file.size() - suffix.size());
        const std::string_view name = next->first;
        const std::string_view key = *row.key;
        // The name must be exactly key, hyphen and stem: with a key of 36 characters and a stem of
        // 10 it has 47. Comparing the length first keeps the index into the name in range. A false
        // answer settles nothing, it only sends the caller on to the search.
        return name.size() == key.size() + 1 + stem.size() && name.starts_with(key) &&
               name[key.size()] == '-' && name.ends_with(stem) &&
               next->second.type == CloudNames::batchType && next->second.key;
    };
    for (auto at = index.begin(); at != index.end(); ++at) {
        const auto& [name, row] = *at;
        if (row.state == lockedState || row.state == unfetchedState) made.anyUnread = true;
        if (row.type == CloudNames::batchType) {
            anyBatch = true;
            // One batch in any other state is enough to make the answer false. An index without
            // batches also answers false, which is why anyBatch is tracked beside it.
            if (row.state != lockedState) allLocked = false;
        }
        // A locked row enters the list only when all four parts of its label are known; one
        // lacking any of them still counts in anyUnread.
        if (row.state == lockedState && row.key && row.first && row.last && row.writer) {
            made.lockedBatches.push_back(*row.key + "/" +
                                         Batch::name(*row.first, *row.last, *row.writer));
        }
        // The order matters: the tests for key and batch guard the dereferences after them, and
        // the look at the neighbouring row spares most claims a search. A claim whose key and
        // batch make no record name is not listed at all.
        if (row.type == CloudNames::claimType && row.state == "ok" && row.key && row.batch &&
            !claimedRightAfter(at) && indexedBatch(*this, *row.key, *row.batch) == nullptr &&
            CloudNames::batchRecord(*row.key, *row.batch)) {
            made.batchlessClaims.push_back(name);
        }
    }
    made.allBatchesLocked = anyBatch && allLocked;
    // The walk goes by record name, which need not be the order of these labels. The claims above
    // need no sort, since they are collected under the names the map is ordered by.
    std::sort(made.lockedBatches.begin(), made.lockedBatches.end());
    facts = std::move(made);
    return *facts;
}

std::map<std::string, PathIndexRow>::const_iterator CloudPath::State::findRow(
    const std::string& name) const {
    // A key's batch follows its claim, and its next claim follows the batch: three steps
    // reach every row such a walk asks for next.
    constexpr int steps = 3;
    // The count is compared before the iterator is touched, because an erasure may have left it
    // dangling. The three places tried are the row found last and the two after it. This method is
    // const but writes near_, so it too needs the lock.
    if (near_.set && near_.count == indexChanges) {
        auto at = near_.at;
        for (int step = 0; step < steps && at != index.end(); ++step, ++at) {
            if (at->first == name) {
                near_.at = at;
                return at;
            }
        }
    }
    const auto found = index.find(name);
    // A miss leaves the remembered place alone, so asking for a name that has no row does not cost
    // the next lookup its short cut.
    if (found != index.end()) {
        near_.at = found;
        near_.count = indexChanges;
        near_.set = true;
    }
    return found;
}

CloudPath::CloudPath(std::shared_ptr<CloudStore> store, std::string zone, std::string environment,
                     ICloudAvailability::Answer availability, Clock clock, std::string waitZone)
    : store_(std::move(store)),
      zone_(std::move(zone)),
      environment_(std::move(environment)),
      availability_(std::move(availability)),
      clock_(std::move(clock)),
      waitZone_(std::move(waitZone)) {
    // An available account carries no reason, so whoever reads the answer never meets both at
    // once.
    if (availability_.available) availability_.reason.reset();
}

std::optional<std::string> CloudPath::batchRecordName(const std::string& name,
                                                      const std::string& key) {
    // A key of another spelling is read as the one it parses to.
    return CloudNames::batchRecord(key, name);
}

std::optional<PathIndexRow> CloudPath::batchRow(const std::string& name,
                                                const std::string& key) const {
    const std::optional<std::string> record = batchRecordName(name, key);
    // A name that makes no record ends here, before ensureRows() could read stored rows for
    // nothing.
    if (!record) return std::nullopt;
    // Called before the lock is taken, not inside: it takes the same lock itself and runs the
    // stored reader between its two sections.
    ensureRows();
    return state_.withLock([&](const State& state) -> std::optional<PathIndexRow> {
        const auto row = state.index.find(*record);
        if (row == state.index.end()) return std::nullopt;
        return row->second;
    });
}

std::optional<std::int64_t> CloudPath::recordFormat(const std::string& name,
                                                    const std::string& key) const {
    const auto row = batchRow(name, canonicalKey(key));
    // None has two meanings for the caller: the index holds no such row, or the row has no format.
    if (!row) return std::nullopt;
    return row->format;
}

void CloudPath::beginRun() {
    // Clears what belongs to a single run. The index, the token, a pending wait and the counts in
    // missingRuns carry over from run to run.
    state_.withLock([](State& state) {
        state.inRun = true;
        state.listedInRun = false;
        state.dropRunListing();
        state.quotaExceeded = false;
        state.differences.clear();
        state.missingCountedInRun = false;
        state.lockedTriedInRun = false;
    });
}

void CloudPath::endRun() {
    // The differences and the quota flag are left standing, so note() can still report them after
    // the run; the next beginRun() clears them.
    state_.withLock([](State& state) {
        state.inRun = false;
        state.listedInRun = false;
        state.dropRunListing();
    });
}

PathIndexRow CloudPath::regradeNewerRow(PathIndexRow row) {
    if (row.state != "newer") return row;
    // A row without a format counts as 0. That passes the tests for a newer format, but a claim
    // then fails the test for format 1 and ends as "partial".
    const std::int64_t format = row.format.value_or(0);
    if (row.type == CloudNames::batchType) {
        if (format > 1) return row;
        // The row alone does not show that the batch is whole, so it becomes "unread" and its size
        // is dropped with the old grade.
        row.state = "unread";
        row.size.reset();
    } else if (row.type == CloudNames::claimType) {
        if (format > 1) return row;
        std::optional<std::int64_t> named;
        if (row.batch) {
            if (const auto batch = parseBatchName(*row.batch)) named = batch->first;
        }
        // A claim is whole when the batch it names starts at the claim's own seq. With format 1,
        // length 500 and a batch starting at 7, a claim with first 7 becomes "ok" and one with
        // first 8 "partial". A length of 0 is accepted, a negative one is not.
        const bool whole = format == 1 && row.length && *row.length >= 0 && named == row.first;
        row.state = whole ? "ok" : "partial";
    } else if (row.type == CloudNames::pathType) {
        if (format > 1) return row;
        if (!row.head) {
            row.state = "partial";
            return row;
        }
        const auto info = PathInfo::read(*row.head);
        // PathInfo::read turns an id that is no key into an empty one, so a text that parses can
        // still grade as "partial" here.
        row.state = info && !info->pathId.empty() ? "ok" : "partial";
    }
    // Rows of other types, whatever their format, come out still graded "newer".
    return row;
}

void CloudPath::resume(const std::optional<Blob>& token, const std::optional<std::string>& header,
                       const IndexRows& rows, const IndexAnswers& answers) {
    const std::optional<std::string> given = tokenText(token);
    // Both values are compared with what was handed over last, not with the current token and
    // header. On a match the index, the payloads and the kept answers all stay as they are.
    const bool unchanged = state_.withLock([&](State& state) {
        if (!state.loaded || state.handedToken != given || state.handedHeader != header) {
            return false;
        }
        // The rows are still to be read, so the reader given now replaces the earlier one.
        if (state.rowsPending) state.pendingRows = rows;
        return true;
    });
    if (unchanged) return;

    std::optional<Header> decoded;
    if (header) decoded = Header::read(*header);
    // The rows are still taken over without a header, but stored answers are not. handedHeader
    // keeps the text as given, so the next cursor() notices the difference and hands over.
    if (decoded && decoded->format != Header::currentFormat) decoded.reset();

    // What was derived from the rows counts only for the very token, header and format it
    // was stored with, and only beside rows to read when it does not answer.
    std::optional<CloudIndexAnswers> stored;
    if (answers && rows && decoded) {
        try {
            if (const auto bytes = answers()) stored = CloudIndexAnswers::decode(*bytes);
        } catch (const std::exception&) {
            stored.reset();
        }
    }
    // Answers for 0 rows are refused so that the path below runs, which drops the token when there
    // are no rows.
    if (stored && (stored->token != given || stored->header != header ||
                   stored->pathFormat != Header::currentFormat || stored->rows == 0)) {
        stored.reset();
    }
    if (stored) {
        state_.withLock([&](State& state) {
            // Must come first, because it raises the count that everything restored below is
            // marked with. If the count goes from 4 to 5 here, facts marked 4 would be thrown away
            // at the first use.
            startResumed(state, given, std::move(decoded), given, header);
            state.rowsPending = true;
            state.pendingRows = rows;
            state.pendingRowCount = stored->rows;
            state.pendingPathRow = std::move(stored->pathRow);
            state.pendingOrphans =
                std::set<std::string>(stored->orphansHeld.begin(), stored->orphansHeld.end());
            IndexFacts facts;
            facts.at = state.indexChanges;
            facts.allBatchesLocked = stored->allBatchesLocked;
            facts.anyUnread = stored->anyUnread;
            facts.batchlessClaims = std::move(stored->batchlessClaims);
            facts.lockedBatches = std::move(stored->lockedBatches);
            state.facts = std::move(facts);
            // Marks a restored answer with the current counts, without which keptNow() would
            // refuse it.
            const auto answered = [&](Answered& into, bool fromListing) {
                into.at = state.indexChanges;
                into.fetches = state.payloadFetches;
                into.fromListing = fromListing;
            };
            state.positionAnswer.reset();
            state.fetchAnswer.reset();
            state.ownAnswer.reset();
            if (stored->position) {
                PositionAnswer answer;
                answered(answer, stored->position->fromListing);
                answer.position = std::move(stored->position->position);
                state.positionAnswer = std::move(answer);
            }
            if (stored->fetch) {
                FetchAnswer answer;
                answered(answer, stored->fetch->fromListing);
                answer.lacking = std::move(stored->fetch->lacking);
                answer.fetched = std::move(stored->fetch->fetched);
                state.fetchAnswer = std::move(answer);
            }
            if (stored->own) {
                OwnAnswer answer;
                answered(answer, stored->own->fromListing);
                answer.keys = std::move(stored->own->keys);
                answer.checked = std::move(stored->own->checked);
                answer.mark = std::move(stored->own->mark);
                answer.own = std::move(stored->own->own);
                state.ownAnswer = std::move(answer);
            }
            // What was just taken is what the database holds: nothing to hand back yet.
            state.handedAnswersAt = state.answersChanges;
        });
        return;
    }

    // Read before the lock is taken, since the reader is the caller's code and may take long.
    std::optional<std::vector<PathIndexRow>> read = readStoredRows(rows);

    state_.withLock([&](State& state) {
        // A token without rows would bring only later changes to an empty index, so it is kept
        // only when at least one row was read. Otherwise the feed starts from its beginning.
        startResumed(state, read && !read->empty() ? given : std::nullopt, std::move(decoded),
                     given, header);
        state.rowsPending = false;
        state.pendingRows = nullptr;
        if (read) fillIndex(state, *read);
        // The database holds no answers for these rows, or none that count: the hand-over
        // after a reader keeps one stores them.
        state.handedAnswersAt = state.answersChanges;
    });
}

void CloudPath::ensureRows() const {
    // The reader is copied out under the lock and run outside it.
    const std::optional<IndexRows> reader =
        state_.withLock([](const State& state) -> std::optional<IndexRows> {
            if (!state.rowsPending) return std::nullopt;
            return state.pendingRows;
        });
    if (!reader) return;
    std::optional<std::vector<PathIndexRow>> read = readStoredRows(*reader);
    state_.withLock([&](State& state) {
        // Another caller may have finished the same work while this one was reading. Its rows, and
        // any change made to them since, must not be overwritten.
        if (!state.rowsPending) return;
        state.rowsPending = false;
        state.pendingRows = nullptr;
        state.pendingPathRow.reset();
        state.pendingOrphans.clear();
        state.index.clear();
        if (read) fillIndex(state, *read);
        // When the number matches, the count of changes is deliberately left alone: these are the
        // rows the restored facts and answers came from, and raising it would discard them.
        if (read && read->size() == state.pendingRowCount) return;
        // Not the rows the answers came from (or none): nothing derived from them holds,
        // and without rows the feed is read again from its beginning.
        if (!read || read->empty()) state.token.reset();
        state.facts.reset();
        state.indexChanged();
        // Any value other than answersChanges makes the next cursor() hand over again. At 0 the
        // subtraction wraps to the largest value, which still differs.
        state.handedAnswersAt = state.answersChanges - 1;
    });
}

std::optional<PathCursorChange> CloudPath::cursor() {
    std::optional<CloudIndexAnswers> answers;
    // Comparing, collecting and clearing happen in one section, so a change made by another thread
    // falls either into this hand-over or into the next.
    std::optional<PathCursorChange> handed =
        state_.withLock([&](State& state) -> std::optional<PathCursorChange> {
            std::optional<std::string> headerText;
            if (state.header) {
                try {
                    // A header that cannot be written is handed over as none and does not stop the
                    // rest.
                    headerText = state.header->text();
                } catch (const std::exception&) {
                    headerText.reset();
                }
            }
            if (!state.rebuilt && state.upserted.empty() && state.deleted.empty() &&
                state.token == state.handedToken && headerText == state.handedHeader &&
                state.answersChanges == state.handedAnswersAt) {
                return std::nullopt;
            }
            PathCursorChange change;
            change.token = tokenBlob(state.token);
            change.header = headerText;
            for (const auto& name : state.upserted) {
                // A name noted as changed whose row has since left the index is skipped.
                if (const auto row = state.index.find(name); row != state.index.end()) {
                    change.upserted.push_back(row->second);
                }
            }
            change.deleted.assign(state.deleted.begin(), state.deleted.end());
            change.rebuilt = state.rebuilt;
            // A change is handed out once. With the sets emptied and token, header and count
            // remembered, a second call straight after returns none, and a resume() with this same
            // token and header keeps the state.
            state.upserted.clear();
            state.deleted.clear();
            state.rebuilt = false;
            state.handedToken = state.token;
            state.handedHeader = headerText;
            state.handedAnswersAt = state.answersChanges;
            answers = answersOf(state, state.token, headerText);
            return change;
        });
    if (handed && answers) {
        try {
            // Encoding runs outside the lock on copies. If it fails only the answers are lost; the
            // rows, token and header still go out, and a later resume() reads the rows instead.
            handed->answers = answers->encode();
        } catch (const std::exception&) {
            handed->answers.reset();
        }
    }
    return handed;
}

std::optional<PathNote> CloudPath::note() {
    return state_.withLock([&](State& state) -> std::optional<PathNote> {
        PathNote note;
        // The account held in the state goes before the one the header names, which may stem from
        // an earlier pass.
        if (state.account) {
            note.account = state.account;
        } else if (state.header) {
            note.account = state.header->account;
        }
        note.environment = environment_;
        if (state.retryNotBefore) note.retryAfter = fractionalUnixSeconds(*state.retryNotBefore);
        note.quotaExceeded = state.quotaExceeded;
        if (state.header && state.header->relisted) {
            note.relisted = fractionalUnixSeconds(*state.header->relisted);
        }
        note.differences = state.differences;
        // Costs a walk over the whole index at the first call after a change; with rows pending it
        // comes from the restored facts and reads none.
        note.locked = state.indexFacts().lockedBatches;
        return note;
    });
}

void CloudPath::restore(const std::optional<PathNote>& note) {
    if (!note || !note->retryAfter) return;
    // Passing through dateFrom drops a stored time that is not finite or out of range, so it
    // cannot set a wait.
    const auto retry = dateFrom(Json(*note->retryAfter));
    if (!retry) return;
    state_.withLock([&](State& state) {
        // A stored wait can only lengthen the one held: with 10:05 held, a note saying 10:02
        // changes nothing, while 10:09 replaces it.
        if (!state.retryNotBefore || *retry > *state.retryNotBefore) state.retryNotBefore = retry;
    });
}

}  // namespace quib
