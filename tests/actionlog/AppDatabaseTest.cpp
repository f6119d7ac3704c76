/*
 * Exercises opening an on-disk or in-memory AppDatabase: the refusals, creation and migration, the
 * switch to the action log, the device key, checkpoints and the lock around the shared connection.
 * An on-disk test gets a DataFolder of its own, changes a copy of its options or plants files in
 * it, and then either opens the database or compares the OpenError that the open throws. Where a
 * test reopens or damages files, the earlier AppDatabase is first reset or leaves its scope, so
 * that the next open starts from what is on disk.
 */
#include "actionlog/AppDatabase.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <set>
#include <thread>

#include "OpenFixture.hpp"
#include "database/AppMigrations.hpp"
#include "database/Database.hpp"
#include "database/FailingDisk.hpp"
#include "database/LogSwitchChecks.hpp"
#include "support/Files.hpp"

namespace quib {
namespace {

namespace fs = std::filesystem;
using testing::DataFolder;
using testing::hostA;
using testing::hostB;
using Case = OpenError::Case;

// Turns a refusal into a value, so a test can compare the case, path and detail in one expression.
// A database that does open is closed again at once, because the returned pointer is a temporary.
// Exceptions of other types pass through and fail the test by themselves.
OpenError openError(const AppDatabase::OpenOptions& options) {
    try {
        AppDatabase::onDisk(options);
    } catch (const OpenError& error) {
        return error;
    }
    // ADD_FAILURE marks the test as failed but does not leave the function, so a value must still
    // be returned. Its texts are empty, so a caller's own comparison usually fails as well.
    ADD_FAILURE() << "the open succeeded";
    return OpenError(Case::failed, "", "");
}

std::string sqliteHeaderPrefix(std::size_t size) {
    // The explicit length keeps the NUL that ends the 16-byte magic; built from the bare literal,
    // the string would stop after 15 characters.
    std::string bytes("SQLite format 3\0", 16);
    // Pads with zeros or cuts: a size of 50 gives the 16 magic bytes and 34 zeros, a file that
    // looks like SQLite but ends inside its header.
    bytes.resize(size, '\0');
    return bytes;
}

TEST(AppDatabaseOpen, AMissingFileIsRefusedAndNothingIsCreated) {
    DataFolder data;
    auto readOnly = data.options();
    readOnly.readOnly = true;
    EXPECT_EQ(openError(readOnly), OpenError(Case::missing, data.file().string()));
    // The second way to forbid creation is a writable open with createIfMissing off. It must end
    // in the same refusal, checked here through the text shown to the user.
    auto noCreate = data.options();
    noCreate.createIfMissing = false;
    EXPECT_EQ(openError(noCreate).description(), "no database at " + data.file().string());
    EXPECT_FALSE(fs::exists(data.folder())) << "not even the folder";
}

TEST(AppDatabaseOpen, DamagedFixturesAreRefusedForEitherKindOfOpen) {
    struct Fixture {
        std::string bytes;
        std::string what;
    };
    // Each fixture meets a different check. "hello" is also shorter than 100 bytes, yet it is
    // reported as no database, because the length message is for files whose beginning does look
    // like SQLite.
    std::vector<Fixture> fixtures = {
        {"", "empty (0 bytes)"},
        {"hello", "damaged (file is not a database)"},
        {sqliteHeaderPrefix(50), "damaged (truncated: 50 bytes, inside the 100-byte header)"},
    };
    for (const Fixture& fixture : fixtures) {
        for (bool readOnly : {true, false}) {
            // A new folder for each of the six combinations, so that nothing one open leaves
            // behind can influence the next.
            DataFolder data;
            data.put("quib.sqlite", fixture.bytes);
            auto options = data.options();
            options.readOnly = readOnly;
            EXPECT_EQ(openError(options),
                      OpenError(Case::damaged, data.file().string(), fixture.what))
                << fixture.what << (readOnly ? " read-only" : " writable");
            EXPECT_EQ(readFile(data.file()), fixture.bytes) << "the file is left as it was";
            // A refused open must not leave a key behind in a folder whose database it did not
            // accept.
            EXPECT_FALSE(fs::exists(data.folder() / "device-key"));
        }
    }
}

// A database reached through links (a linked data folder, a linked file) is checked, and its
// log file made, where the file really is; a refusal still names the path as given.
TEST(AppDatabaseOpen, AReadOnlyOpenThroughLinksChecksAndLogsBesideTheRealFile) {
    DataFolder data;
    {
        // The inner scope closes this writer before the log file is removed and the links are
        // made.
        auto app = data.open();
        Database& db = app->writer();
        app->write([&] {
            ActionScope::scope(db, ActionKind::companyCreate,
                               [&] { testing::insertCompany(db, "Linked"); });
        });
    }
    // The += on a path appends to the file name without a separator, giving quib.sqlite-wal. With
    // the log gone, finding it again later shows that a read-only open made it.
    fs::remove(fs::path(data.file()) += "-wal");
    const fs::path root = data.folder().parent_path();
    fs::create_directory_symlink(data.folder(), root / "folder-link");
    // The file link sits in a folder of its own, so a log wrongly made beside the link would land
    // in a different place from one made beside the real file.
    fs::create_directories(root / "file-link");
    fs::create_symlink(data.file(), root / "file-link" / "quib.sqlite");

    for (const fs::path& linked : {root / "folder-link", root / "file-link"}) {
        auto options = data.options();
        options.directory = linked;
        options.readOnly = true;
        auto app = AppDatabase::onDisk(options);
        EXPECT_EQ(app->writer().scalarInteger("SELECT count(*) FROM company WHERE name = 'Linked'"),
                  1)
            << linked;
        EXPECT_TRUE(fs::exists(fs::path(data.file()) += "-wal")) << linked;
        // symlink_status looks at the entry itself without following it, so even a dangling link
        // under this name would count as existing.
        EXPECT_FALSE(fs::exists(fs::symlink_status(root / "file-link" / "quib.sqlite-wal")));
    }

    // The contents are replaced behind the link: the damage is found in the real file, while the
    // expected error carries the path through file-link.
    data.put("quib.sqlite", "hello");
    auto options = data.options();
    options.directory = root / "file-link";
    options.readOnly = true;
    EXPECT_EQ(openError(options),
              OpenError(Case::damaged, (root / "file-link/quib.sqlite").string(),
                        "damaged (file is not a database)"));
}

TEST(AppDatabaseOpen, AnotherProgramsDatabaseIsLeftUnchanged) {
    DataFolder data;
    fs::create_directories(data.folder());
    {
        // Made through Database rather than AppDatabase, so this is a valid SQLite file with none
        // of the application's tables. The scope closes it before its bytes are taken for
        // comparison.
        Database other = Database::open(data.file().string());
        other.executeScript("CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('keep');");
    }
    std::string before = readFile(data.file());
    for (bool readOnly : {false, true}) {
        auto options = data.options();
        options.readOnly = readOnly;
        EXPECT_EQ(openError(options), OpenError(Case::notQuib, data.file().string()));
        EXPECT_EQ(readFile(data.file()), before);
    }
    EXPECT_FALSE(fs::exists(data.folder() / "device-key"));
}

TEST(AppDatabaseOpen, TheFirstWritableOpenMakesAMigratedSwitchedDatabaseAndAKey) {
    DataFolder data;
    auto app = data.open();
    ASSERT_TRUE(fs::exists(data.file()));
    Database& db = app->writer();
    EXPECT_TRUE(appMigrator().completed(db));
    // fresh is 1 for a database that had no records when it reached the log, and 0 for one whose
    // records had to be switched, as the later tests on older databases show.
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM log_switched WHERE fresh = 1"), 1);
    EXPECT_EQ(std::get<std::string>(db.scalar("PRAGMA journal_mode")), "wal");
    EXPECT_EQ(db.scalarInteger("PRAGMA foreign_keys"), 1);

    std::string key = readFile(data.folder() / "device-key");
    EXPECT_EQ(key.size(), 36u);
    // Eight digits, three groups of a hyphen and four, then a hyphen and twelve: 8 + 15 + 13 = 36
    // characters, upper case only.
    EXPECT_TRUE(std::regex_match(key, std::regex("[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}")));
    EXPECT_EQ(readFile(data.folder() / "device-key-host"), hostA);
    EXPECT_EQ(app->deviceKey(), key);
    // The key on disk, the one AppDatabase reports and the machine name held for the connection
    // must agree, since actions are logged under that name.
    EXPECT_EQ(MachineIdentity::machineOf(db), key);
    EXPECT_FALSE(app->isReadOnly());

    // Closes the first connection before the second open; assigning afterwards would leave both
    // alive for a while.
    app.reset();
    auto again = data.open();
    EXPECT_EQ(again->deviceKey(), key) << "the key is kept";
}

// What a creation killed half-way leaves: a build under its temporary name
// with SQLite's files beside it. It never counts as the database, and the
// next creation clears it away.
TEST(AppDatabaseOpen, AnAbandonedBuildIsNeverTheDatabaseAndTheNextCreationRemovesIt) {
    DataFolder data;
    data.put(".quib.sqlite.tmp-0123abcd", "");
    data.put(".quib.sqlite.tmp-0123abcd-journal", "half a journal");
    data.put(".quib.sqlite.tmp-4567-wal", sqliteHeaderPrefix(40));

    auto readOnly = data.options();
    readOnly.readOnly = true;
    EXPECT_EQ(openError(readOnly), OpenError(Case::missing, data.file().string()));

    auto app = data.open();
    EXPECT_TRUE(appMigrator().completed(app->writer()));
    // Closing the last connection lets SQLite remove its -wal and -shm files, which would
    // otherwise appear in the listing and break the exact comparison below.
    app.reset();
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(data.folder())) {
        names.insert(item.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"quib.sqlite", "device-key", "device-key-host"}));
}

