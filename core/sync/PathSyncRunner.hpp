#pragma once
// The app's front door to the sync pass. The app asks for a pass every sync interval, a few
// seconds after a change and when the user asks; the runner lets one pass run at a time,
// keeps the path object between passes while the settings name the same path (so a folder
// keeps its listing cache), carries the user's requests to set a file aside into the next
// pass, folds the log when the sync cannot run, and turns every outcome into a Report. The
// command line runs its own single pass and does not use it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actionlog/ActionSyncCut.hpp"
#include "platform/Environment.hpp"
#include "settings/SyncConfig.hpp"
#include "support/Instant.hpp"
#include "support/Locked.hpp"
#include "sync/ActionPath.hpp"
#include "sync/PathSyncOutcome.hpp"

namespace quib {

class AppDatabase;

class PathSyncRunner {
public:
    // What one accepted request came to.
    struct Report {
        Instant at;  // the time the pass was asked for, not its end
        // None when the pass failed or did not start.
        std::optional<PathSync::Outcome> outcome;
        // The one text to show the user; none when nothing went wrong.
        std::optional<std::string> error;
        // The running timers the pass cut, also after a failure.
        std::vector<ActionSync::Cut> cuts;

        friend bool operator==(const Report&, const Report&) = default;
    };

    // Builds the path a configuration names; none when this process cannot build it.
    using MakePath = std::function<std::shared_ptr<ActionPath>(const SyncConfig&)>;

    // Paths are made from the settings over the live disk, with the environment's home.
    PathSyncRunner(std::shared_ptr<AppDatabase> database, Environment environment);
    PathSyncRunner(std::shared_ptr<AppDatabase> database, Environment environment,
                   MakePath makePath);

    // One pass with these settings, or none at once when a pass is already running or the
    // settings cannot sync (the log is then folded when due). Never throws: every failure is
    // a Report. May be called from any thread.
    std::optional<Report> run(const SyncConfig& config, Instant now);

    // Forgets the kept path; the next pass builds a new one.
    void dropPath();

    // Queues an id ("<key>/<name>", as the sync status lists skipped and unverified files) to
    // be set aside by the next pass that reaches its path; an id already queued is not queued
    // twice. The caller then asks for a pass.
    void requestSetAside(const std::string& id);
    // The ids waiting for a pass, in asking order.
    std::vector<std::string> queuedSetAsides() const;

private:
    struct Held {
        std::string key;  // the settings' path key the path was made for
        std::shared_ptr<ActionPath> path;
    };

    std::optional<Report> runAccepted(const SyncConfig& config, Instant now);

    std::shared_ptr<AppDatabase> database_;
    Environment environment_;
    MakePath makePath_;
    // Each behind its own lock, and never two of them held at once.
    Locked<bool> busy_{false};
    Locked<std::optional<Held>> held_;
    Locked<std::vector<std::string>> setAsideRequests_;
};

}  // namespace quib
