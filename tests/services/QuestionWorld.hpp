/*
 * Builds a ready-made test scenario over a pair of QuestionMacs. Shared records are first written
 * on one Mac and swapped across, then each Mac changes them without seeing the other's work, and a
 * last swap brings the logs together so that both merges run. The constructors do all of this
 * through build(), so a test starts from the finished state. Times are fixed texts passed through
 * step(), which also moves the clock that the tests read.
 */
#pragma once
// Two Macs that changed the same records apart and then swapped their logs: one real
// question of each shape the merge stores, in both databases alike.
#include <string>

#include "QuestionMacs.hpp"
#include "actionlog/ActionScope.hpp"
#include "model/Company.hpp"
#include "model/PlanItem.hpp"
#include "model/Project.hpp"
#include "model/TimeEntry.hpp"
#include "services/ConflictReading.hpp"

namespace quib::testing {

// The text must parse as a stored instant: the result is dereferenced unchecked.
inline Instant worldTime(const std::string& stored) {
    return *parseStoredInstant(stored);
}

// How the questions of these worlds are read for wording: days of UTC, the freelancer's
// words, a few days after the last change.
inline ConflictReading worldReading() {
    // Noon on 10 March is four days after the last edits, which are stamped 6 March.
    return ConflictReading{Calendar::utc(), LevelNames::freelancer(),
                           worldTime("2025-03-10 12:00:00.000"), "en_US", "HH:mm"};
}

struct QuestionWorld {
    // Both keys have to parse as UUIDs, because QuestionMac::name looks up the device row by the
    // parsed key.
    static constexpr const char* aKey = "AAAAAAAA-0000-4000-8000-0000000000A1";
    static constexpr const char* bKey = "BBBBBBBB-0000-4000-8000-0000000000B2";

    Instant clockNow = worldTime("2025-03-01 08:00:00.000");
    // The lambda holds this object's address and reads clockNow at each call, so a world has to
    // stay where it was built.
    TestClock clock{[this] { return clockNow; }};
    QuestionMac a{aKey};
    QuestionMac b{bKey};

    // These members keep the values that add() returned and are not read back after later edits:
    // site.rateMinor is still 6000 here although the databases were given 7000 and 8000. Use them
    // for their ids, and fetch the row for its current state.
    Company north, south;
    Project site, care, old, abroad;
    PlanItem fix, move;
    // lastMonth: its end disagreed on, one side ending it in March; moved: a move to
    // another to-do on one Mac, a note on the other; gone: deleted on A, edited on B;
    // running: a running entry whose start both changed; oA/oB1/oB2: one to-do timed on both
    // Macs at once; onOld: time put on a project archived on the other Mac.
    TimeEntry lastMonth, moved, gone, running, oA, oB1, oB2, onOld;

    // Stamps every group at `time` and the test clock with it.
    Instant step(const std::string& time) {
        // Returns the time as well, so that it can stand as the clock argument of add(). Whether
        // it runs before or after the record builder beside it makes no difference, since the
        // builders don't read the clock.
        clockNow = worldTime(time);
        return clockNow;
    }

    void edit(QuestionMac& mac, ActionKind kind, const std::string& time, const std::string& sql,
              const std::vector<DatabaseValue>& values) {
        mac.exec(kind, step(time), sql, values);
    }

    QuestionWorld() { build(); }
    // The same world over two databases opened elsewhere (data folders' own), under the
    // machine keys they hold.
    QuestionWorld(std::shared_ptr<AppDatabase> first, std::shared_ptr<AppDatabase> second)
        : a(first, first->deviceKey().value_or("memory")),
          b(second, second->deviceKey().value_or("memory")) {
        build();
    }

