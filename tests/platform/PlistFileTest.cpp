/*
 * Writes, reads and damages property list files in a fresh temporary folder for each test.
 * update() hands the current dictionary to a lambda and stores what the lambda leaves, while
 * read() returns the dictionary with a stamp that is absent when there is no file. The tests look
 * at the folder as well as the values, because a write also involves a lock file, which stays, and
 * a temporary file, which must not. Several of them prepare leftovers or broken content by writing
 * raw bytes past PlistFile.
 */
#include "platform/PlistFile.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <string>

namespace quib {
namespace {

namespace fs = std::filesystem;

// Gives each test its own folder, so tests that count or list directory entries see only what they
// made themselves.
class PlistFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quib-plist-test-XXXXXX").string();
        // mkdtemp replaces the X's in place, so the pattern holds the real folder name afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    void writeRaw(const fs::path& path, const std::string& text) {
        // The stream is a temporary that closes at the end of the statement, so the text is in the
        // file before the caller goes on.
        std::ofstream(path, std::ios::binary) << text;
    }

    fs::path folder;
};

TEST_F(PlistFileTest, EveryKindSurvivesTheFileWithItsKind) {
    // The values sit at the edges where a kind could be lost: a real without a fraction (300.0)
    // must not return as an integer, the integers reach both 64-bit limits, and the string has
    // outer spaces and XML's special characters. One date lies a day after the 1970 epoch, and the
    // other carries 123 ms that the equality below must tolerate, since dates are kept in whole
    // seconds.
    PlistValue::Dictionary nested{{"inner", PlistValue::integer(-7)}};
    PlistValue::Dictionary values{
        {"bool", PlistValue::boolean(true)},
        {"false", PlistValue::boolean(false)},
        {"int", PlistValue::integer(60)},
        {"negative", PlistValue::integer(-5)},
        {"max", PlistValue::integer(std::numeric_limits<std::int64_t>::max())},
        {"min", PlistValue::integer(std::numeric_limits<std::int64_t>::min())},
        {"real", PlistValue::real(300.0)},
        {"fraction", PlistValue::real(0.1)},
        {"string", PlistValue::string("  spaced é ✓ <&> ")},
        {"empty", PlistValue::string("")},
        {"date", PlistValue::date(Instant(Milliseconds(1718000000123)))},
        {"before2001", PlistValue::date(Instant(Milliseconds(86400000)))},
        {"array", PlistValue::array({PlistValue::string("a"), PlistValue::real(1.5)})},
        {"dictionary", PlistValue::dictionary(nested)},
        {"data", PlistValue::data({0, 1, 255, 10})},
    };
    PlistFile file(folder / "prefs.plist");
    file.update([&](PlistValue::Dictionary& current) { current = values; });
    auto back = file.read();
    EXPECT_EQ(back.dictionary, values);
    ASSERT_TRUE(back.stamp.has_value());
    // The kinds are also checked on their own, so the test does not depend on how equality treats
    // values of different kinds.
    EXPECT_EQ(back.dictionary.at("real").kind(), PlistValue::Kind::real);
    EXPECT_EQ(back.dictionary.at("int").kind(), PlistValue::Kind::integer);
    EXPECT_EQ(back.dictionary.at("bool").kind(), PlistValue::Kind::boolean);
}

TEST_F(PlistFileTest, MissingFileReadsEmptyAndFoldersAreMadePrivate) {
    PlistFile file(folder / "a" / "b" / "prefs.plist");
    auto nothing = file.read();
    EXPECT_TRUE(nothing.dictionary.empty());
    EXPECT_FALSE(nothing.stamp.has_value());
    // The first update creates both missing folders along with the file.
    file.update([](PlistValue::Dictionary& d) { d["k"] = PlistValue::integer(1); });
    struct stat status {};
    ASSERT_EQ(stat((folder / "a" / "b").c_str(), &status), 0);
    // The folder must have exactly the owner's rights, while for the file it is enough that group
    // and others have none.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((folder / "a" / "b" / "prefs.plist").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0077, 0u);
}

