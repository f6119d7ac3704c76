// Timers a crashed app left running: which ones recovery ends, where, when it may act at
// all, and the notice it leaves.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "settings/AppInstanceLock.hpp"
#include "timers/AppNotices.hpp"
#include "model/Heartbeat.hpp"
#include "timers/TimerServiceFixture.hpp"

namespace quib {
namespace {

namespace fs = std::filesystem;

using testing::at;
using testing::hereKey;
using testing::studioKey;

// The services fixture over a database file in a folder of its own, where an app lock can
// be left, held or missing.
class RecoveryTest : public testing::TimerServiceTest {
protected:
    // Replaces the fixture's `app` with a database on disk, because recovery looks for the app's
    // lock in the folder of the database.
    void SetUp() override {
        // mkdtemp() needs the six X at the end and overwrites them in place with the name it
        // picked, so the path is kept in a string that can be changed and `folder` is read from it
        // afterwards.
        std::string pattern = (fs::temp_directory_path() / "quib-recovery-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        AppDatabase::OpenOptions options;
        // A folder below the temporary one, so a preferences file can lie beside the data and
        // still be removed with it.
        options.directory = folder / "data";
        options.createIfMissing = true;
        options.groupEndSteps = DataServices::groupEndSteps();
        options.dataSteps = DataServices::dataSteps();
        app = AppDatabase::onDisk(options);
        // Seeding writes through `app`, so it has to follow the switch; earlier rows would not be
        // in the database on disk.
        acme = seedCompany();
        site = seedProject(acme);
    }
    // The database is let go before its files are deleted. The error_code overload keeps a failed
    // clean-up from throwing.
    void TearDown() override {
        app.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    fs::path dataDir() const { return folder / "data"; }
    // An app ran here once and quit: its lock file stays behind, held by nobody.
    void appRanOnce() { ASSERT_TRUE(AppInstanceLock::claim(dataDir())); }

    // Seeds a timer without an end. Without `beat` no heartbeat row is written, which is a case of
    // its own: recovery then has no time to end it at and leaves it running. Passing std::nullopt
    // as `key` gives an entry that names no device.
    TimeEntry running(Instant start, std::optional<Instant> beat,
                      std::optional<std::string> key = hereKey,
                      std::optional<std::string> agentSession = std::nullopt) {
        TimeEntry entry = entryOf(site, std::nullopt, std::move(key), start, std::nullopt,
                                  std::move(agentSession));
        if (beat) {
            app->write([&] {
                db().execute("INSERT INTO heartbeat(entryId, lastAliveAt) VALUES (?, ?)",
                             Heartbeat{entry.id, *beat}.toColumns());
            });
        }
        return entry;
    }

    // Keeps the order of the input, so comparing the result checks the order of the entries as
    // well as which ones they are.
    std::vector<Uuid> ids(const std::vector<TimeEntry>& entries) {
        std::vector<Uuid> out;
        for (const TimeEntry& e : entries) out.push_back(e.id);
        return out;
    }

    fs::path folder;
    Company acme;
    Project site;
    // A fixed calendar keeps the times in the notices, such as 10:50, independent of the time zone
    // of the machine running the tests.
    Calendar utc = Calendar::utc();
};

// Each timer ends at its last heartbeat, held between its start and `now`. A beat at 11:50 is used
// as it is, one at 12:05 becomes 12:00, and one at 10:00 on a timer started at 11:00 gives 11:00.
// Timers without a heartbeat, with another Mac's key or with an agent session are left alone.
TEST_F(RecoveryTest, EndsThisMacsTimersAtTheirLastHeartbeat) {
    appRanOnce();
    const TimeEntry stale = running(at("2025-03-10 09:00:00.000"), now - std::chrono::minutes{10});
    const TimeEntry ahead = running(at("2025-03-10 10:00:00.000"), now + std::chrono::minutes{5});
    const TimeEntry early = running(at("2025-03-10 11:00:00.000"), at("2025-03-10 10:00:00.000"));
    // An entry without a device key is treated as this Mac's own and is ended too.
    const TimeEntry unkeyed = running(at("2025-03-10 11:30:00.000"), now, std::nullopt);
    const TimeEntry noBeat = running(at("2025-03-10 08:00:00.000"), std::nullopt);
    const TimeEntry elsewhere = running(at("2025-03-10 08:30:00.000"), now, studioKey);
    const TimeEntry agent = running(at("2025-03-10 08:45:00.000"), now, hereKey, "session-1");
    const std::int64_t before = mark();

    // Passing std::nullopt for the preferences means that there is nowhere to leave a notice; the
    // timers are ended all the same.
    const std::vector<TimeEntry> stopped = timers().recoverWithNoAppRunning(now, std::nullopt, utc);

    // In the order of their starts, each as written.
    EXPECT_EQ(ids(stopped), (std::vector<Uuid>{stale.id, ahead.id, early.id, unkeyed.id}));
    EXPECT_EQ(load<TimeEntry>(stale.id)->endedAt, now - std::chrono::minutes{10});
    EXPECT_EQ(load<TimeEntry>(ahead.id)->endedAt, now);  // the clock went back
    EXPECT_EQ(load<TimeEntry>(early.id)->endedAt, early.startedAt);  // kept, with no length
    EXPECT_EQ(load<TimeEntry>(unkeyed.id)->endedAt, now);
    for (const TimeEntry& entry : stopped) {
        EXPECT_EQ(*load<TimeEntry>(entry.id), entry);
        EXPECT_EQ(entry.updatedAt, now);
        EXPECT_FALSE(heartbeatOf(entry.id));
    }
    for (const TimeEntry& untouched : {noBeat, elsewhere, agent}) {
        EXPECT_EQ(*load<TimeEntry>(untouched.id), untouched);
    }
    EXPECT_TRUE(heartbeatOf(elsewhere.id));
    const auto actions = actionsSince(before);
    EXPECT_EQ(kinds(actions), std::vector<std::string>(4, "entry.stop time_entry update"));
    EXPECT_EQ(groups(actions).size(), 1u);

    // Nothing is left to recover.
    EXPECT_TRUE(timers().recoverWithNoAppRunning(now, std::nullopt, utc).empty());
}

// A heartbeat ten minutes old is not enough to end a timer. Recovery and its preview also need a
// lock file that nobody holds: with no file, or with the lock taken, both return nothing and leave
// the entry, its heartbeat and the notice untouched.
TEST_F(RecoveryTest, DoesNothingUnlessTheAppIsSurelyNotRunning) {
    const TimeEntry entry = running(at("2025-03-10 09:00:00.000"), now - std::chrono::minutes{10});
    UserDefaults store = UserDefaults::inMemory();

    // A folder that never had an app lock file.
    EXPECT_TRUE(timers().recoverWithNoAppRunning(now, store, utc).empty());
    EXPECT_TRUE(timers().abandoned(now).empty());

    // A running app holds it.
    const std::optional<AppInstanceLock> held = AppInstanceLock::claim(dataDir());
    // `held` lives to the end of the test, so the lock stays taken during the calls below. In
    // appRanOnce() the claim is a temporary that is released at once.
    ASSERT_TRUE(held);
    EXPECT_TRUE(timers().recoverWithNoAppRunning(now, store, utc).empty());
    EXPECT_TRUE(timers().abandoned(now).empty());

    EXPECT_EQ(*load<TimeEntry>(entry.id), entry);
    EXPECT_TRUE(heartbeatOf(entry.id));
    EXPECT_FALSE(AppNotices::storedNotice(store, now, utc));
}

// In memory there is no folder and so no lock to look at, which counts as not knowing whether an
// app runs. Only recoverAfterCrash(), which does not ask, ends the timer.
TEST_F(RecoveryTest, ADatabaseWithoutAFileHasNoAppToAskAbout) {
    // The new database is empty, so the company and project seeded by SetUp() have to be made
    // again.
    app = AppDatabase::inMemory(DataServices::groupEndSteps());
    acme = seedCompany();
    site = seedProject(acme);
    const TimeEntry entry = running(at("2025-03-10 09:00:00.000"), now - std::chrono::minutes{10});
    EXPECT_TRUE(timers().recoverWithNoAppRunning(now, std::nullopt, utc).empty());
    EXPECT_TRUE(timers().abandoned(now).empty());
    EXPECT_FALSE(load<TimeEntry>(entry.id)->endedAt);

    // The app's own recovery after its crash asks nobody.
    EXPECT_EQ(ids(timers().recoverAfterCrash(now)), std::vector<Uuid>{entry.id});
}

// The lock is held throughout, as it is when the app recovers its own timers after restarting.
// recoverWithNoAppRunning() would do nothing here, while this call still ends the timer at its
// 10:50 heartbeat and clears that.
TEST_F(RecoveryTest, AfterACrashTheAppEndsItsTimersWhateverTheLock) {
    const std::optional<AppInstanceLock> held = AppInstanceLock::claim(dataDir());
    const TimeEntry entry = running(at("2025-03-10 09:00:00.000"), at("2025-03-10 10:50:00.000"));
    const std::vector<TimeEntry> stopped = timers().recoverAfterCrash(now);
    EXPECT_EQ(ids(stopped), std::vector<Uuid>{entry.id});
    EXPECT_EQ(load<TimeEntry>(entry.id)->endedAt, at("2025-03-10 10:50:00.000"));
    EXPECT_FALSE(heartbeatOf(entry.id));
}

// The preview returns the entries as recovery would write them, with their ends filled in, which
// is why the two results can be compared whole at the end. The timer without a heartbeat is in
// neither.
TEST_F(RecoveryTest, ThePreviewShowsWhatARecoveryWouldEndAndChangesNothing) {
    appRanOnce();
    running(at("2025-03-10 09:00:00.000"), now - std::chrono::minutes{10});
    running(at("2025-03-10 10:00:00.000"), now + std::chrono::minutes{5});
    running(at("2025-03-10 08:00:00.000"), std::nullopt);
    const std::int64_t before = mark();
    const std::int64_t beats = count("heartbeat");

    const std::vector<TimeEntry> preview = timers().abandoned(now);
    EXPECT_EQ(preview.size(), 2u);
    EXPECT_EQ(mark(), before);
    EXPECT_EQ(count("heartbeat"), beats);
    // All three are still running in the database, the two in the preview included.
    EXPECT_EQ(db().scalarInteger("SELECT COUNT(*) FROM time_entry WHERE endedAt IS NULL"), 3);

    // Comes last because it does change the entries; after it there would be nothing left to
    // preview.
    EXPECT_EQ(timers().recoverWithNoAppRunning(now, std::nullopt, utc), preview);
}

// A later recovery adds to the stored line instead of writing a second one. Two timers ended at
// 10:40 and 10:50 give "2 timers" and 10:50. A third ended at 10:45 raises the count to 3, while
// the time stays at the later 10:50.
TEST_F(RecoveryTest, RecoveriesLeaveOneNoticeLineThatCountsThemAll) {
    appRanOnce();
    UserDefaults store = UserDefaults::file(folder / "prefs.plist");
    running(at("2025-03-10 09:00:00.000"), at("2025-03-10 10:40:00.000"));
    running(at("2025-03-10 09:30:00.000"), at("2025-03-10 10:50:00.000"));
    EXPECT_EQ(timers().recoverWithNoAppRunning(now, store, utc).size(), 2u);
    EXPECT_EQ(AppNotices::storedNotice(store, now, utc),
              "Quib did not quit cleanly. 2 timers were stopped at 10:50, the last time it was "
              "running.");

    running(at("2025-03-10 10:00:00.000"), at("2025-03-10 10:45:00.000"));
    EXPECT_EQ(timers().recoverWithNoAppRunning(now, store, utc).size(), 1u);
    EXPECT_EQ(AppNotices::storedNotice(store, now, utc),
              "Quib did not quit cleanly. 3 timers were stopped at 10:50, the last time it was "
              "running.");

    // Nothing stopped: nothing said.
    EXPECT_TRUE(timers().recoverWithNoAppRunning(now, store, utc).empty());
    // The last recovery stopped nothing, so the line from before is still the only one.
    EXPECT_EQ(AppNotices::noticeLines(store.storedString(AppNotices::recoveryNoticeKey)).size(),
              1u);
}

// The wording follows the count, "1 timer was" against "3 timers were", and the date is added when
// the latest end is not on the current day.
TEST_F(RecoveryTest, TheSentenceCountsTheTimersAndGivesTheLatestEnd) {
    appRanOnce();
    running(at("2025-03-10 09:00:00.000"), at("2025-03-10 10:50:00.000"));
    std::vector<TimeEntry> stopped = timers().recoverWithNoAppRunning(now, std::nullopt, utc);
    EXPECT_EQ(AppNotices::recoveryText(stopped, now, utc),
              "Quib did not quit cleanly. 1 timer was stopped at 10:50, the last time it was "
              "running.");

    // Three timers, the latest last alive the day before.
    const Instant later = at("2025-03-15 09:00:00.000");
    // The latest end, 17:05, belongs to the second of the three by start, so taking the end of the
    // first or last entry in the list would give the wrong time.
    running(at("2025-03-14 08:00:00.000"), at("2025-03-14 12:00:00.000"));
    running(at("2025-03-14 09:00:00.000"), at("2025-03-14 17:05:00.000"));
    running(at("2025-03-14 10:00:00.000"), at("2025-03-14 16:00:00.000"));
    stopped = timers().recoverWithNoAppRunning(later, std::nullopt, utc);
    EXPECT_EQ(AppNotices::recoveryText(stopped, later, utc),
              "Quib did not quit cleanly. 3 timers were stopped at 14 Mar 2025 at 17:05, the "
              "last time it was running.");
}

// The timer is ended and its heartbeat removed even though the notice cannot be stored. The
// damaged file is not replaced, so whatever it holds is still there afterwards.
TEST_F(RecoveryTest, ADamagedPreferencesFileCostsTheNoticeNotTheRecovery) {
    appRanOnce();
    const fs::path prefs = folder / "prefs.plist";
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the preferences are read.
    std::ofstream(prefs) << "this is no property list";
    UserDefaults store = UserDefaults::file(prefs);
    // Makes sure that the file really counts as damaged; otherwise the rest would only repeat an
    // ordinary recovery.
    ASSERT_TRUE(store.damage());
    const TimeEntry entry = running(at("2025-03-10 09:00:00.000"), at("2025-03-10 10:50:00.000"));

    const std::vector<TimeEntry> stopped = timers().recoverWithNoAppRunning(now, store, utc);

    EXPECT_EQ(ids(stopped), std::vector<Uuid>{entry.id});
    EXPECT_EQ(load<TimeEntry>(entry.id)->endedAt, at("2025-03-10 10:50:00.000"));
    EXPECT_FALSE(heartbeatOf(entry.id));
    // Reads the file back whole, so even an addition to the damaged text would fail the
    // comparison.
    std::ifstream read(prefs);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(read), {}), "this is no property list");
}

}  // namespace
}  // namespace quib
