/*
 * Checks how a pending idle question is kept in a UserDefaults store and handed out once by
 * take(). take() looks for a question before it makes a lock file, holds the lock while the
 * callback runs, and removes the question only after the callback has returned. The tests disturb
 * this by holding the lock elsewhere, throwing from the callback, or blocking the data folder or
 * the store's writes, then look at what is left in the store.
 */
#include "timers/PendingIdlePrompt.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/LockFile.hpp"
#include "settings/TempFolder.hpp"

namespace quib {
namespace {

namespace fs = std::filesystem;
using OutcomeKind = PendingIdlePrompt::Outcome::Kind;

IdlePrompt prompt() {
    IdlePrompt p;
    p.idleSince = *parseStoredInstant("2026-03-10 14:02:00.000");
    p.entryIds = {*Uuid::parse("0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3")};
    p.reason = IdlePrompt::Reason::noInput;
    return p;
}

// Another open of the lock file holding the lock: the app, or another run of the tool.
class OtherHolder {
public:
    // An open file description lock belongs to this open() and not to the process, so it can
    // conflict with a lock taken elsewhere in the same process; a classic fcntl record lock would
    // not. Zero l_start and l_len cover the whole file. O_CREAT makes the file but not its folder,
    // which must already exist.
    explicit OtherHolder(const fs::path& file) {
        fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        held_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &lock) == 0;
    }
    ~OtherHolder() {
        // Closing the only descriptor releases the lock, so it lasts as long as the object's
        // scope.
        if (fd_ >= 0) ::close(fd_);
    }
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

class PendingIdlePromptTest : public ::testing::Test {
protected:
    // Declared first and so destroyed last, after the store whose file lies inside it.
    testing::TempFolder folder;
    UserDefaults store = UserDefaults::file(folder / "prefs" / "com.dravilon.quib.plist");
    fs::path database = folder / "data" / "quib.sqlite";
    fs::path lockFile = folder / "data" / "idle-answer.lock";

    bool lockIsFree() const { return LockFile::probe(lockFile, false) == LockFile::Probe::free; }
};

TEST_F(PendingIdlePromptTest, SaveLoadAndSaveNothing) {
    EXPECT_EQ(PendingIdlePrompt::load(store), std::nullopt);
    PendingIdlePrompt::save(prompt(), store);
    EXPECT_EQ(PendingIdlePrompt::load(store), prompt());
    // Stored as data, readable by another process's store.
    std::optional<PlistValue::Data> data = store.storedData("pendingIdlePrompt");
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(data->begin(), data->end()), prompt().encoded());
    EXPECT_EQ(PendingIdlePrompt::load(UserDefaults::file(*store.filePath())), prompt());

