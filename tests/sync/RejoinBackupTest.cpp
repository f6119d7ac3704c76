/*
 * Takes backups of a small real database into a temporary folder and checks both the names and
 * what is left on disk. Each test gets its own folder and database from the fixture, and the time
 * is fixed, so the expected file names can be written out in full. `names` lists the whole folder,
 * which also exposes half-written files after a failure.
 */
#include "sync/RejoinBackup.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "../actionlog/MergeReadsFixture.hpp"
#include "database/Database.hpp"
#include "database/SchemaTemplate.hpp"
#include "database/Transaction.hpp"

namespace quib::rejoinBackupTest {
namespace {

namespace fs = std::filesystem;

class RejoinBackupTest : public ::testing::Test {
protected:
    RejoinBackupTest() {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer that the
        // string owns.
        std::string pattern = (fs::temp_directory_path() / "quib-backup-XXXXXX").string();
        folder = fs::path(::mkdtemp(pattern.data()));
        writeTransaction(db, [&] { testing::putCompany(db, company, "Kept"); });
    }
    ~RejoinBackupTest() override {
        // The overload with an error code reports failure without a filesystem exception, which
        // would end the program if it left a destructor.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder)) {
            found.insert(entry.path().filename().string());
        }
        return found;
    }

    fs::path folder;
    Database db = SchemaTemplate::freshSchemaDatabase();
    const Uuid company = *Uuid::parse("C0000000-0000-4000-8000-000000000001");
    // 2026-03-10 08:00:00.250 UTC
    const Instant now = Instant(std::chrono::milliseconds(1'773'129'600'250));
};

TEST_F(RejoinBackupTest, CopiesInOneSecondAreNumberedFromTwo) {
    // No file is ever created at this path: it gives the copies their folder, while their content
    // comes from `db`.
    const fs::path file = folder / "quib.sqlite";
    const fs::path first = Rejoin::backUp(db, file, "quib-before-join", now);
    const fs::path second = Rejoin::backUp(db, file, "quib-before-join", now);
    const fs::path third = Rejoin::backUp(db, file, "quib-before-join", now);
    // The 250 milliseconds of `now` do not show in the name, so calls within one second ask for
    // the same name and need the number.
    EXPECT_EQ(first, folder / "quib-before-join-2026-03-10-080000.sqlite");
    EXPECT_EQ(second, folder / "quib-before-join-2026-03-10-080000-2.sqlite");
    EXPECT_EQ(third, folder / "quib-before-join-2026-03-10-080000-3.sqlite");
    EXPECT_EQ(names(), (std::set<std::string>{"quib-before-join-2026-03-10-080000.sqlite",
                                              "quib-before-join-2026-03-10-080000-2.sqlite",
                                              "quib-before-join-2026-03-10-080000-3.sqlite"}));

    // Opening a numbered copy and reading the row back shows that it is a usable database, not
    // just a reserved name.
    Database copy = Database::open(second.string());
    EXPECT_EQ(copy.scalarInteger("SELECT COUNT(*) FROM company WHERE name = 'Kept'"), 1);
}

TEST_F(RejoinBackupTest, AFailedCopyLeavesNothingAndThrows) {
    // A file where the copy's folder should be: nothing can be written under it.
    const fs::path blocked = folder / "blocked";
    { std::ofstream(blocked) << "x"; }
    EXPECT_ANY_THROW(Rejoin::backUp(db, blocked / "quib.sqlite", "quib-before-join", now));
    EXPECT_EQ(names(), (std::set<std::string>{"blocked"}));

    // Inside a transaction the copy cannot be taken either; no file stands afterwards.
    const fs::path file = folder / "quib.sqlite";
    // This lives until the test ends, so the connection is still inside its transaction when the
    // copy is tried.
    Transaction open(db, Transaction::Mode::deferred);
    EXPECT_ANY_THROW(Rejoin::backUp(db, file, "quib-before-join", now));
    EXPECT_EQ(names(), (std::set<std::string>{"blocked"}));
}

}  // namespace
}  // namespace quib::rejoinBackupTest
