// The row sync commands through `run`: the status lines and JSON from what this Mac saved, and
// `sync now`'s refusals and its request to a running app.
#include "cli/commands/sync/SyncCommands.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/CommandFixture.hpp"
#include "settings/AppInstanceLock.hpp"
#include "settings/AppRequest.hpp"
#include "settings/UserDefaults.hpp"

namespace quib::cli::testing {
namespace {

// Sets up both sources the status is drawn from: preferences in a plist of the test's own, and
// rows in the sync tables. Requests meant for the app are kept in `requests`.
class SyncCommands : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        // The suite is named without its extension, while `store` opens the same path with
        // `.plist`; the two must stay in step, or the commands won't read what a test saves.
        environment["QUIB_DEFAULTS_SUITE"] = (root / "suite").string();
        writable();  // the commands open an existing database only
    }

    // Opens the file anew at each call, so no test holds a stale copy of the preferences.
    UserDefaults store() const { return UserDefaults::file(root / "suite.plist"); }

    // Exactly these rows waiting in the row-sync tables.
    void waiting(int pending, int tombstones, int orphans, int locked) const {
        auto app = writable();
        Database& db = app->writer();
        // Clearing and filling share one write, and all four tables are emptied first, so the
        // counts don't add up from one case to the next.
        app->write([&] {
            for (const char* table : {"sync_pending", "tombstone", "sync_orphan", "sync_locked"}) {
                db.execute(std::string("DELETE FROM ") + table);
            }
            for (int i = 0; i < pending; ++i) {
                // The loop's index serves as the record name, which keeps the rows of one table
                // distinct.
                db.execute("INSERT INTO sync_pending(recordType, recordName) VALUES ('T', ?)",
                           {std::to_string(i)});
            }
            for (int i = 0; i < tombstones; ++i) {
                db.execute(
                    "INSERT INTO tombstone(recordType, recordName, deletedAt) VALUES ('T', ?, 0)",
                    {std::to_string(i)});
            }
            for (int i = 0; i < orphans; ++i) {
                db.execute(
                    "INSERT INTO sync_orphan(recordType, recordName, record) VALUES "
                    "('T', ?, x'00')",
                    {std::to_string(i)});
            }
            for (int i = 0; i < locked; ++i) {
                db.execute("INSERT INTO sync_locked(recordType, recordName) VALUES ('T', ?)",
                           {std::to_string(i)});
            }
        });
    }

    // Runs with the requests to the app caught.
    CLIResult running(std::vector<std::string> arguments) {
        // The notifier is replaced before the run, so a request lands in `requests` and goes to no
        // real app. Use this and not `run` for any `sync now` that may get that far.
        RunInputs given = inputs(std::move(arguments));
        given.appNotifier = [this](const AppRequest& request, const std::filesystem::path&) {
            requests.push_back(request);
        };
        return QuibCLI::run(given);
    }

    // Grows over all of a test's runs and is not cleared between them, so a check on it covers
    // each run so far.
    std::vector<AppRequest> requests;
};

// The status ends with this line while sync is off and with `onlyTheApp` while it is on.
const std::string turnOn = "Turn sync on with `quib-cli config set sync.enabled on`.";
const std::string onlyTheApp =
    "Whether it is syncing or failed right now, only the running Quib app shows.";

// Both spellings of the command are run on each case, since `sync` alone must print the same as
// `sync status`.
TEST_F(SyncCommands, StatusTellsWhatThisMacSaved) {
    struct Case {
        const char* name;
        PlistValue::Dictionary stored;
        int pending, tombstones, orphans, locked;
        std::vector<std::string> lines;
    };
    const auto on = PlistValue::boolean(true);
    // Uploads count pending rows and tombstones together: 2 and 1 give 3 records. Orphans and
    // locked rows have lines of their own, shown only above zero, even with sync off. The stored
    // time may be a real or an integer, and 1714545000 reads as 06:30 on 1 May 2024. An integer 1
    // is not taken as a true switch, and a time of -5 counts as never.
    const Case cases[] = {
        {"never synced, off",
         {},
         2,
         1,
         0,
         0,
         {"iCloud sync: off", "Last synced: never", "To upload once sync is on: 3 records",
          turnOn}},
        {"on, one waiting",
         {{"iCloudSyncEnabled", on}},
         1,
         0,
         0,
         0,
         {"iCloud sync: on", "Last synced: never", "Waiting to upload: 1 record", onlyTheApp}},
        {"on, nothing waiting",
         {{"iCloudSyncEnabled", on}, {"iCloudLastSyncAt", PlistValue::real(1714545000.5)}},
         0,
         0,
         0,
         0,
         {"iCloud sync: on", "Last synced: 2024-05-01 06:30", "Waiting to upload: 0 records",
          onlyTheApp}},
        {"one locked record",
         {{"iCloudSyncEnabled", on}},
         0,
         0,
         0,
         1,
         {"iCloud sync: on", "Last synced: never", "Waiting to upload: 0 records",
          "Locked: 1 record can't be read on this Mac yet.", onlyTheApp}},
        {"orphans, locked and a changed account",
         {{"iCloudLastSyncAt", PlistValue::integer(1714545000)},
          {"iCloudAccountChangedNotice", on}},
         0,
         0,
         1,
         12,
         {"iCloud sync: off", "Last synced: 2024-05-01 06:30",
          "To upload once sync is on: 0 records", "Waiting for a parent record: 1 record",
          "Locked: 12 records can't be read on this Mac yet.",
          "The iCloud account on this Mac changed; the app is waiting for OK on that.", turnOn}},
        {"switch and time of the wrong kind",
         {{"iCloudSyncEnabled", PlistValue::integer(1)},
          {"iCloudLastSyncAt", PlistValue::integer(-5)}},
         0,
         0,
         0,
         0,
         {"iCloud sync: off", "Last synced: never", "To upload once sync is on: 0 records",
          turnOn}},
    };
    for (const auto& c : cases) {
        // Replaces all preferences, so a key from the case before, such as the account notice,
        // can't leak into this one.
        store().replaceAll(c.stored);
        waiting(c.pending, c.tombstones, c.orphans, c.locked);
        std::string expected;
        for (const auto& line : c.lines) expected += line + "\n";
        // Compares the exit code and both streams, so a stray warning on standard error fails the
        // case too.
        EXPECT_EQ(run({"sync"}), (CLIResult{0, expected, ""})) << c.name;
        EXPECT_EQ(run({"sync", "status"}).standardOutput, expected) << c.name;
    }
}

