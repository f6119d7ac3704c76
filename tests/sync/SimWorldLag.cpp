// The simulated Macs through one shared folder while one of them lags behind two folds of
// the log and the prunes that follow them: what it would need of the folded history is gone
// from the folder but for the newest snapshot, and it must still reach the others' history
// (taking that snapshot, or rejoining when its own numbers went on without it).
#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "SimWorld.hpp"
#include "actionlog/Compaction.hpp"

namespace quib::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::set<std::string> snapshotFolders(const fs::path& shared) {
    std::set<std::string> keys;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(shared, error)) {
        const std::string name = entry.path().filename().string();
        if (Compaction::isSnapshotKey(name)) keys.insert(name);
    }
    return keys;
}

}  // namespace

SimReport SimWorld::runLaggingBehindTwoFolds(Lag lag) {
    const int lagging = options_.machines - 1;
    const auto joins = [&](int index) { return lag == Lag::putBack || index != lagging; };
    for (int round = 0; round < 10; ++round) {
        for (int i = 0; i < options_.machines; ++i) {
            if (joins(i)) pass(i);
        }
        now_ += 2min;
    }
    // Just past the next UTC midnight every Mac that syncs writes twice between two passes,
    // and then passes again.
    const auto day = [&](int number) {
        const auto midnight = std::chrono::floor<std::chrono::days>(now_) + std::chrono::days(1);
        now_ = Instant(midnight + std::chrono::minutes(1 + below(20)));
        step("day " + std::to_string(number));
        for (int i = 0; i < options_.machines; ++i) {
            if (!joins(i)) continue;
            pass(i);
            act(i);
            act(i);
            noteOwnActions(i);
            pass(i);
            now_ += std::chrono::seconds(30 + below(60));
        }
        for (int i = 0; i < options_.machines; ++i) {
            if (joins(i)) pass(i);
        }
    };
    day(1);
    if (lag == Lag::putBack) takeBackup(lagging);
    const int folds = report_.folds;
    const std::int64_t pruned = report_.pruned;
    const std::set<std::string> known = snapshotFolders(shared_);

    // On until two folds came and the prunes took away what the first covered.
    bool lagsBehind = false;
    for (int number = 2; number <= 90 && !lagsBehind; ++number) {
        day(number);
        bool knownGone = true;
        for (const std::string& key : known) knownGone = knownGone && !fs::exists(shared_ / key);
        lagsBehind = report_.folds - folds >= 2 && report_.pruned > pruned && knownGone;
    }
    if (!lagsBehind) {
        report_.problems.push_back("the log did not fold twice with a prune in 90 days");
        return report_;
    }

    if (lag == Lag::putBack) {
        putBackCopy(lagging);
        step("mac" + std::to_string(lagging) + " is put back to its copy from before two folds");
    } else {
        act(lagging);
        noteOwnActions(lagging);
        step("mac" + std::to_string(lagging) + " joins after two folds");
    }
    now_ += 11min;
    closingFrom_ = now_;
    closingRounds();
    const std::vector<std::string> problems = folderDisagreements();
    report_.problems.insert(report_.problems.end(), problems.begin(), problems.end());
    return report_;
}

}  // namespace quib::testing
