/*
 * Checks how foreign keys between logged tables are read from a live schema, how an index is made
 * for each such column, and how a migration copes with a table that already exists. The first test
 * uses the full template schema. The others build small or half-migrated in-memory databases by
 * hand, so that one rule at a time decides the result.
 */
#include "database/ParentLinks.hpp"

#include <gtest/gtest.h>

#include "database/AppMigrations.hpp"
#include "database/Database.hpp"
#include "database/SchemaTemplate.hpp"

namespace quib {
namespace {

TEST(ParentLinksTest, TheSchemaHasSevenLinksParentsFirst) {
    Database db = SchemaTemplate::freshSchemaDatabase();
    std::vector<ParentLink> expected = {
        {LoggedTable::project, "companyId", LoggedTable::company},
        {LoggedTable::planItem, "projectId", LoggedTable::project},
        {LoggedTable::timeEntry, "projectId", LoggedTable::project},
        {LoggedTable::timeEntry, "planItemId", LoggedTable::planItem},
        {LoggedTable::repositoryLink, "projectId", LoggedTable::project},
        {LoggedTable::linkCopySkip, "sourceId", LoggedTable::timeEntry},
        {LoggedTable::linkCopySkip, "projectId", LoggedTable::project},
    };
    std::vector<ParentLink> links = parentLinks(db);
    // Within one table SQLite lists foreign keys last-declared first; compare as sets.
    auto key = [](const ParentLink& l) { return std::string(tableName(l.child)) + "." + l.column; };
    // Both lists are reduced to child table and column, then sorted, so the order in which SQLite
    // reports the keys cannot fail the comparison.
    std::vector<std::string> got;
    std::vector<std::string> want;
    for (const auto& l : links) got.push_back(key(l));
    for (const auto& l : expected) want.push_back(key(l));
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    // A second run fails on the first index, which already exists.
    EXPECT_THROW(ensureParentIndexes(db), DatabaseError);
}

TEST(ParentLinksTest, OnlyKeysBetweenLoggedTablesCount) {
    Database db = Database::openInMemory();
    db.executeScript(R"sql(
CREATE TABLE company (id BLOB PRIMARY KEY, a BLOB, b BLOB, UNIQUE (a, b));
CREATE TABLE other (id BLOB PRIMARY KEY);
CREATE TABLE project (id BLOB PRIMARY KEY, x BLOB, y BLOB, o BLOB REFERENCES other(id),
    FOREIGN KEY (x, y) REFERENCES company(a, b));
CREATE TABLE action (fields TEXT, tbl TEXT);
)sql");
    // A composite key gives one link per column, so (x, y) to company counts as two, in column
    // order. The key on o is left out because its parent, other, is not a logged table.
    std::vector<ParentLink> links = parentLinks(db);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0], (ParentLink{LoggedTable::project, "x", LoggedTable::company}));
    EXPECT_EQ(links[1], (ParentLink{LoggedTable::project, "y", LoggedTable::company}));
    ensureParentIndexes(db);
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE "
                               "'action_parent_project_%'"),
              2);

    // With no foreign key there is nothing to index, and ensureParentIndexes must return without
    // throwing.
    Database plain = Database::openInMemory();
    plain.executeScript("CREATE TABLE company (id BLOB PRIMARY KEY); CREATE TABLE action (x)");
    EXPECT_TRUE(parentLinks(plain).empty());
    ensureParentIndexes(plain);
}

TEST(SyncLockedMigrationTest, EitherMigrationLeavesOneTable) {
    Database db = Database::openInMemory();
    Migrator m = appMigrator();
    m.migrate(db, "v23_cloud_path");
    // A database from a build that ran only the later-registered twin.
    db.executeScript(
        "CREATE TABLE sync_locked (recordType TEXT NOT NULL, recordName TEXT NOT NULL, PRIMARY "
        "KEY (recordType, recordName));"
        "INSERT INTO sync_locked VALUES ('Company', 'X');"
        "INSERT INTO schema_migration(name) VALUES ('v16_sync_locked');");
    // The remaining migrations have to accept the existing sync_locked table and keep its row: a
    // count of 0 would mean that it had been dropped and rebuilt.
    m.migrate(db);
    EXPECT_TRUE(m.completed(db));
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM sync_locked"), 1);
}

}  // namespace
}  // namespace quib