// A write of a key file, a safety copy or a restore of a failed switch, killed before its
// move, leaves its temporary file beside a database that is already whole; the next writing
// open clears it away and leaves others' files alone.
TEST(AppDatabaseOpen, TheNextWritingOpenRemovesWhatAKilledKeyWriteOrRestoreLeft) {
    DataFolder data;
    data.open().reset();
    data.put(".quib-restoring-0123ABCD-0000-4000-8000-000000000000.sqlite", "half a copy");
    data.put(".quib-before-action-log-2025-01-01-000000.sqlite.tmp-copy", "half a copy");
    data.put(".device-key.tmp-0123abcd", "half a ke");
    data.put(".device-key-host.tmp-4567cdef", "");
    // Has the same shape as the leftovers above, but its base name belongs to none of the
    // database's own files, so the cleanup must pass over it.
    data.put(".notes.txt.tmp-89ab", "someone else's");

    auto readOnly = data.options();
    readOnly.readOnly = true;
    // A read-only open comes first, to show that it succeeds beside the leftovers and does not
    // clear them away. Only the writing open after it may do that.
    ASSERT_NO_THROW(AppDatabase::onDisk(readOnly).reset());
    EXPECT_TRUE(fs::exists(data.folder() / ".device-key.tmp-0123abcd"));

    data.open().reset();
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(data.folder())) {
        names.insert(item.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"quib.sqlite", "device-key", "device-key-host",
                                            ".notes.txt.tmp-89ab"}));
}

