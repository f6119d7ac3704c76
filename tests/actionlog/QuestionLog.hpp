/*
 * Builds a history in two separate halves: the row methods write plain table rows, while act
 * writes one row of the action log and applies nothing to those tables. A test that needs both
 * must write both, and entryFields gives the logged fields for the same arguments as the row.
 * Times are counted in seconds from one fixed base, so the same number yields matching stored text
 * and wall clock. The questions are then read back from log_confusion.
 */
#pragma once
// A database with the full schema whose rows and actions a test writes directly, so
// that two machines' histories can be laid out action by action.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "SettleFixture.hpp"
#include "database/Database.hpp"
#include "database/Row.hpp"
#include "database/SchemaTemplate.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib::testing {

// "2026-03-02 10:00:00.000" plus seconds.
inline std::string timeText(std::int64_t seconds) {
    Instant base = *parseStoredInstant("2026-03-02 10:00:00.000");
    return storedInstantText(base + std::chrono::seconds(seconds));
}

// The action clock of that moment, for walls compared with entry times.
inline std::int64_t wallAt(std::int64_t seconds) {
    // Going through the stored text keeps the wall on the very moment a row would hold; the result
    // is in milliseconds, so wallAt(2) is 1000 more than wallAt(1).
    Instant at = *parseStoredInstant(timeText(seconds));
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

struct QuestionLog {
    Database db = SchemaTemplate::freshSchemaDatabase();

    // The schema exists by now, since db is initialised before this body runs. No method here
    // removes the row again, so it is present for each later write.
    QuestionLog() { db.execute("INSERT INTO log_quiet(why) VALUES ('fixture')"); }

    void company(const Uuid& id, bool archived = false) {
        db.execute(
            "INSERT INTO company(id, name, colorHex, currencyCode, isArchived, createdAt, "
            "updatedAt) VALUES (?, 'C', '#000000', 'EUR', ?, ?, ?)",
            {columnValue(id), std::int64_t{archived}, timeText(0), timeText(0)});
    }
    void project(const Uuid& id, const Uuid& company, bool archived = false) {
        db.execute(
            "INSERT INTO project(id, companyId, name, billingType, isArchived, createdAt, "
            "updatedAt) VALUES (?, ?, 'P', 'hourly', ?, ?, ?)",
            {columnValue(id), columnValue(company), std::int64_t{archived}, timeText(0),
             timeText(0)});
    }
    void todo(const Uuid& id, const Uuid& project) {
        db.execute(
            "INSERT INTO plan_item(id, projectId, title, plannedDay, createdAt, updatedAt) "
            "VALUES (?, ?, 'T', '2026-03-02', ?, ?)",
            {columnValue(id), columnValue(project), timeText(0), timeText(0)});
    }
    // Both start and end are offsets from the same base, so end is not a duration: start 60 and
    // end 90 make an entry of 30 seconds. Their order is not checked.
    void entry(const Uuid& id, const Uuid& project, std::optional<Uuid> todo,
               std::int64_t start, std::optional<std::int64_t> end, bool linkCopy = false) {
        DatabaseValue ended;
        if (end) ended = timeText(*end);
        DatabaseValue plan;
        if (todo) plan = columnValue(*todo);
        db.execute(
            "INSERT INTO time_entry(id, projectId, planItemId, startedAt, endedAt, linkCopy, "
            "createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            {columnValue(id), columnValue(project), plan, timeText(start), ended,
             std::int64_t{linkCopy}, timeText(0), timeText(0)});
    }

    // The fields of an entry insert as the triggers would write them.
    static std::string entryFields(const Uuid& id, const Uuid& project,
                                   std::optional<Uuid> todo, std::int64_t start,
                                   std::optional<std::int64_t> end) {
        // Each value is an SQL literal wrapped in a JSON string, so an absent end becomes the text
        // "NULL" and not a JSON null. Nothing is escaped here, which holds as long as no literal
        // contains a double quote or backslash. The keys stand in alphabetical order.
        std::string f = "{\"endedAt\":\"" + (end ? quoted(timeText(*end)) : "NULL") +
                        "\",\"id\":\"" + idLiteral(id) + "\",\"planItemId\":\"" +
                        (todo ? idLiteral(*todo) : "NULL") + "\",\"projectId\":\"" +
                        idLiteral(project) + "\",\"startedAt\":\"" + quoted(timeText(start)) +
                        "\"}";
        return f;
    }

    // Group, seen and origin are bound only when given; atCount and background are fixed at 0, so
    // actions with equal walls are not told apart by their count.
    void act(const Act& a, std::optional<std::string> origin = std::nullopt) {
        LoggedAction x = a.make();
        DatabaseValue grp;
        if (x.group) grp = *x.group;
        DatabaseValue seen;
        if (x.seen) seen = *x.seen;
        DatabaseValue from;
        if (origin) from = *origin;
        db.execute(
            "INSERT INTO action(machine, seq, atWall, atCount, kind, grp, tbl, target, op, "
            "fields, background, seen, origin) VALUES (?, ?, ?, 0, ?, ?, ?, ?, ?, ?, 0, ?, ?)",
            {x.machine, x.seq, x.atWall, x.kind, grp, x.table, columnValue(x.target), x.op,
             x.fields, seen, from});
    }

    // The mark only moves forward: after 5, a call with 3 for the same machine leaves 5.
    void seenBy(const std::string& machine, std::int64_t seq) {
        db.execute(
            "INSERT INTO log_seen(machine, seq) VALUES (?, ?)\n"
            "ON CONFLICT(machine) DO UPDATE SET seq = MAX(seq, excluded.seq)",
            {machine, seq});
    }

    // Every stored question's columns, by id, for comparing whole tables.
    std::vector<std::vector<DatabaseValue>> questionValues() {
        std::vector<std::vector<DatabaseValue>> out;
        for (const Row& row : questions()) out.push_back(row.values());
        return out;
    }

    // Every stored question, by id.
    std::vector<Row> questions(std::string_view where = "true") {
        // The condition is pasted into the SQL as it stands, so it must be a complete boolean
        // expression. Ordering by id makes results from two databases comparable position by
        // position, whatever order the rows were stored in.
        return db.query(
            "SELECT id, kind, tbl, record, unit, sides, provisional, closedBy FROM log_confusion "
            "WHERE " +
            std::string(where) + " ORDER BY id");
    }
};

}  // namespace quib::testing
