/*
 * Refuses a commit after a logged table changed while no ActionScope was open on the connection.
 * The update hook notes the first such table, the commit hook turns it into a refusal, and a
 * rollback forgets it.
 */
#include "actionlog/StrictGuard.hpp"

#include "actionlog/ActionScope.hpp"
#include "database/ConnectionRegistry.hpp"
#include "database/LoggedTable.hpp"

namespace quib {

StrictGuard::StrictGuard(Database& db) : db_(&db), connection_(connectionId(db)) {
    updateToken_ = db.addUpdateHook([this](UpdateOperation, std::string_view table, std::int64_t) {
        if (unscoped_ || !loggedTableNamed(table)) return;
        if (ActionScope::openCount(connection_) <= 0) unscoped_ = std::string(table);
    });
    commitToken_ = db.addCommitHook([this] {
        if (!unscoped_) return false;
        refused_ = std::move(unscoped_);
        unscoped_.reset();
        return true;
    });
    rollbackToken_ = db.addRollbackHook([this] { unscoped_.reset(); });
}

StrictGuard::~StrictGuard() {
    // The hooks capture `this`, so they must go before the guard does.
    db_->removeHook(updateToken_);
    db_->removeHook(commitToken_);
    db_->removeHook(rollbackToken_);
}

std::optional<std::string> StrictGuard::takeRefusal() {
    std::optional<std::string> refused = std::move(refused_);
    // A moved-from optional still holds a value; without this a second call would report another
    // refusal.
    refused_.reset();
    return refused;
}

}  // namespace quib