// The database is complete before it takes its name, so a creation leaves
// nothing under a temporary name and a file already at the name is never
// replaced by one.
TEST(AppDatabaseOpen, CreationLeavesOnlyTheFinishedDatabase) {
    DataFolder data;
    auto app = data.open();
    // The database is still open here, so SQLite's own files may lie beside it; that is why only
    // the temporary prefix is looked for instead of comparing the whole listing.
    for (const auto& item : fs::directory_iterator(data.folder())) {
        EXPECT_FALSE(item.path().filename().string().starts_with(".quib.sqlite.tmp-"))
            << item.path();
    }
    app.reset();
    // Reopened through Database, so none of the work AppDatabase does while opening can complete
    // the file before it is examined.
    Database reopened = Database::open(data.file().string());
    EXPECT_EQ(std::get<std::string>(reopened.scalar("PRAGMA integrity_check")), "ok");
    EXPECT_EQ(std::get<std::string>(reopened.scalar("PRAGMA journal_mode")), "wal");
    EXPECT_TRUE(appMigrator().completed(reopened));
}

// Only the built file takes the final name, so what its log still holds when the disk fails to
// fold it in must not go with it: the creation fails, leaves nothing, and the next one succeeds.
TEST(AppDatabaseOpen, ACreationWhoseLogCannotBeFoldedInLeavesNothing) {
    DataFolder data;
    fs::create_directories(data.folder());
    {
        // Every page after the first is written to the new file itself (not to SQLite's files
        // beside it) only when its log is folded in.
        testing::FailingDisk disk(
            testing::FailingDisk::Call::write, [](const std::string& path, off_t offset) {
                // The suffix tests are needed because the build's -wal, -shm and -journal files
                // share its prefix. For the build itself, a write at offset 0 goes through and one
                // at 4096 or 8192 fails.
                const std::string name = fs::path(path).filename().string();
                return name.starts_with(".quib.sqlite.tmp-") && !name.ends_with("-wal") &&
                       !name.ends_with("-shm") && !name.ends_with("-journal") && offset >= 4096;
            });
        // Skips the whole test where the write call could not be replaced; the creation would then
        // succeed and the expected error would not come.
        if (!disk.replaced()) GTEST_SKIP() << "this SQLite writes without pwrite";
        const OpenError error = openError(data.options());
        EXPECT_EQ(error.which(), Case::failed) << error.what();
    }
    // The failing disk ended with the scope above, so the listing and the second creation run on
    // normal writes. Each leftover is reported as a failure of its own.
    for (const auto& item : fs::directory_iterator(data.folder())) {
        ADD_FAILURE() << "left " << item.path();
    }
    auto app = data.open();
    EXPECT_TRUE(appMigrator().completed(app->writer()));
}

