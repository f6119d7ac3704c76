#pragma once
// Leaving the path this database joined, and reading what the configured path holds for a
// rejoin of this Mac.
#include <optional>
#include <string>

#include "platform/Environment.hpp"
#include "settings/SyncConfig.hpp"
#include "sync/ActionPath.hpp"
#include "sync/Fetched.hpp"

namespace quib {

class AppDatabase;

namespace PathSync {

// What a leave gave up.
struct Left {
    std::optional<std::string> pathId;  // the path left; none when none was stored
    std::optional<std::string> key;     // this Mac's machine key, canonical
    std::optional<std::string> name;    // the name the machines list shows for it
    // The last pass was refused because this Mac's start of the folder lost to another's:
    // the leave is the way back in, not a farewell.
    bool startedTwice = false;

    friend bool operator==(const Left&, const Left&) = default;
};

// Forgets the path in one write: the join, the path state and the path's index go; nothing
// is sent to the path, so the batches this Mac sent stay there. The next pass joins afresh.
// Waits first for a pass of this database that holds the pass lock to end. Throws the
// database's errors, and then nothing is deleted.
Left leave(AppDatabase& app);

// Everything the path holds, for a rejoin, when it is the path this database joined (or one
// started from it). None when there is no stored path id, the state cannot be read, or the
// path cannot be identified or fetched. Begins no run and writes nothing. Never throws.
std::optional<Fetched> chainForRejoin(AppDatabase& app, ActionPath& path) noexcept;
// The same over the path the settings name; none when they name no path this system can
// reach.
std::optional<Fetched> chainForRejoin(AppDatabase& app, const SyncConfig& config) noexcept;
// The same, iCloud's path included where the run's environment can reach it (the test switch
// and its emulated store).
std::optional<Fetched> chainForRejoin(AppDatabase& app, const SyncConfig& config,
                                      const Environment& environment) noexcept;

}  // namespace PathSync
}  // namespace quib