    PendingIdlePrompt::save(std::nullopt, store);
    EXPECT_FALSE(store.contains("pendingIdlePrompt"));
}

TEST_F(PendingIdlePromptTest, WhatIsNotAStoredQuestionLoadsAsNoneAndStays) {
    const std::string away =
        "{\"idleSince\":1,\"entryIds\":[],\"reason\":\"away\",\"stoppedBySleep\":false}";
    // The first value is data with well-formed JSON but an unknown reason; the second has the
    // right text under the wrong plist type.
    for (const PlistValue& value : {
             PlistValue::data(PlistValue::Data(away.begin(), away.end())),
             PlistValue::string(prompt().encoded()),  // text, not data
         }) {
        store.set("pendingIdlePrompt", value);
        EXPECT_EQ(PendingIdlePrompt::load(store), std::nullopt);
        EXPECT_EQ(PendingIdlePrompt::take(store, database), PendingIdlePrompt::Outcome::none());
        EXPECT_TRUE(store.contains("pendingIdlePrompt"));  // not removed
    }
}

TEST_F(PendingIdlePromptTest, NothingStoredIsNoneAndMakesNoLockFile) {
    EXPECT_EQ(PendingIdlePrompt::take(store, database), PendingIdlePrompt::Outcome::none());
    EXPECT_FALSE(fs::exists(lockFile));
    EXPECT_FALSE(fs::exists(database.parent_path()));
}

TEST_F(PendingIdlePromptTest, ATakeHandsTheQuestionOutOnceAndFreesTheLock) {
    PendingIdlePrompt::save(prompt(), store);
    // Stays empty if the callback never runs, so the check for held below fails in that case too.
    std::optional<LockFile::Probe> duringApply;
    PendingIdlePrompt::Outcome outcome =
        PendingIdlePrompt::take(store, database, [&](const IdlePrompt& p) {
            EXPECT_EQ(p, prompt());
            duringApply = LockFile::probe(lockFile, false);
            EXPECT_TRUE(store.contains("pendingIdlePrompt"));  // removed only afterwards
        });
    EXPECT_EQ(outcome, PendingIdlePrompt::Outcome::taken(prompt()));
    EXPECT_EQ(duringApply, LockFile::Probe::held);
    // A store opened afresh on the same path shows that the removal reached the file.
    EXPECT_FALSE(UserDefaults::file(*store.filePath()).contains("pendingIdlePrompt"));
    EXPECT_TRUE(lockIsFree());  // the file stays; the lock on it does not

    EXPECT_EQ(PendingIdlePrompt::take(store, database), PendingIdlePrompt::Outcome::none());
}

TEST_F(PendingIdlePromptTest, AnotherHolderOfTheLockMakesTheTakeBusyAndKeepsTheQuestion) {
    PendingIdlePrompt::save(prompt(), store);
    fs::create_directories(database.parent_path());
    {
        // The lock is held on this same thread, so take() must report busy at once; waiting for it
        // would hang the test. It is freed at the end of the block, which lets the last take
        // succeed.
        OtherHolder other(lockFile);
        ASSERT_TRUE(other.held());
        bool applied = false;
        EXPECT_EQ(
            PendingIdlePrompt::take(store, database, [&](const IdlePrompt&) { applied = true; }),
            PendingIdlePrompt::Outcome::busy());
        EXPECT_FALSE(applied);
        EXPECT_EQ(PendingIdlePrompt::take(store, database), PendingIdlePrompt::Outcome::busy());
        EXPECT_EQ(PendingIdlePrompt::load(store), prompt());
    }
    EXPECT_EQ(PendingIdlePrompt::take(store, database).kind, OutcomeKind::taken);
}

TEST_F(PendingIdlePromptTest, AFailingAnswerKeepsTheQuestionAndFreesTheLock) {
    PendingIdlePrompt::save(prompt(), store);
    // The exception passes through take() to the caller. The last take below would give none if
    // the question had been removed, and busy if the lock had stayed held.
    EXPECT_THROW(PendingIdlePrompt::take(
                     store, database,
                     [](const IdlePrompt&) { throw std::runtime_error("the database is locked"); }),
                 std::runtime_error);
    EXPECT_EQ(PendingIdlePrompt::load(store), prompt());
    EXPECT_TRUE(lockIsFree());
    EXPECT_EQ(PendingIdlePrompt::take(store, database),
              PendingIdlePrompt::Outcome::taken(prompt()));
}

TEST_F(PendingIdlePromptTest, WithoutALockFileTheTakeGoesOnUnguarded) {
    // A file where the data folder should be stops even the superuser from making the lock.
    std::ofstream(folder / "plain") << "x";
    struct Case {
        const char* what;
        std::optional<fs::path> database;
    };
    // Without a database path there is no folder to put a lock in; in the second case "plain" is a
    // regular file, so no folder of that name can be made. Either way the callback runs and the
    // question is removed.
    for (const Case& c : {Case{"database in memory", std::nullopt},
                          Case{"folder cannot be made", folder / "plain" / "quib.sqlite"}}) {
        // Saved again on each pass, because the take before it removed the question.
        PendingIdlePrompt::save(prompt(), store);
        bool applied = false;
        EXPECT_EQ(
            PendingIdlePrompt::take(store, c.database, [&](const IdlePrompt&) { applied = true; }),
            PendingIdlePrompt::Outcome::taken(prompt()))
            << c.what;
        EXPECT_TRUE(applied) << c.what;
        EXPECT_FALSE(store.contains("pendingIdlePrompt")) << c.what;
    }
}

TEST_F(PendingIdlePromptTest, AReadOnlyDataFolderStillGivesTheQuestion) {
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes into read-only folders";
    fs::create_directories(database.parent_path());
    ::chmod(database.parent_path().c_str(), 0555);
    PendingIdlePrompt::save(prompt(), store);
    EXPECT_EQ(PendingIdlePrompt::take(store, database),
              PendingIdlePrompt::Outcome::taken(prompt()));
    // Mode 0555 allows lookups but no new entries, so the absent file shows that the take went on
    // without a lock.
    EXPECT_FALSE(fs::exists(lockFile));
    ::chmod(database.parent_path().c_str(), 0755);
}

TEST_F(PendingIdlePromptTest, AStoreThatCannotBeWrittenAppliesNothing) {
    PendingIdlePrompt::save(prompt(), store);
    // The store's write lock cannot be opened, so no write can land; reads still work.
    const fs::path writeLock = store.filePath()->string() + ".lock";
    // create_directory() cannot replace a file, so the old lock goes first. A directory cannot be
    // opened for writing even by the superuser, so this test needs no skip.
    fs::remove(writeLock);
    fs::create_directory(writeLock);
    bool applied = false;
    EXPECT_THROW(
        PendingIdlePrompt::take(store, database, [&](const IdlePrompt&) { applied = true; }),
        DefaultsStoreError);
    // take() has to notice that the store refuses writes before it calls back. If it applied the
    // answer first, the question would stay stored and could be answered a second time.
    EXPECT_FALSE(applied);
    EXPECT_THROW(PendingIdlePrompt::take(store, database), DefaultsStoreError);
    EXPECT_EQ(PendingIdlePrompt::load(store), prompt());
    EXPECT_TRUE(lockIsFree());
}

}  // namespace
}  // namespace quib
