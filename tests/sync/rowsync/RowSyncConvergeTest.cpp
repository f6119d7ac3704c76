// Three Macs making seeded random edits of the five synced tables and syncing in random
// orders under the store's faults, on one virtual clock; once the faults stop and every Mac
// has synced until nothing moves, all hold the same rows and nothing waits. CI runs a few
// fixed seeds; bench/converge --rowsync runs many seeds of many steps. A seed replays alone,
// exactly: QUIB_ROWSYNC_SEED=<seed> QUIB_ROWSYNC_STEPS=<steps> build/dev/quib_tests_rowsync
// --gtest_filter='RowSyncConverge*'.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>

#include "RowSyncMac.hpp"
#include "actionlog/ActionScope.hpp"

namespace quib::RowSyncConvergeTest {
namespace {

using rowsync_testing::idBlob;
using rowsync_testing::RowSyncMac;

// Unset and empty both give nullopt, so the caller's default applies. Digits are read as decimal,
// and text that does not begin with a number gives 0, not nullopt.
std::optional<std::uint64_t> environmentNumber(const char* name) {
    const char* text = std::getenv(name);
    if (!text || !*text) return std::nullopt;
    return std::strtoull(text, nullptr, 10);
}

// One run with everything it depends on. Choices come from random, new ids from ids and time from
// now, all fixed by the seed, so a run can be repeated exactly. Adding, removing or reordering a
// draw changes what an existing seed replays.
struct World {
    std::uint64_t seed;
    std::mt19937_64 random;
    Instant now = fromUnixSeconds(1'766'000'000);
    // The clock, the id source and the cloud stand before macs, so they are built first and
    // outlive the Macs that use them.
    TestClock clock{[this] { return now; }};
    Uuid::SeededSource ids;
    std::shared_ptr<EmulatedCloudStore::Backing> backing = EmulatedCloudStore::Backing::inMemory();
    std::vector<std::unique_ptr<RowSyncMac>> macs;
    std::vector<std::string> trace;

    explicit World(std::uint64_t s) : seed(s), random(s), ids(s) {
        for (int i = 0; i < 3; ++i) {
            macs.push_back(std::make_unique<RowSyncMac>(backing, [this] { return now; }));
        }
        for (auto& mac : macs) mac->engine.start();
    }

    // Takes the remainder directly because the standard distributions may give other numbers with
    // another library. Zero gives 0 without a draw.
    std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : random() % n; }
    RowSyncMac& anyMac() { return *macs[below(macs.size())]; }

    // The order by id makes the pick depend on the rows alone, not on how the database walks the
    // table. An empty result returns nullopt and uses no draw. The default condition "1" matches
    // every row.
    std::optional<Uuid> anyRow(RowSyncMac& mac, const std::string& table,
                               const std::string& where = "1") {
        const auto rows =
            mac.data.db.query("SELECT id FROM " + table + " WHERE " + where + " ORDER BY id");
        if (rows.empty()) return std::nullopt;
        return rows[below(rows.size())].uuid("id");
    }

