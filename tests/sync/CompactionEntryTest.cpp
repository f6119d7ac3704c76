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
using Compaction::Hold;
using Compaction::Reason;
using Compaction::Result;

const Instant entryNow = foldTime(0, 12);
const std::string logRead = "SELECT machine, seq, atWall, seen FROM action";

Result held(std::vector<Reason> reasons) {
    Result result;
    for (Reason reason : reasons) result.heldBy.push_back(Hold{std::nullopt, std::nullopt, reason});
    return result;
}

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
        root_ = fs::path(::mkdtemp(pattern.data()));
    }
    ~EntryFolder() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    EntryFolder(const EntryFolder&) = delete;
    EntryFolder& operator=(const EntryFolder&) = delete;

    const fs::path& path() const { return root_; }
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

void joinAPath(Database& db) {
    writeTransaction(db, [&] {
        db.execute("INSERT INTO path_state(id, pathId) VALUES (1, 'path-1')");
        db.execute("INSERT INTO log_join(id, joinedAt) VALUES (1, '2024-03-01 09:00:00.000')");
    });
}

TEST(CompactionEntryTest, HeldBackTextNamesWhatHeldTheFold) {
    struct Case {
        const char* label;
        Result result;
        std::optional<std::string> text;
    };
    Result refusal = held({Reason::guardFailed});
    refusal.failure = "a fold would have changed 1 row: company X";
    Result written;
    written.snapshot = "00000000-1111-4111-8111-000000000000";
    const Case cases[] = {
        {"holds in order, repeats kept",
         held({Reason::noActionSince, Reason::noActionSince, Reason::notSeen}),
         "noActionSince,noActionSince,notSeen"},
        {"one hold", held({Reason::syncOff}), "syncOff"},
        {"a guard refusal", refusal, "guard: a fold would have changed 1 row: company X"},
        {"a written fold", written, std::nullopt},
        {"nothing to fold", Result{}, std::nullopt},
    };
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
    const Case cases[] = {
        {"guard: the rows differ", foldTime(0, 23.99), true, "the rows differ"},
        {"guard: the rows differ", foldTime(1, 0), false, std::nullopt},
        {"guard: the rows differ", foldTime(0, 0) - Milliseconds(1), false, std::nullopt},
        {"noActionSince", foldTime(0, 1), true, std::nullopt},
        {"guard:", foldTime(0, 1), true, std::nullopt},
        {std::nullopt, foldTime(0, 1), true, std::nullopt},
    };
    for (const auto& c : cases) {
        writeTransaction(db, [&] { Compaction::recordTry(db, entryNow, c.heldBack); });
        EXPECT_EQ(storedTry(db, "day"), "2024-03-10");
        EXPECT_EQ(storedTry(db, "heldBack"), c.heldBack);
        EXPECT_EQ(Compaction::lastTryDay(db, c.askedAt), c.sameDay) << c.heldBack.value_or("-");
        EXPECT_EQ(Compaction::todaysRefusal(db, c.askedAt), c.refusal)
            << c.heldBack.value_or("-");
    }
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM log_compact_try"), 1);
}

// Today's refusal answers at once; the next UTC day reads the log again.
TEST(CompactionEntryTest, AGuardRefusalStandsForTheRestOfTheDay) {
    FoldMac mac(entryKey, "Desk");
    mac.addCompany("Old", foldTime(-2, 10));
    Database& db = mac.db();
    writeTransaction(db, [&] {
        Compaction::recordTry(db, entryNow, std::string("guard: a fold would have changed 1 row: X"));
    });

    StatementTrace trace(db);
    Result expected = held({Reason::guardFailed});
    expected.failure = "a fold would have changed 1 row: X";
    EXPECT_EQ(Compaction::compact(db, foldTime(0, 23), std::nullopt, false, false), expected);
    EXPECT_TRUE(trace.starting(logRead).empty());

    // The walk back from the next day's midnight finds nothing written since.
    EXPECT_EQ(Compaction::compact(db, foldTime(1, 1), std::nullopt, false, false),
              (Result{.heldBy = {Hold{entryKey, "Desk", Reason::noActionSince}}}));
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

    StatementTrace trace(db);
    EXPECT_EQ(Compaction::compact(db, entryNow, std::nullopt, false, false), held({Reason::syncOff}));
    EXPECT_TRUE(trace.starting(logRead).empty());

    struct Case {
        const char* column;
        std::string value;
        Result expected;
    };
    const Case cases[] = {
        {"behind", R"({")" + entryKey + R"(":{"from":2,"path":1}})", held({Reason::behind})},
        {"unverified", R"({")" + entryKey + R"(\/x.quibbatch":1709900000})",
         held({Reason::unverified})},
        // Another Mac's marks are not this Mac's business.
        {"behind", R"({")" + otherKey + R"(":{"from":2,"path":1}})",
         Result{.heldBy = {Hold{entryKey, "Desk", Reason::noActionSince}}}},
    };
    for (const auto& c : cases) {
        writeTransaction(db, [&] {
            db.execute("UPDATE path_state SET behind = NULL, unverified = NULL WHERE id = 1");
            db.execute("UPDATE path_state SET " + std::string(c.column) + " = ? WHERE id = 1",
                       {c.value});
        });
        EXPECT_EQ(Compaction::compact(db, entryNow, std::nullopt, false, true), c.expected)
            << c.column << " " << c.value;
    }
}

