/*
 * Runs a fold from its entry points: `compact`, `compactIfDue` with its one try per UTC day,
 * `status`, and the two halves `planFold` and `commitFold`. A call first asks whether an earlier
 * refusal or the path's state already answers it, then reads the log and plans, and finally writes
 * in one transaction once the guard has compared the rows. The `log_compact_try` row carries a
 * day's outcome from one call to the next. Tests about files open a temporary folder, the rest
 * stay in memory, and a statement trace shows whether the log was read at all.
 */
#include "sync/CompactionEntry.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

#include "actionlog/AppDatabase.hpp"
#include "actionlog/MergeReadsFixture.hpp"
#include "actionlog/PathState.hpp"
#include "database/Transaction.hpp"
#include "services/DataServices.hpp"
#include "sync/CompactionFixture.hpp"

namespace quib {
namespace {

namespace fs = std::filesystem;
using namespace quib::testing;

// Noon of day 0, which is 2024-03-10 in UTC. Both the stored day and the name of the safety copy
// expected below follow from it.
const Instant entryNow = foldTime(0, 12);
// The start of the statement that reads the log, matched as a prefix in the trace. It must keep
// step with the SQL: with another text the checks for no read would pass without proving anything,
// and only the checks for exactly one read would notice.
const std::string logRead = "SELECT machine, seq, atWall, seen FROM action";

// Builds a result from holds that name no machine, as the path's state, the guard and the worth of
// a fold give them. Holds of a particular Mac are written out where they are expected.
Compaction::Result held(std::vector<Compaction::Reason> reasons) {
    Compaction::Result result;
    for (Compaction::Reason reason : reasons)
        result.heldBy.push_back(Compaction::Hold{std::nullopt, std::nullopt, reason});
    return result;
}

// A missing row and a NULL column both come back empty. Tests that expect an empty `heldBack`
// therefore check `day` as well, to show that a try was recorded. The column name is joined into
// the text because SQL cannot bind an identifier.
std::optional<std::string> storedTry(Database& db, const std::string& column) {
    auto row = db.queryRow("SELECT " + column + " FROM log_compact_try WHERE id = 1");
    if (!row) return std::nullopt;
    return row->optionalText(column);
}

// A data folder of its own, opened as the command line opens it.
class EntryFolder {
public:
    EntryFolder() {
        std::string pattern = (fs::temp_directory_path() / "quib-fold-XXXXXX").string();
        // `mkdtemp` replaces the X characters in place, so it needs the string's writable buffer
        // and not a constant one.
        root_ = fs::path(::mkdtemp(pattern.data()));
    }
    // Tests declare the folder before the Mac that uses it. Destruction runs in reverse, so the
    // Mac goes first and the directory is removed after it. The error code keeps a failed removal
    // from throwing out of the destructor.
    ~EntryFolder() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // A copy would remove the same directory a second time, possibly while the first is still in
    // use.
    EntryFolder(const EntryFolder&) = delete;
    EntryFolder& operator=(const EntryFolder&) = delete;

    const fs::path& path() const { return root_; }
    // Each call opens the folder anew. A read-only open never creates the database, so a writable
    // one must have come first.
    std::shared_ptr<AppDatabase> open(bool readOnly = false) const {
        AppDatabase::OpenOptions options;
        options.directory = root_;
        options.createIfMissing = !readOnly;
        options.readOnly = readOnly;
        options.strict = true;
        options.groupEndSteps = DataServices::groupEndSteps();
        options.dataSteps = DataServices::dataSteps();
        return AppDatabase::onDisk(options);
    }
    // Goes by the prefix alone and in whatever order the directory gives, so callers look at the
    // number of names, or at the first when there is just one.
    std::vector<std::string> safetyCopies() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root_)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(Compaction::safetyCopyPrefix)) names.push_back(name);
        }
        return names;
    }

private:
    fs::path root_;
};

// These two rows are enough for the database to count as joined to a path; no folder of batches
// has to exist. Outside a sync pass such a database answers `syncOff`.
void joinAPath(Database& db) {
    writeTransaction(db, [&] {
        db.execute("INSERT INTO path_state(id, pathId) VALUES (1, 'path-1')");
        db.execute("INSERT INTO log_join(id, joinedAt) VALUES (1, '2024-03-01 09:00:00.000')");
    });
}