    void edit(RowSyncMac& mac) {
        auto& data = mac.data;
        const std::string at = storedInstantText(now);
        // All three picks are made before the switch, also for edits that do not need them. Moving
        // one into its case would shift the later draws. Where a needed parent is missing, the
        // edit does nothing.
        const auto company = anyRow(mac, "company");
        const auto project = anyRow(mac, "project");
        const auto todo = anyRow(mac, "plan_item");
        // Out of ten, new entries, updates and deletions get two each (deletions are 8 and 9,
        // through default), and the remaining four kinds of insert get one each.
        switch (below(10)) {
            case 0:
                data.company("Company " + std::to_string(below(1000)));
                break;
            case 1:
                if (company) data.project(*company, "Project " + std::to_string(below(1000)));
                break;
            case 2:
                if (project) data.todo(*project);
                break;
            case 3:
            case 4:
                if (project) {
                    const Uuid entry = data.entry(*project, below(4) == 0);
                    if (todo && below(2) == 0) {
                        data.change([&] {
                            // The inner select yields NULL when the plan item belongs to another
                            // project, so an entry is linked only to an item of its own project.
                            data.db.execute(
                                "UPDATE time_entry SET planItemId = (SELECT id FROM plan_item "
                                "WHERE id = ? AND projectId = ?) WHERE id = ?",
                                {idBlob(*todo), idBlob(*project), idBlob(entry)});
                        });
                    }
                }
                break;
            case 5:
                if (project) {
                    data.change([&] {
                        // The path has just 100 possible values, so different Macs can add the
                        // same repository under different ids, a conflict the sync has to settle.
                        data.db.execute(
                            "INSERT INTO repository_link(id, repository, name, projectId, "
                            "isIgnored, createdAt, updatedAt) VALUES (?, ?, 'quib', ?, 0, ?, ?)",
                            {idBlob(Uuid::random()), "/src/" + std::to_string(below(100)),
                             idBlob(*project), at, at});
                    });
                }
                break;
            case 6:
            case 7: {
                static const std::vector<std::string> tables = {"company", "project", "plan_item",
                                                                "time_entry", "repository_link"};
                const std::string& table = tables[below(tables.size())];
                // Entries marked linkCopy are not edited here, and rowsOf leaves the same rows out
                // of the comparison.
                const std::string where = table == "time_entry" ? "NOT linkCopy" : "1";
                if (const auto id = anyRow(mac, table, where)) {
                    // One plain column stands for each table; company and project reach the last
                    // sortOrder. The note is text, so a drawn 7 is written as "n7", while the
                    // other columns take the number itself.
                    const std::string column = table == "plan_item"         ? "sortOrder"
                                               : table == "time_entry"      ? "note"
                                               : table == "repository_link" ? "isIgnored"
                                                                            : "sortOrder";
                    const std::int64_t value = static_cast<std::int64_t>(below(50));
                    data.change([&] {
                        data.db.execute(
                            "UPDATE " + table + " SET " + column +
                                " = ?, updatedAt = ? WHERE id = ?",
                            {column == "note" ? DatabaseValue("n" + std::to_string(value))
                                              : DatabaseValue(value),
                             at, idBlob(*id)});
                    });
                }
                break;
            }
            default: {
                static const std::vector<std::string> tables = {"company", "project", "plan_item",
                                                                "time_entry", "repository_link"};
                const std::string& table = tables[below(tables.size())];
                // Takes any row, also one that others refer to, so deletions meet edits of
                // dependent rows made on another Mac.
                if (const auto id = anyRow(mac, table)) data.remove(table, *id);
                break;
            }
        }
    }

    void fault(RowSyncMac& mac) {
        auto& faults = mac.handle->faults();
        switch (below(6)) {
            case 0:
                // One or two calls in a row will fail, after which the store answers again.
                faults.busyCalls = static_cast<int>(1 + below(2));
                faults.busyCode =
                    below(2) ? CloudErrorCode::zoneBusy : CloudErrorCode::serviceUnavailable;
                break;
            case 1:
                faults.loseAnswers = 1;
                break;
            case 2:
                // A toggle: the keys stay missing for this Mac until the same fault is drawn for
                // it again or settle clears it.
                faults.keysMissing = !faults.keysMissing;
                break;
            case 3:
                // Kept rare because it empties the cloud for every Mac: one in 8 steps is a fault,
                // one in 6 of those comes here and one in 20 deletes, about once in 960 steps.
                if (below(20) == 0) mac.handle->userDeletesZone("quib");
                break;
            default:
                faults.busyCalls = 0;
                break;
        }
    }

    void step() {
        // Moves by 1 to 5000 ms and never by 0, so edits of two different steps do not carry the
        // same updatedAt.
        now += Milliseconds(1 + static_cast<std::int64_t>(below(5000)));
        RowSyncMac& mac = anyMac();
        switch (below(8)) {
            case 0:
            case 1:
            case 2:
                // The edit is only queued. It is sent when a later step runs this Mac's runner, so
                // the Macs drift apart and conflicts build up in between.
                edit(mac);
                mac.engine.queuePending();
                break;
            case 3:
            case 4:
                mac.runner.runAll();
                break;
            case 5:
                mac.engine.fetchChanges();
                mac.runner.runAll();
                break;
            case 6:
                fault(mac);
                break;
            default:
                // Runs a single task, which can leave an exchange half done while other Macs, or
                // this one, go on editing.
                mac.runner.runOne();
                break;
        }
    }

