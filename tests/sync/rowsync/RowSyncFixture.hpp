/*
 * Writes minimal rows with plain SQL for the sync tests: the insert helpers make a random id, run
 * one statement through change() and return the id, so calls chain from company to project to
 * to-do or entry. Timestamps are constants, so rows of a table differ by id but not by time, and a
 * test about which edit is later must set updatedAt itself.
 */
#pragma once
// A database in memory with rows of the synced tables written the way the app writes them:
// inside an action scope, so the row sync's triggers queue them.
#include <memory>
#include <string>

#include "actionlog/ActionScope.hpp"
#include "actionlog/AppDatabase.hpp"
#include "database/Database.hpp"
#include "support/Uuid.hpp"

namespace quib::rowsync_testing {

// Id columns hold the raw bytes of a Uuid. SQLite never finds a BLOB equal to TEXT, so an id bound
// as text would match no row.
inline Blob idBlob(const Uuid& id) {
    return Blob(id.bytes().begin(), id.bytes().end());
}

struct RowSyncDatabase {
    std::shared_ptr<AppDatabase> app = AppDatabase::inMemory();
    // A reference into the object `app` owns, so it must stay declared after `app`: members are
    // initialised in that order.
    Database& db = app->writer();

    // Opens the write first and the action scope inside it. The kind is companyCreate whatever the
    // body does, so a test must not draw anything from an action's kind.
    template <class Body>
    void change(Body&& body) {
        app->write([&] { ActionScope::scope(db, ActionKind::companyCreate, body); });
    }

    Uuid company(const std::string& name = "Acme") {
        const Uuid id = Uuid::random();
        change([&] {
            db.execute(
                "INSERT INTO company(id, name, colorHex, currencyCode, createdAt, updatedAt) "
                "VALUES (?, ?, '#336699', 'EUR', '2025-01-01 00:00:00.000', "
                "'2025-01-01 00:00:00.000')",
                {idBlob(id), name});
        });
        return id;
    }

    Uuid project(const Uuid& company, const std::string& name = "Site") {
        const Uuid id = Uuid::random();
        change([&] {
            db.execute(
                "INSERT INTO project(id, companyId, name, billingType, createdAt, updatedAt) "
                "VALUES (?, ?, ?, 'hourly', '2025-01-01 00:00:00.000', '2025-01-01 00:00:00.000')",
                {idBlob(id), idBlob(company), name});
        });
        return id;
    }

    Uuid todo(const Uuid& project, const std::string& title = "Draft") {
        const Uuid id = Uuid::random();
        change([&] {
            db.execute(
                "INSERT INTO plan_item(id, projectId, title, plannedDay, createdAt, updatedAt) "
                "VALUES (?, ?, ?, '2025-01-01', '2025-01-01 00:00:00.000', "
                "'2025-01-01 00:00:00.000')",
                {idBlob(id), idBlob(project), title});
        });
        return id;
    }

    // The entry is a finished one, from 09:00 to 10:00, with its updatedAt at the end time. A
    // later edit needs an updatedAt after 10:00 to count as newer.
    Uuid entry(const Uuid& project, bool linkCopy = false) {
        const Uuid id = Uuid::random();
        change([&] {
            db.execute(
                "INSERT INTO time_entry(id, projectId, startedAt, endedAt, createdAt, updatedAt, "
                "linkCopy) VALUES (?, ?, '2025-01-01 09:00:00.000', '2025-01-01 10:00:00.000', "
                "'2025-01-01 09:00:00.000', '2025-01-01 10:00:00.000', ?)",
                {idBlob(id), idBlob(project), std::int64_t{linkCopy ? 1 : 0}});
        });
        return id;
    }

    // A table name cannot be bound as a parameter, so it is quoted into the statement; the id is
    // bound.
    void remove(const std::string& table, const Uuid& id) {
        change([&] {
            db.execute("DELETE FROM " + quoteIdentifier(table) + " WHERE id = ?", {idBlob(id)});
        });
    }

    std::int64_t count(const std::string& sql) { return db.scalarInteger(sql); }
};

}  // namespace quib::rowsync_testing