TEST(CompactionEntryTest, HeldBackTextNamesWhatHeldTheFold) {
    struct Case {
        const char* label;
        Compaction::Result result;
        std::optional<std::string> text;
    };
    // A guard refusal is told by its failure text, after the prefix `guard: `, and not by the name
    // of its reason. Other holds are given by name, joined with commas.
    Compaction::Result refusal = held({Compaction::Reason::guardFailed});
    refusal.failure = "a fold would have changed 1 row: company X";
    Compaction::Result written;
    written.snapshot = "00000000-1111-4111-8111-000000000000";
    const Case cases[] = {
        {"holds in order, repeats kept",
         held({Compaction::Reason::noActionSince, Compaction::Reason::noActionSince,
               Compaction::Reason::notSeen}),
         "noActionSince,noActionSince,notSeen"},
        {"one hold", held({Compaction::Reason::syncOff}), "syncOff"},
        {"a guard refusal", refusal, "guard: a fold would have changed 1 row: company X"},
        {"a written fold", written, std::nullopt},
        {"nothing to fold", Compaction::Result{}, std::nullopt},
    };
    // A written fold and a fold with nothing to do both give no text, so the text alone cannot
    // tell them apart; `compacted` does.
    for (const auto& c : cases) EXPECT_EQ(c.result.heldBackText(), c.text) << c.label;
    EXPECT_TRUE(written.compacted());
    EXPECT_FALSE(refusal.compacted());
}

const std::string entryKey = "11111111-1111-4111-8111-111111111111";
const std::string otherKey = "22222222-2222-4222-8222-222222222222";

TEST(CompactionEntryTest, TheTryCountsForItsUtcDay) {
    FoldMac mac(entryKey, "Desk");
    Database& db = mac.db();
    struct Case {
        std::optional<std::string> heldBack;
        Instant askedAt;
        bool sameDay;
        std::optional<std::string> refusal;
    };
    // The try is recorded at noon of day 0. Asked at 23.99 hours, which is 23:59:24, it still
    // counts; at the next midnight, or a millisecond before its own day began, it does not. Only
    // text after `guard: ` is a refusal to repeat: a plain hold, a bare `guard:` and an empty
    // outcome still use up the day but refuse nothing.
    const Case cases[] = {
        {"guard: the rows differ", foldTime(0, 23.99), true, "the rows differ"},
        {"guard: the rows differ", foldTime(1, 0), false, std::nullopt},
        {"guard: the rows differ", foldTime(0, 0) - Milliseconds(1), false, std::nullopt},
        {"noActionSince", foldTime(0, 1), true, std::nullopt},
        {"guard:", foldTime(0, 1), true, std::nullopt},
        {std::nullopt, foldTime(0, 1), true, std::nullopt},
    };
    for (const auto& c : cases) {
        // Every round overwrites the same row, so the count after the loop must still be one.
        writeTransaction(db, [&] { Compaction::recordTry(db, entryNow, c.heldBack); });
        EXPECT_EQ(storedTry(db, "day"), "2024-03-10");
        EXPECT_EQ(storedTry(db, "heldBack"), c.heldBack);
        EXPECT_EQ(Compaction::lastTryDay(db, c.askedAt), c.sameDay) << c.heldBack.value_or("-");
        EXPECT_EQ(Compaction::todaysRefusal(db, c.askedAt), c.refusal) << c.heldBack.value_or("-");
    }
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM log_compact_try"), 1);
}

// Today's refusal answers at once; the next UTC day reads the log again.
TEST(CompactionEntryTest, AGuardRefusalStandsForTheRestOfTheDay) {
    FoldMac mac(entryKey, "Desk");
    mac.addCompany("Old", foldTime(-2, 10));
    Database& db = mac.db();
    writeTransaction(db, [&] {
        Compaction::recordTry(db, entryNow,
                              std::string("guard: a fold would have changed 1 row: X"));
    });

    // The trace starts after the setup, so it holds only what the calls to `compact` run.
    StatementTrace trace(db);
    Compaction::Result expected = held({Compaction::Reason::guardFailed});
    expected.failure = "a fold would have changed 1 row: X";
    // The last two arguments say whether this is a dry run and whether it runs inside a sync pass.
    // The refusal comes back as a full result, with the prefix taken off its failure text, so the
    // caller sees the same answer as when the guard first refused.
    EXPECT_EQ(Compaction::compact(db, foldTime(0, 23), std::nullopt, false, false), expected);
    EXPECT_TRUE(trace.starting(logRead).empty());

    // The walk back from the next day's midnight finds nothing written since.
    EXPECT_EQ(Compaction::compact(db, foldTime(1, 1), std::nullopt, false, false),
              (Compaction::Result{.heldBy = {Compaction::Hold{
                                      entryKey, "Desk", Compaction::Reason::noActionSince}}}));
    // The trace has not been cleared since the refusal, so the single read belongs to the call on
    // the next day.
    EXPECT_EQ(trace.starting(logRead).size(), 1U);
    // A dry run looks past today's refusal.
    trace.clear();
    Compaction::compact(db, foldTime(0, 23), std::nullopt, true, false);
    EXPECT_EQ(trace.starting(logRead).size(), 1U);
}

