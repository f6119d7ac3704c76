/*
 * Wraps SQLite transactions and savepoints in scope objects that send SQL text to the Database
 * they refer to. The `open_` flag, cleared by commit, release or rollback, tells the destructor
 * whether work is left to undo. The destructors swallow exceptions, so a caller who must hear of a
 * failed rollback has to call `rollback()` itself.
 */
#include "database/Transaction.hpp"

#include <atomic>

#include "database/Database.hpp"

namespace quib {

Transaction::Transaction(Database& db, Mode mode) : db_(db) {
    switch (mode) {
        case Mode::deferred:
            db_.executeScript("BEGIN DEFERRED");
            break;
        case Mode::immediate:
            db_.executeScript("BEGIN IMMEDIATE");
            break;
        case Mode::exclusive:
            db_.executeScript("BEGIN EXCLUSIVE");
            break;
    }
}

Transaction::~Transaction() {
    if (!open_) return;
    try {
        // SQLite may already have rolled back on its own (a full disk, an
        // interrupt); there is nothing left to undo then.
        if (db_.inTransaction()) db_.executeScript("ROLLBACK");
    } catch (...) {
    }
}

void Transaction::commit() {
    // If COMMIT throws, `open_` is still true and the destructor rolls back.
    db_.executeScript("COMMIT");
    open_ = false;
}

void Transaction::rollback() {
    open_ = false;
    if (db_.inTransaction()) db_.executeScript("ROLLBACK");
}

namespace {
std::atomic<std::uint64_t> savepointCounter{0};
}

Savepoint::Savepoint(Database& db)
    : db_(db), name_("quib_savepoint_" + std::to_string(++savepointCounter)) {
    db_.executeScript("SAVEPOINT " + name_);
}

Savepoint::~Savepoint() {
    if (!open_) return;
    try {
        rollback();
    } catch (...) {
    }
}

void Savepoint::release() {
    db_.executeScript("RELEASE " + name_);
    open_ = false;
}

void Savepoint::rollback() {
    open_ = false;
    if (!db_.inTransaction()) return;
    // ROLLBACK TO undoes the writes but keeps the savepoint on SQLite's stack; RELEASE takes it
    // off.
    db_.executeScript("ROLLBACK TO " + name_);
    db_.executeScript("RELEASE " + name_);
}

}  // namespace quib
