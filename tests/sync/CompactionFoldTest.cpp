#include "sync/CompactionFold.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "FoldFixture.hpp"
#include "actionlog/ActionReplay.hpp"
#include "actionlog/Compaction.hpp"
#include "database/Database.hpp"
#include "database/Transaction.hpp"

namespace quib {
namespace {

using namespace foldfixture;
// Another file of the program may bring the merge tests' Mac into this namespace.
using foldfixture::Mac;

void hold(Mac& mac, const std::string& machine, std::int64_t seq, std::int64_t atWall) {
    mac.db().execute(
        "INSERT INTO action_inbox(machine, seq, atWall, atCount, kind, grp, tbl, target, op, "
        "fields, "
        "receivedAt) VALUES (?, ?, ?, 0, 'company.create', 'g', 'company', ?, 'insert', '{}', 'r')",
        {machine, seq, atWall, columnValue(Uuid::random())});
}

std::set<std::string> inbox(Mac& mac) {
    std::set<std::string> held;
    for (const Row& row : mac.db().query("SELECT machine, seq FROM action_inbox")) {
        held.insert(row.text("machine") + ":" + std::to_string(row.integer("seq")));
    }
    return held;
}

std::int64_t markOf(Mac& mac, const std::string& table, const std::string& column,
                    const std::string& machine) {
    return mac.db().scalarInteger("SELECT " + column + " FROM " + table + " WHERE machine = ?",
                                  {machine});
}

// A and B have exchanged their work and A built its snapshot at today's midnight. Then,
// before the fold is written, C's work from before the cut arrives late, the log holds an
// action of A's under a lower-case key, held actions wait in the inbox and A works on
// after the cut.
class FoldWrite : public ::testing::Test {
protected:
    Mac a{keyA}, b{keyB}, c{keyC};
    const std::int64_t cut = todayCut();
    const std::string olderSnapshotKey = Compaction::snapshotKey(keyB, todayCut() - dayMs);
    Company acme = a.company("Acme");
    Company beta = b.company("Beta");
    Compaction::Snapshot snapshot;
    Company late;
    std::int64_t lateActions = 0;
    std::int64_t folded = 0;

    void SetUp() override {
        deliver(b, a);
        snapshot = snapshotOf(a, cut, keyA);
        late = c.company("Late");
        lateActions = c.count("SELECT COUNT(*) FROM action");
        deliver(c, a);
        a.app->write([&] {
            a.db().execute(
                "INSERT INTO action(machine, seq, atWall, atCount, kind, grp, tbl, target, op, "
                "fields, background, seen, version, groupEnd, origin, saw) "
                "SELECT lower(machine), seq, atWall, atCount, kind, grp, tbl, target, op, fields, "
                "background, seen, version, groupEnd, origin, saw FROM action WHERE machine = ? "
                "AND seq = 1",
                {keyA});
            a.db().execute(
                "INSERT INTO log_seen(machine, seq) VALUES (?, 999) "
                "ON CONFLICT(machine) DO UPDATE SET seq = 999",
                {keyB});
            hold(a, keyB, 1, cut - 10);                 // covered
            hold(a, lower(keyC), 50, cut - 10);         // not covered
            hold(a, keyB, 77, cut + 10);                // after the cut
            hold(a, snapshot.head.key, 1, cut + 10);    // the new snapshot's own
            hold(a, olderSnapshotKey, 1, cut - dayMs);  // another snapshot's
        });
        a.behind(0);
        a.company("After");
        folded = a.db().scalarInteger(
            "SELECT COUNT(*) FROM action WHERE atWall < ? AND machine NOT LIKE '00000000-%'",
            {cut});
    }

    static std::string lower(std::string text) {
        for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return text;
    }

