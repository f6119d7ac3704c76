/*
 * Checks how a database file is judged before SQLite opens it and after SQLite fails on it, and
 * the sentences made from the verdict. The tests build files byte by byte with header(), since the
 * checks measure the size on disk against the page size and page count written there.
 * checkDatabaseFile throws its verdict, while fromDatabaseError turns an SQLite code into an
 * OpenError, and both can report missing bytes. The sentences are compared in full, so a change of
 * wording has to be made here too.
 */
#include "database/OpenError.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include "database/DatabaseError.hpp"

namespace quib {
namespace {

namespace fs = std::filesystem;

class Folder {
public:
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "quib-openerror-XXXXXX").string();
        path_ = fs::path(::mkdtemp(pattern.data()));
    }
    ~Folder() {
        std::error_code ec;
        // A test leaves its folder without write permission, which has to come back before the
        // file in it can be removed.
        fs::permissions(path_, fs::perms::owner_all, ec);
        fs::remove_all(path_, ec);
    }
    fs::path operator/(const std::string& name) const { return path_ / name; }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void writeBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// A 100-byte header: the SQLite magic, page size, change counter, page count,
// version-valid-for number; the rest zero, padded with zeros to `size` bytes.
std::string header(std::uint32_t pageSize, std::uint32_t pages, std::uint32_t counter,
                   std::uint32_t validFor, std::size_t size, bool walMode = false) {
    // The length 16 keeps the closing zero byte, which belongs to the magic and which a plain C
    // string would lose.
    std::string bytes("SQLite format 3\0", 16);
    // Grown to at least 100 bytes so that the writes up to offset 95 fit even when a shorter file
    // is asked for; the last resize cuts it back, for example to 50.
    bytes.resize(std::max<std::size_t>(size, 100), '\0');
    auto put = [&](std::size_t offset, std::uint32_t value, int width) {
        // Big-endian, as the SQLite header demands: 4096 is 0x1000, so with width 2 offset 16 gets
        // 0x10 and offset 17 gets 0.
        for (int i = width - 1; i >= 0; --i) {
            bytes[offset + static_cast<std::size_t>(width - 1 - i)] =
                static_cast<char>((value >> (8 * i)) & 0xff);
        }
    };
    put(16, pageSize, 2);
    put(24, counter, 4);
    put(28, pages, 4);
    put(92, validFor, 4);
    if (walMode) {
        // Bytes 18 and 19 are the file format's write and read versions; 2 in both means WAL.
        bytes[18] = 2;
        bytes[19] = 2;
    }
    bytes.resize(size);
    return bytes;
}

// Gives the detail text, or `passed` when nothing is thrown, so that good and bad files fit one
// table. An OpenError of another kind or for another path fails the test here.
std::string damagedWhat(const fs::path& file) {
    try {
        checkDatabaseFile(file);
    } catch (const OpenError& error) {
        EXPECT_EQ(error.which(), OpenError::Case::damaged);
        EXPECT_EQ(error.path(), file.string());
        return error.detail();
    }
    return "passed";
}

TEST(FileChecks, FindsEachKindOfDamage) {
    Folder folder;
    struct Case {
        std::string name;
        std::string bytes;
        std::string what;
    };
    // The declared size is page size times page count: 10 * 4096 = 40960 against 8192 on disk. A
    // stored page size of 1 stands for 65536, which does not fit two bytes, so two pages make
    // 131072. With change counter 7 and version-valid-for 8 the page count is stale and must not
    // be used, so that short file passes. The 50-byte file ends inside the header, before its
    // sizes could be compared.
    std::vector<Case> cases = {
        {"empty", "", "empty (0 bytes)"},
        {"short", "SQLite", "damaged (file is not a database)"},
        {"text", std::string(200, 'a'), "damaged (file is not a database)"},
        {"cut-header", header(4096, 1, 1, 1, 50),
         "damaged (truncated: 50 bytes, inside the 100-byte header)"},
        {"cut-pages", header(4096, 10, 7, 7, 8192), "damaged (truncated: 8192 bytes of 40960)"},
        {"big-pages", header(1, 2, 3, 3, 65536), "damaged (truncated: 65536 bytes of 131072)"},
        {"untrusted-size", header(4096, 10, 7, 8, 8192), "passed"},
        {"whole", header(4096, 2, 1, 1, 8192), "passed"},
    };
    for (const Case& c : cases) {
        fs::path file = folder / c.name;
        writeBytes(file, c.bytes);
        EXPECT_EQ(damagedWhat(file), c.what) << c.name;
        EXPECT_EQ(fs::file_size(file), c.bytes.size()) << "the check only reads";
    }
}

TEST(FileChecks, ALogWithFramesSkipsTheTruncationMeasure) {
    Folder folder;
    fs::path file = folder / "quib.sqlite";
    writeBytes(file, header(4096, 10, 7, 7, 8192));
    // A WAL header takes 32 bytes, so 33 means that something follows it, and pages missing from
    // the main file may be in the log. With exactly 32 there is nothing to supply them, and the
    // measure counts again.
    writeBytes(folder / "quib.sqlite-wal", std::string(33, 'w'));
    EXPECT_EQ(damagedWhat(file), "passed");
    writeBytes(folder / "quib.sqlite-wal", std::string(32, 'w'));
    EXPECT_EQ(damagedWhat(file), "damaged (truncated: 8192 bytes of 40960)");
}

TEST(FileChecks, AMissingFilePassesToSQLite) {
    Folder folder;
    EXPECT_NO_THROW(checkDatabaseFile(folder / "none.sqlite"));
}

TEST(ReadOnlyLogFile, IsMadeOnlyForAWalDatabase) {
    Folder folder;
    fs::path wal = folder / "quib.sqlite";
    writeBytes(wal, header(4096, 1, 1, 1, 4096, true));
    ::chmod(wal.c_str(), 0640);
    makeLogFileForReading(wal);
    fs::path log = folder / "quib.sqlite-wal";
    ASSERT_TRUE(fs::exists(log));
    EXPECT_EQ(fs::file_size(log), 0u);
    struct stat info {};
    ::stat(log.c_str(), &info);
    // The new log carries the database's own mode, so those who can open the database can open its
    // log too.
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    Folder other;
    fs::path rollback = other / "quib.sqlite";
    writeBytes(rollback, header(4096, 1, 1, 1, 4096, false));
    makeLogFileForReading(rollback);
    EXPECT_FALSE(fs::exists(other / "quib.sqlite-wal"));
}

TEST(ReadOnlyLogFile, AFolderThatCannotBeWrittenIsCannotOpen) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
    Folder folder;
    fs::path file = folder / "quib.sqlite";
    writeBytes(file, header(4096, 1, 1, 1, 4096, true));
    // Reading stays allowed, so the header can still show a WAL database; what fails is creating
    // the log beside it.
    fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec);
    try {
        makeLogFileForReading(file);
        // Without this, a call that throws nothing would pass unnoticed.
        FAIL() << "no error";
    } catch (const OpenError& error) {
        EXPECT_EQ(error.which(), OpenError::Case::cannotOpen);
        EXPECT_EQ(error.detail(),
                  "its log file quib.sqlite-wal cannot be made (Permission denied)");
    }
}

