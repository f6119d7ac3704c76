/*
 * Turns queued record and zone changes into store calls and reports the outcomes to the delegate
 * as events. Queuing edits pending_ and posts at most one send to the runner; the send takes
 * changes out of pending_, asks the delegate for the records to save and reports each batch. A
 * fetch walks the zone's feed from token_ and moves the token on once a page has been delivered.
 * Account checks, sends and fetches end by emitting the state, from which make() can resume. The
 * members have no lock and rely on the runner's single thread.
 */
#include "sync/rowsync/EmulatedSyncEngine.hpp"

#include <algorithm>

#include "sync/rowsync/SyncEncryptedFields.hpp"

namespace quib {

namespace {

// Written by state() and required by make(). Changing the number makes states saved under the old
// one be ignored, along with their token, user and pending changes.
constexpr int engineStateFormat = 1;

// A missing key and a value that is not text both read as none, so the caller skips such an entry.
std::optional<std::string> engineStateText(const Json& state, const char* key) {
    const auto found = state.find(key);
    if (found == state.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

// The delegate and the runner are held by reference and must outlive the engine.
EmulatedSyncEngine::EmulatedSyncEngine(std::shared_ptr<CloudStore> store, std::string zone,
                                       SyncEngineDelegate& delegate, TaskRunner& runner)
    : store_(std::move(store)), zone_(std::move(zone)), delegate_(delegate), runner_(runner) {}

// Restores the saved members directly instead of through the add methods, so nothing is scheduled
// while the engine is still being filled.
std::shared_ptr<EmulatedSyncEngine> EmulatedSyncEngine::make(std::shared_ptr<CloudStore> store,
                                                             std::string zone,
                                                             const std::optional<Json>& state,
                                                             SyncEngineDelegate& delegate,
                                                             TaskRunner& runner) {
    // The constructor is private, which rules out make_shared. A shared_ptr must own the engine
    // before scheduleSend() can take a weak pointer to it.
    std::shared_ptr<EmulatedSyncEngine> engine(
        new EmulatedSyncEngine(std::move(store), std::move(zone), delegate, runner));
    // A state of another form is no state: the engine starts afresh.
    if (state && state->is_object() && state->value("format", 0) == engineStateFormat) {
        engine->token_ = engineStateText(*state, "token");
        engine->user_ = engineStateText(*state, "user");
        engine->zonePending_ = state->value("zoneSave", false);
        if (const auto changes = state->find("changes");
            changes != state->end() && changes->is_array()) {
            for (const auto& change : *changes) {
                const auto save = engineStateText(change, "save");
                const auto remove = engineStateText(change, "delete");
                if (save) engine->pending_.push_back({PendingRecordZoneChange::Kind::save, *save});
                if (remove) {
                    engine->pending_.push_back({PendingRecordZoneChange::Kind::remove, *remove});
                }
            }
        }
    }
    // The task holds the engine weakly, so an engine dropped before the task runs is not kept
    // alive by it. The account is checked before the send is scheduled, so the delegate hears of
    // another user before restored changes go up.
    std::weak_ptr<EmulatedSyncEngine> weak = engine;
    runner.post([weak] {
        if (auto self = weak.lock()) {
            self->checkAccount();
            self->scheduleSend();
        }
    });
    return engine;
}

// The keys must match those make() reads. A pending save of "a" and removal of "b" become
// "changes": [{"save": "a"}, {"delete": "b"}], in queue order; an unset token or user is left out.
Json EmulatedSyncEngine::state() const {
    Json state = Json::object();
    state["format"] = engineStateFormat;
    if (token_) state["token"] = *token_;
    if (user_) state["user"] = *user_;
    state["zoneSave"] = zonePending_;
    Json changes = Json::array();
    for (const auto& change : pending_) {
        Json one = Json::object();
        one[change.kind == PendingRecordZoneChange::Kind::save ? "save" : "delete"] =
            change.recordName;
        changes.push_back(std::move(one));
    }
    state["changes"] = std::move(changes);
    return state;
}

// The delegate runs inside this call and is given the engine, so pending_ may have changed when it
// returns. No iterator into pending_ may be kept across it.
void EmulatedSyncEngine::emit(const SyncEvent& event) {
    delegate_.handleEvent(event, *this);
}

// A state that cannot be encoded still gives an event, one without text. The emit stays outside
// the try, so a failure in the delegate is not taken for an encoding failure.
void EmulatedSyncEngine::emitState() {
    std::optional<std::string> bytes;
    try {
        bytes = writeJson(state());
    } catch (...) {
        bytes.reset();
    }
    emit({SyncEvent::StateUpdate{bytes}});
}

// A replaced change moves to the end: with save "a" and save "b" pending, adding a removal of "a"
// leaves save "b", remove "a".
void EmulatedSyncEngine::addPendingRecordZoneChanges(
    const std::vector<PendingRecordZoneChange>& changes) {
    for (const auto& change : changes) {
        // One change per name: the latest word on it stands.
        std::erase_if(pending_, [&](const PendingRecordZoneChange& p) {
            return p.recordName == change.recordName;
        });
        pending_.push_back(change);
    }
    scheduleSend();
}

// Kind and name must both match, so forgetting the removal of "a" leaves a pending save of "a" in
// place.
void EmulatedSyncEngine::removePendingRecordZoneChanges(
    const std::vector<PendingRecordZoneChange>& changes) {
    std::erase_if(pending_, [&](const PendingRecordZoneChange& p) {
        return std::find(changes.begin(), changes.end(), p) != changes.end();
    });
}

void EmulatedSyncEngine::addPendingZoneSave() {
    zonePending_ = true;
    scheduleSend();
}

// Several changes queued before the runner gets to the task share one send.
void EmulatedSyncEngine::scheduleSend() {
    if (sendScheduled_ || (pending_.empty() && !zonePending_)) return;
    sendScheduled_ = true;
    std::weak_ptr<EmulatedSyncEngine> weak = weak_from_this();
    runner_.post([weak] {
        if (auto self = weak.lock()) {
            // Cleared before the send, so that changes the delegate queues while it runs can
            // schedule another one.
            self->sendScheduled_ = false;
            self->send();
        }
    });
}

// An account that is not available counts as no user. With "u1" remembered, that gives signOut
// carrying "u1"; a different name gives switchAccounts carrying the new one, and a first name
// gives signIn.
void EmulatedSyncEngine::checkAccount() {
    std::optional<std::string> now;
    try {
        if (store_->accountStatus() == CloudAccount::available) now = store_->userRecordName();
    } catch (...) {
        return;  // no answer: nothing is known to have changed
    }
    if (now == user_) return;
    const std::optional<std::string> before = user_;
    // Set before the event, so a delegate that acts on the engine meanwhile finds the new user in
    // its state. The state emitted at the end keeps the next start from telling the same change
    // again.
    user_ = now;
    if (!now) {
        emit({SyncEvent::AccountChange{SyncAccountChange::signOut, before}});
    } else if (!before) {
        emit({SyncEvent::AccountChange{SyncAccountChange::signIn, now}});
    } else {
        emit({SyncEvent::AccountChange{SyncAccountChange::switchAccounts, now}});
    }
    emitState();
}

void EmulatedSyncEngine::send() {
    // What was pending when the task was posted may have been removed since.
    if (pending_.empty() && !zonePending_) return;
    emit({SyncEvent::WillSync{}});
    if (zonePending_) {
        SyncEvent::SentDatabaseChanges sent;
        try {
            store_->saveZone(zone_);
            // Reached only when the store took the zone; after a failure the zone save stays
            // pending and in the state for a later send.
            zonePending_ = false;
            sent.savedZones.push_back(zone_);
        } catch (const CloudError& error) {
            sent.failures.push_back(error);
        }
        emit({sent});
    }
    // A feed read from its beginning tells no deletion, so a Mac takes its place in the feed
    // before its first records go up; later deletions of them then reach it.
    if (!token_ && !zonePending_ && !pending_.empty()) {
        // A failed read does not hold up the upload. The events of a successful one may queue more
        // changes, which the copy taken below then includes.
        try {
            fetchPages();
        } catch (const CloudError&) {
        }
    }
    // Batch by batch, not atomically: what one batch sent stays sent when a later one fails.
    std::vector<PendingRecordZoneChange> attempt = pending_;
    // Works on a copy, since the loop and the delegate both change pending_. With 900 changes the
    // batches cover 0 to 399, 400 to 799 and 800 to 899, and each reports its own event.
    for (std::size_t start = 0; start < attempt.size(); start += batchLimit) {
        const std::size_t end = std::min(attempt.size(), start + batchLimit);
        SyncEvent::SentRecordZoneChanges sent;
        std::vector<SyncRecord> records;
        std::vector<std::string> removals;
        for (std::size_t i = start; i < end; ++i) {
            const auto& change = attempt[i];
            // Sent or given up, a change leaves the state; the delegate asks again for what
            // it wants retried.
            removePendingRecordZoneChanges({change});
            if (change.kind == PendingRecordZoneChange::Kind::remove) {
                removals.push_back(change.recordName);
            } else if (auto record = delegate_.recordToSave(change.recordName, *this)) {
                records.push_back(std::move(*record));
            }
        }
        if (!records.empty()) {
            std::vector<CloudRecord> outgoing;
            for (const auto& record : records) outgoing.push_back(record.cloudRecord());
            try {
                const CloudAnswers answers = store_->save(outgoing, zone_, false);
                for (const auto& record : records) {
                    const auto answer = answers.find(record.name);
                    // A record the store gave no answer for is reported as failed, not as saved,
                    // so the delegate can decide whether to queue it again.
                    if (answer == answers.end()) {
                        sent.failedSaves.emplace_back(
                            record, CloudError(CloudErrorCode::serverResponseLost));
                    } else if (const auto* saved = std::get_if<CloudRecord>(&answer->second)) {
                        // Reports the record as the store returned it, not the copy that was sent.
                        sent.saved.push_back(SyncRecord::fromCloud(*saved, zone_));
                    } else {
                        sent.failedSaves.emplace_back(
                            record, readableConflict(std::get<CloudError>(answer->second)));
                    }
                }
            } catch (const CloudError& error) {
                // When the whole call fails, its error stands for each record of this batch; the
                // next batch is still tried.
                for (const auto& record : records) sent.failedSaves.emplace_back(record, error);
            }
        }
        if (!removals.empty()) {
            try {
                const CloudDeleteAnswers answers = store_->remove(removals, zone_);
                for (const auto& name : removals) {
                    // An answer holds an optional error: without one the name counts as deleted.
                    const auto answer = answers.find(name);
                    if (answer == answers.end()) {
                        sent.failedDeletes.emplace_back(
                            name, CloudError(CloudErrorCode::serverResponseLost));
                    } else if (answer->second) {
                        sent.failedDeletes.emplace_back(name, *answer->second);
                    } else {
                        sent.deleted.push_back(name);
                    }
                }
            } catch (const CloudError& error) {
                for (const auto& name : removals) sent.failedDeletes.emplace_back(name, error);
            }
        }
        emit({sent});
    }
    emitState();
    emit({SyncEvent::DidSync{}});
}

void EmulatedSyncEngine::fetchPages() {
    try {
        for (;;) {
            CloudChanges page;
            try {
                page = store_->changes(zone_, token_, true);
            } catch (const CloudError& error) {
                // Only a read that had a token can start over. Without one the error goes on to
                // the caller, which keeps this from looping on the same answer.
                if (error.code() != CloudErrorCode::changeTokenExpired || !token_) throw;
                // The feed no longer reaches back, as when the zone was deleted and made
                // again: what this Mac believes the store holds may be gone, so everything
                // goes up again and the feed is read whole.
                token_.reset();
                emit({SyncEvent::FetchedDatabaseChanges{{zone_}}});
                continue;
            }
            SyncEvent::FetchedRecordZoneChanges changes;
            for (const auto& record : page.changed) {
                changes.modified.push_back(SyncRecord::fromCloud(record, zone_));
            }
            markUndecrypted(changes.modified);
            changes.deleted = page.deleted;
            if (!changes.modified.empty() || !changes.deleted.empty()) emit({changes});
            // Moved on only after the delegate has taken the page: if handling throws, the token
            // still points before that page. An empty page sends no event but still advances it.
            token_ = page.token;
            if (!page.moreComing) break;
        }
    } catch (const CloudError& error) {
        // A missing zone is reported as deleted and ends the fetch normally; other errors reach
        // the caller.
        if (error.code() != CloudErrorCode::zoneNotFound &&
            error.code() != CloudErrorCode::userDeletedZone) {
            throw;
        }
        token_.reset();
        emit({SyncEvent::FetchedDatabaseChanges{{zone_}}});
    }
}

void EmulatedSyncEngine::fetchChanges() {
    emit({SyncEvent::WillSync{}});
    try {
        fetchPages();
    } catch (...) {
        // Pages read before the failure have already moved the token, so the state is emitted here
        // too, and didSync closes the willSync above before the error goes on.
        emitState();
        emit({SyncEvent::DidSync{}});
        throw;
    }
    emitState();
    emit({SyncEvent::DidSync{}});
}

void EmulatedSyncEngine::markUndecrypted(std::vector<SyncRecord>& records) {
    // The feed leaves out what this Mac cannot decrypt; a record that came without any
    // encrypted value is asked for alone, and the store says whether it held some.
    std::vector<std::string> unsure;
    for (const auto& record : records) {
        if (record.encrypted.empty() && !syncEncryptedFields(record.type).empty()) {
            unsure.push_back(record.name);
        }
    }
    if (unsure.empty()) return;
    // Without an answer a record counts as undecrypted: it waits with the locked ones and
    // their retry reads it again, rather than landing here without its encrypted values.
    CloudAnswers answers;
    try {
        answers = store_->records(unsure, zone_);
    } catch (const CloudError&) {
        answers.clear();
    }
    for (auto& record : records) {
        if (std::find(unsure.begin(), unsure.end(), record.name) == unsure.end()) continue;
        const auto answer = answers.find(record.name);
        if (answer != answers.end()) {
            const auto* error = std::get_if<CloudError>(&answer->second);
            // A record in the answer shows that it really has no encrypted values, and an unknown
            // item is gone; both stay as they came. Other errors fall through to the marking.
            if (!error || error->code() == CloudErrorCode::unknownItem) continue;
        }
        // A key with no value marks a field that exists but could not be read, unlike a key that
        // is absent.
        for (const auto& key : syncEncryptedFields(record.type)) {
            record.encrypted.emplace(key, std::nullopt);
        }
    }
}

CloudError EmulatedSyncEngine::readableConflict(const CloudError& error) {
    if (!error.serverRecord()) return error;
    std::vector<SyncRecord> server = {SyncRecord::fromCloud(*error.serverRecord(), zone_)};
    markUndecrypted(server);
    const bool undecrypted = std::any_of(server[0].encrypted.begin(), server[0].encrypted.end(),
                                         [](const auto& value) { return !value.second; });
    // A server copy this Mac cannot read is no copy to settle against: the save waits.
    if (!undecrypted) return error;
    // Keeps the code, delay and message but drops the server record, so the delegate sees the
    // conflict without a copy to merge.
    return CloudError(error.code(), error.retryAfter(), std::nullopt, error.message());
}

// Split by batchLimit as sends are: 900 names take three reads, and no names take none. A read
// that fails as a whole throws, and the answers gathered so far are lost with it.
SyncRecordAnswers EmulatedSyncEngine::records(const std::vector<std::string>& recordNames) {
    SyncRecordAnswers out;
    for (std::size_t start = 0; start < recordNames.size(); start += batchLimit) {
        const std::vector<std::string> part(
            recordNames.begin() + static_cast<std::ptrdiff_t>(start),
            recordNames.begin() +
                static_cast<std::ptrdiff_t>(std::min(recordNames.size(), start + batchLimit)));
        for (auto& [name, answer] : store_->records(part, zone_)) {
            if (const auto* record = std::get_if<CloudRecord>(&answer)) {
                out.insert_or_assign(name, SyncRecord::fromCloud(*record, zone_));
            } else {
                out.insert_or_assign(name, std::get<CloudError>(answer));
            }
        }
    }
    return out;
}

}  // namespace quib