// A writer killed before its rename leaves its temporary file; the next write clears it
// away and leaves other files of the folder alone.
TEST_F(PlistFileTest, AWriteRemovesTheTemporaryFileOfAKilledWriter) {
    PlistFile file(folder / "prefs.plist");
    file.update([](PlistValue::Dictionary& d) { d["k"] = PlistValue::integer(1); });
    // A temporary file is recognised by the name of the file it belongs to: .prefs.plist.tmp- is
    // cleared by the writer of prefs.plist, but the same suffix after .other.plist is left alone.
    writeRaw(folder / ".prefs.plist.tmp-0123456789abcdef", "<?xml half");
    writeRaw(folder / ".other.plist.tmp-0123456789abcdef", "another file's");
    file.update([](PlistValue::Dictionary& d) { d["k"] = PlistValue::integer(2); });
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) {
        names.insert(item.path().filename().string());
    }
    // The lock file is expected to remain after a write; only the temporary file goes.
    EXPECT_EQ(names, (std::set<std::string>{"prefs.plist", "prefs.plist.lock",
                                            ".other.plist.tmp-0123456789abcdef"}));
    EXPECT_EQ(file.read().dictionary.at("k"), PlistValue::integer(2));
}

// The run after a killed writer clears its temporary file even when it writes nothing, but
// never one whose writer still holds the lock.
TEST_F(PlistFileTest, AReaderClearsAKilledWritersTemporaryFileUnlessTheLockIsHeld) {
    PlistFile file(folder / "prefs.plist");
    file.update([](PlistValue::Dictionary& d) { d["k"] = PlistValue::integer(1); });
    const fs::path abandoned = folder / ".prefs.plist.tmp-0123456789abcdef";
    const fs::path other = folder / ".other.plist.tmp-0123456789abcdef";
    writeRaw(abandoned, "<?xml half");
    writeRaw(other, "another file's");

    {
        // The lock file exists because of the update above, so it is opened without O_CREAT. A
        // flock lock belongs to the open file description, so this second descriptor conflicts
        // with PlistFile's own even within one process. Clearing must give up at once when the
        // lock is held; waiting for it would hang here, as the same thread releases it.
        const int held = ::open(file.lockPath().c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        file.clearAbandonedTemporaries();
        EXPECT_TRUE(fs::exists(abandoned));
        ::close(held);
    }

    file.clearAbandonedTemporaries();
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_EQ(file.read().dictionary.at("k"), PlistValue::integer(1));
}

TEST_F(PlistFileTest, DamagedFileIsReportedAndNeverReplaced) {
    struct Case {
        const char* name;
        std::string text;
    };
    // Each case breaks at another level: no property list at all, XML that ends early, a
    // well-formed list whose top is not a dictionary, and a forbidden character inside a text. The
    // last one passes its length of 95, since the string would otherwise end at the NUL.
    const Case cases[] = {
        {"garbage", "this is not a property list"},
        {"truncated", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>"},
        {"array at top",
         "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><integer>1</integer></array>"
         "</plist>"},
        // Once aborted the process inside the library.
        {"NUL in a text",
         std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>"
                     "<string>A\0B</string></dict></plist>",
                     95)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path path = folder / "damaged.plist";
        writeRaw(path, c.text);
        PlistFile file(path);
        try {
            file.read();
            FAIL() << "a damaged file was read";
        } catch (const PlistDamaged& error) {
            // The message must name the file, so that a user can tell which one is damaged.
            EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos);
            EXPECT_NE(std::string(error.what()).find("is damaged"), std::string::npos);
        }
        // update() has to read the old content first and stop there. If it took a damaged file for
        // an empty one, it would overwrite whatever could still be rescued, so the bytes are
        // compared afterwards.
        EXPECT_THROW(
            file.update([](PlistValue::Dictionary& d) { d["k"] = PlistValue::integer(1); }),
            PlistDamaged);
        std::ifstream in(path, std::ios::binary);
        std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(after, c.text);
    }
}

TEST_F(PlistFileTest, UnstorableValuesAreRefusedBeforeAnythingIsWritten) {
    PlistFile file(folder / "prefs.plist");
    file.update([](PlistValue::Dictionary& d) { d["kept"] = PlistValue::string("yes"); });
    // XML cannot carry the two control characters, and NaN and infinity are not finite numbers.
    // The date is 2^50 ms, some 35,700 years after 1970.
    const PlistValue unstorable[] = {
        PlistValue::string(std::string("a\0b", 3)),
        PlistValue::string("bell\x07"),
        PlistValue::real(std::nan("")),
        PlistValue::real(std::numeric_limits<double>::infinity()),
        PlistValue::date(Instant(Milliseconds(std::int64_t{1} << 50))),
    };
    for (const auto& value : unstorable) {
        EXPECT_THROW(file.update([&](PlistValue::Dictionary& d) { d["bad"] = value; }),
                     PlistUnstorable);
    }
    auto back = file.read();
    // The lambda did put the bad value into its dictionary, so the refusal must come between the
    // lambda and the replacement of the file.
    EXPECT_EQ(back.dictionary.size(), 1u);
    EXPECT_EQ(back.dictionary.count("bad"), 0u);
    // No temporary file is left beside it.
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 2);  // the file and its lock file
}