TEST(AppDatabaseOpen, AReadOnlyOpenWritesNothing) {
    DataFolder data;
    data.open().reset();
    // With both key files gone, a writable open would have to make them again, so their absence
    // afterwards shows that this open wrote neither.
    fs::remove(data.folder() / "device-key");
    fs::remove(data.folder() / "device-key-host");
    auto options = data.options();
    options.readOnly = true;
    auto app = AppDatabase::onDisk(options);
    EXPECT_TRUE(app->isReadOnly());
    EXPECT_EQ(app->deviceKey(), std::nullopt);
    EXPECT_FALSE(fs::exists(data.folder() / "device-key"));
    // The refusal comes from write itself and reaches the caller as a DatabaseError, so code that
    // holds a read-only AppDatabase must expect it.
    EXPECT_THROW(app->write([&] { testing::insertCompany(app->writer()); }), DatabaseError);
}

// A key file that cannot be read may hold this Mac's key: a writable open neither replaces it
// nor logs under a stand-in, it is refused; a reading one still works. A folder in the key
// file's place stands in for the failure (it stops root too, as a permission would not).
TEST(AppDatabaseOpen, AnUnreadableKeyFileRefusesAWritableOpenAndIsKept) {
    DataFolder data;
    data.open().reset();
    fs::remove(data.folder() / "device-key");
    fs::create_directories(data.folder() / "device-key");

    const OpenError error = openError(data.options());
    EXPECT_EQ(error.which(), Case::cannotOpen);
    EXPECT_NE(error.description().find("device-key"), std::string::npos) << error.description();
    EXPECT_TRUE(fs::is_directory(data.folder() / "device-key")) << "never replaced";

    auto options = data.options();
    options.readOnly = true;
    auto app = AppDatabase::onDisk(options);
    EXPECT_EQ(app->deviceKey(), std::nullopt);
    // "memory" is the machine name a database without a key uses. No action may carry it here, or
    // the refused open would have logged under that name.
    EXPECT_EQ(app->read([&] {
        return app->writer().scalarInteger("SELECT COUNT(*) FROM action WHERE machine = 'memory'");
    }),
              0);
}

TEST(AppDatabaseOpen, MissingMigrationsNeedAWritingOpen) {
    DataFolder data;
    fs::create_directories(data.folder());
    {
        Database partial = Database::open(data.file().string());
        // Migrates only as far as the named step, which leaves the later ones pending, as in a
        // file last used by an older program.
        appMigrator().migrate(partial, "v2_sync");
    }
    auto readOnly = data.options();
    readOnly.readOnly = true;
    EXPECT_EQ(openError(readOnly), OpenError(Case::needsMigration, data.file().string()));
    auto notMigrating = data.options();
    notMigrating.migrating = false;
    EXPECT_EQ(openError(notMigrating).which(), Case::needsMigration);
    EXPECT_FALSE(fs::exists(data.folder() / "device-key"));

    // The same refusal without any file: creating is allowed but migrating is not, so the open
    // must stop before it puts an unmigrated file in place.
    DataFolder fresh;
    auto freshNotMigrating = fresh.options();
    freshNotMigrating.migrating = false;
    EXPECT_EQ(openError(freshNotMigrating).which(), Case::needsMigration);
    EXPECT_FALSE(fs::exists(fresh.file())) << "no empty file to refuse later";
}