TEST(CompactionEntryTest, AJoinedDatabaseFoldsOnlyInASyncPass) {
    FoldMac mac(entryKey, "Desk");
    mac.addCompany("Old", foldTime(-2, 10));
    Database& db = mac.db();
    joinAPath(db);

    // Joined but outside a pass, the call must answer from the path's state before it spends a
    // read on the log.
    StatementTrace trace(db);
    EXPECT_EQ(Compaction::compact(db, entryNow, std::nullopt, false, false),
              held({Compaction::Reason::syncOff}));
    EXPECT_TRUE(trace.starting(logRead).empty());

    struct Case {
        const char* column;
        std::string value;
        Compaction::Result expected;
    };
    // Both columns hold JSON keyed by machine. A key in `unverified` continues with a file name
    // after an escaped slash, so the machine has to be taken from its start. The third row carries
    // only the other Mac's mark: the fold passes the path's checks and is held by the log instead.
    const Case cases[] = {
        {"behind", R"({")" + entryKey + R"(":{"from":2,"path":1}})",
         held({Compaction::Reason::behind})},
        {"unverified", R"({")" + entryKey + R"(\/x.quibbatch":1709900000})",
         held({Compaction::Reason::unverified})},
        // Another Mac's marks are not this Mac's business.
        {"behind", R"({")" + otherKey + R"(":{"from":2,"path":1}})",
         Compaction::Result{
             .heldBy = {Compaction::Hold{entryKey, "Desk", Compaction::Reason::noActionSince}}}},
    };
    for (const auto& c : cases) {
        writeTransaction(db, [&] {
            // Both marks are cleared first, so each row is decided by its own column and not by
            // what the row before left.
            db.execute("UPDATE path_state SET behind = NULL, unverified = NULL WHERE id = 1");
            db.execute("UPDATE path_state SET " + std::string(c.column) + " = ? WHERE id = 1",
                       {c.value});
        });
        // The last argument is true here: inside a pass `syncOff` no longer answers first, and the
        // marks get their turn.
        EXPECT_EQ(Compaction::compact(db, entryNow, std::nullopt, false, true), c.expected)
            << c.column << " " << c.value;
    }
}

TEST(CompactionEntryTest, TheDueCheckTriesOnceAUtcDay) {
    EntryFolder folder;
    FoldMac mac(folder.open(), "Desk");
    mac.addCompany("Old", foldTime(-2, 10));
    Database& db = mac.db();

    // The only action is two days old, so the Mac has written nothing since midnight and its own
    // silence holds the fold. The held outcome is recorded all the same and uses up the day.
    const auto first = Compaction::compactIfDue(mac.app(), entryNow, false);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->heldBackText(), "noActionSince");
    EXPECT_EQ(storedTry(db, "day"), "2024-03-10");
    EXPECT_EQ(storedTry(db, "heldBack"), "noActionSince");
    // An empty answer means that no try was made, unlike a result that is held. At 23:00 the day
    // is spent; an hour into the next one the check tries again and moves the stored day on.
    EXPECT_EQ(Compaction::compactIfDue(mac.app(), foldTime(0, 23), false), std::nullopt);
    EXPECT_TRUE(Compaction::compactIfDue(mac.app(), foldTime(1, 1), false));
    EXPECT_EQ(storedTry(db, "day"), "2024-03-11");

    // Nothing in memory, nothing read-only.
    FoldMac memory(entryKey, "Desk");
    memory.addCompany("Old", foldTime(-2, 10));
    // Day 5 has no try yet, so the day cannot be what stops the check here; the same holds for the
    // read-only database below.
    EXPECT_EQ(Compaction::compactIfDue(memory.app(), foldTime(5, 1), false), std::nullopt);
    // The assignment replaces the app that `db` was taken from, so `db` may not be used from here
    // on.
    mac = FoldMac(folder.open(true), "Desk");
    EXPECT_EQ(Compaction::compactIfDue(mac.app(), foldTime(5, 1), false), std::nullopt);
}