TEST(CompactionEntryTest, TheDueCheckTriesOnceAUtcDay) {
    EntryFolder folder;
    FoldMac mac(folder.open(), "Desk");
    mac.addCompany("Old", foldTime(-2, 10));
    Database& db = mac.db();

    const auto first = Compaction::compactIfDue(mac.app(), entryNow, false);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->heldBackText(), "noActionSince");
    EXPECT_EQ(storedTry(db, "day"), "2024-03-10");
    EXPECT_EQ(storedTry(db, "heldBack"), "noActionSince");
    EXPECT_EQ(Compaction::compactIfDue(mac.app(), foldTime(0, 23), false), std::nullopt);
    EXPECT_TRUE(Compaction::compactIfDue(mac.app(), foldTime(1, 1), false));
    EXPECT_EQ(storedTry(db, "day"), "2024-03-11");

    // Nothing in memory, nothing read-only.
    FoldMac memory(entryKey, "Desk");
    memory.addCompany("Old", foldTime(-2, 10));
    EXPECT_EQ(Compaction::compactIfDue(memory.app(), foldTime(5, 1), false), std::nullopt);
    mac = FoldMac(folder.open(true), "Desk");
    EXPECT_EQ(Compaction::compactIfDue(mac.app(), foldTime(5, 1), false), std::nullopt);
}

// The path's state can change within the day: a hold it alone caused is not the day's try.
TEST(CompactionEntryTest, ASyncOffHoldIsNotTheDaysTry) {
    EntryFolder folder;
    FoldMac mac(folder.open(), "Desk");
    mac.addCompany("Old", foldTime(-2, 10));
    Database& db = mac.db();
    joinAPath(db);

    for (int round = 0; round < 2; ++round) {
        const auto answer = Compaction::compactIfDue(mac.app(), entryNow, false);
        ASSERT_TRUE(answer) << round;
        EXPECT_EQ(*answer, held({Reason::syncOff})) << round;
        EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM log_compact_try"), 0) << round;
    }
    // In a pass it reads the log, and what held it then is the day's try.
    const auto inPass = Compaction::compactIfDue(mac.app(), entryNow, true);
    ASSERT_TRUE(inPass);
    EXPECT_EQ(inPass->heldBackText(), "noActionSince");
    EXPECT_EQ(storedTry(db, "heldBack"), "noActionSince");
}

TEST(CompactionEntryTest, OneSafetyCopyPerFolder) {
    EntryFolder folder;
    FoldMac mac(folder.open(), "Desk");
    mac.addCompany("Old", foldTime(-2, 10));
    const fs::path file = *mac.app().fileURL();
    Compaction::safetyCopy(mac.db(), file, entryNow);
    ASSERT_EQ(folder.safetyCopies(),
              (std::vector<std::string>{"quib-before-compaction-2024-03-10-120000.sqlite"}));
    auto copy = Database::open((folder.path() / folder.safetyCopies().front()).string());
    EXPECT_EQ(copy.scalarInteger("SELECT COUNT(*) FROM company"), 1);

    // Another database in the same folder, another day: the copy there is enough.
    Compaction::safetyCopy(mac.db(), folder.path() / "other.sqlite", foldTime(3, 1));
    EXPECT_EQ(folder.safetyCopies().size(), 1U);
}

TEST(CompactionEntryTest, AFailedSafetyCopyLeavesNoFile) {
    EntryFolder folder;
    FoldMac mac(folder.open(), "Desk");
    const fs::path missing = folder.path() / "gone" / "quib.sqlite";
    EXPECT_ANY_THROW(Compaction::safetyCopy(mac.db(), missing, entryNow));
    EXPECT_FALSE(fs::exists(missing.parent_path()));
    EXPECT_TRUE(folder.safetyCopies().empty());
}

}  // namespace
}  // namespace quib
