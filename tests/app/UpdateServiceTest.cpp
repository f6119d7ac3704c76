/*
 * Runs update check requests against a fake app whose process state, clock and replies the test
 * controls. A request posts to the app, then reads the status record and sleeps in turn until the
 * record answers, the app is gone or the wait is over. The tests play the app's part by writing
 * that record from the post or sleep callback, then compare the kind of answer and the number of
 * sleeps. The last ones read the record from a suite file instead of the in-memory store.
 */
#include "app/UpdateService.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/UpdateFeed.hpp"
#include "settings/TempFolder.hpp"

namespace quib {
namespace {

using Case = UpdateService::CheckAnswer::Case;
using Outcome = UpdateStatus::Outcome;

const Instant start = fromUnixSeconds(1714546800);
const std::filesystem::path folder = "/tmp/quib-update-service-folder";

// The app's side and the run's clock, as values the test steers.
struct FakeRun {
    UserDefaults store = UserDefaults::inMemory();
    Instant now = start;
    int posts = 0;
    int sleeps = 0;
    bool running = true;
    // Called after each sleep with its count, and on each post: what the app does meanwhile.
    std::function<void(int sleeps)> afterSleep;
    std::function<void()> onPost;

    // The callbacks hold a pointer to this object, so it must outlive the service and must not
    // move. They read the fields when called, so changes made after the service exists still take
    // effect. Here 1.0.0 and 104 are the installed version and build, and 0.2 is the pause in
    // seconds between reads.
    UpdateService service(std::optional<std::filesystem::path> suite = std::nullopt) {
        return UpdateService(
            store, std::move(suite), "1.0.0", 104,
            [this](const std::filesystem::path& dataDir) {
                EXPECT_EQ(dataDir, folder);
                ++posts;
                if (onPost) onPost();
            },
            [this](const std::filesystem::path&) { return running; }, [this] { return now; },
            [this](double seconds) {
                // Adding 0.5 rounds to the nearest millisecond: 0.2 s becomes 200.5 and is cut to
                // 200. A bare cast could lose a millisecond when the product lands just under a
                // whole number.
                now += Milliseconds{static_cast<std::int64_t>(seconds * 1000 + 0.5)};
                ++sleeps;
                // Runs after the clock has moved, so a record written here with the current time
                // carries the time after the sleep.
                if (afterSleep) afterSleep(sleeps);
            },
            0.2);
    }
    void write(const UpdateStatus& status) { status.write(store); }
};

UpdateStatus checkedAt(Instant at, Outcome outcome = Outcome::upToDate) {
    UpdateStatus status;
    status.lastCheckedAt = at;
    status.outcome = outcome;
    return status;
}

TEST(UpdateServiceTest, NoAppPostsNothing) {
    FakeRun run;
    // With no app running, the request ends before the post and the first sleep, although it has
    // 20 seconds to spend.
    run.running = false;
    const auto answer = run.service().requestCheck(folder, 20);
    EXPECT_EQ(answer.kind, Case::noApp);
    EXPECT_EQ(answer.word(), std::nullopt);
    EXPECT_EQ(answer.report, std::nullopt);
    EXPECT_EQ(run.posts, 0);
    EXPECT_EQ(run.sleeps, 0);
}

TEST(UpdateServiceTest, AFirstCheckAnswersOnceWritten) {
    FakeRun run;
    run.afterSleep = [&](int sleeps) {
        if (sleeps == 3) {
            // Three sleeps of 0.2 s put the clock at start + 0.6 s. The report still comes back as
            // up to date without an offer, because the offered build 104 equals the installed one.
            UpdateStatus found = checkedAt(run.now, Outcome::found);
            found.waiting = UpdateStatus::Offer("1.0.0", 104);  // reached by this build
            run.write(found);
        }
    };
    const auto answer = run.service().requestCheck(folder, 20);
    EXPECT_EQ(answer.kind, Case::checked);
    EXPECT_EQ(answer.word(), "checked");
    EXPECT_EQ(run.posts, 1);
    EXPECT_EQ(run.sleeps, 3);
    ASSERT_TRUE(answer.report);
    // Written 0.6 s in; the stored form keeps whole seconds.
    EXPECT_EQ(answer.report->status, checkedAt(start));
    EXPECT_EQ(answer.report->feed, UpdateFeed::address());
    EXPECT_EQ(answer.report->build, 104);
}

TEST(UpdateServiceTest, AnEarlierCheckIsNoAnswer) {
    FakeRun run;
    run.write(checkedAt(start - std::chrono::hours{5}));
    run.afterSleep = [&](int sleeps) {
        // The clock reads start + 0.2 s here, but the stored time loses its fraction and equals
        // start, the moment of the request. A comparison asking for a time strictly after the
        // request would miss this answer.
        if (sleeps == 1) run.write(checkedAt(run.now));
    };
    EXPECT_EQ(run.service().requestCheck(folder, 20).kind, Case::checked);
    EXPECT_EQ(run.sleeps, 1);
}

// Each row puts its marks on top of an hour-old check, all with the same time, to show which one
// wins: a new check beats a refusal, and so does a held build. A reason is filled in for the
// declined rows alone.
TEST(UpdateServiceTest, MarksInTheirOrder) {
    struct Row {
        const char* name;
        std::function<UpdateStatus(UpdateStatus)> change;
        Case answer;
        std::string reason;
    };
    const Instant at = start + std::chrono::seconds{1};
    const Row rows[] = {
        {"held and declined together",
         [&](UpdateStatus s) { return s.answeringWithHeldBuild(at).declining("Busy", at); },
         Case::waiting, ""},
        {"declined with a reason", [&](UpdateStatus s) { return s.declining("Busy", at); },
         Case::declined, "Busy"},
        {"declined without one",
         [&](UpdateStatus s) {
             // A refusal time without a reason makes the service supply its own sentence.
             s.declinedAt = at;
             return s;
         },
         Case::declined, "The Quib app could not check now."},
        {"checked and declined",
         [&](UpdateStatus s) {
             s.lastCheckedAt = at;
             return s.declining("Busy", at);
         },
         Case::checked, ""},
    };
    for (const Row& row : rows) {
        FakeRun run;
        const UpdateStatus before = checkedAt(start - std::chrono::hours{1});
        run.write(before);
        run.onPost = [&] { run.write(row.change(before)); };
        // A wait of zero is enough because the marks are written during the post, before the read
        // that follows it.
        const auto answer = run.service().requestCheck(folder, 0);
        EXPECT_EQ(answer.kind, row.answer) << row.name;
        EXPECT_EQ(answer.reason, row.reason) << row.name;
        EXPECT_EQ(run.sleeps, 0) << row.name;
    }
}

TEST(UpdateServiceTest, ACheckTimeClearedByHandIsNoAnswer) {
    FakeRun run;
    run.write(checkedAt(start - std::chrono::hours{1}));
    // The check time does change here, from an hour ago to none, so a plain test for a difference
    // would take it for an answer. The request instead uses up its 1 second in five sleeps of 0.2
    // s.
    run.onPost = [&] { run.write(UpdateStatus::never()); };
    const auto answer = run.service().requestCheck(folder, 1);
    EXPECT_EQ(answer.kind, Case::timedOut);
    EXPECT_EQ(run.sleeps, 5);
}

TEST(UpdateServiceTest, TheAppQuittingIsNoticedBeforeTheDeadline) {
    FakeRun run;
    run.afterSleep = [&](int sleeps) {
        // Two of the hundred possible sleeps pass before the app's absence ends the wait.
        if (sleeps == 2) run.running = false;
    };
    const auto answer = run.service().requestCheck(folder, 20);
    EXPECT_EQ(answer.kind, Case::appQuit);
    EXPECT_EQ(answer.word(), "app-quit");
    EXPECT_EQ(run.sleeps, 2);

    FakeRun gone;
    // Even with no time to wait, an app that quits during the post is reported as having quit, not
    // as a timeout.
    gone.onPost = [&] { gone.running = false; };
    EXPECT_EQ(gone.service().requestCheck(folder, 0).kind, Case::appQuit);
}

TEST(UpdateServiceTest, WaitsAsLongAsAsked) {
    struct Row {
        double wait;
        int sleeps;
    };
    // A negative wait counts as zero. At 0.2 s a pause, 20 s gives 100 sleeps; 0.3 s needs two,
    // since one pause leaves 0.1 s to go.
    for (const Row row : {Row{0, 0}, Row{-3, 0}, Row{20, 100}, Row{0.3, 2}}) {
        FakeRun run;
        const auto answer = run.service().requestCheck(folder, row.wait);
        EXPECT_EQ(answer.kind, Case::timedOut) << row.wait;
        EXPECT_EQ(answer.word(), "timed-out");
        EXPECT_EQ(run.sleeps, row.sleeps) << row.wait;
        EXPECT_EQ(run.posts, 1);
    }
    // A wait of zero still reads once after posting.
    FakeRun run;
    run.onPost = [&] { run.write(checkedAt(start)); };
    EXPECT_EQ(run.service().requestCheck(folder, 0).kind, Case::checked);
}

TEST(UpdateServiceTest, StatusReportsTheSwitchAndTheInstalledBuild) {
    FakeRun run;
    // A text value is not a stored Boolean, so the switch keeps its default of on.
    run.store.setString("updatesCheck", "off");
    UpdateStatus found = checkedAt(start, Outcome::notOffered);
    // Build 100 lies below the installed 104, so the report drops the offer and the install error
    // and turns notOffered into upToDate.
    found.waiting = UpdateStatus::Offer("0.9", 100);
    found.installError = "old";
    run.write(found);
    const auto report = run.service().status();
    EXPECT_TRUE(report.check);
    EXPECT_EQ(report.version, "1.0.0");
    EXPECT_EQ(report.status, checkedAt(start, Outcome::upToDate));
    run.store.setBool("updatesCheck", false);
    EXPECT_FALSE(run.service().status().check);
}

TEST(UpdateServiceTest, ReadsTheSuiteFile) {
    testing::TempFolder temp;
    const auto suite = temp / "suite.plist";
    FakeRun run;
    // This record is an hour older than the one put in the file at the end, so the result tells
    // which source was read.
    run.write(checkedAt(start));

    // Not a property list: the store answers.
    testing::TempFolder::write(suite, "not a property list");
    EXPECT_EQ(run.service(suite).readStatus(), checkedAt(start));
    // A dictionary without the record: never, whatever the store holds.
    UserDefaults::file(suite);
    std::filesystem::remove(suite);
    UserDefaults file = UserDefaults::file(suite);
    file.setString("weekStart", "2");
    EXPECT_EQ(run.service(suite).readStatus(), UpdateStatus::never());
    // The record in it.
    checkedAt(start + std::chrono::hours{1}).write(file);
    EXPECT_EQ(run.service(suite).readStatus(), checkedAt(start + std::chrono::hours{1}));
}

TEST(UpdateServiceTest, ARecordReplacedAtTheSameSizeAndTimeIsStillRead) {
    testing::TempFolder temp;
    const auto suite = temp / "suite.plist";
    FakeRun run;
    UserDefaults file = UserDefaults::file(suite);
    checkedAt(start + std::chrono::hours{1}).write(file);
    // One service does all the reads, so anything it kept from the first two could show up in the
    // last. Size and modification time stay the same across the swap, so they cannot be what
    // reveals the new content.
    const UpdateService service = run.service(suite);
    EXPECT_EQ(service.readStatus(), checkedAt(start + std::chrono::hours{1}));
    EXPECT_EQ(service.readStatus(), checkedAt(start + std::chrono::hours{1}));

    // Another program writes a record of the same length into a new file and renames it over
    // the old one, keeping its modification time.
    const auto before = std::filesystem::file_size(suite);
    const auto modified = std::filesystem::last_write_time(suite);
    const auto other = temp / "other.plist";
    UserDefaults written = UserDefaults::file(other);
    checkedAt(start + std::chrono::hours{2}).write(written);
    // Both records must take up the same length, or the size would give the swap away and the last
    // read would prove less.
    ASSERT_EQ(std::filesystem::file_size(other), before);
    std::filesystem::last_write_time(other, modified);
    std::filesystem::rename(other, suite);
    EXPECT_EQ(service.readStatus(), checkedAt(start + std::chrono::hours{2}));
}

}  // namespace
}  // namespace quib
