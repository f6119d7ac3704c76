#pragma once
// Tells the row sync's engine that rows wait, once per committed transaction that queued or
// tombstoned one: inserts and updates of the pending tables count, deletions (rows that were
// sent) do not, and a rolled-back or refused commit calls nothing. The call comes after the
// commit, through the given runner: the connection may not be used from inside its own
// commit, and handing rows over reads them. Registered for as long as the object lives.
#include <functional>
#include <memory>

#include "platform/TaskRunner.hpp"

namespace quib {

class AppDatabase;

class PendingRowsObserver {
public:
    PendingRowsObserver(std::shared_ptr<AppDatabase> db, TaskRunner& after,
                        std::function<void()> onChange);
    ~PendingRowsObserver();
    PendingRowsObserver(const PendingRowsObserver&) = delete;
    PendingRowsObserver& operator=(const PendingRowsObserver&) = delete;

    struct State;

private:
    std::shared_ptr<AppDatabase> db_;
    std::shared_ptr<State> state_;
};

}  // namespace quib
