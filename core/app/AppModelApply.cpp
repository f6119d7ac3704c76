// Putting a snapshot into the model, and the upkeep that follows the running entries.
#include <algorithm>

#include "actionlog/MachineService.hpp"
#include "app/AppModel.hpp"

namespace quib {

namespace {

// Takes a snapshot into the model's fields, then brings the state that hangs on the running
// entries in line with it. apply() sets the lists first and rebuilds the running entries only if
// they differ; updateElsewhere() and trimIdlePrompt() come after that because both read the new
// list. noteOwnSeq() turns a rise of the sequence number into a due time for the sync. runsOn()
// decides what counts as local: an entry without a device key does, one with a key only if it
// equals the key here.
bool runsOn(const TimeEntry& entry, const std::optional<std::string>& here) {
    if (!entry.deviceKey) return true;
    return here && *entry.deviceKey == *here;
}

}  // namespace

void AppModel::apply(const Snapshot& snapshot) {
    keptBothCache_.clear();
    changes_.set(companies_, snapshot.companies, Property::companies);
    changes_.set(projects_, snapshot.projects, Property::projects);
    changes_.set(items_, snapshot.items, Property::items);
    changes_.set(todayEntries_, snapshot.todayEntries, Property::todayEntries);
    changes_.set(histories_, snapshot.histories, Property::histories);
    changes_.set(agentCompanies_, snapshot.agentCompanies, Property::agentCompanies);
    changes_.set(agentProjects_, snapshot.agentProjects, Property::agentProjects);
    changes_.set(agentEntries_, snapshot.agentEntries, Property::agentEntries);
    changes_.set(machineNames_, snapshot.machineNames, Property::machineNames);
    changes_.set(conflictMarks_, snapshot.conflictMarks, Property::conflictMarks);
    changes_.set(rejoinReason_, snapshot.rejoinReason, Property::rejoinReason);
    noteOwnSeq(snapshot.ownSeq);

    // Agent time runs under its session, never as one of the model's timers.
    bool runningSame = true;
    // Compares by position, so an unchanged list is recognised without building a vector. The
    // count catches a list that got shorter: with two entries held and only the first still open,
    // runningSame stays true, but running is 1 and not 2, so the list is rebuilt.
    std::size_t running = 0;
    for (const TimeEntry& entry : snapshot.todayEntries) {
        if (entry.endedAt || entry.agentSession) continue;
        runningSame =
            runningSame && running < runningEntries_.size() && runningEntries_[running] == entry;
        ++running;
    }
    if (!runningSame || running != runningEntries_.size()) {
        std::vector<TimeEntry> next;
        next.reserve(running);
        for (const TimeEntry& entry : snapshot.todayEntries) {
            if (!entry.endedAt && !entry.agentSession) next.push_back(entry);
        }
        changes_.set(runningEntries_, std::move(next), Property::runningEntries);
    }

    changes_.set(pathState_, snapshot.pathState, Property::pathState);
    changes_.set(syncJoined_, snapshot.syncJoined, Property::syncJoined);

    updateElsewhere();
    // The object is held weakly and may be gone by now. It is told about local timers only, so one
    // that runs on another device does not count.
    if (auto keepAwake = keepAwake_.lock()) {
        keepAwake->update(!localRunningEntries().empty(), now_);
    }
    trimIdlePrompt();
    // The questions are read again only while some window shows them.
    if (decisions_ && decisions_->hasPageOpen()) decisions_->reload();
}

// The first number is only recorded, as there is nothing to compare it with. After that a higher
// one, say 8 after 7, counts as a new write and can set a due time; an equal or lower one is just
// stored.
void AppModel::noteOwnSeq(std::int64_t seq) {
    const SyncConfig& config = syncSettings_.config();
    if (lastOwnSeq_ && *lastOwnSeq_ < seq && config.isReady() && config.afterWrite) {
        // A stream of writes never pushes the sync further back.
        const Instant due = wallClock_() + std::chrono::seconds(*config.afterWrite);
        // With a delay of 10 seconds, a write at second 0 makes the sync due at 10. Another at
        // second 4 would give 14, which is later, so 10 stands.
        if (!syncDueAt_ || due < *syncDueAt_) syncDueAt_ = due;
    }
    lastOwnSeq_ = seq;
}

std::vector<TimeEntry> AppModel::localRunningEntries() const {
    const std::optional<std::string> here = timers_.deviceKey();
    std::vector<TimeEntry> local;
    for (const TimeEntry& entry : runningEntries_) {
        if (runsOn(entry, here)) local.push_back(entry);
    }
    return local;
}

void AppModel::updateElsewhere() {
    const std::optional<std::string> here = timers_.deviceKey();
    // The pending question is dropped once its to-do has no running entry or has one that runs
    // here. It stays while the to-do runs only under other keys.
    if (pendingElsewhere_) {
        bool runs = false;
        bool runsHere = false;
        for (const TimeEntry& entry : runningEntries_) {
            if (entry.planItemId != pendingElsewhere_->itemId) continue;
            runs = true;
            runsHere = runsHere || runsOn(entry, here);
        }
        if (!runs || runsHere) setPendingElsewhere(std::nullopt);
    }

    // These pointers lead into runningEntries_, so that vector must not change before their last
    // use below.
    std::vector<const TimeEntry*> remote;
    std::set<Uuid> ids;
    for (const TimeEntry& entry : runningEntries_) {
        if (runsOn(entry, here)) continue;
        remote.push_back(&entry);
        ids.insert(entry.id);
    }
    // The set of remote ids decides whether to read again. It is stored before the read, so a
    // failed read is not repeated with every snapshot.
    if (lastChangesRead_ && *lastChangesRead_ == ids) return;
    lastChangesRead_ = ids;

    if (remote.empty() || syncSettings_.config().rowSyncOn) {
        if (!remoteLastChanges_.empty()) {
            changes_.set(remoteLastChanges_, std::map<std::string, Instant>{},
                         Property::remoteLastChanges);
        }
        return;
    }
    std::set<std::string> keys;
    for (const TimeEntry* entry : remote) {
        // A key that is no UUID is counted above but never looked up.
        if (auto key = MachineService::key(entry->deviceKey)) keys.insert(*key);
    }
    std::map<std::string, Instant> found;
    try {
        found = db_->read([&] {
            std::map<std::string, Instant> times;
            const std::optional<std::string> own = db_->deviceKey();
            for (const std::string& key : keys) {
                // A key without a time gets no entry in the map.
                if (auto at = MachineService::lastChange(db_->writer(), key, own, wallClock_())) {
                    times.emplace(key, *at);
                }
            }
            return times;
        });
    } catch (const std::exception&) {
        // Not shown: the times only add "as of" to a sentence. Read again when the remote
        // set changes or a sync pass ends.
        found.clear();
    }
    changes_.set(remoteLastChanges_, std::move(found), Property::remoteLastChanges);
}

// Takes entries that no longer run out of the open question. If A and B were asked about and B
// stopped, the question goes on with A; the callback is called only when none is left.
void AppModel::trimIdlePrompt() {
    // Timers stopped by a sleep are expected not to run.
    if (!idlePrompt_ || idlePrompt_->stoppedBySleep) return;
    std::set<Uuid> running;
    for (const TimeEntry& entry : runningEntries_) running.insert(entry.id);
    std::vector<Uuid> kept;
    for (const Uuid& id : idlePrompt_->entryIds) {
        if (running.count(id)) kept.push_back(id);
    }
    if (kept == idlePrompt_->entryIds) return;
    if (!kept.empty()) {
        IdlePrompt trimmed = *idlePrompt_;
        trimmed.entryIds = std::move(kept);
        setIdlePrompt(std::move(trimmed));
        return;
    }
    // Every timer it asked about stopped, here or elsewhere: settled.
    setIdlePrompt(std::nullopt);
    // The settle mark makes checkIdle() wait for input later than this moment before it asks
    // again.
    idleAnsweredAt_ = now_;
    idleMarkIsSettle_ = true;
    if (idlePromptDidChange_) idlePromptDidChange_(std::nullopt);
}

}  // namespace quib
