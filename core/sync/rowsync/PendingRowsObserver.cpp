/*
 * Database hooks note writes to two tables and, at commit, post one call of onChange to the
 * runner. The update hook sets a flag, the commit hook takes it and posts, and the rollback hook
 * clears it. The flag and the live mark are shared under one mutex.
 */
#include "sync/rowsync/PendingRowsObserver.hpp"

#include <mutex>
#include <vector>

#include "actionlog/AppDatabase.hpp"
#include "database/Database.hpp"

namespace quib {

// Hooks and posted tasks hold this weakly, so one that outlasts the observer finds nothing to
// call.
struct PendingRowsObserver::State : std::enable_shared_from_this<PendingRowsObserver::State> {
    TaskRunner* after = nullptr;
    std::function<void()> onChange;
    std::mutex mutex;
    bool queued = false;
    bool live = true;
    std::vector<Database::HookToken> hooks;

    void changed(UpdateOperation operation, std::string_view table) {
        if (operation == UpdateOperation::remove) return;
        if (table != "sync_pending" && table != "tombstone") return;
        std::lock_guard guard(mutex);
        queued = true;
    }

    void committed() {
        {
            std::lock_guard guard(mutex);
            if (!queued || !live) return;
            // Taken here so the next commit needs a change of its own: a transaction that inserts
            // 50 rows posts one call, not 50.
            queued = false;
        }
        std::weak_ptr<State> weak = weak_from_this();
        after->post([weak] {
            auto state = weak.lock();
            if (!state) return;
            {
                std::lock_guard guard(state->mutex);
                if (!state->live) return;
            }
            // Called with the mutex released, since a write to either table from the callback
            // would enter changed() and lock it again.
            if (state->onChange) state->onChange();
        });
    }

    // Without this, a later commit that touched neither table would post a call.
    void rolledBack() {
        std::lock_guard guard(mutex);
        queued = false;
    }
};

PendingRowsObserver::PendingRowsObserver(std::shared_ptr<AppDatabase> db, TaskRunner& after,
                                         std::function<void()> onChange)
    : db_(std::move(db)), state_(std::make_shared<State>()) {
    state_->after = &after;
    state_->onChange = std::move(onChange);
    std::weak_ptr<State> weak = state_;
    db_->locked([&] {
        Database& writer = db_->writer();
        state_->hooks.push_back(writer.addUpdateHook(
            [weak](UpdateOperation operation, std::string_view table, std::int64_t) {
                if (auto held = weak.lock()) held->changed(operation, table);
            }));
        // A commit another hook refuses turns into a rollback after this hook ran; the call
        // it posted then hands over the rows that still wait, which does no harm.
        state_->hooks.push_back(writer.addCommitHook([weak] {
            if (auto held = weak.lock()) held->committed();
            return false;
        }));
        state_->hooks.push_back(writer.addRollbackHook([weak] {
            if (auto held = weak.lock()) held->rolledBack();
        }));
    });
}

// Clearing live first makes an already posted task return early, before the hooks are removed.
PendingRowsObserver::~PendingRowsObserver() {
    {
        std::lock_guard guard(state_->mutex);
        state_->live = false;
    }
    db_->locked([&] {
        for (const auto token : state_->hooks) db_->writer().removeHook(token);
    });
}

}  // namespace quib