// A log whose every action is of today has no cut due: the day's try says so without reading
// the log, and is the day's try all the same. One action older than midnight and the log is
// read again, as before.
TEST(CompactionEntryTest, ALogOfTodayAloneIsNotRead) {
    EntryFolder folder;
    FoldMac mac(folder.open(), "Desk");
    mac.addCompany("New", foldTime(0, 9));
    mac.addCompany("Newer", foldTime(0, 11));
    Database& db = mac.db();

    StatementTrace trace(db);
    const auto today = Compaction::compactIfDue(mac.app(), entryNow, false);
    ASSERT_TRUE(today);
    // An empty result means that nothing was due, which differs from a hold: no reason is given,
    // and the stored try has a day but no text.
    EXPECT_EQ(*today, Compaction::Result{});
    EXPECT_EQ(storedTry(db, "day"), "2024-03-10");
    EXPECT_EQ(storedTry(db, "heldBack"), std::nullopt);
    // The check must learn from something cheaper than the full read that nothing lies before
    // midnight.
    EXPECT_TRUE(trace.starting(logRead).empty());

    // The next day both are older than its midnight: the walk reads the log and finds a cut
    // to weigh, whatever holds it.
    const Compaction::Result next =
        Compaction::compact(db, foldTime(1, 1), std::nullopt, true, false);
    // Only a difference from the empty result is asked for, so the test does not depend on which
    // hold applies.
    EXPECT_FALSE(next == Compaction::Result{});
    EXPECT_EQ(trace.starting(logRead).size(), 1U);
}

// A log the decision cannot read fails the check; the failure is the day's try, so the
// same day does not fail again.
TEST(CompactionEntryTest, AFailingFoldIsRecordedAndThrown) {
    EntryFolder folder;
    FoldMac mac(folder.open(), "Desk");
    mac.addCompany("Old", foldTime(-2, 10));
    Database& db = mac.db();
    // A copy of a real action keeps every other column valid. The machine and sequence number
    // change so that it does not collide with the original, and only the `seen` text is
    // unreadable.
    LoggedAction unreadable = mac.log().back();
    unreadable.machine = otherKey;
    unreadable.seq = 1;
    unreadable.seen = "{not a clock";
    writeTransaction(db, [&] { putAction(db, unreadable); });

    // The message is kept instead of merely expecting a throw, because the stored try must carry
    // exactly the same text.
    std::string thrown;
    try {
        Compaction::compactIfDue(mac.app(), entryNow, false);
    } catch (const std::exception& error) {
        thrown = error.what();
    }
    ASSERT_FALSE(thrown.empty());
    // The try outlives the exception. If it were lost with the failed work, the check an hour
    // later would read the broken log and throw again instead of answering that the day is spent.
    EXPECT_EQ(storedTry(db, "day"), "2024-03-10");
    EXPECT_EQ(storedTry(db, "heldBack"), thrown);
    EXPECT_EQ(Compaction::compactIfDue(mac.app(), foldTime(0, 13), false), std::nullopt);
}

// The path's state can change within the day: a hold it alone caused is not the day's try.
TEST(CompactionEntryTest, ASyncOffHoldIsNotTheDaysTry) {
    EntryFolder folder;
    FoldMac mac(folder.open(), "Desk");
    mac.addCompany("Old", foldTime(-2, 10));
    Database& db = mac.db();
    joinAPath(db);

    // The second round proves the point: had the first been recorded, this one would get an empty
    // answer instead of `syncOff`.
    for (int round = 0; round < 2; ++round) {
        const auto answer = Compaction::compactIfDue(mac.app(), entryNow, false);
        ASSERT_TRUE(answer) << round;
        EXPECT_EQ(*answer, held({Compaction::Reason::syncOff})) << round;
        EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM log_compact_try"), 0) << round;
    }
    // In a pass it reads the log, and what held it then is the day's try.
    const auto inPass = Compaction::compactIfDue(mac.app(), entryNow, true);
    ASSERT_TRUE(inPass);
    // The earlier `syncOff` answers left the day open, so a pass on the same day still gets its
    // try. From then on the stored hold is the one found in the log.
    EXPECT_EQ(inPass->heldBackText(), "noActionSince");
    EXPECT_EQ(storedTry(db, "heldBack"), "noActionSince");
}

