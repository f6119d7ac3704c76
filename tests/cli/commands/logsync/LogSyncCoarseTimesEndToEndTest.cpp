// The real binary on two Macs sharing a folder on a file system that keeps modification times
// to the whole second, as ext3, ext4 with small inodes, sshfs and many network shares do:
// an ext4 image made with 128-byte inodes, mounted through a loop device. Every pass follows
// the one before at once, so that a key folder is often changed again within the second a
// pass listed it. Skipped, with the reason, where the test cannot mount such an image: not
// root, no mkfs.ext4, or no loop device.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "cli/SharedFolderFixture.hpp"

namespace quib::cli::testing {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> makeFileSystemTool() {
    for (const char* folder : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
        const fs::path tool = fs::path(folder) / "mkfs.ext4";
        if (::access(tool.c_str(), X_OK) == 0) return tool;
    }
    return std::nullopt;
}

bool quietly(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

class LogSyncCoarseTimes : public SharedFolderMacsTest {
protected:
    LogSyncCoarseTimes() : SharedFolderMacsTest(2) {}

    void SetUp() override {
        SharedFolderMacsTest::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system image needs root";
        const std::optional<fs::path> mkfs = makeFileSystemTool();
        if (!mkfs) GTEST_SKIP() << "mkfs.ext4 is not installed";
        const fs::path image = root / "whole-seconds.img";
        mountPoint_ = root / "mounted";
        fs::create_directories(mountPoint_);
        std::ofstream(image, std::ios::binary).close();
        fs::resize_file(image, 64 * 1024 * 1024);
        ASSERT_TRUE(quietly(mkfs->string() + " -q -F -I 128 '" + image.string() + "'"));
        if (!quietly("mount -o loop '" + image.string() + "' '" + mountPoint_.string() + "'")) {
            GTEST_SKIP() << "the image cannot be mounted (no loop device?)";
        }
        mounted_ = true;
        shared = mountPoint_ / "Quib";
        fs::create_directories(shared);
        // The image's file system must keep whole seconds, or this test tests nothing.
        const fs::path probe = shared / "probe";
        std::ofstream(probe) << "x";
        struct stat info {};
        ASSERT_EQ(::stat(probe.c_str(), &info), 0);
        fs::remove(probe);
        if (info.st_mtim.tv_nsec != 0) GTEST_SKIP() << "the image keeps times finer than seconds";
    }

    void TearDown() override {
        if (mounted_) quietly("umount '" + mountPoint_.string() + "'");
        SharedFolderMacsTest::TearDown();
    }

    // A pass, which must not tell the Mac its data differ from what it sent.
    std::string pass(const Environment& mac) {
        const std::string said = ok(mac, "logsync now");
        EXPECT_EQ(said.find("differs"), std::string::npos) << said;
        return said;
    }

    std::multiset<std::string> notesOn(const Environment& mac) const {
        std::multiset<std::string> notes;
        for (const Json& entry : okJson(mac, "entry list --from 2024-03-01 --to 2024-03-31")) {
            notes.insert(entry.at("note").get<std::string>());
        }
        return notes;
    }

    std::set<std::string> projectsOn(const Environment& mac) const {
        std::set<std::string> names;
        for (const Json& project : okJson(mac, "project list")) {
            names.insert(project.at("name").get<std::string>());
        }
        return names;
    }

    void expectSettled(const Environment& mac) const {
        const Json status = okJson(mac, "logsync status");
        EXPECT_TRUE(status.at("behind").empty()) << status.dump();
        EXPECT_EQ(status.at("toSend"), 0) << status.dump();
    }

    fs::path mountPoint_;
    bool mounted_ = false;
};

// The steps that left A behind on its own key for good ("This Mac's data differs from what it
// sent. Rejoin to go on syncing.") and B with some of A's entries at most, though B said all
// was sent: A first, B joining from nothing, a project on A, then two rounds of an entry on
// each Mac, each followed at once by a pass on A and then on B.
TEST_F(LogSyncCoarseTimes, MacsPassingBackToBackOnWholeSecondTimesConverge) {
    joinFirst({"Acme"});
    if (HasFatalFailure()) return;
    const Environment& macA = macs[0];
    const Environment& macB = macs[1];
    configure(macB);
    const std::string joined = ok(macB, "logsync now");
    ASSERT_EQ(joined.rfind("Joined the folder: ", 0), 0u) << joined;

    ok(macA, "project add Web -c Acme");
    EXPECT_EQ(pass(macA), "Received 0 actions; sent 1 in 1 file.\n");
    EXPECT_EQ(pass(macB), "Received 1 action; sent 0 in 0 files.\n");
    for (int round = 1; round <= 2; ++round) {
        for (const auto& [mac, name] : {std::pair{&macA, "A"}, std::pair{&macB, "B"}}) {
            const std::string day = "2024-03-0" + std::to_string(round);
            ok(*mac, "entry add -p Web --start '" + day + " 09:00' --duration 30m -n '" + name +
                         std::to_string(round) + "'");
            pass(macA);
            pass(macB);
        }
    }
    pass(macA);

    const std::multiset<std::string> all{"A1", "A2", "B1", "B2"};
    EXPECT_EQ(notesOn(macB), all);
    EXPECT_EQ(notesOn(macA), all);
    EXPECT_TRUE(projectsOn(macB).contains("Web"));
    EXPECT_EQ(projectsOn(macB), projectsOn(macA));
    expectSettled(macA);
    expectSettled(macB);
}

}  // namespace
}  // namespace quib::cli::testing
