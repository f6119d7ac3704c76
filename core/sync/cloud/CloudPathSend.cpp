/*
 * Sends one batch to iCloud as two records: the batch with its encrypted payload, and a claim
 * saying which batch starts at a given number for a machine. send tries both in one request, then
 * reads the answer for each record and settles the cases where one of them was already there. A
 * conflict over the claim goes to claimConflict, a batch still to be stored under a matching claim
 * goes to sendBatchAlone, and checkSameBatch compares a stored batch with the local one. Records
 * learned on the way are written into the shared locked state through noteRecord, and success
 * yields a size and time stamp.
 */
#include <algorithm>

#include "actionlog/Batch.hpp"
#include "actionlog/Compaction.hpp"
#include "sync/PathNames.hpp"
#include "sync/cloud/CloudNames.hpp"
#include "sync/cloud/CloudPath.hpp"

namespace quib {

namespace {

std::optional<std::string> encryptedBytes(const CloudRecord& record, const std::string& key) {
    const auto found = record.encrypted.find(key);
    if (found == record.encrypted.end()) return std::nullopt;
    return found->second.bytes();
}

std::optional<std::string> plainString(const CloudRecord& record, const std::string& key) {
    const auto found = record.fields.find(key);
    if (found == record.fields.end()) return std::nullopt;
    return found->second.string();
}

std::optional<std::int64_t> plainInt(const CloudRecord& record, const std::string& key) {
    const auto found = record.fields.find(key);
    if (found == record.fields.end()) return std::nullopt;
    return found->second.intValue();
}

// Null means either that the name got no answer or that its answer was an error, so callers pair
// this with failedWith to tell the two apart. The pointer leads into the answers map and is good
// only while that map lives.
const CloudRecord* savedRecord(const CloudAnswers& answers, const std::string& name) {
    const auto found = answers.find(name);
    if (found == answers.end()) return nullptr;
    return std::get_if<CloudRecord>(&found->second);
}

const CloudError* failedWith(const CloudAnswers& answers, const std::string& name) {
    const auto found = answers.find(name);
    if (found == answers.end()) return nullptr;
    return std::get_if<CloudError>(&found->second);
}

// When the record carries no modification time, the stamp keeps its default for that field and
// only the size is filled in.
PathState::Stamp stampOf(std::size_t size, const std::optional<Instant>& modified) {
    PathState::Stamp stamp;
    stamp.size = static_cast<std::int64_t>(size);
    if (modified) stamp.modified = fractionalUnixSeconds(*modified);
    return stamp;
}

}  // namespace

// The caller must hold the state lock, since the index, the payloads and the change sets are
// updated as one step. The old row is copied out first so that indexRow can build on it.
void CloudPath::recordInState(State& state, const CloudRecord& record,
                              const std::optional<std::string>& payload) {
    std::optional<PathIndexRow> previous;
    if (const auto found = state.index.find(record.name); found != state.index.end()) {
        previous = found->second;
    }
    PathIndexRow row = indexRow(record, previous);
    // Only a batch record that comes with its payload is marked ok and has its bytes kept. A claim
    // passes nullopt and gets just its index row.
    if (payload && row.type == CloudNames::batchType) {
        row.state = "ok";
        row.size = static_cast<std::int64_t>(payload->size());
        state.payloads.insert_or_assign(record.name, *payload);
    }
    // The name is copied before the row is moved into the index, because the two sets below still
    // need it.
    const std::string name = row.name;
    state.index.insert_or_assign(name, std::move(row));
    state.upserted.insert(name);
    // A name must not stand as both upserted and deleted, so recording it cancels a pending
    // deletion.
    state.deleted.erase(name);
    state.indexChanged();
}

void CloudPath::noteRecord(const CloudRecord& record, const std::optional<std::string>& payload) {
    // The rows are made ready before the lock is taken here, so the new row lands on top of a
    // loaded index.
    ensureRows();
    state_.withLock([&](State& state) { recordInState(state, record, payload); });
}

// Returns quietly if the stored batch matches the local one and throws otherwise. Equal bytes
// settle it at once. Differing bytes are decoded and compared field by field, so two encodings of
// the same content still count as the same batch. A missing payload gives the locked error, and
// one that does not decode gives spoilt.
void CloudPath::checkSameBatch(const CloudRecord& record, const std::string& payload,
                               const Batch& batch) const {
    const auto held = encryptedBytes(record, "payload");
    if (!held) throw PathError::cloud(std::string(lockedSentence));
    if (*held == payload) return;
    Batch there;
    try {
        there = Batch::decode(*held);
    } catch (const std::exception&) {
        throw PathError::spoilt(batch.name());
    }
    if (there.format != batch.format || there.machine != batch.machine ||
        there.first != batch.first || there.last != batch.last || there.writer != batch.writer ||
        there.wires != batch.wires) {
        throw PathError::clash(batch.name());
    }
}

// Decides what it means that the claim names another batch, and returns the error for the caller
// to throw, though the fetch itself may throw. Sending 5 to 9 when the claim names 5 to 7 by the
// same writer goes on to compare contents; a claim naming 5 to 9 or 5 to 12 by another name is a
// clash straight away, because its last number is not lower.
PathError CloudPath::claimConflict(const std::string& other, const Batch& batch,
                                   const std::string& key) {
    const auto parsed = parseBatchName(other);
    const auto record = CloudNames::batchRecord(key, other);
    if (!parsed || parsed->first != batch.first || parsed->last >= batch.last ||
        canonicalKey(parsed->writer) != canonicalKey(batch.writer) || !record) {
        return PathError::clash(other);
    }
    const CloudAnswers answers = guarded([&] { return store_->records({*record}, zone_); });
    const auto answer = answers.find(*record);
    if (answer == answers.end()) return PathError::cloud(std::string(noNetworkSentence));
    if (const auto failure = cloudFailure(answer->second)) {
        // The claim points at a batch that iCloud does not hold, so there is nothing to prove it
        // was an earlier part of this one.
        if (failure->code() == CloudErrorCode::unknownItem) return PathError::clash(other);
        return pathError(*failure);
    }
    const CloudRecord& found = std::get<CloudRecord>(answer->second);
    const auto bytes = encryptedBytes(found, "payload");
    if (!bytes) return PathError::cloud(std::string(lockedSentence));
    Batch earlier;
    try {
        earlier = Batch::decode(*bytes);
    } catch (const std::exception&) {
        return PathError::spoilt(other);
    }
    // The stored wires must be a prefix of the local ones: two stored wires have to equal the
    // first two of, say, four. The size test must come before std::equal, which would otherwise
    // read past the end of the shorter local list.
    if (!earlier.matchesName(key, parsed->first, parsed->last, parsed->writer) ||
        earlier.wires.empty() || earlier.wires.size() > batch.wires.size() ||
        !std::equal(earlier.wires.begin(), earlier.wires.end(), batch.wires.begin())) {
        return PathError::clash(other);
    }
    // The earlier batch goes into the index and payloads even though this send ends in an error,
    // so the state already knows what iCloud holds.
    noteRecord(found, *bytes);
    return PathError::cloud(key + "/" + other +
                            " in iCloud is an earlier send of this Mac's; Quib sends the rest "
                            "next sync");
}

// Used once the claim is known to name this batch, so only the batch record is left to store. A
// missing answer, a lost network and most other failures become the same try-again error.
PathState::Stamp CloudPath::sendBatchAlone(const CloudRecord& record, const std::string& payload,
                                           const Batch& batch, const std::string& key) {
    const PathError didNotTake = PathError::cloud("iCloud did not take " + key + "/" +
                                                  batch.name() + "; Quib tries again next sync");
    CloudAnswers answers;
    try {
        answers = guarded([&] { return store_->save({record}, zone_, false); });
    } catch (const PathError& error) {
        if (error == PathError::cloud(std::string(noNetworkSentence))) throw didNotTake;
        throw;
    }
    if (const CloudRecord* saved = savedRecord(answers, record.name)) {
        noteRecord(*saved, payload);
        return stampOf(payload.size(), saved->modified);
    }
    const CloudError* failure = failedWith(answers, record.name);
    if (!failure) throw didNotTake;
    if (failure->code() == CloudErrorCode::serverRecordChanged) {
        CloudRecord there;
        // The record attached to the error is used only if it includes the payload, which the
        // comparison needs; otherwise the record is read again.
        if (failure->serverRecord() && encryptedBytes(*failure->serverRecord(), "payload")) {
            there = *failure->serverRecord();
        } else {
            there = readRecord(record.name);
        }
        checkSameBatch(there, payload, batch);
        noteRecord(there, payload);
        return stampOf(payload.size(), there.modified);
    }
    const PathError mapped = pathError(*failure);
    // An unavailable error keeps its own meaning for the caller instead of being folded into the
    // try-again sentence.
    if (mapped.kind() == PathError::Kind::unavailable) throw mapped;
    throw didNotTake;
}

PathState::Stamp CloudPath::send(const Batch& batch) {
    ensureRows();
    const std::string key = canonicalKey(batch.machine);
    const std::string name = batch.name();
    const std::string payload = batch.encoded();
    if (payload.size() > static_cast<std::size_t>(Batch::maxBytes)) {
        throw PathError::cloud(key + "/" + name +
                               " holds a change too large to sync (over 900 KB), so it cannot be "
                               "sent.");
    }
    // Once the quota is marked as exceeded, the send stops here without making a request.
    if (state_.withLock([](const State& state) { return state.quotaExceeded; })) {
        throw PathError::cloud(std::string(quotaSentence));
    }
    const auto batchName = CloudNames::batchRecord(key, name);
    if (!batchName) throw PathError::cloud(key + "/" + name + " cannot be named in iCloud");
    // The claim's name is built from the machine key and first number alone, so batches 5 to 7 and
    // 5 to 9 of one machine compete for the same claim record. That is how a second batch with the
    // same start is noticed.
    const std::string claimRecordName = CloudNames::claimRecord(key, batch.first);
    const std::string claimFile = claimName(batch.first);

    const CloudRecord claim{
        claimRecordName,
        std::string(CloudNames::claimType),
        {{"format", CloudValue::ofInt(1)},
         {"length", CloudValue::ofInt(static_cast<std::int64_t>(payload.size()))},
         {"batch", CloudValue::ofString(name)}},
        {},
        std::nullopt};
    // A batch with no wires, or whose last wire does not say, counts as ending its group.
    bool endsGroup = true;
    if (!batch.wires.empty()) endsGroup = batch.wires.back().groupEnd.value_or(true);
    CloudRecord record{*batchName,
                       std::string(CloudNames::batchType),
                       {{"format", CloudValue::ofInt(batch.format)},
                        {"first", CloudValue::ofInt(batch.first)},
                        {"last", CloudValue::ofInt(batch.last)},
                        {"endsGroup", CloudValue::ofInt(endsGroup ? 1 : 0)}},
                       {{"machine", CloudValue::ofString(key)},
                        {"writer", CloudValue::ofString(batch.writer)},
                        {"payload", CloudValue::ofBytes(payload)}},
                       std::nullopt};
    // A snapshot batch that starts at 1 also carries its first wire as a separate field beside the
    // payload.
    if (batch.first == 1 && Compaction::isSnapshotKey(key) && !batch.wires.empty()) {
        record.encrypted.emplace("head", CloudValue::ofBytes(batch.wires.front().encoded()));
    }

    // Whatever happens once the save went out, the pass's listing no longer holds.
    struct DropListing {
        const Locked<State>& state;
        ~DropListing() {
            state.withLock([](State& s) { s.dropRunListing(); });
        }
    } dropListing{state_};

    const CloudAnswers answers = guarded([&] {
        return store_->save({claim, record}, zone_, true);
    });
    const CloudRecord* claimSaved = savedRecord(answers, claim.name);
    const CloudRecord* batchSaved = savedRecord(answers, record.name);
    const CloudError* claimFailed = failedWith(answers, claim.name);
    const CloudError* batchFailed = failedWith(answers, record.name);
    const PathError claimUnread =
        PathError::cloud(key + "/" + claimFile + " in iCloud cannot be read yet");

    if (claimSaved && batchSaved) {
        noteRecord(*claimSaved, std::nullopt);
        noteRecord(*batchSaved, payload);
        return stampOf(payload.size(), batchSaved->modified);
    }
    if (claimFailed && claimFailed->code() == CloudErrorCode::serverRecordChanged) {
        const CloudRecord there =
            claimFailed->serverRecord() ? *claimFailed->serverRecord() : readRecord(claim.name);
        // The claim found in iCloud is recorded before it is judged, so the index learns of it
        // even if the send then fails.
        noteRecord(there, std::nullopt);
        const auto named = plainString(there, "batch");
        const auto parsed = named ? parseBatchName(*named) : std::nullopt;
        const auto length = plainInt(there, "length");
        if (!parsed || parsed->first != batch.first || !length || *length < 0) throw claimUnread;
        // From here on the claim names this very batch, as after an earlier attempt that got only
        // partly through, and only the batch record may still be missing.
        if (*named != name) throw claimConflict(*named, batch, key);
        if (batchSaved) {
            noteRecord(*batchSaved, payload);
            return stampOf(payload.size(), batchSaved->modified);
        }
        return sendBatchAlone(record, payload, batch, key);
    }
    if (batchFailed && batchFailed->code() == CloudErrorCode::serverRecordChanged) {
        CloudRecord there;
        if (batchFailed->serverRecord() &&
            encryptedBytes(*batchFailed->serverRecord(), "payload")) {
            there = *batchFailed->serverRecord();
        } else {
            there = readRecord(record.name);
        }
        // The stored batch must prove to be the same before the claim is saved, or the claim would
        // vouch for someone else's content.
        checkSameBatch(there, payload, batch);
        noteRecord(there, payload);
        const CloudAnswers again = guarded([&] { return store_->save({claim}, zone_, false); });
        const auto outcome = again.find(claim.name);
        if (outcome == again.end()) throw PathError::cloud(std::string(noNetworkSentence));
        if (const auto* saved = std::get_if<CloudRecord>(&outcome->second)) {
            noteRecord(*saved, std::nullopt);
            return stampOf(payload.size(), there.modified);
        }
        const CloudError& failure = std::get<CloudError>(outcome->second);
        // A changed-record answer here means a claim already exists. It is accepted if it names
        // this batch; another name is a clash at once, without the prefix check that claimConflict
        // makes.
        if (failure.code() != CloudErrorCode::serverRecordChanged) throw pathError(failure);
        const CloudRecord claimThere =
            failure.serverRecord() ? *failure.serverRecord() : readRecord(claim.name);
        noteRecord(claimThere, std::nullopt);
        const auto named = plainString(claimThere, "batch");
        if (!named) throw claimUnread;
        if (*named != name) throw PathError::clash(*named);
        return stampOf(payload.size(), there.modified);
    }
    std::vector<const CloudError*> failures;
    if (claimFailed) failures.push_back(claimFailed);
    if (batchFailed) failures.push_back(batchFailed);
    if (failures.empty()) throw PathError::cloud(std::string(noNetworkSentence));
    // In CloudKit, batchRequestFailed only says that another record in the request failed. If the
    // claim has that code and the batch has a different one, the batch's error is thrown; if both
    // have it, the first is used.
    const auto chosen = std::find_if(failures.begin(), failures.end(), [](const CloudError* e) {
        return e->code() != CloudErrorCode::batchRequestFailed;
    });
    throw pathError(chosen == failures.end() ? *failures.front() : **chosen);
}

}  // namespace quib
