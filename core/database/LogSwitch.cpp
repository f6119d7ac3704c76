#include "database/LogSwitch.hpp"

#include "database/Database.hpp"

namespace quib {

void LogSwitch::markSwitched(Database& db, bool fresh, Instant at) {
    db.executeScript(
        "CREATE TABLE IF NOT EXISTS log_switched (\n    id INTEGER PRIMARY KEY CHECK (id = 1), at "
        "TEXT NOT NULL, build INTEGER NOT NULL, fresh INTEGER NOT NULL)");
    db.execute("INSERT OR REPLACE INTO log_switched(id, at, build, fresh) VALUES (1, ?, ?, ?)",
               {storedInstantText(at), std::int64_t{buildNumber}, std::int64_t{fresh ? 1 : 0}});
}

}  // namespace quib