TEST(OpenErrorMapping, FollowsThePrimaryCode) {
    const std::string path = "/data/quib.sqlite";
    struct Case {
        int code;
        std::string message;
        OpenError expected;
    };
    // An extended SQLite code keeps the primary one in its low 8 bits: SQLITE_IOERR_READ is 266,
    // and 266 & 255 = 10, the number shown in the text. SQLITE_READONLY_DBMOVED and
    // SQLITE_LOCKED_SHAREDCACHE are likewise judged as READONLY and LOCKED. An empty message is
    // replaced by the code, which is why `SQLite error 1` appears twice.
    std::vector<Case> cases = {
        {SQLITE_NOTADB, "file is not a database",
         OpenError(OpenError::Case::damaged, path, "damaged (file is not a database)")},
        {SQLITE_READONLY_DBMOVED, "attempt to write a readonly database",
         OpenError(OpenError::Case::cannotOpen, path,
                   "it cannot be written (attempt to write a readonly database)")},
        {SQLITE_CANTOPEN, "unable to open database file",
         OpenError(OpenError::Case::cannotOpen, path, "unable to open database file")},
        {SQLITE_PERM, "access permission denied",
         OpenError(OpenError::Case::cannotOpen, path, "access permission denied")},
        {SQLITE_BUSY, "database is locked", OpenError(OpenError::Case::locked, path)},
        {SQLITE_LOCKED_SHAREDCACHE, "database table is locked",
         OpenError(OpenError::Case::locked, path)},
        {SQLITE_IOERR_READ, "disk I/O error",
         OpenError(OpenError::Case::failed, path, "disk I/O error (SQLite error 10)")},
        {SQLITE_ERROR, "",
         OpenError(OpenError::Case::failed, path, "SQLite error 1 (SQLite error 1)")},
        {SQLITE_CORRUPT, "database disk image is malformed",
         OpenError(OpenError::Case::damagedInUse, path, "database disk image is malformed")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OpenError::fromDatabaseError(DatabaseError(c.message, c.code), path), c.expected)
            << c.code;
    }
}

