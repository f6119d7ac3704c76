// The shared folder as an unmounted share or a sync client that has not started shows it:
// there, and empty. The Macs that joined it pass against the empty folder a few times and
// must leave it empty and their path state as it was; then the real folder is back, and the
// closing rounds must find the Macs agreeing as if nothing had happened. The episode draws
// only from a stream of its own and moves no clock, so that a seed goes on as it would have
// once the folder is back.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "SimWorld.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/PathState.hpp"

namespace quib::testing {

namespace fs = std::filesystem;

void SimWorld::emptyTheFolderAWhile() {
    // A copy of the folder kept by a sync client is never unmounted.
    if (options_.transport != SimTransport::folder || options_.replicas) return;
    const auto chance = static_cast<std::uint64_t>(std::max(options_.folderFaults.emptied, 0));
    if (emptyBelow(1000) >= chance) return;
    std::vector<int> joined;
    for (int i = 0; i < options_.machines; ++i) {
        const Machine& machine = machines_.at(static_cast<std::size_t>(i));
        if (!syncing(static_cast<std::size_t>(i))) continue;
        if (PathState::joined(machine.app->writer())) joined.push_back(i);
    }
    if (joined.empty()) return;

    const fs::path away = root_ / "shared.away";
    fs::rename(shared_, away);
    fs::create_directories(shared_);
    ++report_.emptied;
    step("the folder looks empty");

    const int passes = 1 + static_cast<int>(emptyBelow(3));
    for (int n = 0; n < passes; ++n) {
        const int index = joined[emptyBelow(joined.size())];
        const std::string name = "mac" + std::to_string(index);
        Machine& machine = machines_.at(static_cast<std::size_t>(index));
        const PathState before = PathState::read(machine.app->writer());
        pass(index);
        const PathState after = PathState::read(machine.app->writer());
        if (after.pathId != before.pathId || after.pathFrom != before.pathFrom ||
            after.probed != before.probed) {
            report_.problems.push_back(name + " changed its path state against the empty folder");
        }
        if (!after.lastError) {
            report_.problems.push_back(name + "'s pass against the empty folder succeeded");
        }
    }
    if (!fs::is_empty(shared_)) {
        report_.problems.push_back("a Mac wrote into the empty folder");
    }

    fs::remove_all(shared_);
    fs::rename(away, shared_);
    step("the folder is back");
}

}  // namespace quib::testing