TEST(AppDatabaseOpen, ANewerDatabaseIsRefused) {
    DataFolder data;
    // A recorded migration name that this program does not know marks the data as newer. The
    // temporary AppDatabase closes at the end of the statement, before the next open.
    data.open()->writer().execute("INSERT INTO schema_migration(name) VALUES ('v99_future')");
    OpenError error = openError(data.options());
    EXPECT_EQ(error.which(), Case::newerVersion);
    EXPECT_EQ(error.description(),
              "This data was last used by a newer version of Quib. Install the latest Quib to "
              "open it.");
}

TEST(AppDatabaseOpen, ADatabaseThatNeedsTheLogSwitchWaitsForTheAppAndForAReport) {
    DataFolder data;
    // Without its row in log_switched the database counts as not yet switched, though its schema
    // is complete.
    data.open()->writer().execute("DELETE FROM log_switched");
    std::string before = readFile(data.file());

    auto appHere = data.options();
    // The callback tells the open that the app is running. The switch must then wait, and the same
    // options without this callback get past that point.
    appHere.appRunningElsewhere = [] { return true; };
    EXPECT_EQ(openError(appHere), OpenError(Case::switchWaits, data.file().string()));

    // The build number in the report decides: with 104 the open stops and names the report, with
    // 103 further down it goes ahead.
    data.put("quib-switch-failed-2025-01-01-000000.txt", "Build: 104\nreplay differed\n");
    EXPECT_EQ(openError(data.options()),
              OpenError(Case::switchFailed, data.file().string(),
                        (data.folder() / "quib-switch-failed-2025-01-01-000000.txt").string()));
    EXPECT_EQ(readFile(data.file()), before) << "neither refusal touches the file";

    auto readOnly = data.options();
    readOnly.readOnly = true;
    EXPECT_NO_THROW(AppDatabase::onDisk(readOnly)) << "reading needs no switch";

    // Another build's report is no reason to stop: the switch is made.
    data.put("quib-switch-failed-2025-01-01-000000.txt", "Build: 103\nreplay differed\n");
    auto app = data.open();
    // Zero, because this database went through the switch instead of being created on the log. The
    // switch also leaves exactly one backup beside the file.
    EXPECT_EQ(app->writer().scalarInteger("SELECT fresh FROM log_switched"), 0);
    EXPECT_EQ(LogSwitchChecks::backups(data.file()).size(), 1u);
}

TEST(AppDatabaseOpen, AnOlderDatabaseWithoutRecordsReachesTheLogThroughItsMigrations) {
    DataFolder data;
    fs::create_directories(data.folder());
    {
        Database older = Database::open(data.file().string());
        appMigrator().migrate(older, "v2_sync");
    }
    auto app = data.open();
    EXPECT_TRUE(appMigrator().completed(app->writer()));
    // No record was there to carry over, so the result equals that of a new database: fresh is 1,
    // although the file itself is older.
    EXPECT_EQ(app->writer().scalarInteger("SELECT COUNT(*) FROM log_switched WHERE fresh = 1"), 1);
}

TEST(AppDatabaseOpen, AnOlderDatabaseWithRecordsIsSwitchedToTheLog) {
    DataFolder data;
    fs::create_directories(data.folder());
    Uuid company;
    {
        Database older = Database::open(data.file().string());
        appMigrator().migrate(older, "v2_sync");
        // This one row is the only difference from the previous test, and it is enough to take the
        // open through the switch, giving fresh = 0.
        company = testing::insertCompany(older);
    }
    auto app = data.open();
    Database& db = app->writer();
    EXPECT_TRUE(appMigrator().completed(db));
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM log_switched WHERE fresh = 0"), 1);
    // A record that existed before the log enters it as a baseline action aimed at its id, so that
    // a replay has something to start from.
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM action WHERE kind = 'company.baseline' AND "
                               "target = ?",
                               {testing::blobOf(company)}),
              1);
}