// Zero counts and a false notice are written out in the JSON, unlike in the text, which leaves
// their lines out.
TEST_F(SyncCommands, StatusAsJSON) {
    store().replaceAll({{"iCloudLastSyncAt", PlistValue::integer(1714545000)}});
    waiting(3, 0, 0, 1);
    const Json json = okJson({"sync", "status"});
    EXPECT_EQ(json, parseJson(R"({"enabled": false, "lastSyncAt": "2024-05-01T06:30:00Z",
        "pending": 3, "orphans": 0, "locked": 1, "accountChangeNotice": false})"));

    // Preferences that hold another folder's state give no last sync and no notice.
    store().replaceAll({{"iCloudLastSyncAt", PlistValue::integer(1714545000)},
                        {"iCloudAccountChangedNotice", PlistValue::boolean(true)}});
    environment.erase("QUIB_DEFAULTS_SUITE");
    const Json elsewhere = okJson({"sync", "status"});
    // A missing last sync is left out of the object altogether, not written as null, while the
    // notice stays and reads false.
    EXPECT_FALSE(elsewhere.contains("lastSyncAt"));
    EXPECT_EQ(elsewhere["accountChangeNotice"], false);
    // The position found must equal the length of the first line with its line break, 17
    // characters, so "Last synced" has to follow directly as the second line.
    EXPECT_EQ(ok({"sync"}).find("Last synced: never\n"), std::string("iCloud sync: off\n").size());
}

// Goes through the answers in order: refused while off, refused without a running app, then passed
// on. Exit codes 1 and 3 tell the two refusals apart.
TEST_F(SyncCommands, NowAsksTheRunningAppOnlyWithRowSyncOn) {
    const std::string off =
        "error: iCloud sync is off; turn it on with `quib-cli config set sync.enabled on`.\n";
    const std::string noApp =
        "error: No Quib app is running on this database to sync; open Quib and try again.\n";
    {
        // Off refuses even with an app running.
        const auto app = AppInstanceLock::claim(dataDir);
        // Holding the instance lock on the data folder is what makes an app seem to be running.
        // This claim ends with the block, so the next runs find no app.
        ASSERT_TRUE(app.has_value());
        EXPECT_EQ(running({"sync", "now"}), (CLIResult{1, "", off}));
    }
    store().setBool("iCloudSyncEnabled", true);
    EXPECT_EQ(running({"sync", "now"}), (CLIResult{3, "", noApp}));
    // With JSON asked for, the refusal still goes to standard error, as an object whose code
    // matches the exit code; standard output stays empty.
    const CLIResult json = running({"sync", "now", "--json"});
    EXPECT_EQ(json.exitCode, 3);
    EXPECT_EQ(json.standardOutput, "");
    EXPECT_EQ(parseJson(json.standardError)["code"], 3);
    // Covers all three refused runs above: none of them may have sent a request.
    EXPECT_TRUE(requests.empty());

    // Claimed again and held to the end of the test, so both runs below find an app.
    const auto app = AppInstanceLock::claim(dataDir);
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ(running({"sync", "now"}), (CLIResult{0, "Asked the Quib app to sync now.\n", ""}));
    EXPECT_EQ(parseJson(running({"sync", "now", "-j"}).standardOutput),
              parseJson(R"({"requested": "sync-now"})"));
    // One request for each of the two accepted runs, text and JSON, and both of the same simple
    // kind.
    EXPECT_EQ(requests, std::vector<AppRequest>(2, AppRequest::simple(AppRequest::Kind::syncNow)));
}

// Each line is looked for by itself, so their order and the text between them may change without
// failing the test.
TEST_F(SyncCommands, HelpGivesTheGroupsExamples) {
    const std::string help = ok({"sync", "--help"});
    for (const char* line :
         {"Show row sync's status (the fallback sync), or sync now.",
          "  quib-cli sync                            # on or off, last sync, what waits",
          "  quib-cli config set sync.enabled on      # turn sync on", "  quib-cli sync now"}) {
        EXPECT_NE(help.find(line), std::string::npos) << line << "\n---\n" << help;
    }
    // The subcommand's own help must say that success means only that the app was asked, not that
    // the sync is done.
    const std::string now = ok({"sync", "now", "--help"});
    EXPECT_NE(now.find("The command does not wait for the sync to finish."), std::string::npos)
        << now;
}

}  // namespace
}  // namespace quib::cli::testing
