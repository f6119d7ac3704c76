#include "database/SchemaTemplate.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "database/AppMigrations.hpp"
#include "database/SchemaDump.hpp"
#include "support/Uuid.hpp"

namespace quib {
namespace {

using testing::schemaDump;

// Tests declare the folder before any Database in it, so by reverse destruction the connections
// close before the folder is removed. The random name keeps runs at the same time apart.
class TempFolder {
public:
    TempFolder()
        : path_(std::filesystem::temp_directory_path() /
                ("quib-template-" + Uuid::random().text())) {
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// The 123 ms at the end show whether the fraction of a second reaches the stored text.
Instant openTime() {
    return Instant(std::chrono::milliseconds(1'710'000'000'123));
}

std::vector<std::string> migratedSchema() {
    Database db = Database::openInMemory();
    appMigrator().migrate(db);
    return schemaDump(db);
}

TEST(SchemaTemplateTest, FreshCopyEqualsAMigratedSchema) {
    Database fresh = SchemaTemplate::freshSchemaDatabase();
    EXPECT_EQ(schemaDump(fresh), migratedSchema());
    EXPECT_TRUE(appMigrator().completed(fresh));
    EXPECT_EQ(fresh.scalarInteger("PRAGMA foreign_keys"), 1);
    EXPECT_EQ(fresh.scalarInteger("SELECT fresh FROM log_switched WHERE id = 1"), 1);
    EXPECT_EQ(fresh.scalarInteger("SELECT COUNT(*) FROM company"), 0);
    EXPECT_EQ(fresh.scalarInteger("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND "
                                  "name IN ('project_billing', 'project_repository')"),
              2);
}

TEST(SchemaTemplateTest, CopiesAreIndependent) {
    Database first = SchemaTemplate::freshSchemaDatabase();
    // The row goes in before the second copy is made; a template shared between copies would hand
    // it on.
    first.execute("INSERT INTO log_quiet(why) VALUES ('mine')");
    Database second = SchemaTemplate::freshSchemaDatabase();
    EXPECT_EQ(second.scalarInteger("SELECT COUNT(*) FROM log_quiet"), 0);
    EXPECT_EQ(first.scalarInteger("SELECT COUNT(*) FROM log_quiet"), 1);
}

TEST(SchemaTemplateTest, NewFileGetsTheSchemaMarkedAtTheOpenTime) {
    TempFolder folder;
    Database file = Database::open(folder.file("quib.sqlite"));
    ASSERT_TRUE(SchemaTemplate::installFreshSchema(file, openTime()));
    EXPECT_EQ(schemaDump(file), migratedSchema());
    EXPECT_TRUE(appMigrator().completed(file));
    Row row = *file.queryRow("SELECT id, at, build, fresh FROM log_switched");
    EXPECT_EQ(row.integer("id"), 1);
    EXPECT_EQ(row.text("at"), "2024-03-09 16:00:00.123");
    EXPECT_EQ(row.integer("build"), 104);
    EXPECT_EQ(row.integer("fresh"), 1);
}

TEST(SchemaTemplateTest, FileWithAnySchemaObjectIsNeverCopiedOver) {
    TempFolder folder;
    Database file = Database::open(folder.file("quib.sqlite"));
    // The table has nothing to do with the application's schema, yet its presence alone must make
    // the install return false. The row shows that the contents stay too.
    file.executeScript("CREATE TABLE mine (x); INSERT INTO mine VALUES (1);");
    EXPECT_FALSE(SchemaTemplate::installFreshSchema(file, openTime()));
    EXPECT_EQ(file.scalarInteger("SELECT COUNT(*) FROM mine"), 1);
    EXPECT_FALSE(file.tableExists("company"));
}

TEST(SchemaTemplateTest, FileWithOtherPragmasIsLeftToTheMigrations) {
    TempFolder folder;
    Database versioned = Database::open(folder.file("versioned.sqlite"));
    versioned.executeScript("PRAGMA user_version = 5");
    EXPECT_FALSE(SchemaTemplate::installFreshSchema(versioned, openTime()));
    Database paged = Database::open(folder.file("paged.sqlite"));
    // A page size can still be changed while the file is empty, and 8192 differs from SQLite's
    // usual 4096.
    paged.executeScript("PRAGMA page_size = 8192");
    EXPECT_FALSE(SchemaTemplate::installFreshSchema(paged, openTime()));
    EXPECT_EQ(paged.scalarInteger("SELECT COUNT(*) FROM sqlite_master"), 0);
}

TEST(SchemaTemplateTest, PragmasAreReadInOrder) {
    Database db = Database::openInMemory();
    std::vector<DatabaseValue> pragmas = SchemaTemplate::schemaPragmas(db);
    ASSERT_EQ(pragmas.size(), 5u);
    EXPECT_EQ(pragmas[1], DatabaseValue("UTF-8"));
    // An untouched in-memory database must match the template in all five values, order included,
    // as the vectors are compared element by element.
    EXPECT_EQ(SchemaTemplate::templatePragmas(), pragmas);
}

}  // namespace
}  // namespace quib