TEST(AppDatabaseOpen, AKeyOfAnotherHostIsReplacedAndItsRunningEntriesAdopted) {
    DataFolder data;
    std::string oldKey;
    Uuid entry;
    {
        auto app = data.open(hostA);
        oldKey = *app->deviceKey();
        entry = testing::insertRunningEntry(*app, oldKey);
    }
    // Same folder, other host: the stored host name no longer matches, so the copied key is not
    // reused and both key files are rewritten.
    auto moved = data.open(hostB);
    std::string newKey = *moved->deviceKey();
    EXPECT_NE(newKey, oldKey);
    EXPECT_EQ(readFile(data.folder() / "device-key"), newKey);
    EXPECT_EQ(readFile(data.folder() / "device-key-host"), hostB);
    Database& db = moved->writer();
    EXPECT_EQ(std::get<std::string>(db.scalar("SELECT deviceKey FROM time_entry WHERE id = ?",
                                              {testing::blobOf(entry)})),
              newKey);
    // One distinct grp means that the adoption was logged as a single group, and the query after
    // it shows that it was logged under the new key, not the old one.
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(DISTINCT grp) FROM action WHERE kind = 'entry.adopt'"),
              1);
    EXPECT_EQ(
        db.scalarInteger("SELECT COUNT(*) FROM action WHERE kind = 'entry.adopt' AND machine = ?",
                         {newKey}),
        1);
}

TEST(AppDatabaseOpen, WithoutAKeyFileEveryOtherKeysRunningEntryIsAdopted) {
    DataFolder data;
    {
        auto app = data.open();
        testing::insertRunningEntry(*app, "AAAAAAAA-0000-4000-8000-000000000001");
        testing::insertRunningEntry(*app, "BBBBBBBB-0000-4000-8000-000000000002");
    }
    // Only the key goes; the host file stays. Without an old key to compare with, both entries
    // count as left by other keys and end up under the new one, hence the 2.
    fs::remove(data.folder() / "device-key");
    auto app = data.open();
    EXPECT_EQ(app->writer().scalarInteger("SELECT COUNT(*) FROM time_entry WHERE deviceKey = ?",
                                          {*app->deviceKey()}),
              2);
}

TEST(AppDatabaseOpen, NoAdoptionWhileTheOlderRowSyncKeepsState) {
    DataFolder data;
    std::string oldKey;
    {
        auto app = data.open(hostA);
        oldKey = *app->deviceKey();
        testing::insertRunningEntry(*app, oldKey);
        // A row in sync_state is what holds the adoption back. Apart from it this is the same move
        // from hostA to hostB as above, where the entry did change its key.
        app->writer().execute("INSERT INTO sync_state(key, value) VALUES ('token', 'x')");
    }
    auto moved = data.open(hostB);
    EXPECT_EQ(moved->writer().scalarInteger("SELECT COUNT(*) FROM time_entry WHERE deviceKey = ?",
                                            {oldKey}),
              1);
}

TEST(AppDatabaseOpen, AnInMemoryDatabaseHasNoKey) {
    auto app = AppDatabase::inMemory();
    EXPECT_EQ(app->deviceKey(), std::nullopt);
    EXPECT_EQ(app->fileURL(), std::nullopt);
    EXPECT_EQ(MachineIdentity::machineOf(app->writer()), "memory");
    EXPECT_TRUE(appMigrator().completed(app->writer()));
    // The pair is the number of frames in the log and the number moved into the database. A
    // database in memory has no log file, so both are 0.
    EXPECT_EQ(app->checkpoint(), (std::pair<std::int64_t, std::int64_t>{0, 0}));
    EXPECT_NO_THROW(app->checkPages());
}

TEST(AppDatabaseOpen, ACheckpointRightAfterOpeningOnAnEmptyLogReportsNothing) {
    DataFolder data;
    // The first open creates the database and its close folds the log in, so the second open is
    // the one that finds an empty log.
    data.open().reset();
    auto app = data.open();
    EXPECT_TRUE(app->openedOnEmptyLog());
    EXPECT_EQ(app->checkpoint(), (std::pair<std::int64_t, std::int64_t>{0, 0}));
    app->write([&] {
        ActionScope::scope(app->writer(), ActionKind::companyCreate,
                           [&] { testing::insertCompany(app->writer()); });
    });
    auto [frames, moved] = app->checkpoint();
    EXPECT_GT(frames, 0);
    // Equal counts mean that no frame was left behind. The size of 0 below adds that the log file
    // was cut short as well, not just copied.
    EXPECT_EQ(frames, moved);
    EXPECT_EQ(fs::file_size(data.folder() / "quib.sqlite-wal"), 0u);
    EXPECT_NO_THROW(app->checkPages());
}