TEST(CompactionEntryTest, OneSafetyCopyPerFolder) {
    EntryFolder folder;
    FoldMac mac(folder.open(), "Desk");
    mac.addCompany("Old", foldTime(-2, 10));
    // A database on disk has a file, so the optional can be read directly.
    const fs::path file = *mac.app().fileURL();
    Compaction::safetyCopy(mac.db(), file, entryNow);
    // The name carries the UTC day and time of the instant passed in, here noon, and not the time
    // at which the test runs.
    ASSERT_EQ(folder.safetyCopies(),
              (std::vector<std::string>{"quib-before-compaction-2024-03-10-120000.sqlite"}));
    // Opening the copy and counting its companies shows a usable database, not just a file with
    // the right name.
    auto copy = Database::open((folder.path() / folder.safetyCopies().front()).string());
    EXPECT_EQ(copy.scalarInteger("SELECT COUNT(*) FROM company"), 1);

    // Another database in the same folder, another day: the copy there is enough.
    Compaction::safetyCopy(mac.db(), folder.path() / "other.sqlite", foldTime(3, 1));
    // The prefix in the folder decides, not the database's name or the day, so a second call
    // writes nothing.
    EXPECT_EQ(folder.safetyCopies().size(), 1U);
}

TEST(CompactionEntryTest, AFailedSafetyCopyLeavesNoFile) {
    EntryFolder folder;
    FoldMac mac(folder.open(), "Desk");
    // The parent directory does not exist, so the copy cannot be written. The call must throw
    // without creating that directory, and must leave no partial copy in the real folder either.
    const fs::path missing = folder.path() / "gone" / "quib.sqlite";
    EXPECT_ANY_THROW(Compaction::safetyCopy(mac.db(), missing, entryNow));
    EXPECT_FALSE(fs::exists(missing.parent_path()));
    EXPECT_TRUE(folder.safetyCopies().empty());
}

// Old work before yesterday's midnight, new work today: today's midnight folds the old.
void writeOldAndNew(FoldMac& mac) {
    mac.addCompany("Old", foldTime(-2, 10));
    mac.addCompany("Older still", foldTime(-2, 11));
    // Today's action is what lets the fold happen: without it the Mac would be silent since
    // midnight and hold its own cut.
    mac.addCompany("New", foldTime(0, 9));
}

// Takes every column in the order of the ids, so two states compare equal only if no company row
// changed at all.
std::vector<std::vector<DatabaseValue>> companies(Database& db) {
    std::vector<std::vector<DatabaseValue>> rows;
    for (const Row& row : db.query("SELECT * FROM company ORDER BY id"))
        rows.push_back(row.values());
    return rows;
}