    // The order matters: seed on A, swap, change apart, swap again. In each pair of changes A's is
    // stamped one second before B's, so the log order is the same on every run.
    void build() {
        a.name("Studio", step("2025-03-01 08:00:00.000"));
        b.name("Laptop", step("2025-03-01 08:00:01.000"));
        north = a.add(ActionKind::companyCreate, newCompany("North", "EUR", std::nullopt, 0),
                      step("2025-03-01 08:01:00.000"));
        south = a.add(ActionKind::companyCreate, newCompany("South", "EUR", std::nullopt, 1),
                      step("2025-03-01 08:01:01.000"));
        site =
            a.add(ActionKind::projectCreate, newProject(north, "Site", BillingType::hourly, 6000),
                  step("2025-03-01 08:02:00.000"));
        // The builder sets no cap, so the amount and the monthly reset are filled in before the
        // insert.
        Project capped = newProject(north, "Care", BillingType::cappedHourly, 6000);
        capped.amountMinor = 100000;
        capped.capReset = CapReset::monthly;
        care = a.add(ActionKind::projectCreate, capped, step("2025-03-01 08:02:01.000"));
        old = a.add(ActionKind::projectCreate, newProject(north, "Old", BillingType::hourly, 0),
                    step("2025-03-01 08:02:02.000"));
        // Under south, unlike the other projects, so moving a to-do here also takes it to another
        // company.
        abroad =
            a.add(ActionKind::projectCreate, newProject(south, "Abroad", BillingType::hourly, 0),
                  step("2025-03-01 08:02:03.000"));
        fix = a.add(ActionKind::todoCreate, newTodo(site, "Fix login", "2025-03-01"),
                    step("2025-03-01 08:03:00.000"));
        move = a.add(ActionKind::todoCreate, newTodo(site, "Move me", "2025-03-01"),
                     step("2025-03-01 08:03:01.000"));
        // No end gives a running entry. The device key and agent session stay empty.
        auto entry = [&](const Project& project, const std::string& start,
                         std::optional<std::string> end, std::optional<Uuid> todo) {
            return newEntry(project, worldTime(start),
                            end ? std::optional<Instant>(worldTime(*end)) : std::nullopt, todo,
                            std::nullopt, std::nullopt);
        };
        lastMonth =
            a.add(ActionKind::entryAdd,
                  entry(site, "2025-02-27 09:00:00.000", "2025-02-27 10:00:00.000", std::nullopt),
                  step("2025-03-01 08:04:00.000"));
        moved = a.add(ActionKind::entryAdd,
                      entry(site, "2025-03-03 09:00:00.000", "2025-03-03 10:00:00.000", fix.id),
                      step("2025-03-01 08:04:01.000"));
        gone =
            a.add(ActionKind::entryAdd,
                  entry(care, "2025-01-10 09:00:00.000", "2025-01-10 10:00:00.000", std::nullopt),
                  step("2025-03-01 08:04:02.000"));
        running = a.add(ActionKind::entryAdd,
                        entry(site, "2025-03-04 09:00:00.000", std::nullopt, std::nullopt),
                        step("2025-03-01 08:04:03.000"));
        // B must hold these rows before the Macs part: its updates below go by id and would match
        // nothing otherwise.
        swap(a, b);

        // Apart.
        oA = a.add(ActionKind::entryAdd,
                   entry(site, "2025-03-05 09:00:00.000", "2025-03-05 12:00:00.000", fix.id),
                   step("2025-03-05 09:00:00.000"));
        // Lies wholly inside oA's 09:00 to 12:00. oB2 begins at 11:00, just as this one ends, so
        // B's two entries touch without overlapping, while each shares one hour with oA.
        oB1 = b.add(ActionKind::entryAdd,
                    entry(site, "2025-03-05 10:00:00.000", "2025-03-05 11:00:00.000", fix.id),
                    step("2025-03-05 09:00:01.000"));
        oB2 = b.add(ActionKind::entryAdd,
                    entry(site, "2025-03-05 11:00:00.000", "2025-03-05 13:00:00.000", fix.id),
                    step("2025-03-05 09:00:02.000"));
        const std::string endSql = "UPDATE time_entry SET endedAt = ? WHERE id = ?";
        edit(a, ActionKind::entryEdit, "2025-03-06 09:00:00.000", endSql,
             {columnValue(worldTime("2025-02-27 10:30:00.000")), columnValue(lastMonth.id)});
        // The entry starts on 27 February at 09:00, so A's end makes it 1.5 hours long and B's
        // makes it 40 hours, crossing the month's edge in UTC.
        edit(b, ActionKind::entryEdit, "2025-03-06 09:00:01.000", endSql,
             {columnValue(worldTime("2025-03-01 01:00:00.000")), columnValue(lastMonth.id)});
        // Both sides change the same column, which held fix: A clears it and B points it at move.
        edit(a, ActionKind::entryEdit, "2025-03-06 09:01:00.000",
             "UPDATE time_entry SET planItemId = NULL WHERE id = ?", {columnValue(moved.id)});
        edit(b, ActionKind::entryEdit, "2025-03-06 09:01:01.000",
             "UPDATE time_entry SET planItemId = ? WHERE id = ?",
             {columnValue(move.id), columnValue(moved.id)});
        edit(a, ActionKind::entryDelete, "2025-03-06 09:02:00.000",
             "DELETE FROM time_entry WHERE id = ?", {columnValue(gone.id)});
        // B still has the row here, since A's delete reaches it only with the last swap.
        edit(b, ActionKind::entryEdit, "2025-03-06 09:02:01.000",
             "UPDATE time_entry SET note = 'kept' WHERE id = ?", {columnValue(gone.id)});
        const std::string startSql = "UPDATE time_entry SET startedAt = ? WHERE id = ?";
        // The start was 09:00; A puts it at 08:30 and B at 08:45. Neither sets an end, so the
        // entry keeps running.
        edit(a, ActionKind::entryEdit, "2025-03-06 09:03:00.000", startSql,
             {columnValue(worldTime("2025-03-04 08:30:00.000")), columnValue(running.id)});
        edit(b, ActionKind::entryEdit, "2025-03-06 09:03:01.000", startSql,
             {columnValue(worldTime("2025-03-04 08:45:00.000")), columnValue(running.id)});
        edit(a, ActionKind::projectEdit, "2025-03-06 09:04:00.000",
             "UPDATE project SET rateMinor = 7000 WHERE id = ?", {columnValue(site.id)});
        edit(b, ActionKind::projectEdit, "2025-03-06 09:04:01.000",
             "UPDATE project SET rateMinor = 8000 WHERE id = ?", {columnValue(site.id)});
        // The to-do leaves site on both Macs: A sends it to south's project, B to another of
        // north's.
        edit(a, ActionKind::todoMove, "2025-03-06 09:05:00.000",
             "UPDATE plan_item SET projectId = ? WHERE id = ?",
             {columnValue(abroad.id), columnValue(move.id)});
        edit(b, ActionKind::todoMove, "2025-03-06 09:05:01.000",
             "UPDATE plan_item SET projectId = ? WHERE id = ?",
             {columnValue(care.id), columnValue(move.id)});
        // Only the company row is named here. The project abroad got its own copy of EUR when it
        // was built.
        edit(a, ActionKind::companyEdit, "2025-03-06 09:06:00.000",
             "UPDATE company SET currencyCode = 'USD' WHERE id = ?", {columnValue(south.id)});
        edit(b, ActionKind::companyEdit, "2025-03-06 09:06:01.000",
             "UPDATE company SET currencyCode = 'GBP' WHERE id = ?", {columnValue(south.id)});
        edit(a, ActionKind::projectArchive, "2025-03-06 09:07:00.000",
             "UPDATE project SET isArchived = 1, archivedAt = ? WHERE id = ?",
             {columnValue(worldTime("2025-03-06 09:07:00.000")), columnValue(old.id)});
        // No row is changed twice here: A archives the project while B, where it is still open,
        // adds an entry to it.
        onOld =
            b.add(ActionKind::entryAdd,
                  entry(old, "2025-03-06 09:00:00.000", "2025-03-06 10:00:00.000", std::nullopt),
                  step("2025-03-06 09:07:01.000"));
        step("2025-03-07 08:00:00.000");
        // B takes in A's changes first, then A takes in B's. Each side replays and settles in its
        // own write, and the questions exist only after this.
        swap(a, b);
    }
};

}  // namespace quib::testing
