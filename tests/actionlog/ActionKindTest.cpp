/*
 * Pins the texts of the action kinds, the tables they belong to, and how a log row becomes a
 * `LoggedAction`. The kind and table tests check fixed names, counts and order, so adding or
 * renaming one has to be matched here. The row tests get their rows from literal SELECTs on an
 * in-memory database through `actionRow`, with no table created.
 */
#include "actionlog/ActionKind.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

#include "actionlog/LoggedAction.hpp"
#include "database/Database.hpp"

namespace quib {
namespace {

TEST(ActionKindTest, AllKindsInDeclarationOrder) {
    const auto& kinds = allActionKinds();
    ASSERT_EQ(kinds.size(), 69u);
    EXPECT_EQ(kindText(kinds.front()), "company.create");
    EXPECT_EQ(kindText(kinds.back()), "unscoped");
    // The enumerators say copy while their stored texts say skip, so the text cannot be derived
    // from the name.
    EXPECT_EQ(kindText(ActionKind::copySkip), "skip.create");
    EXPECT_EQ(kindText(ActionKind::copyBaseline), "skip.baseline");
    EXPECT_EQ(kindText(ActionKind::copySnapshot), "skip.snapshot");
    EXPECT_EQ(kindText(ActionKind::entrySkipped), "entry.skipped");
    std::unordered_set<std::string_view> texts;
    for (ActionKind kind : kinds) {
        // Reading a text back must give the same kind, which also rules out two kinds sharing a
        // text.
        EXPECT_EQ(actionKindFromText(kindText(kind)), kind);
        texts.insert(kindText(kind));
    }
    EXPECT_EQ(texts.size(), 69u);
}

TEST(ActionKindTest, FallbackAndForeignTextsAreNoKind) {
    // Matching is exact: a capital letter is enough to make a known text foreign, and the empty
    // text is no kind either.
    for (std::string_view text : {"machine.edit", "snapshot.delete", "Company.create", ""}) {
        EXPECT_FALSE(actionKindFromText(text)) << text;
    }
}

TEST(ActionKindTest, KindsBelongToTheTableOfTheirNoun) {
    EXPECT_EQ(kindTable(ActionKind::unscoped), LoggedTable::timeEntry);
    EXPECT_EQ(kindTable(ActionKind::entryStart), LoggedTable::timeEntry);
    EXPECT_EQ(kindTable(ActionKind::snapshotHead), LoggedTable::snapshotHead);
    EXPECT_EQ(kindTable(ActionKind::companySnapshot), LoggedTable::company);
    EXPECT_EQ(kindTable(ActionKind::copyBaseline), LoggedTable::linkCopySkip);
    EXPECT_EQ(kindTable(ActionKind::machineAnnounce), LoggedTable::device);
    EXPECT_EQ(kindTable(ActionKind::todoMove), LoggedTable::planItem);
    // This lookup also answers for texts that are no kind: leading dots do not hide the noun, and
    // an unknown text falls back to the time entry table.
    EXPECT_EQ(tableOfKindText("..todo.edit"), LoggedTable::planItem);
    EXPECT_EQ(tableOfKindText("whatever"), LoggedTable::timeEntry);
}

TEST(LoggedTableTest, NamesNounsAndOrder) {
    ASSERT_EQ(allLoggedTables.size(), 9u);
    EXPECT_EQ(tableName(allLoggedTables.front()), "company");
    EXPECT_EQ(tableName(allLoggedTables.back()), "snapshot_head");
    EXPECT_EQ(tableNoun(LoggedTable::planItem), "todo");
    EXPECT_EQ(tableNoun(LoggedTable::device), "machine");
    EXPECT_EQ(loggedTableNamed("plan_item"), LoggedTable::planItem);
    EXPECT_FALSE(loggedTableNamed("Plan_item"));
    // Replay has its own order: it begins with device, while the declaration order begins with
    // company.
    EXPECT_EQ(tableName(loggedTablesReplayOrder.front()), "device");
}

// `groupEnd` is used only with the later columns; without them the argument is ignored.
Row actionRow(bool withLaterColumns, std::optional<std::int64_t> groupEnd) {
    Database db = Database::openInMemory();
    std::string sql =
        "SELECT 'memory' AS machine, 12 AS seq, 1500 AS atWall, 0 AS atCount, 'unscoped' AS kind, "
        "NULL AS grp, 'company' AS tbl, X'000102030405060708090A0B0C0D0E0F' AS target, 'insert' AS "
        "op, '{}' AS fields, 0 AS background, NULL AS seen, 1 AS version";
    if (withLaterColumns) sql += ", ? AS groupEnd, NULL AS origin, 'x' AS saw";
    if (!withLaterColumns) return *db.queryRow(sql);
    return *db.queryRow(sql, {groupEnd ? DatabaseValue(*groupEnd) : DatabaseValue()});
}

TEST(LoggedActionTest, ReadsRowsWithAndWithoutTheLaterColumns) {
    LoggedAction early = LoggedAction::fromRow(actionRow(false, std::nullopt));
    EXPECT_EQ(early.id(), "memory:12");
    EXPECT_FALSE(early.groupEnd);
    EXPECT_FALSE(early.saw);
    // A NULL column must read the same as an absent one.
    LoggedAction nullEnd = LoggedAction::fromRow(actionRow(true, std::nullopt));
    EXPECT_FALSE(nullEnd.groupEnd.has_value());
    EXPECT_EQ(nullEnd.saw, "x");
    LoggedAction ended = LoggedAction::fromRow(actionRow(true, 1));
    EXPECT_EQ(ended.groupEnd, true);
    EXPECT_NE(early, nullEnd);  // they differ in saw
    LoggedAction copy = early;
    EXPECT_EQ(copy, early);
    EXPECT_EQ(std::hash<LoggedAction>{}(copy), std::hash<LoggedAction>{}(early));
    // An empty `saw` is a value of its own and must not equal an absent one.
    copy.saw = "";
    EXPECT_NE(copy, early);
}

TEST(LoggedActionTest, RowMissingARequiredColumnFails) {
    Database db = Database::openInMemory();
    Row row = *db.queryRow("SELECT 'm' AS machine, 1 AS seq");
    EXPECT_THROW(LoggedAction::fromRow(row), DatabaseError);
}

}  // namespace
}  // namespace quib