    Compaction::FoldResult write(bool keep, const ActionSync::Replayed* replayed = nullptr) {
        return a.app->write([&] {
            return Compaction::writeFold(a.db(), snapshot.actions, snapshot.head, std::nullopt,
                                         instantAt(cut + 5), replayed, keep);
        });
    }
};

TEST_F(FoldWrite, TheLogKeepsEachIndexWholeThroughTheFold) {
    auto indexes = [&] {
        std::vector<std::string> found;
        for (const Row& row : a.db().query("SELECT name, sql FROM sqlite_master WHERE type = "
                                           "'index' AND tbl_name = 'action' ORDER BY name")) {
            found.push_back(row.text("name") + " " + row.optionalText("sql").value_or(""));
        }
        return found;
    };
    const std::vector<std::string> before = indexes();
    ASSERT_GE(before.size(), 4u);
    write(true);

    EXPECT_EQ(indexes(), before);
    EXPECT_EQ(a.db().scalar("PRAGMA integrity_check"), DatabaseValue{std::string("ok")});
    // Reads through an index see every row the table holds.
    const std::int64_t all = a.db().scalarInteger("SELECT COUNT(*) FROM action");
    EXPECT_EQ(a.db().scalarInteger(
                  "SELECT COUNT(*) FROM action INDEXED BY action_order WHERE atWall > -1"),
              all);
    EXPECT_EQ(a.db().scalarInteger(
                  "SELECT COUNT(*) FROM action INDEXED BY action_group WHERE grp IS NOT NULL"),
              a.db().scalarInteger("SELECT COUNT(*) FROM action WHERE grp IS NOT NULL"));
    EXPECT_EQ(
        a.db().scalarInteger(
            "SELECT COUNT(*) FROM action INDEXED BY action_target WHERE tbl = 'company'"),
        a.db().scalarInteger("SELECT COUNT(*) FROM action NOT INDEXED WHERE tbl = 'company'"));
}

TEST_F(FoldWrite, TheSnapshotTakesThePlaceOfEverythingBeforeTheCut) {
    const std::int64_t afterCut =
        a.db().scalarInteger("SELECT COUNT(*) FROM action WHERE atWall >= ?", {cut});
    ASSERT_GT(afterCut, 0);
    const Compaction::FoldResult result = write(true);

    EXPECT_EQ(result.folded, folded);
    // C's late work and C's held action were not in the snapshot.
    EXPECT_EQ(result.overtaken, lateActions + 1);
    EXPECT_EQ(a.db().scalarInteger("SELECT COUNT(*) FROM action WHERE atWall < ?", {cut}), 0);
    EXPECT_EQ(
        a.db().scalarInteger("SELECT COUNT(*) FROM action WHERE machine = ?", {snapshot.head.key}),
        static_cast<std::int64_t>(snapshot.actions.size()));
    EXPECT_EQ(a.db().scalarInteger("SELECT COUNT(*) FROM action WHERE atWall > ?", {cut}),
              afterCut);
    std::vector<ActionSync::Wire> stored;
    for (const Row& row :
         a.db().query("SELECT * FROM action WHERE machine = ? ORDER BY seq", {snapshot.head.key})) {
        stored.push_back(ActionSync::Wire::fromRow(row));
    }
    EXPECT_EQ(stored, snapshot.actions);

    // Held actions before the cut left; only the uncovered one was refused.
    EXPECT_EQ(inbox(a), (std::set<std::string>{keyB + ":77", olderSnapshotKey + ":1"}));
    EXPECT_EQ(a.db().scalarInteger("SELECT seq FROM log_refused WHERE machine = ?", {lower(keyC)}),
              50);
    EXPECT_EQ(markOf(a, "log_refused", "seq", keyC), lateActions);
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM log_refused"), 2);

    // The marks rise to the covers and never fall.
    const std::int64_t lastSeq = static_cast<std::int64_t>(snapshot.actions.size());
    EXPECT_EQ(markOf(a, "log_seq", "lastSeq", snapshot.head.key), lastSeq);
    EXPECT_EQ(markOf(a, "log_seq", "lastWall", snapshot.head.key), cut);
    EXPECT_GE(markOf(a, "log_seq", "lastSeq", keyB), snapshot.head.covers.at(keyB));
    EXPECT_EQ(markOf(a, "log_seen", "seq", keyB), 999);
    EXPECT_GE(markOf(a, "log_seen", "seq", keyA), snapshot.head.covers.at(keyA));
    // Only the clocks fall for the overtaken: C's late numbers are in no Mac's snapshot,
    // so A's next work must not wait for them anywhere.
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM log_seen WHERE UPPER(machine) = '" + keyC + "'"), 0);

    const std::vector<Row> folds = a.db().query("SELECT * FROM log_snapshot");
    ASSERT_EQ(folds.size(), 1u);
    EXPECT_EQ(folds[0].text("machine"), snapshot.head.key);
    EXPECT_EQ(folds[0].integer("firstSeq"), 1);
    EXPECT_EQ(folds[0].integer("lastSeq"), lastSeq);
    EXPECT_EQ(folds[0].integer("atWall"), cut);
    EXPECT_EQ(folds[0].integer("atCount"), -1);
    EXPECT_EQ(folds[0].integer("folded"), folded);
    EXPECT_EQ(folds[0].integer("cut"), cut);
    EXPECT_EQ(folds[0].integer("overtaken"), lateActions + 1);
    EXPECT_EQ(folds[0].text("createdAt"), storedInstantText(instantAt(cut + 5)));

    // The rows are what the remaining log gives: C's company is gone with its actions,
    // and the database is explained by its log again.
    EXPECT_EQ(
        a.db().scalarInteger("SELECT COUNT(*) FROM company WHERE id = ?", {columnValue(late.id)}),
        0);
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM company"), 3);
    EXPECT_TRUE(ActionReplay::differences(a.db(), DataServices::dataSteps()).empty());

    // A's next work names what it holds, B past the covers, and not C's overtaken numbers.
    a.company("Later");
    const std::string clock = a.db()
                                  .queryRow("SELECT seen FROM action WHERE machine = ? ORDER BY "
                                            "seq DESC LIMIT 1",
                                            {keyA})
                                  ->text("seen");
    EXPECT_EQ(clock.find(keyC), std::string::npos) << clock;
    EXPECT_NE(clock.find(keyB), std::string::npos) << clock;
}

TEST_F(FoldWrite, KeepCapturesTheRowsOfOvertakenInsertsAsTheyStoodBefore) {
    const ActionSync::Record lateRecord{LoggedTable::company, late.id};
    for (bool keep : {false, true}) {
        Compaction::FoldResult result;
        {
            Transaction transaction(a.db(), Transaction::Mode::immediate);
            result = Compaction::writeFold(a.db(), snapshot.actions, snapshot.head, std::nullopt,
                                           a.now(), nullptr, keep);
        }  // rolled back
        EXPECT_EQ(result.overtaken, lateActions + 1) << keep;
        if (!keep) {
            EXPECT_TRUE(result.kept.rows.empty());
            EXPECT_TRUE(result.kept.origins.empty());
            continue;
        }
        ASSERT_EQ(result.kept.rows.size(), 1u);
        ASSERT_TRUE(result.kept.rows.contains(lateRecord));
        EXPECT_EQ(result.kept.rows.at(lateRecord).text("name"), "Late");
        EXPECT_EQ(result.kept.origins.at(lateRecord), keyC);
    }
    // Both writes were rolled back.
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM log_snapshot"), 0);
}

TEST_F(FoldWrite, AReplacedSnapshotLeavesTheLogWhereverItsActionsStand) {
    a.app->write([&] {
        ActionSync::Wire wire = snapshot.actions.at(1);
        wire.machine = olderSnapshotKey;
        wire.atWall = cut + 1;
        a.db().execute(
            "INSERT INTO action(machine, seq, atWall, atCount, kind, grp, tbl, target, op, fields, "
            "background, seen, version, groupEnd, origin, saw) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            wire.insertArguments());
    });
    a.app->write([&] {
        Compaction::writeFold(a.db(), snapshot.actions, snapshot.head, olderSnapshotKey, a.now(),
                              nullptr, true);
    });
    EXPECT_EQ(
        a.db().scalarInteger("SELECT COUNT(*) FROM action WHERE machine = ?", {olderSnapshotKey}),
        0);
    // Its held actions are another matter: only the new key's leave the inbox.
    EXPECT_TRUE(inbox(a).contains(olderSnapshotKey + ":1"));
}

// Whether the log that stays is shorter than what folds (the log is emptied and what stays
// goes back) or longer (the folded rows are deleted), each action at or after the cut stays
// under its rowid with every value as it was, and the replaced snapshot's actions leave.
TEST_F(FoldWrite, TheActionsAfterTheCutStayAsTheyWereHoweverTheLogIsCleared) {
    auto rowsBut = [&](const std::string& machine) {
        std::vector<std::vector<DatabaseValue>> rows;
        Statement statement = a.db().prepare(
            "SELECT rowid, * FROM action WHERE atWall >= ? AND machine <> ? ORDER BY rowid");
        statement.bind(1, cut).bind(2, machine);
        std::vector<DatabaseValue> values;
        while (statement.step()) {
            statement.readValues(values);
            rows.push_back(values);
        }
        statement.reset();
        return rows;
    };
    a.app->write([&] {
        ActionSync::Wire wire = snapshot.actions.at(1);
        wire.machine = olderSnapshotKey;
        wire.atWall = cut + 1;
        a.db().execute(
            "INSERT INTO action(machine, seq, atWall, atCount, kind, grp, tbl, target, op, fields, "
            "background, seen, version, groupEnd, origin, saw) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            wire.insertArguments());
    });
    for (bool longerAfter : {false, true}) {
        if (longerAfter) {
            for (int i = 0; i < 20; ++i) a.company("After " + std::to_string(i));
        }
        const std::int64_t stays =
            a.db().scalarInteger("SELECT COUNT(*) FROM action WHERE atWall >= ?", {cut});
        ASSERT_EQ(stays >= folded, longerAfter) << stays << " stay, " << folded << " fold";
        const std::vector<std::vector<DatabaseValue>> before = rowsBut(olderSnapshotKey);
        Transaction transaction(a.db(), Transaction::Mode::immediate);  // rolled back
        Compaction::writeFold(a.db(), snapshot.actions, snapshot.head, olderSnapshotKey,
                              instantAt(cut + 5), nullptr, true);
        EXPECT_EQ(rowsBut(snapshot.head.key), before) << longerAfter;
        EXPECT_EQ(a.db().scalarInteger("SELECT COUNT(*) FROM action WHERE machine = ?",
                                       {olderSnapshotKey}),
                  0);
        EXPECT_EQ(a.db().scalarInteger("SELECT COUNT(*) FROM action WHERE atWall < ?", {cut}), 0);
        EXPECT_EQ(a.db().scalar("PRAGMA integrity_check"), DatabaseValue{std::string("ok")});
    }
}

// The fold on this Mac, as its entry runs it: the rows and the questions stay exactly as
// they were, the log keeps every action after the cut, and it explains the database.
TEST(CompactionFold, AGuardedFoldOfTwoMacsWorkChangesNoRow) {
    Mac a(keyA), b(keyB);
    Company acme = a.company("Acme");
    Project site = a.project(acme, "Site");
    const Instant start = instantAt(todayCut() - 4 * dayMs);
    a.entry(site, start, start + std::chrono::hours(2));
    b.project(b.company("Beta"), "Shop");
    deliver(a, b);
    deliver(b, a);
    a.behind(0);
    TimeEntry afterCut =
        a.entry(site, start + std::chrono::hours(3), start + std::chrono::hours(4));
    deliver(a, b);

    // The head row is the fold's own; every other row must stay as it was.
    auto rows = [&] {
        std::vector<std::string> lines = ActionReplay::dump(a.db());
        std::erase_if(lines,
                      [](const std::string& line) { return line.starts_with("snapshot_head:"); });
        return lines;
    };
    const std::vector<std::string> before = rows();
    const std::int64_t later =
        a.db().scalarInteger("SELECT COUNT(*) FROM action WHERE atWall >= ?", {todayCut()});
    const Compaction::Snapshot snapshot = snapshotOf(a, todayCut(), keyA);
    const Compaction::FoldResult result = foldGuarded(a, snapshot);

    EXPECT_EQ(result.overtaken, 0);
    EXPECT_EQ(result.folded, snapshot.source);
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM snapshot_head"), 1);
    EXPECT_TRUE(ActionReplay::differences(a.db(), DataServices::dataSteps()).empty());
    EXPECT_EQ(a.db().scalarInteger("SELECT COUNT(*) FROM action WHERE atWall >= ?", {todayCut()}),
              later + static_cast<std::int64_t>(snapshot.actions.size()));
    EXPECT_EQ(a.db().scalarInteger("SELECT COUNT(*) FROM action WHERE atWall < ?", {todayCut()}),
              0);
    EXPECT_EQ(a.db().scalarInteger("SELECT COUNT(*) FROM time_entry WHERE id = ?",
                                   {columnValue(afterCut.id)}),
              1);
}

}  // namespace
}  // namespace quib