TEST(CompactionEntryTest, AFoldOnDiskIsReportedAndCopiedOnce) {
    EntryFolder folder;
    FoldMac mac(folder.open(), "Desk");
    writeOldAndNew(mac);
    Database& db = mac.db();
    // Rows and count are taken before the fold, because the actions counted here are gone
    // afterwards.
    const auto rowsBefore = companies(db);
    const std::int64_t foldedCount =
        db.scalarInteger("SELECT COUNT(*) FROM action WHERE atWall < ?", {foldMidnight(0)});

    const Compaction::Result result =
        Compaction::compact(db, entryNow, mac.app().fileURL(), false, false);
    ASSERT_TRUE(result.compacted());
    EXPECT_EQ(result.cut, Instant(Milliseconds(foldMidnight(0))));
    EXPECT_EQ(result.snapshot, Compaction::snapshotKey(mac.key(), foldMidnight(0)));
    EXPECT_EQ(result.folded, foldedCount);
    // `rows` counts the inserts the snapshot holds for table rows; its own head is an insert too
    // and has to be left out.
    EXPECT_EQ(result.rows, db.scalarInteger("SELECT COUNT(*) FROM action WHERE machine = ? AND "
                                            "tbl <> 'snapshot_head' AND op = 'insert'",
                                            {*result.snapshot}));
    EXPECT_TRUE(result.heldBy.empty());
    EXPECT_EQ(result.failure, std::nullopt);
    EXPECT_EQ(companies(db), rowsBefore);
    // The Mac's own actions before the cut are gone. What they said now lives under the snapshot's
    // key, while the company rows stay as they were.
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM action WHERE atWall < ? AND machine = ?",
                               {foldMidnight(0), mac.key()}),
              0);
    EXPECT_EQ(folder.safetyCopies().size(), 1U);
    auto copy = Database::open((folder.path() / folder.safetyCopies().front()).string());
    // No snapshot in the copy shows that it was taken before the fold was written, which is what
    // makes it a way back.
    EXPECT_EQ(copy.scalarInteger("SELECT COUNT(*) FROM log_snapshot"), 0);

    // A later fold of a database that has folded makes no second copy, whatever the folder.
    for (const auto& name : folder.safetyCopies()) fs::remove(folder.path() / name);
    mac.addCompany("Newer", foldTime(1, 9));
    const Compaction::Result later =
        Compaction::compact(db, foldTime(1, 12), mac.app().fileURL(), false, false);
    // The copies were deleted first, so the folder can no longer be the reason why none is made.
    // The database's own earlier fold is.
    EXPECT_TRUE(later.compacted());
    EXPECT_TRUE(folder.safetyCopies().empty());
}

// After the first fold a fold waits until what it would fold is worth writing the snapshot
// again: a day with one new action records the day's try as held, and folds once enough is
// new.
TEST(CompactionEntryTest, ALaterFoldWaitsUntilWhatItFoldsIsWorthTheSnapshot) {
    FoldMac mac(entryKey, "Desk");
    // Twelve companies make the snapshot large enough that one new action stays far under a
    // quarter of it.
    for (int i = 0; i < 12; ++i) mac.addCompany("Old " + std::to_string(i), foldTime(-2, 10));
    mac.addCompany("New", foldTime(0, 9));
    Database& db = mac.db();
    const Compaction::Result first = Compaction::compact(db, entryNow, std::nullopt, false, false);
    ASSERT_TRUE(first.compacted());
    const std::int64_t snapshotActions =
        db.scalarInteger("SELECT COUNT(*) FROM action WHERE machine = ?", {*first.snapshot});
    // The lambda ends the read transaction before the next write begins, and lets the log be
    // constant.
    const Compaction::Log log = [&] {
        Transaction read(db, Transaction::Mode::deferred);
        return Compaction::readLog(db);
    }();
    EXPECT_EQ(log.snapshotActions, snapshotActions);

    mac.addCompany("Day one", foldTime(1, 9));
    const Compaction::Result small =
        Compaction::compact(db, foldTime(1, 12), std::nullopt, false, false);
    // The cut is now midnight 1, and only "New" from 09:00 on day 0 lies between it and the last
    // fold. "Day one" was written after the cut and adds nothing to the share.
    EXPECT_EQ(small, held({Compaction::Reason::notWorth}));
    EXPECT_EQ(small.heldBackText(), "notWorth");

    // A busy day brings what a fold at the next midnight folds up to a quarter.
    const auto ordinary = [&] {
        // Whatever is not under the snapshot's key is work a later fold still has to take in.
        return db.scalarInteger("SELECT COUNT(*) FROM action WHERE machine <> ?",
                                {*first.snapshot});
    };
    // Actions are added until four times their number reaches the size of the snapshot. The number
    // is read from the database each round, because the test does not assume how many actions the
    // snapshot holds.
    for (int i = 0; 4 * ordinary() < snapshotActions; ++i) {
        mac.addCompany("Busy " + std::to_string(i), foldTime(1, 10));
    }
    // Written after the loop, since it lies past midnight 2 and must not count toward the quarter.
    // It also gives the Mac an action since that cut.
    mac.addCompany("Day two", foldTime(2, 9));
    const Compaction::Result worth =
        Compaction::compact(db, foldTime(2, 12), std::nullopt, false, false);
    EXPECT_TRUE(worth.compacted());
    EXPECT_EQ(worth.cut, Instant(Milliseconds(foldMidnight(2))));
}