    // Writes the synced rows as text, in a fixed order of types and ids, so that two Macs can be
    // compared as strings. Columns that are not synced may differ and are left out.
    std::string rowsOf(RowSyncMac& mac) {
        std::ostringstream out;
        for (SyncRecordType type : allSyncRecordTypes) {
            const std::string table(syncTable(type));
            const auto& columns = SyncStore::syncedColumns(mac.data.db, table);
            std::string list;
            for (const auto& column : columns) {
                if (!list.empty()) list += ", ";
                // quote() turns each value into the text of an SQL literal, so NULL, an empty text
                // and a number stay distinct and binary ids can be compared as well.
                list += "quote(" + quoteIdentifier(column) + ")";
            }
            const std::string where =
                type == SyncRecordType::timeEntry ? " WHERE NOT linkCopy" : "";
            for (const Row& row :
                 mac.data.db.query("SELECT " + list + " FROM " + table + where + " ORDER BY id")) {
                out << table;
                for (const auto& value : row.values()) {
                    out << " "
                        << (std::holds_alternative<std::string>(value)
                                ? std::get<std::string>(value)
                                : "?");
                }
                out << "\n";
            }
        }
        return out.str();
    }

    // Faults off; every Mac syncs in turn until two rounds change nothing.
    std::vector<std::string> settle() {
        for (auto& mac : macs) {
            mac->handle->faults() = EmulatedCloudStore::Faults{};
        }
        // Always 12 rounds. One is not enough: what Mac 2 uploads in the first round reaches Mac 0
        // in the second, and resolving a conflict there may queue something new to send.
        for (int round = 0; round < 12; ++round) {
            for (auto& mac : macs) {
                now += Milliseconds(1000);
                // A Mac sends its own waiting edits before it fetches, and its runner is emptied
                // after both, so a turn leaves no task for the next Mac's turn.
                mac->engine.queuePending();
                mac->runner.runAll();
                mac->engine.fetchChanges();
                mac->runner.runAll();
            }
        }
        std::vector<std::string> problems;
        const std::string first = rowsOf(*macs[0]);
        for (std::size_t i = 0; i < macs.size(); ++i) {
            auto& mac = *macs[i];
            const auto counts = mac.store.counts();
            // Equal rows alone are not enough. All Macs could agree while one still holds a change
            // it cannot send or a record it could not place.
            if (counts.pending != 0 || counts.orphans != 0 || counts.locked != 0) {
                problems.push_back("Mac " + std::to_string(i) +
                                   " still waits: " + std::to_string(counts.pending) +
                                   " pending, " + std::to_string(counts.orphans) + " parked, " +
                                   std::to_string(counts.locked) + " locked");
            }
            // Mac 0 is the reference: if the others each equal it, they also equal one another.
            if (i > 0 && rowsOf(mac) != first) {
                problems.push_back("Mac " + std::to_string(i) + " holds other rows than Mac 0");
            }
        }
        return problems;
    }
};

// Each seed gets a new World with an empty cloud and databases, so its result does not depend on
// the seeds run before it.
std::vector<std::string> runSeed(std::uint64_t seed, std::uint64_t steps) {
    World world(seed);
    for (std::uint64_t i = 0; i < steps; ++i) world.step();
    return world.settle();
}

TEST(RowSyncConverge, MacsHoldTheSameRowsOnceTheFaultsStop) {
    const std::uint64_t steps = environmentNumber("QUIB_ROWSYNC_STEPS").value_or(500);
    std::vector<std::uint64_t> seeds = {1, 2, 3};
    if (const auto one = environmentNumber("QUIB_ROWSYNC_SEED")) seeds = {*one};
    // Wins over a single seed when both are set. With a first seed of 5 and a count of 3 it runs
    // 5, 6 and 7.
    if (const auto many = environmentNumber("QUIB_ROWSYNC_SEEDS")) {
        const std::uint64_t first = environmentNumber("QUIB_ROWSYNC_FIRST").value_or(1);
        seeds.clear();
        for (std::uint64_t s = first; s < first + *many; ++s) seeds.push_back(s);
    }
    for (const std::uint64_t seed : seeds) {
        const auto problems = runSeed(seed, steps);
        for (const auto& problem : problems) {
            // Records the failure and goes on to the next seed. The message carries the seed and
            // the step count, both of which a replay needs.
            ADD_FAILURE() << "seed " << seed << " (" << steps << " steps): " << problem;
        }
    }
}

}  // namespace
}  // namespace quib::RowSyncConvergeTest
