/*
 * Feeds hardwareUUID and computerName small files written for each case and compares the answers.
 * The fixture makes a fresh folder before each test and deletes it afterwards, so cases cannot see
 * each other's files. The first function is expected to give a formatted id or nothing; the second
 * gives the configured name or, when the file yields none, the name the kernel reports.
 */
#include "platform/HardwareIdentity.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <fstream>

namespace quib {
namespace {

namespace fs = std::filesystem;

class HardwareIdentityTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer;
        // afterwards the same string holds the real folder name.
        std::string pattern = (fs::temp_directory_path() / "quib-identity-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path file(const std::string& name, const std::string& contents) const {
        const fs::path path = folder_ / name;
        // The temporary stream closes at the end of this statement, so the contents are on disk
        // before the path is returned. Binary mode writes the bytes unchanged.
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }

    static std::string hostName() {
        // gethostname need not terminate a name it cuts short. The array starts zeroed and its
        // last byte is never offered, so the result always ends in a NUL.
        std::array<char, HOST_NAME_MAX + 1> name{};
        ::gethostname(name.data(), name.size() - 1);
        return name.data();
    }

    fs::path folder_;
};

TEST_F(HardwareIdentityTest, MachineIdIsWrittenAsAnUpperCaseUuid) {
    // The 32 digits are grouped 8-4-4-4-12 and raised to upper case, and the line end is dropped.
    // The next case shows that the line end is optional and mixed case is accepted.
    EXPECT_EQ(hardwareUUID(file("machine-id", "4c4c4544003510548052b3c04f4d3732\n")),
              "4C4C4544-0035-1054-8052-B3C04F4D3732");
    EXPECT_EQ(hardwareUUID(file("upper", "ABCDEF0123456789abcdef0123456789")),
              "ABCDEF01-2345-6789-ABCD-EF0123456789");
}

TEST_F(HardwareIdentityTest, NothingWhenTheIdIsMissingOrMalformed) {
    // Near misses of a valid id: 31 digits, 33 digits, a final g, dashes already present, all
    // zeros, and a second line after a good one.
    const struct {
        const char* name;
        const char* contents;
    } malformed[] = {
        {"empty", ""},
        {"uninitialized", "uninitialized\n"},
        {"short", "4c4c4544003510548052b3c04f4d373\n"},
        {"long", "4c4c4544003510548052b3c04f4d37320\n"},
        {"not-hex", "4c4c4544003510548052b3c04f4d373g\n"},
        {"dashed", "4c4c4544-0035-1054-8052-b3c04f4d3732\n"},
        {"zero", "00000000000000000000000000000000\n"},
        {"two-lines", "4c4c4544003510548052b3c04f4d3732\n4c4c4544003510548052b3c04f4d3732\n"},
    };
    for (const auto& m : malformed) {
        EXPECT_EQ(hardwareUUID(file(m.name, m.contents)), std::nullopt) << m.name;
    }
    EXPECT_EQ(hardwareUUID(folder_ / "missing"), std::nullopt);
    EXPECT_EQ(hardwareUUID(folder_), std::nullopt);
}

TEST_F(HardwareIdentityTest, AFifoAtThePathGivesNothingInsteadOfWaiting) {
    // Opening a FIFO for reading normally blocks until a writer appears. None ever does here, so a
    // plain blocking open would hang the test.
    const fs::path fifo = folder_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(hardwareUUID(fifo), std::nullopt);
}

TEST_F(HardwareIdentityTest, ComputerNameReadsThePrettyHostName) {
    const struct {
        const char* contents;
        const char* name;
    } cases[] = {
        {"PRETTY_HOSTNAME=Studio\n", "Studio"},
        {"PRETTY_HOSTNAME=\"Ana's Laptop\"\n", "Ana's Laptop"},
        {"PRETTY_HOSTNAME='Say \"hi\"'\n", "Say \"hi\""},
        {"PRETTY_HOSTNAME=Ana\\'s\\ Desk  \n", "Ana's Desk"},
        {"PRETTY_HOSTNAME=\"back\\\\slash \\$HOME\"\n", "back\\slash $HOME"},
        {"# PRETTY_HOSTNAME=Commented\nCHASSIS=laptop\nPRETTY_HOSTNAME=Zoë’s Mac\n", "Zoë’s Mac"},
        {"PRETTY_HOSTNAME=First\nPRETTY_HOSTNAME=Second\n", "Second"},
        {"  PRETTY_HOSTNAME = \"Spaced\"  \r\n", "Spaced"},
    };
    int index = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(computerName(file("info" + std::to_string(index++), c.contents)), c.name)
            << c.contents;
    }
}

TEST_F(HardwareIdentityTest, ComputerNameFallsBackToTheHostName) {
    const std::string host = hostName();
    ASSERT_FALSE(host.empty());
    EXPECT_EQ(computerName(folder_ / "missing"), host);
    EXPECT_EQ(computerName(file("none", "CHASSIS=desktop\n")), host);
    EXPECT_EQ(computerName(file("blank", "PRETTY_HOSTNAME=\n")), host);
    // An unclosed quote voids the value instead of yielding the text read so far, and the case
    // below needs the whole key to match, not just its beginning.
    EXPECT_EQ(computerName(file("open-quote", "PRETTY_HOSTNAME=\"never closed\n")), host);
    EXPECT_EQ(computerName(file("prefix", "PRETTY_HOSTNAME_OLD=Other\n")), host);
}

}  // namespace
}  // namespace quib