TEST(OpenErrorMapping, CorruptionOfATruncatedFileIsDamaged) {
    Folder folder;
    fs::path file = folder / "quib.sqlite";
    // Three pages of 4096 bytes make 12288, but 8192 are there. The shortfall makes the verdict
    // damaged instead of damagedInUse, and SQLite's message and the measure are joined in one
    // detail.
    writeBytes(file, header(4096, 3, 2, 2, 8192));
    OpenError error = OpenError::fromDatabaseError(
        DatabaseError("database disk image is malformed", SQLITE_CORRUPT), file.string());
    EXPECT_EQ(error, OpenError(OpenError::Case::damaged, file.string(),
                               "damaged (database disk image is malformed, truncated: 8192 bytes "
                               "of 12288)"));
}

TEST(OpenErrorSentences, ReadAsTheUserSeesThem) {
    const std::string p = "/d/quib.sqlite";
    using C = OpenError::Case;
    EXPECT_STREQ(OpenError(C::missing, p).what(), "no database at /d/quib.sqlite");
    EXPECT_EQ(OpenError(C::needsMigration, p).description(),
              "the database at /d/quib.sqlite needs updating; run the Quib app, or a quib-cli "
              "command that writes, once");
    EXPECT_EQ(OpenError(C::newerVersion, p).description(),
              "This data was last used by a newer version of Quib. Install the latest Quib to "
              "open it.");
    EXPECT_EQ(OpenError(C::switchWaits, p).description(),
              "Quib is updating its data; try again in a minute.");
    // The third argument plays a different part by case: here it is the path of the report, while
    // in the damage cases it is a phrase set into the middle of the sentence.
    EXPECT_EQ(OpenError(C::switchFailed, p, "/d/quib-switch-failed-x.txt").description(),
              "Quib could not update your data and put it back as it was. Install the previous "
              "version of Quib; your data is safe. Details: /d/quib-switch-failed-x.txt.");
    EXPECT_EQ(OpenError(C::damaged, p, "empty (0 bytes)").description(),
              "the database at /d/quib.sqlite is empty (0 bytes): a copy or a restore probably "
              "did not finish. Restore it again from a backup, or remove the file to start "
              "afresh.");
    EXPECT_EQ(OpenError(C::damagedInUse, p, "bad page").description(),
              "the database at /d/quib.sqlite is damaged (bad page); nothing in it was changed. "
              "Restore it from a backup.");
    EXPECT_EQ(OpenError(C::locked, p).description(),
              "the database at /d/quib.sqlite is locked: another process (the Quib app, or "
              "another quib-cli command) has held its write lock for more than 5 seconds. Try "
              "again.");
    EXPECT_EQ(OpenError(C::failed, p, "boom (SQLite error 10)").description(),
              "the database at /d/quib.sqlite could not be used: boom (SQLite error 10); nothing "
              "in it was changed. Try again, or check the disk and the file.");
    EXPECT_EQ(OpenError(C::cannotOpen, p, "no").description(),
              "could not open the database at /d/quib.sqlite: no. Check that the file and its "
              "folder can be read and written (SQLite keeps quib.sqlite-wal and quib.sqlite-shm "
              "beside it), or copy quib.sqlite into a folder that can be and point --data-dir "
              "there.");
    EXPECT_EQ(OpenError(C::notQuib, p).description(),
              "the database at /d/quib.sqlite is not a Quib database: it has none of Quib's "
              "tables; nothing in it was changed. Point --data-dir at the folder holding Quib's "
              "quib.sqlite, or restore that file from a backup, or move this one away to start "
              "afresh.");
}

}  // namespace
}  // namespace quib
