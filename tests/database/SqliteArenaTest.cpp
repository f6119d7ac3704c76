#include "database/SqliteArena.hpp"

#include "../support/FreshProcess.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "database/Database.hpp"

namespace quib {
namespace {

// SQLite takes its configuration once per process, before its first use, and this program
// has long used it by the time a test runs: each check runs in a fresh process.
using testing::inFreshProcess;

std::int64_t memoryStatistic(int which, bool highwater) {
    sqlite3_int64 current = 0;
    sqlite3_int64 highest = 0;
    sqlite3_status64(which, &current, &highest, 0);
    return highwater ? highest : current;
}

// Statements that need megabytes at once: an in-memory temporary table of 100,000 rows
// (some 5 MB of pages), then those rows sorted and joined into one text.
std::string checkLargeStatements(Database& db) {
    db.executeScript("PRAGMA temp_store = MEMORY");
    db.executeScript(
        "CREATE TEMP TABLE big AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
        "SELECT i + 1 FROM n WHERE i < 100000) SELECT i, printf('%040d', i) AS t FROM n");
    const std::optional<Row> row = db.queryRow(
        "SELECT count(*) AS rows, sum(length(t)) AS characters, "
        "length(group_concat(t, '')) AS joined FROM (SELECT t FROM big ORDER BY t DESC)");
    if (!row || row->integer("rows") != 100000 || row->integer("characters") != 4000000 ||
        row->integer("joined") != 4000000) {
        return "the large statements gave a wrong result";
    }
    return {};
}

TEST(SqliteArena, TestsAndOtherLongLivedUsersKeepSqlitesDefaults) {
    Database db = Database::openInMemory();
    db.executeScript("CREATE TABLE t (x); INSERT INTO t VALUES (1)");
    EXPECT_FALSE(sqliteConfiguredForShortProcess());
    EXPECT_FALSE(SqliteArena::installed());
    EXPECT_NE(sqlite3_db_mutex(db.handle()), nullptr);
    EXPECT_GT(memoryStatistic(SQLITE_STATUS_MEMORY_USED, false), 0);
    // Too late once SQLite is in use; nothing changes.
    EXPECT_FALSE(configureSqliteForShortProcess());
    EXPECT_FALSE(sqliteConfiguredForShortProcess());
    EXPECT_GT(memoryStatistic(SQLITE_STATUS_MEMORY_USED, false), 0);
}

TEST(SqliteArena, AShortProcessRunsWithoutStatisticsMutexesOrTheSystemAllocator) {
    inFreshProcess([]() -> std::string {
        if (!configureSqliteForShortProcess()) return "the configuration was refused";
        if (configureSqliteForShortProcess()) return "a second configuration was taken";
        if (!sqliteConfiguredForShortProcess() || !SqliteArena::installed()) {
            return "the configuration is not recorded";
        }
        Database db = Database::openInMemory();
        db.executeScript("CREATE TABLE t (x TEXT); INSERT INTO t VALUES ('a'), ('b')");
        if (db.scalarInteger("SELECT count(*) FROM t") != 2) return "the table lost its rows";
        if (const std::string problem = checkLargeStatements(db); !problem.empty()) {
            return problem;
        }
        if (sqlite3_db_mutex(db.handle()) != nullptr) return "the connection has a mutex";
        if (memoryStatistic(SQLITE_STATUS_MEMORY_USED, false) != 0 ||
            memoryStatistic(SQLITE_STATUS_MEMORY_USED, true) != 0) {
            return "SQLite still counts its memory";
        }
        const SqliteArena::Usage usage = SqliteArena::usage();
        // Far more than a first block went through the arena.
        if (usage.blocks < 2) return "the arena took " + std::to_string(usage.blocks) + " block";
        return {};
    });
}

TEST(SqliteArena, PastItsLimitTheArenaHandsOverToTheSystemAndBothKindsAreFreed) {
    inFreshProcess([]() -> std::string {
        SqliteArena::Limits small;
        small.blockBytes = 64 * 1024;
        small.arenaBytes = 256 * 1024;
        if (!configureSqliteForShortProcess(small)) return "the configuration was refused";
        {
            Database db = Database::openInMemory();
            if (const std::string problem = checkLargeStatements(db); !problem.empty()) {
                return problem;
            }
            const SqliteArena::Usage usage = SqliteArena::usage();
            if (usage.blockBytes > small.arenaBytes) return "the arena passed its limit";
            if (usage.blocks != 4) return "the arena did not fill up";
            if (usage.systemAllocations == 0) return "the system allocator was never asked";
        }
        // Closing frees every chunk, the system's ones back to the system.
        if (SqliteArena::usage().liveSystemAllocations != 0) {
            return std::to_string(SqliteArena::usage().liveSystemAllocations) +
                   " system chunks are still held";
        }
        return {};
    });
}

}  // namespace
}  // namespace quib
