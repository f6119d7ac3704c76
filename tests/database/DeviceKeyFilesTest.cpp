/*
 * Exercises the key and host files kept beside a database file, then the checks around the log
 * switch and the per-connection registry. The key tests write `device-key` and `device-key-host`
 * by hand into a temporary folder, pass DeviceKeyFiles the path of a `quib.sqlite` they do not
 * create, and read the two files back to see what changed. Tests that need a database use one in
 * memory, where migrating comes before a switch can be marked.
 */
#include "database/DeviceKeyFiles.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <regex>

#include "database/AppMigrations.hpp"
#include "database/ConnectionRegistry.hpp"
#include "database/Database.hpp"
#include "database/LogSwitch.hpp"
#include "database/LogSwitchChecks.hpp"
#include "database/Transaction.hpp"
#include "support/Files.hpp"

namespace quib {
namespace {

namespace fs = std::filesystem;

const std::string thisHost = "11111111-2222-4333-8444-555555555555";
const std::string otherHost = "99999999-2222-4333-8444-555555555555";

class KeyFolder : public ::testing::Test {
protected:
    KeyFolder() {
        std::string pattern = (fs::temp_directory_path() / "quib-devicekey-XXXXXX").string();
        folder = fs::path(::mkdtemp(pattern.data()));
        file = folder / "quib.sqlite";
    }
    ~KeyFolder() override {
        std::error_code ec;
        // One test takes the write permission off the folder; unless it is given back, entries
        // inside could not be removed. The error_code overloads keep a failure from throwing out
        // of the destructor.
        fs::permissions(folder, fs::perms::owner_all, ec);
        fs::remove_all(folder, ec);
    }
    // The temporary stream closes at the end of the statement, so the text is complete before the
    // next call reads it.
    void put(const char* name, const std::string& text) { std::ofstream(folder / name) << text; }
    std::string read(const char* name) { return readFile(folder / name); }