TEST_F(PlistFileTest, BinaryPropertyListsAreRead) {
    // {"a": true, "n": 42} in the binary form another tool may leave: header, objects
    // (a dictionary of two, keys "a" and "n", true, 42), offsets and trailer.
    static constexpr unsigned char bytes[] = {
        'b',  'p',  'l',  'i',  's',  't',  '0',  '0',  0xd2, 0x01, 0x03, 0x02, 0x04, 0x51, 0x61,
        0x09, 0x51, 0x6e, 0x10, 0x2a, 0x08, 0x0d, 0x0f, 0x10, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14};
    // The length is given explicitly because the bytes contain zeros.
    std::string binary(reinterpret_cast<const char*>(bytes), sizeof bytes);
    auto dictionary = PlistFile::parse(binary, "binary");
    EXPECT_EQ(dictionary.size(), 2u);
    EXPECT_EQ(dictionary.at("a"), PlistValue::boolean(true));
    EXPECT_EQ(dictionary.at("n"), PlistValue::integer(42));
}

TEST_F(PlistFileTest, DatesKeepWholeSeconds) {
    PlistFile file(folder / "prefs.plist");
    // With 999 ms the result tells cutting from rounding: rounding would give 1718000001000, but
    // 1718000000000 is expected.
    Instant when(Milliseconds(1718000000999));
    file.update([&](PlistValue::Dictionary& d) { d["when"] = PlistValue::date(when); });
    EXPECT_EQ(*file.read().dictionary.at("when").asDate(), Instant(Milliseconds(1718000000000)));
}

// Each update reads, changes and replaces the whole file. Unless one lock spans all three steps, a
// process could write back a dictionary read before the other's last change and so drop that key.
TEST_F(PlistFileTest, TwoProcessesWritingAtOnceLoseNothing) {
    fs::path path = folder / "shared.plist";
    constexpr int perProcess = 40;
    pid_t children[2];
    for (int child = 0; child < 2; ++child) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Each child makes its own PlistFile after the fork, so the two share nothing but the
            // path.
            PlistFile file(path);
            for (int i = 0; i < perProcess; ++i) {
                std::string key = "p" + std::to_string(child) + "-" + std::to_string(i);
                file.update([&](PlistValue::Dictionary& d) { d[key] = PlistValue::integer(i); });
            }
            // _exit ends the child here; otherwise it would go on with the test and its TearDown,
            // which deletes the folder the other process is using.
            _exit(0);
        }
        children[child] = pid;
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    auto dictionary = PlistFile(path).read().dictionary;
    // Two processes with 40 distinct keys each must leave 80, from p0-0 to p1-39.
    EXPECT_EQ(dictionary.size(), 2u * perProcess);
    for (int child = 0; child < 2; ++child) {
        for (int i = 0; i < perProcess; ++i) {
            std::string key = "p" + std::to_string(child) + "-" + std::to_string(i);
            ASSERT_EQ(dictionary.count(key), 1u) << key;
            EXPECT_EQ(dictionary.at(key), PlistValue::integer(i));
        }
    }
}

}  // namespace
}  // namespace quib
