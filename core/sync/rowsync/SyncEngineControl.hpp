#pragma once
// The sync engine as the row sync's controller drives it. Every call is synchronous and
// safe from any thread; `queuePending` also comes from the thread that committed the rows.
namespace quib {

class SyncEngineControl {
public:
    virtual ~SyncEngineControl() = default;
    // Loads the saved state, makes the engine, asks for the zone unless it is known to be
    // saved, and hands over the pending rows.
    virtual void start() = 0;
    // Hands the rows waiting in the pending tables to the engine, which sends them itself.
    virtual void queuePending() = 0;
    // A fetch of all changes, in a task of the engine's own; failures come back as statuses.
    virtual void fetchChanges() = 0;
    // Drops the engine; the other calls do nothing afterwards.
    virtual void stop() = 0;
};

}  // namespace quib