TEST(CompactionEntryTest, AFoldInMemoryNeedsNoCopy) {
    FoldMac mac(entryKey, "Desk");
    writeOldAndNew(mac);
    // Without a file there is nothing to copy, and the missing path must not stop the fold.
    EXPECT_TRUE(Compaction::compact(mac.db(), entryNow, std::nullopt, false, false).compacted());
    EXPECT_EQ(mac.db().scalarInteger("SELECT COUNT(*) FROM log_snapshot"), 1);
}

// Whatever the decision rested on is read again inside the write; a log that moved gets
// nothing written.
TEST(CompactionEntryTest, ALogThatMovedBeforeTheWriteIsLeftAlone) {
    struct Case {
        const char* label;
        double day;
        double hours;
    };
    const Case cases[] = {
        {"an action before the cut", -1, 15},
        {"an action after the cut", 0, 10},
    };
    for (const auto& c : cases) {
        FoldMac mac(entryKey, "Desk");
        writeOldAndNew(mac);
        Database& db = mac.db();
        // Planning only reads. The gap between the plan and the write is where another process can
        // get in, and the test puts its change there.
        auto planned = Compaction::planFold(db, entryNow, std::nullopt, false, false);
        ASSERT_TRUE(std::holds_alternative<Compaction::FoldPlan>(planned)) << c.label;
        const auto& plan = std::get<Compaction::FoldPlan>(planned);

        // The hybrid clock never goes back: another process's write lands at its own time.
        FoldMac other(entryKey, "Desk");
        // Made on a second Mac with the same key, so that the action carries the wall the row asks
        // for, then copied into the first database.
        other.addCompany("Elsewhere", foldTime(static_cast<int>(c.day), c.hours));
        LoggedAction moved = other.log().back();
        // A number far above those in use keeps the copied action from colliding with one this
        // machine already has.
        moved.seq = 1000;
        writeTransaction(db, [&] { putAction(db, moved); });

        // Counted after the foreign action went in, so an equal count later means the commit
        // neither removed an action nor added one.
        const std::int64_t actionsBefore = db.scalarInteger("SELECT COUNT(*) FROM action");
        // A log that moved is answered with an empty value and no exception, so the caller can
        // simply leave the fold for another time. An action after the cut counts too, although it
        // would not itself be folded.
        EXPECT_EQ(writeTransaction(db, [&] { return Compaction::commitFold(db, plan, entryNow); }),
                  std::nullopt)
            << c.label;
        EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM log_snapshot"), 0) << c.label;
        EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM action"), actionsBefore) << c.label;
    }

    // The path changing under it counts as a move too.
    FoldMac mac(entryKey, "Desk");
    writeOldAndNew(mac);
    Database& db = mac.db();
    auto planned = Compaction::planFold(db, entryNow, std::nullopt, false, false);
    ASSERT_TRUE(std::holds_alternative<Compaction::FoldPlan>(planned));
    joinAPath(db);
    EXPECT_EQ(writeTransaction(db,
                               [&] {
                                   return Compaction::commitFold(
                                       db, std::get<Compaction::FoldPlan>(planned), entryNow);
                               }),
              std::nullopt);
}

