// The decisions model's rejoin: one of the two long operations it runs in the background.
#include <exception>

#include "actionlog/AppDatabase.hpp"
#include "app/DecisionsModel.hpp"
#include "settings/SyncConfig.hpp"
#include "sync/PathSyncLeave.hpp"
#include "sync/RejoinRun.hpp"

namespace quib {

namespace {

// What the background work hands back: the result, or what it threw.
struct RejoinOutcome {
    // One of the two is set: the result when the run returned, the error when anything was thrown.
    // The answer relies on this when it rethrows the error for want of a result.
    std::optional<Rejoin::Result> result;
    std::exception_ptr error;
};

}  // namespace

void DecisionsModel::dismissRejoinResult() {
    rule_.set(rejoinResult_, std::optional<Rejoin::Result>(), Property::rejoinResult);
}

// Takes the same guard as a pick, since both write to the database. It raises the flag, clears the
// last error and result, does the work through the runner, and in the answer publishes the result,
// lowers the flag, reloads and calls `done`.
void DecisionsModel::rejoin(std::optional<Instant> now,
                            std::function<void(std::optional<Rejoin::Result>)> done) {
    if (isPicking_ || isRejoining_) {
        if (done) done(std::nullopt);
        return;
    }
    const bool held = holdsWriter();
    rule_.set(isRejoining_, true, Property::isRejoining);
    if (holdsWriter() != held) rule_.tell(Property::holdsWriter);
    setLastError(std::nullopt);
    rule_.set(rejoinResult_, std::optional<Rejoin::Result>(), Property::rejoinResult);

    const Instant at = now ? *now : reading().now;
    // The settings are read here and copied into the work, so the background never touches the
    // model's store.
    const SyncConfig config = SyncConfig::stored(store_);
    std::shared_ptr<AppDatabase> db = db_;
    runner_.run<RejoinOutcome>(
        [db, config, at] {
            RejoinOutcome outcome;
            try {
                const std::optional<Fetched> chain = PathSync::chainForRejoin(*db, config);
                outcome.result = Rejoin::run(*db, at, db->fileURL(), Rejoin::appTries, chain);
            } catch (...) {
                outcome.error = std::current_exception();
            }
            return outcome;
        },
        [this, alive = alive_, done = std::move(done)](RejoinOutcome outcome) {
            if (!*alive) return;
            Rejoin::Result result;
            if (outcome.result) {
                result = std::move(*outcome.result);
            } else {
                // A thrown error becomes a refused result, so observers and `done` get failures
                // the same way as outcomes.
                try {
                    std::rethrow_exception(outcome.error);
                } catch (const std::exception& error) {
                    result = Rejoin::Result::refused(levelNames_.message(error));
                } catch (...) {
                    result = Rejoin::Result::refused("The rejoin failed.");
                }
            }
            // Set before the flag falls, so whoever is told that rejoining ended finds the outcome
            // in place. It is a copy because `done` takes the original.
            rule_.set(rejoinResult_, std::optional<Rejoin::Result>(result), Property::rejoinResult);
            const bool wasHeld = holdsWriter();
            rule_.set(isRejoining_, false, Property::isRejoining);
            if (holdsWriter() != wasHeld) rule_.tell(Property::holdsWriter);
            reload();
            if (done) done(std::move(result));
        });
}

}  // namespace quib
