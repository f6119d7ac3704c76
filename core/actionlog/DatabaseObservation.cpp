/*
 * Runs a fetch, notes which tables it read, and runs it again after a commit that changed one of
 * them. Hooks on the writer connection collect the tables read and changed; the commit hook
 * compares the two sets and posts at most one pending run to the owner. A run reads through the
 * app database and then hands over its result or its error. One mutex guards the sets and flags
 * that hooks, runs and the destructor share.
 */
#include "actionlog/DatabaseObservation.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "database/Database.hpp"

namespace quib {

// The hooks and posted tasks hold this weakly, so one that fires after the observation is gone
// finds nothing and does no work.
struct DatabaseObservation::State : std::enable_shared_from_this<DatabaseObservation::State> {
    std::shared_ptr<AppDatabase> app;
    TaskRunner* owner = nullptr;
    Fetch fetch;
    Failed failed;

    mutable std::mutex mutex;
    // Grows over all runs and is not cleared, so a table read by only one of them stays watched.
    std::set<std::string, std::less<>> read;
    // Tables changed since the last commit or rollback.
    std::set<std::string, std::less<>> changed;
    bool recording = false;
    // A run is posted and has not begun.
    bool scheduled = false;
    bool live = true;
    std::size_t fetches = 0;
    std::vector<Database::HookToken> hooks;

    // SQLite asks the authorizer while it prepares a statement, so a table is noted when its
    // statement is prepared during the fetch. For a delete, ignore does not block anything: SQLite
    // still deletes, but row by row, so the update hook hears of it.
    Database::Authorization authorize(int action, std::string_view first) {
        if (action == SQLITE_READ) {
            std::lock_guard guard(mutex);
            if (recording) read.emplace(first);
        } else if (action == SQLITE_DELETE && first.substr(0, 7) != "sqlite_") {
            // A delete of every row of a table without triggers would otherwise empty it
            // without naming a single row to the update hook.
            return Database::Authorization::ignore;
        }
        return Database::Authorization::allow;
    }

    // Called from inside the commit, so it only posts and leaves the reading to the owner. Several
    // commits before the posted run begins lead to one fetch.
    void committed() {
        bool post = false;
        {
            std::lock_guard guard(mutex);
            const bool touched = std::any_of(changed.begin(), changed.end(),
                                             [&](const std::string& t) { return read.count(t); });
            changed.clear();
            if (touched && live && !scheduled) post = scheduled = true;
        }
        // The mutex is already released here, so a runner that ran the task at once could take it
        // again.
        if (!post) return;
        std::weak_ptr<State> weak = weak_from_this();
        owner->post([weak] {
            auto state = weak.lock();
            if (!state) return;
            {
                std::lock_guard guard(state->mutex);
                // Cleared before the fetch, so a commit that lands during it posts another run and
                // is not lost.
                state->scheduled = false;
                if (!state->live) return;
            }
            state->run();
        });
    }

    void run() {
        Deliver deliver;
        try {
            deliver = app->read([&] {
                // The authorizer hears every statement on the connection; recording is on only
                // around the fetch, and Off ends it even when the fetch throws.
                setRecording(true);
                struct Off {
                    State& state;
                    ~Off() { state.setRecording(false); }
                } off{*this};
                return fetch(app->writer());
            });
        } catch (...) {
            {
                std::lock_guard guard(mutex);
                ++fetches;
                // The observation may have ended while the fetch ran, so live is tested again
                // before anything is handed over. Failed fetches count too.
                if (!live) return;
            }
            if (failed) failed(std::current_exception());
            return;
        }
        {
            std::lock_guard guard(mutex);
            ++fetches;
            if (!live) return;
        }
        // Runs without the mutex, so a delivery may itself call fetchCount or tablesRead.
        if (deliver) deliver();
    }

    void setRecording(bool on) {
        std::lock_guard guard(mutex);
        recording = on;
    }
};

std::unique_ptr<DatabaseObservation> DatabaseObservation::start(std::shared_ptr<AppDatabase> app,
                                                                TaskRunner& owner, Fetch fetch,
                                                                Failed failed) {
    auto state = std::make_shared<State>();
    state->app = app;
    // Held by address, so the runner must outlive the observation.
    state->owner = &owner;
    state->fetch = std::move(fetch);
    state->failed = std::move(failed);
    std::weak_ptr<State> weak = state;
    app->locked([&] {
        Database& db = app->writer();
        state->hooks.push_back(
            db.addAuthorizerHook([weak](int action, std::string_view first, std::string_view) {
                auto held = weak.lock();
                return held ? held->authorize(action, first) : Database::Authorization::allow;
            }));
        state->hooks.push_back(
            db.addUpdateHook([weak](UpdateOperation, std::string_view table, std::int64_t) {
                if (auto held = weak.lock()) {
                    std::lock_guard guard(held->mutex);
                    held->changed.emplace(table);
                }
            }));
        state->hooks.push_back(db.addCommitHook([weak] {
            if (auto held = weak.lock()) held->committed();
            // False lets the commit go ahead; the hook only watches.
            return false;
        }));
        state->hooks.push_back(db.addRollbackHook([weak] {
            if (auto held = weak.lock()) {
                std::lock_guard guard(held->mutex);
                held->changed.clear();
            }
        }));
    });
    // The first run comes after the hooks are in place, so its tables are recorded and no later
    // commit slips by. It runs on the caller's thread, so the first result or error arrives before
    // start returns.
    state->run();
    return std::unique_ptr<DatabaseObservation>(new DatabaseObservation(state));
}

DatabaseObservation::~DatabaseObservation() {
    {
        // Ending live first silences a run in progress. The mutex is let go before the app's lock
        // is taken, because the work inside app->read takes the mutex, and holding both in the
        // opposite order could deadlock.
        std::lock_guard guard(state_->mutex);
        state_->live = false;
    }
    state_->app->locked([&] {
        for (const auto token : state_->hooks) state_->app->writer().removeHook(token);
    });
}

std::size_t DatabaseObservation::fetchCount() const {
    std::lock_guard guard(state_->mutex);
    return state_->fetches;
}

std::set<std::string> DatabaseObservation::tablesRead() const {
    std::lock_guard guard(state_->mutex);
    return {state_->read.begin(), state_->read.end()};
}

}  // namespace quib
