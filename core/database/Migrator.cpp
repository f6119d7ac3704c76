/*
 * Brings a database up to date by running the registered bodies whose names are not yet in its
 * record table. migrate does the writing; the other queries compare the recorded names with the
 * registered list and leave the database unchanged. Registration order is the running order, and a
 * name is the sole identity of a migration, so renaming one makes it run again.
 */
#include "database/Migrator.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>

#include "database/Database.hpp"
#include "database/Transaction.hpp"

namespace quib {

namespace {

constexpr std::string_view recordTable = "schema_migration";

void ensureRecordTable(Database& db) {
    db.executeScript(
        "CREATE TABLE IF NOT EXISTS schema_migration (name TEXT NOT NULL PRIMARY KEY)");
}

void checkForeignKeys(Database& db) {
    // Enforcement is off while a body runs, so this scan is what catches rows left without a
    // parent. Only the first violation is named in the error.
    std::vector<Row> violations = db.query("PRAGMA foreign_key_check");
    if (!violations.empty()) {
        const Row& first = violations.front();
        std::string table = first.optionalText("table").value_or("?");
        std::string parent = first.optionalText("parent").value_or("?");
        throw DatabaseError("FOREIGN KEY constraint failed: a row of " + table +
                                " names a missing row of " + parent,
                            SQLITE_CONSTRAINT_FOREIGNKEY);
    }
}

}  // namespace

void Migrator::registerMigration(std::string name, Body body) {
    for (const Migration& m : migrations_) {
        if (m.name == name) throw std::logic_error("migration registered twice: " + name);
    }
    migrations_.push_back(Migration{std::move(name), std::move(body)});
}

std::vector<std::string> Migrator::recordedNames(Database& db) const {
    std::vector<std::string> names;
    // A database never migrated has no record table; it counts as having no names, and asking does
    // not create the table.
    if (!db.tableExists(recordTable)) return names;
    for (const Row& row : db.query("SELECT name FROM schema_migration")) {
        names.push_back(row.text("name"));
    }
    return names;
}

void Migrator::migrate(Database& db, std::optional<std::string_view> upTo) const {
    if (db.inTransaction()) {
        throw DatabaseError("migrations must run outside a transaction", SQLITE_MISUSE);
    }
    ensureRecordTable(db);
    std::vector<std::string> done = recordedNames(db);
    for (const Migration& migration : migrations_) {
        bool recorded = std::find(done.begin(), done.end(), migration.name) != done.end();
        if (!recorded) {
            bool foreignKeysWereOn = db.scalarInteger("PRAGMA foreign_keys") != 0;
            db.executeScript("PRAGMA foreign_keys = OFF");
            try {
                Transaction transaction(db, Transaction::Mode::immediate);
                migration.body(db);
                checkForeignKeys(db);
                // Written in the body's own transaction, so the schema change and its record are
                // kept or lost together.
                db.execute("INSERT INTO schema_migration(name) VALUES (?)", {migration.name});
                transaction.commit();
            } catch (...) {
                if (foreignKeysWereOn) db.executeScript("PRAGMA foreign_keys = ON");
                throw;
            }
            if (foreignKeysWereOn) db.executeScript("PRAGMA foreign_keys = ON");
        }
        // Tested for recorded migrations too, so an `upTo` that ran long ago still stops the loop.
        // A name that matches none lets all of them run.
        if (upTo && migration.name == *upTo) return;
    }
}

std::vector<std::string> Migrator::appliedMigrations(Database& db) const {
    std::vector<std::string> recorded = recordedNames(db);
    std::vector<std::string> applied;
    for (const Migration& migration : migrations_) {
        if (std::find(recorded.begin(), recorded.end(), migration.name) != recorded.end()) {
            applied.push_back(migration.name);
        }
    }
    return applied;
}

bool Migrator::completed(Database& db) const {
    // Comparing counts is enough because registered names are unique and the applied list is a
    // subset of them. Unknown recorded names do not count towards it.
    return appliedMigrations(db).size() == migrations_.size();
}

bool Migrator::superseded(Database& db) const {
    for (const std::string& name : recordedNames(db)) {
        bool known = std::any_of(migrations_.begin(), migrations_.end(),
                                 [&](const Migration& m) { return m.name == name; });
        if (!known) return true;
    }
    return false;
}

}  // namespace quib