    fs::path folder;
    fs::path file;
};

TEST_F(KeyFolder, ALowerCaseKeyWithALineEndIsAcceptedAsWritten) {
    // No host file exists yet, and its absence does not make stored() reject the key. The line end
    // is dropped from the result while the lower case stays.
    put("device-key", "abcdef01-2345-4678-89ab-cdef01234567\n");
    EXPECT_EQ(DeviceKeyFiles::stored(file, thisHost), "abcdef01-2345-4678-89ab-cdef01234567");
    EXPECT_EQ(DeviceKeyFiles::creatingIfNeeded(file, thisHost),
              "abcdef01-2345-4678-89ab-cdef01234567");
    EXPECT_EQ(read("device-key-host"), thisHost) << "the key is claimed for this host";
}

TEST_F(KeyFolder, ANewKeyIsUpperCaseWithoutALineEnd) {
    auto key = DeviceKeyFiles::creatingIfNeeded(file, thisHost);
    ASSERT_TRUE(key);
    EXPECT_TRUE(std::regex_match(*key, std::regex("[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}")));
    EXPECT_EQ(read("device-key"), *key);
    EXPECT_EQ(read("device-key-host"), thisHost);
    EXPECT_EQ(DeviceKeyFiles::creatingIfNeeded(file, thisHost), key) << "made once, then reused";
}

TEST_F(KeyFolder, AKeyThatIsNoUuidIsReplaced) {
    put("device-key", "not-a-key");
    EXPECT_EQ(DeviceKeyFiles::stored(file, std::nullopt), std::nullopt);
    auto key = DeviceKeyFiles::creatingIfNeeded(file, std::nullopt);
    ASSERT_TRUE(key);
    EXPECT_EQ(read("device-key"), *key);
    EXPECT_FALSE(fs::exists(folder / "device-key-host")) << "no host, no host file";
}

TEST_F(KeyFolder, AKeyOfAnotherHostGivesANewKey) {
    const std::string old = "ABCDEF01-2345-4678-89AB-CDEF01234567";
    put("device-key", old);
    put("device-key-host", otherHost);
    EXPECT_EQ(DeviceKeyFiles::stored(file, thisHost), std::nullopt);
    EXPECT_EQ(DeviceKeyFiles::stored(file, std::nullopt), old) << "no host, no check";
    // Creating has to renew the host file along with the key: a new key left beside the old host
    // would be rejected again on the next call.
    auto key = DeviceKeyFiles::creatingIfNeeded(file, thisHost);
    ASSERT_TRUE(key);
    EXPECT_NE(*key, old);
    EXPECT_EQ(read("device-key-host"), thisHost);
}

TEST_F(KeyFolder, AKeyFileThatCannotBeReadIsNeverReplaced) {
    // A folder under the key's name exists but cannot be read as a file, and unlike a permission
    // bit it stops root too. An unreadable key may still be a good one, so no new key is made and
    // nothing is written.
    fs::create_directories(folder / "device-key");
    EXPECT_TRUE(DeviceKeyFiles::unreadable(file));
    EXPECT_EQ(DeviceKeyFiles::creatingIfNeeded(file, thisHost), std::nullopt);
    EXPECT_TRUE(fs::is_directory(folder / "device-key"));
    EXPECT_FALSE(fs::exists(folder / "device-key-host"));

    fs::remove(folder / "device-key");
    EXPECT_FALSE(DeviceKeyFiles::unreadable(file)) << "a missing key file is no unreadable one";
    put("device-key", "not-a-key");
    EXPECT_FALSE(DeviceKeyFiles::unreadable(file)) << "a damaged key file reads";
}

TEST_F(KeyFolder, AFolderThatCannotBeWrittenGivesNoKey) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
    // Without write permission no file can be made here, and a key that could not be stored is not
    // handed out.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(DeviceKeyFiles::creatingIfNeeded(file, thisHost), std::nullopt);
}

TEST_F(KeyFolder, FollowingTheChainRewritesASupersededKey) {
    Database db = Database::openInMemory();
    appMigrator().migrate(db);
    const std::string old = "abcdef01-2345-4678-89ab-cdef01234567";
    const std::string newest = "FEDCBA98-2345-4678-89AB-CDEF01234567";
    // The calls go from no effect to full effect, since a `device-key` file once written would
    // spoil the checks for its absence.
    EXPECT_EQ(DeviceKeyFiles::followMachineChain(old, db, file, thisHost), old)
        << "a key without successor stays as it is";
    EXPECT_FALSE(fs::exists(folder / "device-key"));
    // The row holds the old key in upper case while the calls pass it in lower case, so the link
    // has to be found whatever the case of the letters.
    db.execute("INSERT INTO log_rejoined(old, new, ownTo) VALUES (?, ?, 7)",
               {std::string("ABCDEF01-2345-4678-89AB-CDEF01234567"), newest});
    EXPECT_EQ(DeviceKeyFiles::followMachineChain(old, db, std::nullopt, thisHost), newest);
    EXPECT_FALSE(fs::exists(folder / "device-key")) << "without a file nothing is written";
    EXPECT_EQ(DeviceKeyFiles::followMachineChain(old, db, file, thisHost), newest);
    EXPECT_EQ(read("device-key"), newest);
    EXPECT_EQ(read("device-key-host"), thisHost);
    EXPECT_EQ(DeviceKeyFiles::followMachineChain(std::nullopt, db, file, thisHost), std::nullopt);
}

TEST_F(KeyFolder, SwitchReportsOfThisBuildAreFoundNewestFirst) {
    EXPECT_EQ(LogSwitchChecks::failureReport(file), std::nullopt);
    put("quib-switch-failed-2025-01-01-000000.txt", "Build: 104\nold");
    put("quib-switch-failed-2025-02-01-000000.txt", "Build: 104\nnew");
    // Newest by name, yet passed over because its first line names another build; the February
    // report is the newest of build 104.
    put("quib-switch-failed-2025-03-01-000000.txt", "Build: 103\nother build");
    EXPECT_EQ(LogSwitchChecks::failureReport(file),
              folder / "quib-switch-failed-2025-02-01-000000.txt");
    put("quib-before-action-log-2025-01-01-000000.sqlite", "");
    put("quib-before-action-log-2025-02-01-000000.sqlite", "");
    EXPECT_EQ(LogSwitchChecks::backups(file),
              (std::vector<fs::path>{folder / "quib-before-action-log-2025-02-01-000000.sqlite",
                                     folder / "quib-before-action-log-2025-01-01-000000.sqlite"}));
}

TEST(LogSwitchChecksTest, ASwitchIsNeededOnlyWithoutItsMark) {
    Database db = Database::openInMemory();
    EXPECT_FALSE(LogSwitchChecks::isNeeded(db)) << "never migrated";
    appMigrator().migrate(db);
    EXPECT_TRUE(LogSwitchChecks::actionLogMigrated(db));
    writeTransaction(db, [&] { LogSwitch::markSwitched(db, true, Instant{}); });
    EXPECT_FALSE(LogSwitchChecks::isNeeded(db));
    // Emptying the table while keeping it separates a missing mark from a missing schema: the
    // first needs a switch, a database that was never migrated does not.
    db.execute("DELETE FROM log_switched");
    EXPECT_TRUE(LogSwitchChecks::isNeeded(db));
}

TEST(LogSwitchChecksTest, BackupStampIsUtcSeconds) {
    using namespace std::chrono;
    // The 999 milliseconds are cut off, not rounded: the stamp ends in 09, where rounding would
    // give 10.
    Instant at =
        sys_days{2025y / March / 7} + hours(14) + minutes(5) + seconds(9) + milliseconds(999);
    EXPECT_EQ(backupStamp(at), "2025-03-07-140509");
}

TEST(ConnectionRegistryTest, EntriesGoWhenTheirConnectionCloses) {
    // Registries live as long as the process: they are told of every close.
    static auto* shared = new ConnectionRegistry<int>();
    ConnectionRegistry<int>& registry = *shared;
    std::uint64_t first = 0;
    {
        Database db = Database::openInMemory();
        first = connectionId(db);
        EXPECT_EQ(connectionId(db), first);
        registry.set(first, 5);
        EXPECT_EQ(registry.get(first), 5);
    }
    EXPECT_EQ(registry.get(first), std::nullopt);
    // A new connection may get the memory address of a closed one, so an address could not serve
    // as the number; a fresh number keeps it from finding the old entry.
    Database next = Database::openInMemory();
    EXPECT_NE(connectionId(next), first) << "numbers are never handed out twice";
    EXPECT_EQ(registry.get(connectionId(next)), std::nullopt);
}

}  // namespace
}  // namespace quib
