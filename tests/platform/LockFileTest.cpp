#include "platform/LockFile.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "support/Files.hpp"

namespace quib {
namespace {

namespace fs = std::filesystem;

class LockFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quib-lock-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder;
};

TEST_F(LockFileTest, ClaimMakesTheFolderAndFileAndAnotherOpenIsRefused) {
    const fs::path nested = folder / "a" / "b";
    std::optional<LockFile> first = LockFile::claim(nested, "some.lock");
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->isHeld());
    EXPECT_TRUE(fs::is_regular_file(nested / "some.lock"));
    EXPECT_EQ(fs::status(nested / "some.lock").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    EXPECT_EQ(LockFile::probe(nested / "some.lock", true), LockFile::Probe::held);

    // The lock belongs to the open file, not to the process: a second open here is refused.
    EXPECT_FALSE(LockFile::claim(nested, "some.lock").has_value());
    // Another name in the same folder is another lock.
    EXPECT_TRUE(LockFile::claim(nested, "other.lock").has_value());

    first->release();
    EXPECT_FALSE(first->isHeld());
    first->release();  // a second release does nothing
    EXPECT_EQ(LockFile::probe(nested / "some.lock", true), LockFile::Probe::free);
    EXPECT_TRUE(LockFile::claim(nested, "some.lock").has_value());
}

TEST_F(LockFileTest, AHolderInAnotherOpenFileDescriptionMakesTheClaimBusy) {
    // What another process or the app's own open holds looks the same from here.
    const fs::path file = folder / "x.lock";
    int other = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(other, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &lock), 0);

    EXPECT_FALSE(LockFile::claim(folder, "x.lock").has_value());
    ::close(other);
    EXPECT_TRUE(LockFile::claim(folder, "x.lock").has_value());
}

TEST_F(LockFileTest, TheLockEndsWithTheProcessThatHeldIt) {
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        auto held = LockFile::claim(folder, "app.lock");
        char c = held ? '1' : '0';
        ssize_t w = ::write(ready[1], &c, 1);
        ssize_t r = ::read(release[0], &c, 1);
        ::_exit(w == 1 && r >= 0 ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, '1');
    EXPECT_EQ(LockFile::probe(folder / "app.lock", false), LockFile::Probe::held);
    EXPECT_FALSE(LockFile::claim(folder, "app.lock").has_value());
    ASSERT_EQ(::write(release[1], "x", 1), 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(LockFile::probe(folder / "app.lock", false), LockFile::Probe::free);
    for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

TEST_F(LockFileTest, WaitForTakesTheLockOnceTheHolderLetsGo) {
    std::optional<LockFile> first = LockFile::claim(folder, "pass.lock");
    ASSERT_TRUE(first.has_value());
    std::atomic<bool> taken{false};
    std::thread waiter([&] {
        std::optional<LockFile> second =
            LockFile::waitFor(folder, "pass.lock", std::chrono::seconds{60});
        taken = second && second->isHeld();
        // Held until this thread lets go: nobody else may claim it meanwhile.
        EXPECT_FALSE(LockFile::claim(folder, "pass.lock").has_value());
    });
    // It waits as long as the first holds it; a tenth of a second stands for "long".
    std::this_thread::sleep_for(std::chrono::milliseconds{100});
    EXPECT_FALSE(taken);
    first->release();
    waiter.join();
    EXPECT_TRUE(taken);
    EXPECT_EQ(LockFile::probe(folder / "pass.lock", false), LockFile::Probe::free);
    EXPECT_THROW((void)LockFile::waitFor(folder / "pass.lock", "x.lock", std::chrono::seconds{1}),
                 FileError);
}

TEST_F(LockFileTest, WaitForGivesUpOnAHolderThatNeverLetsGo) {
    std::optional<LockFile> holder = LockFile::claim(folder, "pass.lock");
    ASSERT_TRUE(holder.has_value());
    EXPECT_FALSE(LockFile::waitFor(folder, "pass.lock", std::chrono::milliseconds{50}));
    EXPECT_EQ(LockFile::probe(folder / "pass.lock", false), LockFile::Probe::held);
    // A free lock is taken at once, whatever the patience.
    holder->release();
    EXPECT_TRUE(LockFile::waitFor(folder, "pass.lock", std::chrono::milliseconds{0}));
}

// The mark names the holding process to one kept waiting: only while that process lives,
// never this process itself, and never from a file that holds anything but the mark.
TEST_F(LockFileTest, TheHolderMarkNamesALiveProcessOtherThanThisOne) {
    const fs::path file = folder / "pass.lock";
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::optional<LockFile> held = LockFile::claim(folder, "pass.lock");
        if (held) held->markHolder();
        char c = held ? '1' : '0';
        ssize_t w = ::write(ready[1], &c, 1);
        ssize_t r = ::read(release[0], &c, 1);
        ::_exit(w == 1 && r >= 0 ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, '1');
    EXPECT_EQ(LockFile::holderOf(file), pid);
    ASSERT_EQ(::write(release[1], "x", 1), 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(LockFile::holderOf(file), std::nullopt);
    for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);

    // A later holder writes its own mark over the earlier one's, here this very process.
    std::optional<LockFile> mine = LockFile::claim(folder, "pass.lock");
    ASSERT_TRUE(mine);
    mine->markHolder();
    EXPECT_EQ(LockFile::holderOf(file), std::nullopt);
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              std::to_string(::getpid()) + "\n");

    for (const char* text : {"", "1\n2\n", "-5\n", "12ab\n", "1", "99999999999999999999\n"}) {
        SCOPED_TRACE(text);
        std::ofstream(file, std::ios::trunc) << text;
        EXPECT_EQ(LockFile::holderOf(file), std::nullopt);
    }
    EXPECT_EQ(LockFile::holderOf(folder / "none.lock"), std::nullopt);
}

TEST_F(LockFileTest, AFolderThatCannotBeMadeIsAFileError) {
    // A file stands where the folder should be, which stops even the superuser.
    std::ofstream(folder / "plain") << "x";
    EXPECT_THROW((void)LockFile::claim(folder / "plain" / "data", "x.lock"), FileError);
    EXPECT_THROW((void)LockFile::claim(folder / "plain", "x.lock"), FileError);
}

TEST_F(LockFileTest, ProbeOfAMissingFileFailsAndCreatesNothing) {
    EXPECT_EQ(LockFile::probe(folder / "none.lock", false), LockFile::Probe::failed);
    EXPECT_EQ(LockFile::probe(folder / "none.lock", true), LockFile::Probe::failed);
    EXPECT_FALSE(fs::exists(folder / "none.lock"));
}

}  // namespace
}  // namespace quib
