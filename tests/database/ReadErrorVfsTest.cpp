/*
 * Makes page reads of a real database file fail and checks that the failure surfaces as an I/O
 * error, not as damage, and that the file is intact afterwards. The fixture writes a table too
 * large for one page, and a rule given to FailingDisk then refuses the reads past the first page.
 * A connection is opened before the disk starts to fail, and the failure lasts as long as the
 * FailingDisk object.
 */
#include "database/ReadErrorVfs.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "database/Database.hpp"
#include "database/DatabaseError.hpp"
#include "database/OpenError.hpp"
#include "database/FailingDisk.hpp"
#include "support/Uuid.hpp"

namespace quib {
namespace {

namespace fs = std::filesystem;
using testing::FailingDisk;

class ReadErrorTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("quib-read-error-" + Uuid::random().text());
        fs::create_directories(folder_);
        file_ = folder_ / "quib.sqlite";
        Database db = Database::open(file_.string());
        // The page size is set before the first table, since SQLite fixes it once the file has
        // content. 200 bodies of 100 characters are 20,000 bytes, so the rows cannot fit in one
        // 4096-byte page.
        db.executeScript(
            "PRAGMA page_size = 4096; CREATE TABLE note (body TEXT);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
            "INSERT INTO note SELECT printf('%.100c', 'x') FROM n;");
    }
    void TearDown() override { fs::remove_all(folder_); }

    // The disk refuses every page but the first, where the schema is.
    FailingDisk::Rule pagesAfterTheFirst() const {
        // canonical needs the file to exist and resolves symbolic links in the temporary folder,
        // because the rule compares whole paths. The text is captured by value, so the rule does
        // not depend on the fixture.
        const std::string file = fs::canonical(file_).string();
        return [file](const std::string& path, off_t offset) {
            return path == file && offset >= 4096;
        };
    }

    fs::path folder_;
    fs::path file_;
};

TEST_F(ReadErrorTest, ADeviceErrorOnAPageReadIsAnIOErrorAndNotDamage) {
    Database db = Database::open(file_.string());
    // The schema is on the first page: read before the disk starts failing.
    ASSERT_EQ(db.scalarInteger("SELECT COUNT(*) FROM sqlite_schema"), 1);
    FailingDisk disk(FailingDisk::Call::read, pagesAfterTheFirst());
    if (!disk.replaced()) GTEST_SKIP() << "this SQLite reads without pread";
    try {
        db.scalarInteger("SELECT SUM(LENGTH(body)) FROM note");
        ADD_FAILURE() << "a page the disk cannot read was read";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.primaryCode(), SQLITE_IOERR) << error.what() << " " << error.code();
        // The user-facing error keeps the case apart from damage: its text says that nothing was
        // changed and carries code 10, which is SQLITE_IOERR.
        const OpenError told = OpenError::fromDatabaseError(error, file_.string());
        EXPECT_EQ(told.which(), OpenError::Case::failed);
        EXPECT_EQ(told.description(),
                  "the database at " + file_.string() +
                      " could not be used: disk I/O error (SQLite error 10); nothing in it was "
                      "changed. Try again, or check the disk and the file.");
    }
}

TEST_F(ReadErrorTest, AFailedReadLeavesTheFileWhole) {
    // Every page read once more through the same layer, with the disk healthy again.
    {
        Database db = Database::open(file_.string());
        FailingDisk disk(FailingDisk::Call::read, pagesAfterTheFirst());
        EXPECT_THROW(db.scalarInteger("SELECT SUM(LENGTH(body)) FROM note"), DatabaseError);
    }
    // The failing disk and its connection are gone by now, so this new connection has no cached
    // pages and must read them from the file.
    Database db = Database::open(file_.string());
    EXPECT_EQ(db.scalarInteger("SELECT SUM(LENGTH(body)) FROM note"), 200 * 100);
    EXPECT_EQ(db.scalar("PRAGMA integrity_check"), DatabaseValue("ok"));
}

}  // namespace
}  // namespace quib
