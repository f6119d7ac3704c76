/*
 * Runs the steps around the log switch on a real database file: the safety copy before it, the
 * report and restore when it fails, and the daily copies afterwards. The one-row `note` table
 * serves as a tracer: a test copies or restores the file, then opens the result and looks for
 * 'first'. Times derived from switchTime make the dates in file names predictable. Restoring is
 * done with the connection closed, while copying needs it open and outside a transaction.
 */
#include "database/LogSwitch.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "database/Database.hpp"
#include "database/FailingDisk.hpp"
#include "database/LogSwitchChecks.hpp"
#include "database/Transaction.hpp"
#include "support/Files.hpp"

namespace quib {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 7 March 2025, 14:05:09 UTC.
const Instant switchTime = fromUnixSeconds(1741356309);

class SwitchFolder : public ::testing::Test {
protected:
    SwitchFolder() {
        std::string pattern = (fs::temp_directory_path() / "quib-logswitch-XXXXXX").string();
        folder = fs::path(::mkdtemp(pattern.data()));
        file = folder / "quib.sqlite";
        db.emplace(Database::open(file.string()));
        // In WAL mode a committed row can still be in the -wal file, so copying quib.sqlite byte
        // by byte might miss 'first'; a good copy has to take the log into account.
        db->query("PRAGMA journal_mode = WAL");
        db->executeScript("CREATE TABLE note (body TEXT); INSERT INTO note VALUES ('first');");
    }
    ~SwitchFolder() override {
        // The connection has to close before its files are removed; left to itself, the member
        // would be destroyed after this body.
        db.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    void put(const fs::path& name, const std::string& text) {
        std::ofstream(folder / name, std::ios::binary) << text;
    }
    std::vector<std::string> names(const fs::path& in) {
        std::vector<std::string> found;
        std::error_code error;
        // A missing folder sets `error` and gives an empty list. Names starting with a dot are
        // included, which lets the tests see unfinished files.
        for (fs::directory_iterator it(in, error), end; !error && it != end; it.increment(error)) {
            found.push_back(it->path().filename().string());
        }
        // Directory order is unspecified, and the expected lists are written in sorted order.
        std::sort(found.begin(), found.end());
        return found;
    }
    static std::vector<std::string> notes(const fs::path& path) {
        Database copy = Database::open(path.string());
        std::vector<std::string> bodies;
        for (const Row& row : copy.query("SELECT body FROM note ORDER BY rowid")) {
            bodies.push_back(std::get<std::string>(row[0]));
        }
        return bodies;
    }
    void markSwitched(bool fresh) {
        writeTransaction(*db, [&] { LogSwitch::markSwitched(*db, fresh, switchTime); });
    }

    fs::path folder;
    fs::path file;
    std::optional<Database> db;
};

TEST_F(SwitchFolder, ACopyReplacesAnEarlierFileOfItsNameAndIsRefusedInsideATransaction) {
    const fs::path target = folder / "copy.sqlite";
    // VACUUM INTO refuses a target that already has content, so the copy succeeds only if the
    // leftover is cleared first.
    put("copy.sqlite", "left by a kill");
    db->vacuumInto(target);
    EXPECT_EQ(notes(target), std::vector<std::string>{"first"});

    // SQLite cannot run VACUUM while a transaction is open on the connection, and that error must
    // reach the caller.
    Transaction transaction(*db);
    EXPECT_THROW(db->vacuumInto(folder / "other.sqlite"), DatabaseError);
}

TEST_F(SwitchFolder, TheSafetyCopyTakesTheDatabaseAndTheKeyFilesThatExist) {
    struct Case {
        bool host;
        std::vector<std::string> copies;
    };
    const std::string stamp = "2025-03-07-140509";
    const std::vector<Case> cases = {
        {true,
         {"device-key-before-action-log-" + stamp, "device-key-host-before-action-log-" + stamp,
          "quib-before-action-log-" + stamp + ".sqlite"}},
        {false,
         {"device-key-before-action-log-" + stamp, "quib-before-action-log-" + stamp + ".sqlite"}},
    };
    for (const Case& c : cases) {
        // Both rounds share a folder and a stamp, so the first round's copies must go or they
        // would appear in the second list.
        for (const std::string& name : names(folder)) {
            if (name.find("before-action-log") != std::string::npos) fs::remove(folder / name);
        }
        put("device-key", "KEY");
        fs::remove(folder / "device-key-host");
        if (c.host) put("device-key-host", "HOST");
        // A copy an earlier attempt left under the same stamp is replaced, not kept.
        put("device-key-before-action-log-" + stamp, "stale");

        const fs::path backup = LogSwitch::makeBackup(*db, file, switchTime);

        EXPECT_EQ(backup, folder / ("quib-before-action-log-" + stamp + ".sqlite"));
        std::vector<std::string> copies;
        for (const std::string& name : names(folder)) {
            if (name.find("before-action-log") != std::string::npos) copies.push_back(name);
        }
        EXPECT_EQ(copies, c.copies) << (c.host ? "with" : "without") << " a host file";
        EXPECT_EQ(readFile(folder / ("device-key-before-action-log-" + stamp)), "KEY");
        if (c.host)
            EXPECT_EQ(readFile(folder / ("device-key-host-before-action-log-" + stamp)), "HOST");
        EXPECT_EQ(notes(backup), std::vector<std::string>{"first"});
        EXPECT_EQ(LogSwitchChecks::backups(file), std::vector<fs::path>{backup});
    }
}

TEST_F(SwitchFolder, ASafetyCopyCutShortLeavesNothingBehind) {
    put("device-key", "KEY");
    // The copy's file fails once it is past its first page, as a full or failing disk would.
    testing::FailingDisk disk(
        testing::FailingDisk::Call::write, [](const std::string& path, off_t offset) {
            // The write at offset 0 passes, so part of the copy can be on disk when a later write
            // fails; failing the first write would leave little to clean up.
            return path.find("before-action-log") != std::string::npos && offset > 0;
        });
    // Without the hook no write fails, and the missing exception below would be blamed on
    // makeBackup.
    ASSERT_TRUE(disk.replaced());
    EXPECT_THROW(LogSwitch::makeBackup(*db, file, switchTime), DatabaseError);
    // The search matches the name of the key's copy as well as that of the database's, so neither
    // may remain.
    for (const std::string& name : names(folder)) {
        EXPECT_EQ(name.find("before-action-log"), std::string::npos) << name;
    }
}

TEST(LogSwitchFailureText, CountsEveryLineAndListsAtMostTwoHundred) {
    struct Case {
        std::size_t count;
        std::string countText;
    };
    for (const Case& c : std::vector<Case>{{250, "250 lines"}, {2, "2 lines"}, {1, "1 line"}}) {
        std::vector<std::string> lines;
        for (std::size_t i = 1; i <= c.count; ++i)
            lines.push_back("database: row " + std::to_string(i));
        std::string listed;
        // For 250 lines the text states 250 but lists rows 1 to 200; for 2 lines or 1 the limit
        // changes nothing, and 1 takes the singular.
        for (std::size_t i = 0; i < std::min<std::size_t>(c.count, 200); ++i)
            listed += lines[i] + "\n";

        EXPECT_EQ(LogSwitch::failureText(lines, "/data/quib.sqlite"),
                  "Quib could not switch /data/quib.sqlite to its action log: the replay of the "
                  "converted log differs from the database in " +
                      c.countText +
                      ". The database was put back as it was before the switch. The lines (at most "
                      "200):\n\n" +
                      listed)
            << c.count;
    }
}

TEST_F(SwitchFolder, TheRestorePutsTheSafetyCopyBackAndWritesTheReport) {
    const fs::path backup = LogSwitch::makeBackup(*db, file, switchTime);
    db->execute("INSERT INTO note VALUES ('converted')");
    // Closing the last connection writes the WAL into the main file and removes it, so 'converted'
    // really is in quib.sqlite, and the planted -wal and -shm files have to come after this line.
    db.reset();
    put("quib.sqlite-wal", "a log that is not the copy's");
    put("quib.sqlite-shm", "an index that is not the copy's");

    // The report is stamped with the time of the restore, 15:05:09, not with the 14:05:09 of the
    // safety copy.
    const fs::path report =
        LogSwitch::restore(file, LogSwitch::Failed(backup, "replay: one line\n"), switchTime + 1h);

    EXPECT_EQ(report, folder / "quib-switch-failed-2025-03-07-150509.txt");
    EXPECT_EQ(readFile(report), "Build: 104\nreplay: one line\n");
    EXPECT_EQ(LogSwitchChecks::failureReport(file), report) << "it blocks the next attempt";
    EXPECT_EQ(notes(file), std::vector<std::string>{"first"});
    EXPECT_FALSE(fs::exists(folder / "quib.sqlite-wal"));
    for (const std::string& name : names(folder)) {
        EXPECT_FALSE(name.starts_with(".quib-restoring-")) << name;
        EXPECT_NE(name, "quib.sqlite-shm");
    }
    EXPECT_EQ(notes(backup), std::vector<std::string>{"first"}) << "the safety copy stays";
}

TEST_F(SwitchFolder, ARestoreWithoutItsCopyFailsAndChangesNothing) {
    db.reset();
    // Read after the close, since closing may move WAL content into the file and change its bytes.
    const std::string before = readFile(file);
    EXPECT_THROW(
        LogSwitch::restore(file, LogSwitch::Failed(folder / "gone.sqlite", "x\n"), switchTime),
        FileError);
    EXPECT_EQ(readFile(file), before);
    // A report left here would block the next attempt although nothing had been put back.
    for (const std::string& name : names(folder)) {
        EXPECT_FALSE(name.starts_with(".quib-restoring-")) << name;
        EXPECT_FALSE(name.starts_with("quib-switch-failed-")) << name;
    }
}

TEST_F(SwitchFolder, DailyCopiesFollowTheDaysOfTheFourWeeksAfterTheSwitch) {
    struct Case {
        std::string what;
        std::vector<std::chrono::seconds> calls;  // after the switch
        std::vector<std::string> copies;          // none: no folder at all
        bool folder = true;
    };
    // The period is 28 days, 28 * 86,400 = 2,419,200 seconds. One second less, on 4 April at
    // 14:05:08, still makes a copy; at the full length the folder goes with the copies in it. In
    // the eight-day row the copies run from 7 to 14 March and the oldest is dropped, so seven
    // stay. Two calls on one day leave one file, and a clock 48 hours back still gets its copy,
    // dated 5 March.
    const std::vector<Case> cases = {
        {"twice on one day", {0s, 3600s}, {"quib-2025-03-07.sqlite"}},
        {"eight days",
         {0s, 24h, 48h, 72h, 96h, 120h, 144h, 168h},
         {"quib-2025-03-08.sqlite", "quib-2025-03-09.sqlite", "quib-2025-03-10.sqlite",
          "quib-2025-03-11.sqlite", "quib-2025-03-12.sqlite", "quib-2025-03-13.sqlite",
          "quib-2025-03-14.sqlite"}},
        {"the last second of the period", {2'419'199s}, {"quib-2025-04-04.sqlite"}},
        {"the end of the period", {0s, 2'419'200s}, {}, false},
        {"a clock set back", {-48h}, {"quib-2025-03-05.sqlite"}},
    };
    markSwitched(false);
    const fs::path copies = folder / "daily-copies";
    for (const Case& c : cases) {
        fs::remove_all(copies);
        for (std::chrono::seconds after : c.calls) {
            LogSwitch::dailyCopy(*db, file, switchTime + after);
        }
        EXPECT_EQ(fs::exists(copies), c.folder) << c.what;
        if (c.folder) EXPECT_EQ(names(copies), c.copies) << c.what;
    }
    // The last case left just the copy of 5 March, so one is made for 7 March to look inside it.
    LogSwitch::dailyCopy(*db, file, switchTime);
    EXPECT_EQ(notes(copies / "quib-2025-03-07.sqlite"), std::vector<std::string>{"first"});
}

TEST_F(SwitchFolder, NoDailyCopiesForAFreshDatabaseOrOneWithoutTheMark) {
    LogSwitch::dailyCopy(*db, file, switchTime);
    EXPECT_FALSE(fs::exists(folder / "daily-copies")) << "no log_switched table";
    // The mark is now there, so what holds the copies back is its `fresh` flag alone.
    markSwitched(true);
    LogSwitch::dailyCopy(*db, file, switchTime);
    EXPECT_FALSE(fs::exists(folder / "daily-copies")) << "fresh";
}

TEST_F(SwitchFolder, ADailyCopyThatCannotBeMadeIsReportedAndKeepsTheOthers) {
    markSwitched(false);
    LogSwitch::dailyCopy(*db, file, switchTime);
    // Another day's copy cannot be written where a folder stands in its way.
    fs::create_directories(folder / "daily-copies" / ".quib-2025-03-08.sqlite.making" / "x");
    // The folder under the temporary name is not empty, so a plain remove of a leftover cannot
    // clear it. The failure has to leave the copy of 7 March in place and no finished file for 8
    // March.
    EXPECT_ANY_THROW(LogSwitch::dailyCopy(*db, file, switchTime + 24h));
    EXPECT_EQ(
        names(folder / "daily-copies"),
        (std::vector<std::string>{".quib-2025-03-08.sqlite.making", "quib-2025-03-07.sqlite"}));
}

}  // namespace
}  // namespace quib