// The plan's replay is the guard's yardstick: it must give what the shared replay of the
// snapshot and the later actions gives, and what the database holds.
TEST(CompactionEntryTest, ThePlansReplayIsTheSharedReplayOfTheFoldedLog) {
    FoldMac mac(entryKey, "Desk");
    writeOldAndNew(mac);
    // The later steps cross the cut at midnight 0 on purpose. "Renamed" is created and renamed
    // before it and renamed again after; "Gone" is created before it and removed after. The
    // snapshot must therefore carry a company that the final state no longer has.
    const Company renamed = mac.addCompany("Renamed", foldTime(-2, 12));
    mac.renameCompany(renamed, "Renamed twice", foldTime(-1, 9));
    const Company gone = mac.addCompany("Gone", foldTime(-2, 13));
    mac.removeCompany(gone, foldTime(0, 8));
    mac.renameCompany(renamed, "Renamed after", foldTime(0, 10));
    Database& db = mac.db();
    auto planned = Compaction::planFold(db, entryNow, std::nullopt, false, false);
    ASSERT_TRUE(std::holds_alternative<Compaction::FoldPlan>(planned));
    const auto& plan = std::get<Compaction::FoldPlan>(planned);
    // With nothing after the cut the replay would test the snapshot alone.
    ASSERT_FALSE(plan.after.empty());

    std::vector<LoggedAction> folded;
    // The snapshot's actions come first and the later ones follow, the order in which the folded
    // log would be replayed.
    for (const ActionSync::Wire& wire : plan.snapshot.actions) {
        folded.push_back(wire.loggedAction());
    }
    folded.insert(folded.end(), plan.after.begin(), plan.after.end());
    const ActionSync::Replayed shared = ActionSync::scratchReplay(folded);

    // Rows are reduced to their values per table, so that the comparison is about content.
    auto values = [](const ActionSync::TableRows& rows) {
        std::map<LoggedTable, std::vector<std::vector<DatabaseValue>>> out;
        for (const auto& [table, list] : rows) {
            for (const Row& row : list) out[table].push_back(row.values());
        }
        return out;
    };
    EXPECT_EQ(values(plan.replayed.rows), values(shared.rows));
    EXPECT_EQ(plan.replayed.questions, shared.questions);
    const auto& companyRows = plan.replayed.rows.at(LoggedTable::company);
    std::vector<std::vector<DatabaseValue>> replayedCompanies;
    for (const Row& row : companyRows) replayedCompanies.push_back(row.values());
    // `companies` sorts by id, so the replay must also give its rows in that order.
    EXPECT_EQ(replayedCompanies, companies(db));
    // "Old", "Older still", "New" and the renamed company remain, and the removed one is absent.
    // The fixed number keeps two equally empty lists from passing.
    EXPECT_EQ(replayedCompanies.size(), 4U);
}

TEST(CompactionEntryTest, StatusFoldsACopyAndLeavesTheDatabase) {
    EntryFolder folder;
    FoldMac mac(folder.open(), "Desk");
    writeOldAndNew(mac);
    Database& db = mac.db();
    // A standing refusal is recorded first, to show that `status` works the fold out afresh and
    // leaves the stored try untouched.
    writeTransaction(
        db, [&] { Compaction::recordTry(db, entryNow, std::string("guard: earlier today")); });
    const std::int64_t actions = db.scalarInteger("SELECT COUNT(*) FROM action");

    // The result says what a fold would do, down to the snapshot's key. The checks below show that
    // the real database has the same actions, no snapshot and no safety copy.
    const Compaction::Result result = Compaction::status(mac.app(), entryNow, false);
    EXPECT_TRUE(result.compacted());
    EXPECT_EQ(result.snapshot, Compaction::snapshotKey(mac.key(), foldMidnight(0)));
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM action"), actions);
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM log_snapshot"), 0);
    EXPECT_EQ(storedTry(db, "heldBack"), "guard: earlier today");
    EXPECT_TRUE(folder.safetyCopies().empty());
}

// A row the log does not account for would vanish with the fold: the guard refuses, the
// refusal is the day's try, and the log stays whole.
TEST(CompactionEntryTest, AGuardRefusalIsRecordedAndRollsTheFoldBack) {
    FoldMac mac(entryKey, "Desk");
    writeOldAndNew(mac);
    Database& db = mac.db();
    // The row goes into the table with no action behind it, so a replay of the log cannot produce
    // it.
    writeTransaction(
        db, [&] { putCompany(db, *Uuid::parse("55555555-5555-4555-8555-555555555555"), "Stray"); });
    const std::int64_t actions = db.scalarInteger("SELECT COUNT(*) FROM action");

    const Compaction::Result result = Compaction::compact(db, entryNow, std::nullopt, false, false);
    EXPECT_FALSE(result.compacted());
    // The hold names no machine, and the detail travels in `failure`.
    EXPECT_EQ(result.heldBy, (std::vector<Compaction::Hold>{Compaction::Hold{
                                 std::nullopt, std::nullopt, Compaction::Reason::guardFailed}}));
    ASSERT_TRUE(result.failure);
    EXPECT_TRUE(result.failure->starts_with("a fold would have changed 1 row: "))
        << *result.failure;
    // The prefix is added when the text is stored. It is what lets later calls on the same day
    // recognise the refusal and answer without reading the log.
    EXPECT_EQ(storedTry(db, "heldBack"), "guard: " + *result.failure);
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM action"), actions);
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM log_snapshot"), 0);
    // The stray row itself must survive: the guard refuses the fold and does not bring the table
    // into line with the log.
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM company WHERE name = 'Stray'"), 1);
}

}  // namespace
}  // namespace quib
