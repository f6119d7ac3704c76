/*
 * Migrates one in-memory database on first use and copies it page by page wherever a fresh schema
 * is needed. A new file gets it through an intermediate copy, which is marked before it reaches
 * the file.
 */
#include "database/SchemaTemplate.hpp"

#include <exception>
#include <mutex>
#include <optional>

#include "database/AppMigrations.hpp"
#include "database/LogSwitch.hpp"
#include "database/Transaction.hpp"

namespace quib {

namespace {

struct Template {
    std::optional<Database> db;
    std::vector<DatabaseValue> pragmas;
    std::exception_ptr failure;
    // Copies read the template one at a time.
    std::mutex mutex;
};

Template& theTemplate() {
    // The static's initialisation runs once even when threads race for it, and the object is never
    // destroyed.
    static Template* instance = [] {
        auto* made = new Template();
        try {
            Database db = Database::openInMemory(true);
            appMigrator().migrate(db);
            made->pragmas = SchemaTemplate::schemaPragmas(db);
            made->db.emplace(std::move(db));
        } catch (...) {
            // Kept instead of thrown: an exception leaving the initialiser would make the next
            // call run the migration again.
            made->failure = std::current_exception();
        }
        return made;
    }();
    return *instance;
}

}  // namespace

std::vector<DatabaseValue> SchemaTemplate::schemaPragmas(Database& db) {
    std::vector<DatabaseValue> values;
    for (const char* pragma : {"PRAGMA page_size", "PRAGMA encoding", "PRAGMA auto_vacuum",
                               "PRAGMA user_version", "PRAGMA application_id"}) {
        values.push_back(db.scalar(pragma));
    }
    return values;
}

std::vector<DatabaseValue> SchemaTemplate::templatePragmas() {
    Template& t = theTemplate();
    if (t.failure) std::rethrow_exception(t.failure);
    return t.pragmas;
}

Database SchemaTemplate::freshSchemaDatabase() {
    Database fresh = Database::openInMemory(true);
    Template& t = theTemplate();
    if (t.failure) std::rethrow_exception(t.failure);
    std::lock_guard lock(t.mutex);
    t.db->backupTo(fresh);
    return fresh;
}

bool SchemaTemplate::installFreshSchema(Database& file, Instant now) {
    // Copying replaces the whole target database, so one that already holds a schema object is
    // left alone.
    if (file.scalarInteger("SELECT COUNT(*) FROM sqlite_master") != 0) return false;
    std::vector<DatabaseValue> wanted;
    try {
        wanted = templatePragmas();
    } catch (...) {
        return false;
    }
    // All five values must match in order; a differing user_version alone is enough to refuse.
    if (schemaPragmas(file) != wanted) return false;
    std::optional<Database> fresh;
    try {
        fresh.emplace(freshSchemaDatabase());
        // Marking the private copy keeps the shared template unmarked, and the file receives
        // schema and mark in one copy.
        writeTransaction(*fresh, [&] { LogSwitch::markSwitched(*fresh, true, now); });
    } catch (...) {
        return false;
    }
    // Outside the try on purpose: up to here the file has only been read, so false was still a
    // plain answer.
    fresh->backupTo(file);
    return true;
}

}  // namespace quib
