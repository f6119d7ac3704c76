/*
 * Runs one sync pass at a time and turns its result into a Report. The busy flag, the kept path
 * and the set-aside queue each sit behind their own lock, so a set-aside can be requested while a
 * pass runs. An accepted run gets a path for the config's key, empties the queue, and performs
 * those set-asides from a step inside the pass. A failure to make the path or to finish the pass
 * ends in the report's error; no report means that the runner was busy or had no key.
 */
#include "sync/PathSyncRunner.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "actionlog/AppDatabase.hpp"
#include "settings/ICloudAvailability.hpp"
#include "sync/CompactionEntry.hpp"
#include "sync/MoveAside.hpp"
#include "sync/PathError.hpp"
#include "sync/PathSync.hpp"
#include "sync/SyncPathMaker.hpp"

namespace quib {

namespace {

// Clears the busy flag however a request ends.
class BusyRelease {
public:
    // Build this only after taking the flag: the destructor clears it unconditionally, so a guard
    // in a refused request would free the flag of the pass still running.
    explicit BusyRelease(const Locked<bool>& busy) : busy_(busy) {}
    BusyRelease(const BusyRelease&) = delete;
    BusyRelease& operator=(const BusyRelease&) = delete;
    ~BusyRelease() {
        busy_.withLock([](bool& flag) { flag = false; });
    }

private:
    const Locked<bool>& busy_;
};

bool contains(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

// The environment is passed on by copy, not moved: the order in which arguments are evaluated is
// unspecified, so a move could empty it before the lambda captures it.
PathSyncRunner::PathSyncRunner(std::shared_ptr<AppDatabase> database, Environment environment)
    : PathSyncRunner(std::move(database), environment,
                     [environment](const SyncConfig& config) -> std::shared_ptr<ActionPath> {
                         return makePath(config, environment);
                     }) {}

PathSyncRunner::PathSyncRunner(std::shared_ptr<AppDatabase> database, Environment environment,
                               MakePath makePath)
    : database_(std::move(database)),
      environment_(std::move(environment)),
      makePath_(std::move(makePath)) {}

void PathSyncRunner::dropPath() {
    // Releases only the runner's hold. A running pass has its own shared pointer, and the next run
    // makes a new path.
    held_.withLock([](std::optional<Held>& held) { held.reset(); });
}

void PathSyncRunner::requestSetAside(const std::string& id) {
    setAsideRequests_.withLock([&](std::vector<std::string>& queue) {
        // Check and push share one lock, so two threads asking for the same id cannot both add it.
        // An id already taken by a running pass is no longer in the queue and can be queued again.
        if (!contains(queue, id)) queue.push_back(id);
    });
}

std::vector<std::string> PathSyncRunner::queuedSetAsides() const {
    return setAsideRequests_.withLock([](const std::vector<std::string>& queue) { return queue; });
}

std::optional<PathSyncRunner::Report> PathSyncRunner::run(const SyncConfig& config, Instant now) {
    // A request while a pass runs is answered at once, never stacked behind it.
    const bool accepted = busy_.withLock([](bool& busy) {
        // Testing and setting under one lock lets just one of two simultaneous requests through.
        if (busy) return false;
        busy = true;
        return true;
    });
    if (!accepted) return std::nullopt;
    BusyRelease release(busy_);
    return runAccepted(config, now);
}

std::optional<PathSyncRunner::Report> PathSyncRunner::runAccepted(const SyncConfig& config,
                                                                  Instant now) {
    const std::optional<std::string> key = config.isReady() ? config.pathKey() : std::nullopt;
    if (!key) {
        // While nothing syncs, the log is still folded; a fold that fails waits for the next
        // request.
        try {
            Compaction::compactIfDue(*database_, now, false);
        } catch (...) {
        }
        return std::nullopt;
    }

    Report report{.at = now, .outcome = {}, .error = {}, .cuts = {}};
    std::shared_ptr<ActionPath> path;
    try {
        path = held_.withLock([&](std::optional<Held>& held) -> std::shared_ptr<ActionPath> {
            if (held && held->key == *key) return held->path;
            // The old path is let go before the new one is made. If the maker throws or returns
            // null, nothing is kept and the next run tries again.
            held.reset();
            std::shared_ptr<ActionPath> made = makePath_(config);
            if (made) held = Held{*key, made};
            return made;
        });
    } catch (...) {
        report.error = PathSync::describe(std::current_exception());
        return report;
    }
    if (!path) {
        // Only iCloud fails here: this process may not use it. The queued set-asides wait.
        const std::string reason = config.unavailableReason(environment_)
                                       .value_or(ICloudAvailability::notSigned);
        report.error = PathError::unavailable("iCloud cannot be used: " + reason + ".").what();
        return report;
    }

    // Taken only once a path is there, so the returns above leave the queue untouched. Ids
    // requested from here on wait for a later pass.
    const std::vector<std::string> taken = setAsideRequests_.withLock(
        [](std::vector<std::string>& queue) { return std::exchange(queue, {}); });
    // The step runs inside the pass, on this thread, right after the path was identified.
    bool takenUp = false;
    std::optional<std::string> firstFailure;
    PathSync::AfterIdentify step;
    if (!taken.empty()) {
        step = [&] {
            // Set before the first id is tried: once the step has begun, no id goes back to the
            // queue, even if its move fails.
            takenUp = true;
            for (const std::string& id : taken) {
                // Each id has its own try, so one failure does not stop the others; only the first
                // is kept for the report.
                try {
                    MoveAside::perform(*database_, *path, id);
                } catch (...) {
                    if (!firstFailure) firstFailure = PathSync::describe(std::current_exception());
                }
            }
        };
    }

    try {
        PathSync::Outcome outcome = PathSync::run(*database_, *path, now, true, step);
        // A refused adoption takes precedence over a failed set-aside, since the report has room
        // for one error.
        report.error = outcome.refusedAdoption ? outcome.refusedAdoption : firstFailure;
        report.cuts = outcome.cuts;
        // Moved last, because the error and the cuts are read from `outcome` first.
        report.outcome = std::move(outcome);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        try {
            // Rethrown only to learn the type: a RunFailed still brings its cuts, any other error
            // leaves them empty. The saved pointer keeps the original error for describe.
            std::rethrow_exception(error);
        } catch (const PathSync::RunFailed& failed) {
            report.cuts = failed.cuts();
        } catch (...) {
        }
        report.error = PathSync::describe(error);
        if (!takenUp && !taken.empty()) {
            // The pass failed before it reached the step: the ids go back ahead of those
            // asked meanwhile.
            setAsideRequests_.withLock([&](std::vector<std::string>& queue) {
                // With A and B taken and B and C queued meanwhile, the queue becomes A, B, C.
                std::vector<std::string> again = taken;
                for (const std::string& id : queue) {
                    if (!contains(again, id)) again.push_back(id);
                }
                queue = std::move(again);
            });
        }
    }
    return report;
}

}  // namespace quib