TEST(AppDatabaseOpen, TheDefaultFolderIsQuibInTheUsersDataFolder) {
    Environment environment{{"HOME", "/home/ann"}};
    EXPECT_EQ(AppDatabase::defaultDirectory(environment), "/home/ann/.local/share/quib");
    // HOME is still set, so this shows that XDG_DATA_HOME wins, and that only the folder name is
    // appended to it.
    environment["XDG_DATA_HOME"] = "/xdg";
    EXPECT_EQ(AppDatabase::defaultDirectory(environment), "/xdg/quib");
}

TEST(AppDatabaseOpen, ClockSkewIsReadFromTheEnvironmentGiven) {
    struct SkewCase {
        const char* text;
        std::optional<double> skew;
    };
    // Surrounding blanks, a sign and fractions are accepted, and -31622400 is still in range while
    // 31622401 is not. Zero reads as no skew, inf and nan are refused though they parse as
    // doubles, and 12abc shows that the whole text must be a number.
    std::vector<SkewCase> cases = {
        {" 3600\t", 3600.0},        {"-31622400", -31622400.0}, {"1.5", 1.5},
        {"0", std::nullopt},        {"inf", std::nullopt},      {"nan", std::nullopt},
        {"31622401", std::nullopt}, {"abc", std::nullopt},      {"", std::nullopt},
        {"12abc", std::nullopt},
    };
    for (const SkewCase& c : cases) {
        Environment environment{{AppDatabase::clockSkewVariable, c.text}};
        EXPECT_EQ(AppDatabase::clockSkew(environment), c.skew) << '"' << c.text << '"';
    }
    EXPECT_EQ(AppDatabase::clockSkew(Environment{}), std::nullopt);

    DataFolder data;
    auto options = data.options();
    // The last step goes through a real open, to show that the value reaches the connection and is
    // not merely parsed.
    options.environment[AppDatabase::clockSkewVariable] = "3600";
    auto app = AppDatabase::onDisk(options);
    EXPECT_EQ(MachineIdentity::clockSkewOf(app->writer()), 3600.0);
}

}  // namespace
}  // namespace quib

namespace quib {
namespace {

// A background write and reads on another thread share the one connection: each waits for
// the other's whole transaction instead of opening its own inside it.
TEST(AppDatabaseLock, ReadsAndWritesFromTwoThreadsNeverOverlapOnTheConnection) {
    auto db = AppDatabase::inMemory();
    std::atomic<int> inside = 0;
    std::atomic<int> most = 0;
    std::atomic<int> failures = 0;
    // Runs inside a transaction and records the highest number of threads seen there at once. A
    // failed exchange reloads seen, so the loop ends as soon as most is at least now.
    const auto enter = [&] {
        const int now = ++inside;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // Gives the other thread a chance to run while this one is still inside; without a working
        // lock the count could then reach 2.
        std::this_thread::yield();
        --inside;
    };
    const auto loop = [&](bool writing) {
        for (int i = 0; i < 200; ++i) {
            try {
                if (writing) {
                    db->write([&] { enter(); });
                } else {
                    db->read([&] { enter(); });
                }
            } catch (const std::exception&) {
                // Counted rather than passed on, because an exception leaving a thread's function
                // would end the whole program.
                ++failures;
            }
        }
    };
    std::thread writer(loop, true);
    std::thread reader(loop, false);
    // Both joins come before the counters are read and before the locals, which the lambdas hold
    // by reference, are destroyed.
    writer.join();
    reader.join();
    EXPECT_EQ(failures.load(), 0);
    // Exactly 1 says that the transactions did not overlap, and also that the bodies ran at all;
    // otherwise it would still be 0.
    EXPECT_EQ(most.load(), 1);
}

}  // namespace
}  // namespace quib
