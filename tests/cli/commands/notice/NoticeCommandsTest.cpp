/*
 * Seeds notices into a preferences suite file, runs the notice commands against it, and checks the
 * printed text, the JSON, what is left in the file and the request sent to the app. Seeding goes
 * through AppNotices on a store opened at the same path that SetUp puts in the environment, so
 * test and command meet in that one file. Requests are collected for commands run through
 * running(), while a dismissal through okJson() adds nothing to that list. Checks made after a
 * dismissal open the file afresh with store().
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "actionlog/CutNotice.hpp"
#include "cli/CommandFixture.hpp"
#include "model/Calendar.hpp"
#include "settings/AppRequest.hpp"
#include "settings/UserDefaults.hpp"
#include "timers/AppNotices.hpp"

namespace quib::cli::testing {
namespace {

using ItemKind = CutNotice::Item::Kind;

// A data folder whose state the shared preferences (a suite file) hold, with a database.
class NoticeCommands : public CommandTest {
protected:
    // Names the suite file without creating it: the first test still finds no suite.plist after
    // listing and dismissing.
    void SetUp() override {
        CommandTest::SetUp();
        environment["QUIB_DEFAULTS_SUITE"] = (root / "suite.plist").string();
        writable();
    }

    // Opens the suite anew on each call, so a check after a command reads what that command left
    // rather than an object opened before it.
    UserDefaults store() const { return UserDefaults::file(root / "suite.plist"); }

    // Runs with the app's requests caught.
    CLIResult running(std::vector<std::string> arguments) {
        // The notifier has to be set on the inputs before the run. It keeps the request together
        // with the data folder it was sent for, so tests can check both.
        RunInputs given = inputs(std::move(arguments));
        given.appNotifier = [this](const AppRequest& request, const std::filesystem::path& at) {
            requests.emplace_back(request, at);
        };
        return QuibCLI::run(given);
    }

    // The calendar for seeding only. The commands take their days from the fixture's zone, which a
    // test may change.
    Calendar utc = Calendar::utc();
    std::vector<std::pair<AppRequest, std::filesystem::path>> requests;
};

TEST_F(NoticeCommands, NoNoticeAndNothingToDismiss) {
    EXPECT_EQ(running({"notice"}), (CLIResult{0, "No notice.\n", ""}));
    EXPECT_EQ(okJson({"notice", "list"}), parseJson(R"({"notices": []})"));

    EXPECT_EQ(running({"notice", "dismiss"}), (CLIResult{0, "No notice to dismiss.\n", ""}));
    // A second dismissal, but not through running(), so the list below still holds one request.
    EXPECT_EQ(okJson({"notice", "dismiss"}), parseJson(R"({"dismissed": 0})"));
    // The running app still hears of it, so it drops what it shows; nothing else was written.
    ASSERT_EQ(requests.size(), 1u);
    // The request carries the time of the dismissal, which is the fixture's fixed now, and goes
    // out even though the count was zero.
    EXPECT_EQ(requests[0].first, AppRequest::noticeDismissed(now));
    EXPECT_EQ(requests[0].second, dataDir);
    EXPECT_FALSE(std::filesystem::exists(root / "suite.plist"));
}

// Four lines written in two ways: two by AppNotices directly and two cuts by hand. A line from an
// earlier day gets that day in front, one from today does not, and a cut of several entries lists
// them indented below it.
TEST_F(NoticeCommands, ListsEachLineWithItsDayAndACutsEntries) {
    UserDefaults shared = store();
    const Instant yesterday = now - std::chrono::hours{20};  // 2024-04-30 11:00 UTC
    AppNotices::addNotice("Slept 9 hours.", yesterday, utc, shared);
    TimeEntry stopped;
    // Ten minutes before now, 07:00 UTC, gives the 06:50 in the recovery line.
    stopped.endedAt = now - std::chrono::minutes{10};
    AppNotices::leaveRecoveryNotice({stopped}, now, utc, shared);

    const Uuid first = *Uuid::parse("11111111-2222-3333-4444-555555555555");
    const Uuid second = *Uuid::parse("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");
    // With a single entry the notice line is that entry's own text, and 120 seconds read as 2 min.
    // The notice after it has two entries, so its line is a count with the machine's name.
    const CutNotice one{"KEY-1", "devbox", {{first, "asdf", 120, ItemKind::moved}}};
    const CutNotice two{"KEY-2",
                        "Studio",
                        {{first, "asdf", 60, ItemKind::answered},
                         {second, "Fix login bug", 5400, ItemKind::opposite}}};
    // Text, cuts and written times change in one update because they belong together: a cut is
    // stored under the text of its line, and the times go with the lines too.
    shared.update([&](PlistValue::Dictionary& defaults) {
        AppNotices::WrittenTimes written = AppNotices::writtenTimes(defaults);
        // The dereference needs the key to hold a string already, which the two notices added
        // above ensure.
        std::string text = *defaults["recoveryNotice"].asString();
        text = AppNotices::addingLine(one.text(), now, text, written, utc);
        text = AppNotices::addingLine(two.text(), now, text, written, utc);
        defaults["recoveryNotice"] = PlistValue::string(text);
        AppNotices::saveCutNotices({{one.text(), one}, {two.text(), two}},
                                   AppNotices::noticeLines(text), defaults);
        // Saved last, once both lines have been added, so that the cut lines have their writtenAt
        // in the JSON below.
        AppNotices::saveNoticeMaps(written, AppNotices::noticeLines(text), defaults);
    });

    EXPECT_EQ(running({"notice", "list"}),
              (CLIResult{0,
                         "Tue, 30 Apr: Slept 9 hours.\n"
                         "Quib did not quit cleanly. 1 timer was stopped at 06:50, the last time "
                         "it was running.\n"
                         "asdf: 2 min from this Mac dropped (devbox's edit won)\n"
                         "2 entries changed on Studio\n"
                         "  asdf: 1 min from this Mac dropped (by an answer)\n"
                         "  Fix login bug: stopped on both Macs at once; running on neither now\n",
                         ""}));
    // Listing only reads, so the app is told nothing.
    EXPECT_TRUE(requests.empty());

    // The JSON keeps the bare line in text and the line with its day in shown. Machine and entries
    // stand only on the lines that came from a cut.
    EXPECT_EQ(okJson({"notice"}), parseJson(R"json({"notices": [
        {"text": "Slept 9 hours.", "shown": "Tue, 30 Apr: Slept 9 hours.",
         "writtenAt": "2024-04-30T11:00:00Z"},
        {"text": "Quib did not quit cleanly. 1 timer was stopped at 06:50, the last time it was running.",
         "shown": "Quib did not quit cleanly. 1 timer was stopped at 06:50, the last time it was running.",
         "writtenAt": "2024-05-01T07:00:00Z"},
        {"text": "asdf: 2 min from this Mac dropped (devbox's edit won)",
         "shown": "asdf: 2 min from this Mac dropped (devbox's edit won)",
         "writtenAt": "2024-05-01T07:00:00Z",
         "machine": "devbox", "machineKey": "KEY-1",
         "entries": [{"entryId": "11111111-2222-3333-4444-555555555555", "title": "asdf",
                      "secondsLost": 120, "kind": "moved",
                      "text": "asdf: 2 min from this Mac dropped (devbox's edit won)"}]},
        {"text": "2 entries changed on Studio", "shown": "2 entries changed on Studio",
         "writtenAt": "2024-05-01T07:00:00Z",
         "machine": "Studio", "machineKey": "KEY-2",
         "entries": [{"entryId": "11111111-2222-3333-4444-555555555555", "title": "asdf",
                      "secondsLost": 60, "kind": "answered",
                      "text": "asdf: 1 min from this Mac dropped (by an answer)"},
                     {"entryId": "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE", "title": "Fix login bug",
                      "secondsLost": 5400, "kind": "opposite",
                      "text": "Fix login bug: stopped on both Macs at once; running on neither now"}]}
    ]})json"));

    // Dates in JSON follow the days' zone, as the shown day does.
    zone = "Asia/Tokyo";
    // 11:00 UTC is 20:00 in Tokyo, still 30 April, so the offset changes while the shown day
    // stays.
    const Json inTokyo = okJson({"notice", "list"});
    EXPECT_EQ(inTokyo["notices"][0]["writtenAt"], "2024-04-30T20:00:00+09:00");
    EXPECT_EQ(inTokyo["notices"][0]["shown"], "Tue, 30 Apr: Slept 9 hours.");
}

TEST_F(NoticeCommands, ALineWithoutAWrittenTimeHasNoDayAndNoWrittenAt) {
    // Writes the text key alone, with no written time beside it. The line must still be listed,
    // and writtenAt is left out rather than given as null.
    store().setString("recoveryNotice", "Old line.");
    EXPECT_EQ(running({"notice"}), (CLIResult{0, "Old line.\n", ""}));
    EXPECT_EQ(okJson({"notice"}),
              parseJson(R"({"notices": [{"text": "Old line.", "shown": "Old line."}]})"));
}

TEST_F(NoticeCommands, DismissingCountsTheLinesAndClearsThemHereAndInTheApp) {
    UserDefaults shared = store();
    AppNotices::addNotice("One.", now, utc, shared);
    AppNotices::addNotice("Two.", now, utc, shared);
    TimeEntry stopped;
    stopped.endedAt = now;
    AppNotices::leaveRecoveryNotice({stopped}, now, utc, shared);
    // A key that has nothing to do with notices, to show that dismissing removes its own keys and
    // not the whole store.
    shared.setString("lastAddedProjectId", "kept");

    EXPECT_EQ(running({"notice", "dismiss"}),
              (CLIResult{0, "Dismissed the notice: 3 lines.\n", ""}));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].first, AppRequest::noticeDismissed(now));
    // The text and the keys kept beside it must all go, or a later notice could meet times or cuts
    // of lines already dismissed.
    for (const char* key :
         {"recoveryNotice", "recoveryNoticeWritten", "recoveryNoticeCuts", "recoveryNoticeLeft"}) {
        EXPECT_FALSE(store().contains(key)) << key;
    }
    EXPECT_EQ(store().storedString("lastAddedProjectId"), "kept");
    EXPECT_EQ(running({"notice"}), (CLIResult{0, "No notice.\n", ""}));

    // This store was opened before the command cleared the file. A count of 1 shows that its next
    // write starts from the cleared state and does not bring the three old lines back.
    AppNotices::addNotice("Only.", now, utc, shared);
    EXPECT_EQ(running({"notice", "dismiss"}),
              (CLIResult{0, "Dismissed the notice: 1 line.\n", ""}));
    AppNotices::addNotice("A.", now, utc, shared);
    AppNotices::addNotice("B.", now, utc, shared);
    EXPECT_EQ(okJson({"notice", "dismiss"}), parseJson(R"({"dismissed": 2})"));
}

// The suite in the environment still holds a notice, but --data-dir names another folder. The
// commands must neither show that notice, nor clear it, nor tell the app.
TEST_F(NoticeCommands, AFolderWhoseStateTheStoreDoesNotHoldSeesNoNotice) {
    UserDefaults shared = store();
    AppNotices::addNotice("Slept.", now, utc, shared);
    const std::string other = (root / "other").string();
    AppDatabase::OpenOptions options;
    options.directory = other;
    options.createIfMissing = true;
    options.environment = environment;
    // Called only to create the database, so that the other folder is a real data folder and not a
    // missing one; the result is not kept.
    AppDatabase::onDisk(options);

    EXPECT_EQ(running({"notice", "list", "--data-dir", other}), (CLIResult{0, "No notice.\n", ""}));
    EXPECT_EQ(running({"notice", "dismiss", "--data-dir", other}),
              (CLIResult{0, "No notice to dismiss.\n", ""}));
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(AppNotices::storedNotice(store(), now, utc), "Slept.");
}

TEST_F(NoticeCommands, HelpGivesEachCommandsOwnTexts) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> pieces;
    };
    // The pieces are matched as substrings with their line breaks and indents, so a change in the
    // layout of the examples fails here as well as a change in the words.
    const std::vector<Case> cases = {
        {{"notice", "--help"},
         {"OVERVIEW: Show or dismiss the notice Quib keeps until it is dismissed.\n",
          "With no verb it lists",
          "EXAMPLES:\n"
          "  quib-cli notice              # every line of the notice\n"
          "  quib-cli notice list -j      # the same as JSON, with when each was written\n"
          "  quib-cli notice dismiss      # clear them, here and in the app\n",
          "USAGE: quib-cli notice [<subcommand>]\n"}},
        {{"notice", "list", "--help"},
         {"OVERVIEW: List the lines of the notice.\n", "(\"Tue 11 Nov: \")",
          "  quib-cli notice list\n  quib-cli notice list --json\n"}},
        {{"notice", "dismiss", "--help"},
         {"OVERVIEW: Dismiss the notice: every line, as the app's dismiss does.\n",
          "It cannot be undone.", "  quib-cli notice dismiss\n  quib-cli notice dismiss --json\n"}},
    };
    for (const Case& c : cases) {
        const CLIResult result = run(c.arguments);
        EXPECT_EQ(result.exitCode, 0) << c.arguments.back();
        for (const std::string& piece : c.pieces) {
            EXPECT_NE(result.standardOutput.find(piece), std::string::npos)
                << piece << "\n---\n"
                << result.standardOutput;
        }
    }
}

}  // namespace
}  // namespace quib::cli::testing
