/*
 * Tests how a write to a logged table becomes a group of actions, and when it is refused instead.
 * The usual path is app->write for the transaction, then a scope that names the kind of change or
 * a quiet stretch that keeps the log silent, and then the statements, whose triggers write rows to
 * the action table. When a group ends, its last action is marked, derived work may run, and sizes
 * are checked against what one record can carry to another machine. An error on that path leaves
 * app->write and takes the transaction's changes with it. The tests read the outcome from the
 * action table and from the log_ tables, which hold the state of open scopes and quiet stretches.
 */
#include "actionlog/ActionScope.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "OpenFixture.hpp"
#include "actionlog/ActionSyncWire.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/Batch.hpp"
#include "actionlog/GroupEnd.hpp"
#include "actionlog/LoggedAction.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "actionlog/StrictGuard.hpp"
#include "database/ConnectionRegistry.hpp"
#include "database/Database.hpp"
#include "database/Transaction.hpp"

namespace quib {
namespace {

using namespace std::chrono_literals;
using testing::DataFolder;

// One row of the log with the columns the tests compare. An empty grp stands for an action without
// a group, while groupEnd keeps NULL apart from 0.
struct GroupRow {
    std::string kind;
    std::string grp;
    std::string machine;
    std::int64_t seq;
    std::int64_t atWall;
    std::int64_t atCount;
    std::optional<std::int64_t> groupEnd;
    std::int64_t background;
};

// The order is that of the clock, with machine and seq breaking ties. Actions of one group share a
// stamp, so seq puts them in the order they were written. Tests that index into the result or take
// its back() rely on this.
std::vector<GroupRow> actions(Database& db) {
    std::vector<GroupRow> rows;
    for (const Row& row : db.query("SELECT kind, grp, machine, seq, atWall, atCount, groupEnd, "
                                   "background FROM action ORDER BY atWall, atCount, machine, "
                                   "seq")) {
        rows.push_back({row.text("kind"), row.optionalText("grp").value_or(""), row.text("machine"),
                        row.integer("seq"), row.integer("atWall"), row.integer("atCount"),
                        row.optionalInteger("groupEnd"), row.integer("background")});
    }
    return rows;
}

// A database in memory holding one company, created in a scope of its own.
Uuid createdCompany(AppDatabase& app) {
    Database& db = app.writer();
    Uuid company;
    app.write([&] {
        ActionScope::scope(db, ActionKind::companyCreate,
                           [&] { company = testing::insertCompany(db); });
    });
    return company;
}

// The pair compares by wall time first and by count second, so two stamps of the same millisecond
// still have an order.
HybridClock clockOf(const GroupRow& row) {
    return {row.atWall, row.atCount};
}

TEST(ActionScopeTest, OneWriteOnAFreshMachineGivesAnAnnounceGroupThenItsOwnGroup) {
    DataFolder data;
    auto app = data.open();
    Database& db = app->writer();
    app->write([&] {
        ActionScope::scope(db, ActionKind::companyCreate, [&] { testing::insertCompany(db); });
    });
    // One insert gives two actions because the connection's key is new to the log. The announce
    // comes in a group of its own with the lower clock, so it sorts first.
    std::vector<GroupRow> rows = actions(db);
    ASSERT_EQ(rows.size(), 2u);
    const GroupRow& announce = rows[0];
    const GroupRow& change = rows[1];
    EXPECT_EQ(announce.kind, "machine.announce");
    EXPECT_EQ(announce.background, 1);
    EXPECT_EQ(change.kind, "company.create");
    EXPECT_EQ(change.background, 0);
    EXPECT_NE(announce.grp, change.grp);
    // The group is named by a UUID in text form: 32 hex digits and 4 hyphens.
    EXPECT_EQ(change.grp.size(), 36u);
    EXPECT_LT(clockOf(announce), clockOf(change));
    for (const GroupRow& row : rows) {
        EXPECT_EQ(row.machine, *app->deviceKey());
        EXPECT_EQ(row.groupEnd, 1) << "each group here holds one action, its end";
    }
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM device WHERE name = 'Test Mac'"), 1);
    // The rows for the open transaction and its scopes are working state. One left behind would
    // make a later write look as if it were inside this group.
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM log_tx"), 0);
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM log_scope"), 0);
    EXPECT_FALSE(ActionScope::isInScope(db));

    app->write([&] {
        ActionScope::scope(db, ActionKind::companyCreate, [&] {
            testing::insertCompany(db, "One");
            testing::insertCompany(db, "Two");
        });
    });
    rows = actions(db);
    ASSERT_EQ(rows.size(), 4u) << "a known machine is not announced again";
    EXPECT_EQ(rows[2].grp, rows[3].grp);
    // Two inserts in one scope take a single stamp, so the seq alone tells them apart and decides
    // which one ends the group.
    EXPECT_EQ(clockOf(rows[2]), clockOf(rows[3]));
    EXPECT_EQ(rows[2].groupEnd, 0);
    EXPECT_EQ(rows[3].groupEnd, 1) << "only the highest seq ends the group";
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM action WHERE grp = ? AND groupEnd = 1",
                               {rows[3].grp}),
              1);
}

TEST(ActionScopeTest, AWriteOutsideAScopeIsRefusedAndChangesNothing) {
    DataFolder data;
    auto app = data.open();
    Database& db = app->writer();
    // Counted rather than assumed to be zero, so that the comparison holds whatever the log had
    // before the refused write.
    std::int64_t actionsBefore = db.scalarInteger("SELECT COUNT(*) FROM action");
    try {
        // The insert itself runs; the refusal comes out of app->write, and the rollback removes
        // the company.
        app->write([&] { testing::insertCompany(db); });
        FAIL() << "the commit went through";
    } catch (const UnscopedWrite& refusal) {
        EXPECT_EQ(refusal.table(), "company");
        EXPECT_STREQ(refusal.what(), "a write to company outside an action scope");
    }
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM company"), 0);
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM action"), actionsBefore);

    // Changed before a scope opened in the same transaction: still refused.
    EXPECT_THROW(app->write([&] {
        // The scope that follows covers its own insert only. It does not take over the change made
        // before it opened, so both companies go.
        testing::insertCompany(db);
        ActionScope::scope(db, ActionKind::companyCreate, [&] { testing::insertCompany(db); });
    }),
                 UnscopedWrite);
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM company"), 0);

    // Only the first unscoped table is named.
    try {
        app->write([&] {
            // A scope hands back what its body returns. It is closed again before the next
            // statement, so the update and the delete below stand outside it even though they
            // touch the row it made.
            Uuid company = ActionScope::scope(db, ActionKind::companyCreate,
                                              [&] { return testing::insertCompany(db); });
            db.execute("UPDATE company SET name = 'x' WHERE id = ?", {testing::blobOf(company)});
            db.execute("DELETE FROM company");
        });
        FAIL() << "the commit went through";
    } catch (const UnscopedWrite& refusal) {
        EXPECT_EQ(refusal, UnscopedWrite("company"));
    }

    // A table that is not logged, a quiet stretch and a scope all pass.
    EXPECT_NO_THROW(
        app->write([&] { db.execute("INSERT INTO sync_state(key, value) VALUES ('k', 'v')"); }));
    EXPECT_NO_THROW(app->write([&] {
        ActionScope::quiet(db, QuietReason::derived, [&] { testing::insertCompany(db, "quiet"); });
    }));
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM action"), actionsBefore)
        << "the triggers stay silent in a quiet stretch";
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM log_quiet"), 0);
    EXPECT_NO_THROW(app->write([&] {
        ActionScope::scope(db, ActionKind::companyCreate, [&] { testing::insertCompany(db); });
    }));
    // The two are the quiet insert and the last scoped one. The companies of the refused
    // transactions above were rolled back.
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM company"), 2);
}

TEST(ActionScopeTest, WithoutTheGuardAnUnscopedWriteIsLoggedAsUnscoped) {
    DataFolder data;
    auto options = data.options();
    // The guard is what refuses such a write. With it off the triggers still run, and since no
    // scope gives the change a kind, they log it as 'unscoped'.
    options.strict = false;
    auto app = AppDatabase::onDisk(options);
    Database& db = app->writer();
    app->write([&] { testing::insertCompany(db); });
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM action WHERE kind = 'unscoped'"), 1);
}

TEST(ActionScopeTest, NestedScopesShareOneGroupAndGiveTheirOwnKinds) {
    auto app = AppDatabase::inMemory();
    Database& db = app->writer();
    app->write([&] {
        ActionScope::scope(db, ActionKind::companyCreate, [&] {
            testing::insertCompany(db, "outer");
            ActionScope::scope(db, ActionKind::companyEnsure, [&] {
                // An open scope has a row in log_scope with its depth, 1 for the outer and 2 for
                // the inner, and the connection's own count must agree with the table.
                EXPECT_EQ(db.scalarInteger("SELECT MAX(depth) FROM log_scope"), 2);
                EXPECT_EQ(ActionScope::openCount(db), 2);
                testing::insertCompany(db, "inner");
            });
            testing::insertCompany(db, "after");
        });
    });
    // The three rows share a clock and come back in the order of their seq. The third shows that
    // the outer kind applies again once the inner scope has closed.
    std::vector<GroupRow> rows = actions(db);
    ASSERT_EQ(rows.size(), 3u) << "a connection without a key announces nothing";
    EXPECT_EQ(rows[0].kind, "company.create");
    EXPECT_EQ(rows[1].kind, "company.ensure");
    EXPECT_EQ(rows[2].kind, "company.create");
    EXPECT_EQ(rows[0].grp, rows[2].grp);
    EXPECT_EQ(rows[0].machine, "memory");
    EXPECT_EQ(rows[2].groupEnd, 1);
    // A missing group end counts as 0 here, so the sum is 0 only if neither of the first two
    // actions is marked. Closing the inner scope must not end the group.
    EXPECT_EQ(rows[0].groupEnd.value_or(0) + rows[1].groupEnd.value_or(0), 0);
}

TEST(ActionScopeTest, AFailingBodyLeavesNoScopeBehind) {
    auto app = AppDatabase::inMemory();
    Database& db = app->writer();
    EXPECT_THROW(app->write([&] {
        ActionScope::scope(db, ActionKind::companyCreate, [&] {
            testing::insertCompany(db);
            throw std::runtime_error("body failed");
        });
    }),
                 std::runtime_error);
    // The count of open scopes has to fall on the way out of an exception too, or the next write
    // on this connection would seem to be in a scope.
    EXPECT_FALSE(ActionScope::isInScope(db));
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM action"), 0);
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM company"), 0);

    // A nested failure caught by the outer body: the group goes on.
    app->write([&] {
        ActionScope::scope(db, ActionKind::companyCreate, [&] {
            try {
                ActionScope::scope(db, ActionKind::companyEnsure,
                                   [&] { throw std::runtime_error("inner failed"); });
            } catch (const std::runtime_error&) {
            }
            // The failed inner scope removed its own row and left the outer one's, so the insert
            // that follows is still logged under the outer scope.
            EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM log_scope"), 1);
            testing::insertCompany(db);
        });
    });
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM action WHERE groupEnd = 1"), 1);
    // Called on the connection directly, without app->write around it. The body is empty, so the
    // error can come only from opening the scope.
    EXPECT_THROW(ActionScope::scope(db, ActionKind::companyCreate, [] {}), std::logic_error)
        << "a scope needs a transaction";
}

TEST(ActionScopeTest, TheHybridClockNeverGoesBackwards) {
    auto app = AppDatabase::inMemory();
    Database& db = app->writer();
    Instant base = Instant(std::chrono::milliseconds(1'750'000'000'000));
    Instant now = base;
    ScopeSettings settings;
    // The lambda reads now by reference, so writeAt can move the clock between writes without
    // building new settings.
    settings.clock = [&] { return now; };
    auto writeAt = [&](Instant at) {
        now = at;
        app->write([&] {
            ActionScope::scope(
                db, ActionKind::companyCreate, [&] { testing::insertCompany(db); }, settings);
        });
        return clockOf(actions(db).back());
    };
    // The rule the next lines trace: a time later than the last stamp is taken with count 0,
    // otherwise the last wall time is kept and the count goes up by one. So base gives count 0,
    // base again 1, an hour earlier 2, and one millisecond later starts again at 0.
    EXPECT_EQ(writeAt(base), (HybridClock{1'750'000'000'000, 0}));
    EXPECT_EQ(writeAt(base), (HybridClock{1'750'000'000'000, 1})) << "same millisecond";
    EXPECT_EQ(writeAt(base - 1h), (HybridClock{1'750'000'000'000, 2})) << "clock stepped back";
    EXPECT_EQ(writeAt(base + 1ms), (HybridClock{1'750'000'000'001, 0}));

    // The skew is in seconds. 3600 s add 3,600,000 ms to base + 2 ms, which gives
    // 1,750,003,600,002 and lies ahead of the last stamp, so the count is 0.
    MachineIdentity::setClockSkew(db, 3600);
    EXPECT_EQ(writeAt(base + 2ms), (HybridClock{1'750'003'600'002, 0})) << "skewed ahead";
    // Two hours behind, the machine's time falls before the last stamp, so the wall part stays
    // where the skewed write left it and the count rises to 1.
    MachineIdentity::setClockSkew(db, -7200);
    EXPECT_EQ(writeAt(base + 3ms), (HybridClock{1'750'003'600'002, 1})) << "skewed behind";

    HybridClock previous{};
    // No announce is written in memory and each write above logged one action, so the stamps must
    // rise strictly from row to row, starting above {0, 0}.
    for (const GroupRow& row : actions(db)) {
        EXPECT_LT(previous, clockOf(row));
        previous = clockOf(row);
    }
    // Binding the key the connection already has is enough to reset the skew.
    MachineIdentity::bindMachine(db, "memory");
    EXPECT_EQ(MachineIdentity::clockSkewOf(db), 0.0) << "binding drops the skew";
}

TEST(ActionScopeTest, ATestClockStandsInForTheSystemClockUntilItEnds) {
    const Instant virtualNow = Instant(std::chrono::milliseconds(1'000'000'000'000));
    const Instant nested = virtualNow + 10min;
    auto app = AppDatabase::inMemory();
    Database& db = app->writer();
    auto stampOfAWrite = [&] {
        app->write([&] {
            ActionScope::scope(db, ActionKind::companyCreate, [&] { testing::insertCompany(db); });
        });
        return actions(db).back().atWall;
    };
    {
        // The replacement lasts as long as the object. The inner one covers the outer and gives it
        // back when its block ends, so test clocks have to end in the reverse order of their
        // start.
        TestClock clock([&] { return virtualNow; });
        EXPECT_EQ(systemNow(), virtualNow);
        EXPECT_EQ(stampOfAWrite(), 1'000'000'000'000) << "a scope with no clock of its own";
        {
            TestClock inner([&] { return nested; });
            EXPECT_EQ(systemNow(), nested);
        }
        EXPECT_EQ(systemNow(), virtualNow) << "the outer clock is back";
    }
    // Reading the real clock first gives a lower limit for systemNow. The second check, more than
    // ten years past the nested time, would fail if a test clock were still in force.
    const Instant before = toInstant(std::chrono::system_clock::now());
    const Instant read = systemNow();
    EXPECT_GE(read, before) << "the system clock is back";
    EXPECT_GT(read, nested + std::chrono::hours(24 * 365 * 10));
}

TEST(ActionScopeTest, ANewGroupFollowsAClockAheadOfThisMachine) {
    auto app = AppDatabase::inMemory();
    Database& db = app->writer();
    Instant now = Instant(std::chrono::milliseconds(1'000'000));
    // An action of another machine, stamped one hour ahead of now: 1,000,000 + 3,600,000 =
    // 4,600,000 with count 4.
    db.execute(
        "INSERT INTO action(machine, seq, atWall, atCount, kind, grp, tbl, target, op, fields) "
        "VALUES ('OTHER', 1, ?, 4, 'company.create', 'G', 'company', X'00', 'insert', '{}')",
        {std::int64_t{1'000'000 + 3'600'000}});
    // This machine is behind the highest stamp in the log, so it keeps that wall time and counts
    // on from 4 to 5. Two hours later its own time, 8,200,000, is ahead again and the count
    // restarts at 0. Without this, a change made after seeing the other one could sort before it.
    EXPECT_EQ(ActionScope::nextClock(db, now), (HybridClock{4'600'000, 5}));
    EXPECT_EQ(ActionScope::nextClock(db, now + 2h), (HybridClock{8'200'000, 0}));
}

TEST(ActionScopeTest, BindingCanonicalisesKeysAndSwitchingMovesTheHolder) {
    Database db = Database::openInMemory();
    MachineIdentity::bindMachine(db, "abcdef01-2345-4678-89ab-cdef01234567");
    EXPECT_EQ(MachineIdentity::machineOf(db), "ABCDEF01-2345-4678-89AB-CDEF01234567");
    // The holder has the key in lower case while the connection has it in upper case. The switch
    // must see them as the same key, or the holder would stay on the old one.
    KeyHolder holder(std::optional<std::string>("abcdef01-2345-4678-89ab-cdef01234567"));
    MachineIdentity::setKeyHolder(db, holder);
    MachineIdentity::switchMachine(db, "11111111-2345-4678-89ab-cdef01234567");
    EXPECT_EQ(holder.withLock([](auto& key) { return key; }),
              "11111111-2345-4678-89AB-CDEF01234567");
    // This holder names a key the connection is not bound to, so the switch moves the connection
    // and leaves the holder alone.
    KeyHolder other(std::optional<std::string>("third"));
    MachineIdentity::setKeyHolder(db, other);
    MachineIdentity::switchMachine(db, "22222222-2345-4678-89ab-cdef01234567");
    EXPECT_EQ(other.withLock([](auto& key) { return key; }), "third");
}

TEST(ActionScopeTest, ASupersededKeyMovesToTheNewestAndAdoptsItsRunningEntries) {
    DataFolder data;
    auto app = data.open();
    Database& db = app->writer();
    std::string oldKey = *app->deviceKey();
    // The running entry belongs to the old key. After the switch it would belong to a key this
    // machine no longer writes under, unless it is adopted.
    Uuid entry = testing::insertRunningEntry(*app, oldKey);
    const std::string newKey = "FEDCBA98-2345-4678-89AB-CDEF01234567";
    // Says that the old key has been replaced by the new one. Adding the row changes nothing yet
    // on the connection; the next scope picks it up.
    db.execute("INSERT INTO log_rejoined(old, new, ownTo) VALUES (?, ?, ?)",
               {oldKey, newKey, std::int64_t{1000}});
    // The write has nothing to do with keys or entries, which shows that opening an ordinary scope
    // is enough to bring about the switch and the adoption.
    app->write([&] {
        ActionScope::scope(db, ActionKind::companyCreate, [&] { testing::insertCompany(db); });
    });
    EXPECT_EQ(MachineIdentity::machineOf(db), newKey);
    EXPECT_EQ(app->deviceKey(), newKey) << "the held key follows the connection";
    EXPECT_EQ(std::get<std::string>(db.scalar("SELECT deviceKey FROM time_entry WHERE id = ?",
                                              {testing::blobOf(entry)})),
              newKey);
    // Looks the group up under the new key, so the query also proves that the company's action was
    // already logged after the switch.
    std::string group = std::get<std::string>(db.scalar(
        "SELECT grp FROM action WHERE kind = 'company.create' AND machine = ?", {newKey}));
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM action WHERE grp = ? AND kind = "
                               "'entry.adopt'",
                               {group}),
              1)
        << "adopted in the same group";
}

TEST(ActionScopeTest, ARolledBackAnnounceSwitchesTheKeyBack) {
    DataFolder data;
    auto app = data.open();
    Database& db = app->writer();
    std::string oldKey = *app->deviceKey();
    db.execute("INSERT INTO log_rejoined(old, new, ownTo) VALUES (?, ?, 5)",
               {oldKey, std::string("FEDCBA98-2345-4678-89AB-CDEF01234567")});
    // The scope switches the key before its body throws. The binding is held per connection, so
    // the rollback has to be matched by switching it back, or the connection would go on writing
    // under a key whose announce is gone.
    EXPECT_THROW(app->write([&] {
        ActionScope::scope(db, ActionKind::companyCreate, [&] { throw std::runtime_error("no"); });
    }),
                 std::runtime_error);
    EXPECT_EQ(MachineIdentity::machineOf(db), oldKey);
}

TEST(ActionScopeTest, TheConfusionCheckSeesOpenQuestionsOnTouchedRecords) {
    auto app = AppDatabase::inMemory();
    Database& db = app->writer();
    const Uuid company = createdCompany(*app);
    // Writes a question about the company straight into log_confusion. A null closedBy leaves it
    // open; otherwise it names the action that closed it.
    auto question = [&](const std::string& kind, const char* closedBy, const std::string& sides) {
        db.execute(
            "INSERT INTO log_confusion(id, kind, tbl, record, unit, sides, provisional, closedBy) "
            "VALUES (?, ?, 'company', ?, 'u', ?, 0, ?)",
            {testing::blobOf(Uuid::random()), kind, testing::blobOf(company), sides,
             closedBy ? DatabaseValue(std::string(closedBy)) : DatabaseValue(std::monostate{})});
    };
    // The check is asked from inside the scope and after the edit, because it looks at the records
    // the open group has touched. The appended '!' makes sure that the name really changes each
    // time.
    auto touchesWithEdit = [&] {
        bool answer = false;
        app->write([&] {
            ActionScope::scope(db, ActionKind::companyEdit, [&] {
                db.execute("UPDATE company SET name = name || '!' WHERE id = ?",
                           {testing::blobOf(company)});
                answer = GroupEnd::checkConfusions(db);
            });
        });
        return answer;
    };
    EXPECT_FALSE(touchesWithEdit());
    question("archived", nullptr, "[]");
    question("money", "M:1", "[]");
    EXPECT_FALSE(touchesWithEdit()) << "archived questions and closed ones do not count";
    // memory:1 is the action that created the company. A closed question of this kind counts
    // because one of its sides names an action of the record.
    question("parentDeleted", "M:2", R"([{"actions":",,memory:1,"}])");
    EXPECT_TRUE(touchesWithEdit()) << "a closed parentDeleted side names an action of the record";
    // Emptied between cases, so that a question that already counts cannot give the answer for the
    // next one.
    db.execute("DELETE FROM log_confusion");
    question("deleteVsChange", "M:3", "[]");
    EXPECT_TRUE(touchesWithEdit()) << "an answered deleteVsChange on the record counts";
    db.execute("DELETE FROM log_confusion");
    // An open question of an ordinary kind counts, unlike the open 'archived' one above, so being
    // open is not enough by itself.
    question("time", nullptr, "[]");
    EXPECT_TRUE(touchesWithEdit());
}

TEST(ActionScopeTest, OnlyAGroupWithMoreThanStretchChangesRunsTheDerivedWork) {
    int runs = 0;
    // The step given to the database is run when a group ends, and here it only counts its runs.
    auto app = AppDatabase::inMemory({[&runs](Database&) { ++runs; }});
    Database& db = app->writer();
    const Uuid entry = testing::insertRunningEntry(*app, "K");
    auto stretch = [&] {
        db.execute("UPDATE time_entry SET stretches = '[]' WHERE id = ?", {testing::blobOf(entry)});
    };
    // Opens a scope of its own, so that when called inside another it adds an action of a second
    // kind to the same group.
    auto stop = [&] {
        ActionScope::scope(db, ActionKind::entryStop, [&] {
            db.execute("UPDATE time_entry SET endedAt = '2025-01-01 10:00:00.000' WHERE id = ?",
                       {testing::blobOf(entry)});
        });
    };
    struct Case {
        std::string name;
        ActionKind kind;
        std::function<void()> body;
        int runs;
        bool marked;  // the group's last action carries the group end
    };
    // What matters is what the group logged, not the kind its outer scope was opened with. A
    // nested stop or a company written under the stretch kind brings the work back, once for the
    // whole group. A group without actions has no row that could carry the end mark.
    const std::vector<Case> cases{
        {"no change at all", ActionKind::entryStretch, [] {}, 0, false},
        {"stretches only", ActionKind::entryStretch, stretch, 0, true},
        {"stretches and a nested stop", ActionKind::entryStretch,
         [&] {
             stretch();
             stop();
         },
         1, true},
        {"another table in a stretch scope", ActionKind::entryStretch,
         [&] { testing::insertCompany(db); }, 1, true},
        {"an ordinary change", ActionKind::companyCreate, [&] { testing::insertCompany(db); }, 1,
         true},
    };
    for (const Case& c : cases) {
        // Setting up the entry ran groups of its own, so the counter starts again for each case.
        runs = 0;
        // Later actions get higher row ids, so this marks off what the case itself writes from the
        // groups before it.
        const std::int64_t before = db.scalarInteger("SELECT COALESCE(MAX(rowid), 0) FROM action");
        app->write([&] { ActionScope::scope(db, c.kind, c.body); });
        EXPECT_EQ(runs, c.runs) << c.name;
        EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM action WHERE rowid > ? AND groupEnd = 1",
                                   {before}),
                  c.marked ? 1 : 0)
            << c.name;
    }
}

TEST(ActionScopeTest, AGivenCallbackTakesTheGroupEndStepsErrorAndTheBodyCommits) {
    bool failStep = false;
    // The step changes the rows first and fails afterwards, so there is work to undo when it
    // throws. It writes quietly, because its changes are derived and must not be logged.
    auto step = [&failStep](Database& conn) {
        ActionScope::quiet(conn, QuietReason::derived,
                           [&] { conn.execute("UPDATE company SET name = 'Derived'"); });
        if (failStep) throw std::runtime_error("the copies could not be made");
    };
    auto app = AppDatabase::inMemory({step});
    Database& db = app->writer();
    auto nameOf = [&](const Uuid& id) {
        return db.queryRow("SELECT name FROM company WHERE id = ?", {testing::blobOf(id)})
            ->text("name");
    };
    auto companies = [&] { return db.scalarInteger("SELECT COUNT(*) FROM company"); };
    std::vector<std::string> handed;
    ActionScope::Internal internal;
    // With this callback set, an error of the group end steps is handed over here instead of
    // leaving app->write. Rethrowing is how the text gets out of the exception_ptr.
    internal.onGroupEndFailure = [&](const std::exception_ptr& error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            handed.emplace_back(e.what());
        }
    };
    auto applied = [&] {
        Uuid id;
        app->write([&] {
            ActionScope::run(db, std::nullopt, ScopeSettings{.background = true}, internal,
                             [&] { id = testing::insertCompany(db, "Fetched"); });
        });
        return id;
    };

    // Steps that succeed keep their work.
    const Uuid kept = applied();
    // The step renames the companies it finds, so "Derived" proves that it ran and that its work
    // was committed.
    EXPECT_EQ(nameOf(kept), "Derived");
    EXPECT_TRUE(handed.empty());

    // A failing step loses only its own work; the body's row and its action stay.
    failStep = true;
    const std::int64_t before = db.scalarInteger("SELECT COUNT(*) FROM action");
    const Uuid fetched = applied();
    EXPECT_EQ(handed, std::vector<std::string>{"the copies could not be made"});
    // The step had already renamed this row when it threw. That the name is "Fetched" again shows
    // its work was undone apart from the body's insert.
    EXPECT_EQ(nameOf(fetched), "Fetched");
    EXPECT_EQ(nameOf(kept), "Derived");
    EXPECT_GT(db.scalarInteger("SELECT COUNT(*) FROM action"), before);
    // The step threw after its quiet stretch had ended, and the undoing must not bring the
    // stretch's row back, or later writes would go unlogged.
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM log_quiet"), 0);
    EXPECT_FALSE(ActionScope::isInScope(db));

    // Without a callback the same failure rolls the whole write back.
    const std::int64_t count = companies();
    EXPECT_THROW(app->write([&] {
        ActionScope::scope(db, ActionKind::companyCreate, [&] { testing::insertCompany(db); });
    }),
                 std::runtime_error);
    EXPECT_EQ(companies(), count);
    // The callback belongs to the run it was passed to. The plain scope just above did not reach
    // it, so the list has not grown.
    EXPECT_EQ(handed.size(), 1u);
}

TEST(ActionScopeTest, AGroupThatCannotTravelIsRefused) {
    auto app = AppDatabase::inMemory();
    Database& db = app->writer();
    const Uuid company = createdCompany(*app);
    EXPECT_THROW(app->write([&] {
        ActionScope::scope(db, ActionKind::companyEdit, [&] {
            // The name alone is larger than the 900 KB a change may have to sync, so the action of
            // this update cannot travel.
            db.execute("UPDATE company SET name = ? WHERE id = ?",
                       {std::string(950'000, 'n'), testing::blobOf(company)});
        });
    }),
                 ChangeTooLarge);
    // The refusal rolled the update back to the name the company was created with.
    EXPECT_EQ(std::get<std::string>(db.scalar("SELECT name FROM company")), "Acme");
    EXPECT_NO_THROW(app->write([&] {
        ActionScope::scope(db, ActionKind::companyEdit, [&] {
            db.execute("UPDATE company SET name = ? WHERE id = ?",
                       {std::string(1000, 'n'), testing::blobOf(company)});
        });
    }));
}

// A small change to a row that has grown too large to travel (written while the log was
// quiet, so no action of it was ever checked) is refused for the whole row; a large row that
// still fits, quotes and all, passes.
TEST(ActionScopeTest, ASmallChangeToARowTooLargeToTravelIsRefused) {
    auto app = AppDatabase::inMemory();
    Database& db = app->writer();
    const Uuid company = createdCompany(*app);
    // Gives the row its size in a quiet stretch. Nothing is logged, so no size check happens here,
    // and the refusal has to come from the small edit that follows.
    const auto grow = [&](const std::string& name) {
        app->write([&] {
            ActionScope::quiet(db, QuietReason::derived, [&] {
                db.execute("UPDATE company SET name = ? WHERE id = ?",
                           {name, testing::blobOf(company)});
            });
        });
    };
    const auto recolour = [&](const std::string& colour) {
        app->write([&] {
            ActionScope::scope(db, ActionKind::companyEdit, [&] {
                db.execute("UPDATE company SET colorHex = ? WHERE id = ?",
                           {colour, testing::blobOf(company)});
            });
        });
    };
    struct Case {
        std::string name;
        std::string text;
        bool refused;
    };
    // An apostrophe is doubled in an SQL literal: 400,000 of them become 800,000 bytes and fit,
    // 460,000 become 920,000 and do not. Counting the characters of the name would pass both.
    const std::vector<Case> cases{
        {"far below the budget", std::string(1000, 'n'), false},
        {"large, with every quote doubled, still below", std::string(400'000, '\''), false},
        {"quotes doubled past the budget", std::string(460'000, '\''), true},
        {"plainly past the budget", std::string(950'000, 'n'), true},
    };
    // Holds the last colour that was accepted. The first two cases move it to "#000001" and then
    // "#000002"; the two refused ones must leave the row at "#000002".
    std::string colour = "#336699";
    int changes = 0;
    for (const Case& c : cases) {
        grow(c.text);
        const std::int64_t actions = db.scalarInteger("SELECT COUNT(*) FROM action");
        const std::string next = "#00000" + std::to_string(++changes);
        if (c.refused) {
            EXPECT_THROW(recolour(next), ChangeTooLarge) << c.name;
            EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM action"), actions) << c.name;
        } else {
            EXPECT_NO_THROW(recolour(next)) << c.name;
            EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM action"), actions + 1) << c.name;
            colour = next;
        }
        EXPECT_EQ(db.scalar("SELECT colorHex FROM company"), DatabaseValue(colour)) << c.name;
    }
}

// Each kind of byte grows by its own escapes on the way into a record's wire: an SQL
// literal, the fields JSON, and that JSON again inside the wire. A row just past the budget
// by that growth is refused however its bytes are made; a row well inside it passes.
TEST(ActionScopeTest, ARowIsMeasuredByWhatEachOfItsBytesBecomes) {
    auto app = AppDatabase::inMemory();
    Database& db = app->writer();
    const Uuid company = createdCompany(*app);
    // The budget depends on the machine's key, so it is asked for the key this connection writes
    // under.
    const std::int64_t budget = Batch::maxWireBytes(MachineIdentity::machineOf(db));
    struct Case {
        std::string name;
        std::string unit;
        std::int64_t growth;  // the wire's bytes for one unit
    };
    const std::vector<Case> cases{
        {"double quotes", "\"", 4},     {"backslashes", "\\", 4}, {"slashes", "/", 4},
        {"control characters", "\x01", 7}, {"line breaks", "\n", 3}, {"single quotes", "'", 2},
        {"accented letters", "\xC3\xA9", 2},
    };
    int changes = 0;
    for (const Case& c : cases) {
        // Written quietly, so only the row can refuse the small edit that follows.
        const auto edit = [&](std::int64_t units) {
            std::string name;
            for (std::int64_t i = 0; i < units; ++i) name += c.unit;
            app->write([&] {
                ActionScope::quiet(db, QuietReason::derived, [&] {
                    db.execute("UPDATE company SET name = ? WHERE id = ?",
                               {name, testing::blobOf(company)});
                });
            });
            app->write([&] {
                ActionScope::scope(db, ActionKind::companyEdit, [&] {
                    // The remainder keeps the colour at six digits when the counter reaches 10,
                    // and it still differs from the colour before it, so there is a real change to
                    // log.
                    db.execute("UPDATE company SET colorHex = ? WHERE id = ?",
                               {"#00000" + std::to_string(++changes % 10),
                                testing::blobOf(company)});
                });
            });
        };
        // One hundred units past the quotient: for a double quote that is budget / 4 + 100 units,
        // about 400 bytes over. The other call leaves 4000 bytes for the rest of the row and what
        // surrounds it in the wire.
        EXPECT_THROW(edit(budget / c.growth + 100), ChangeTooLarge) << c.name;
        EXPECT_NO_THROW(edit((budget - 4000) / c.growth)) << c.name;
    }
}

// Every record a group writes is looked at, not only the first of its table, whichever
// order their ids have; a record the group deleted again has no row left to travel.
TEST(ActionScopeTest, EveryRowAGroupWritesIsCheckedForItsSize) {
    const Uuid low = *Uuid::parse("00000000-0000-4000-8000-000000000001");
    const Uuid high = *Uuid::parse("FFFFFFFF-FFFF-4FFF-8FFF-FFFFFFFFFFFF");
    struct Case {
        std::string name;
        Uuid small;
        Uuid large;
    };
    // The small record is written first in both cases, while the order of the ids is swapped. A
    // check that stopped at the first record, or at the lowest or highest id, would miss the large
    // one in one of the cases.
    for (const Case& c : {Case{"large id last", low, high}, Case{"large id first", high, low}}) {
        auto app = AppDatabase::inMemory();
        Database& db = app->writer();
        app->write([&] {
            ActionScope::scope(db, ActionKind::companyCreate, [&] {
                for (const Uuid& id : {c.small, c.large}) {
                    db.execute(
                        "INSERT INTO company(id, name, colorHex, currencyCode, createdAt, "
                        "updatedAt) VALUES (?, 'Acme', '#336699', 'EUR', '2025-01-01 "
                        "00:00:00.000', '2025-01-01 00:00:00.000')",
                        {testing::blobOf(id)});
                }
            });
        });
        app->write([&] {
            ActionScope::quiet(db, QuietReason::derived, [&] {
                db.execute("UPDATE company SET name = ? WHERE id = ?",
                           {std::string(950'000, 'n'), testing::blobOf(c.large)});
            });
        });
        // Both edits are small, so neither action is too large by itself. With the flag set, the
        // large row is gone before the group ends.
        const auto recolourBoth = [&](bool thenDeleteLarge) {
            app->write([&] {
                ActionScope::scope(db, ActionKind::companyEdit, [&] {
                    for (const Uuid& id : {c.small, c.large}) {
                        db.execute("UPDATE company SET colorHex = '#123456' WHERE id = ?",
                                   {testing::blobOf(id)});
                    }
                    if (thenDeleteLarge) {
                        db.execute("DELETE FROM company WHERE id = ?", {testing::blobOf(c.large)});
                    }
                });
            });
        };
        EXPECT_THROW(recolourBoth(false), ChangeTooLarge) << c.name;
        // The small record's edit was fine on its own but shares the transaction, so it is rolled
        // back with the other.
        EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM company WHERE colorHex = '#123456'"), 0)
            << c.name;
        EXPECT_NO_THROW(recolourBoth(true)) << c.name;
        EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM company"), 1) << c.name;
        EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM company WHERE colorHex = '#123456'"), 1)
            << c.name;
    }
}

// An action of the open group written by hand: the delete of a company that does not
// exist, so that the action alone is measured. It is the group's last, so it already
// carries the group's end.
void addDeleteToGroup(Database& db, const std::string& fields,
                      const std::optional<std::string>& saw) {
    // Takes the machine, the clock and the group from log_tx, which has a row only while a group
    // is open. Called outside a scope, the SELECT finds nothing and no action is added.
    db.execute(
        "INSERT INTO action(machine, seq, atWall, atCount, kind, grp, tbl, target, op, fields, "
        "background, seen, version, groupEnd, origin, saw)\n"
        "SELECT machine, (SELECT COALESCE(MAX(seq), 0) + 1 FROM action), atWall, atCount, "
        "'company.delete', grp, 'company', ?, 'delete', ?, 0, NULL, 1, 1, NULL, ? FROM log_tx",
        {testing::blobOf(Uuid::random()), fields, saw ? DatabaseValue(*saw) : DatabaseValue()});
}

// Measures the action added last by encoding it just as it would be sent. The log must have at
// least one action.
std::int64_t lastActionWireBytes(Database& db) {
    std::optional<Row> row = db.queryRow("SELECT * FROM action ORDER BY rowid DESC LIMIT 1");
    return static_cast<std::int64_t>(
        ActionSync::Wire(LoggedAction::fromRow(*row)).encoded().size());
}

// Builds a fields text of exactly the given length. The frame takes 10 bytes in front and 3
// behind, so 1000 gives 987 letters; the length must be at least 13, as the subtraction is
// unsigned.
std::string fieldsOfLength(std::int64_t bytes) {
    const std::string start = "{\"name\":\"'";
    const std::string end = "'\"}";
    return start + std::string(static_cast<std::size_t>(bytes) - start.size() - end.size(), 'n') +
           end;
}

// An action is measured as the wire it travels as, to the byte, and only when its cheap
// bound, six bytes for each of its fields and seen plus the slack, is over the budget.
TEST(ActionScopeTest, AnActionIsRefusedOnlyWhenItsWireIsOverTheBudget) {
    struct Case {
        std::string name;
        std::string key;
        // Sets the group's one action up against the budget.
        std::function<void(Database&, std::int64_t budget)> fill;
        bool refused;
    };
    // Each byte of the fields below is one byte of the wire's JSON.
    const auto wireOf = [](std::int64_t over) {
        return [over](Database& db, std::int64_t budget) {
            addDeleteToGroup(db, fieldsOfLength(1000), std::nullopt);
            // The 1000-byte action shows how much the wire adds around the fields. Since one more
            // letter adds one byte, the length is 1000 plus what is missing to the target. The
            // assertion below confirms it after the update.
            const std::int64_t bytes = budget + over - lastActionWireBytes(db) + 1000;
            db.execute("UPDATE action SET fields = ? WHERE rowid = (SELECT MAX(rowid) FROM action)",
                       {fieldsOfLength(bytes)});
            ASSERT_EQ(lastActionWireBytes(db), budget + over);
        };
    };
    // A saw text far past the budget, which the bound does not count: the wire is refused
    // whenever it is looked at.
    const auto boundOf = [](std::int64_t over) {
        return [over](Database& db, std::int64_t budget) {
            ASSERT_EQ((budget - 1024) % 6, 0) << "the key's budget cannot meet the bound";
            // Solves 6 * (bytes + 512) + 1024 = budget for the bytes, with seen being NULL. One
            // byte more raises the bound by six, just over the budget. The division has to come
            // out even, or the bound could not equal the budget, hence the assertion before it.
            const std::int64_t bytes = (budget - 1024) / 6 - 512 + over;
            addDeleteToGroup(db, fieldsOfLength(bytes), std::string(950'000, 's'));
        };
    };
    // Fields of one byte repeated, which the wire writes escaped as `growth` bytes.
    const auto escapesOf = [](std::string unit, std::int64_t growth, std::int64_t over) {
        // The values are captured by copy, because the function is stored in a case and runs after
        // escapesOf has returned.
        return [unit, growth, over](Database& db, std::int64_t budget) {
            // Dividing by the growth gives the number of characters whose escaped form fills the
            // target: slashes at two bytes need half as many characters as the budget has bytes.
            // Counted unescaped, these fields would look well below it.
            addDeleteToGroup(db, "{\"name\":\"" + std::string(
                                     static_cast<std::size_t>((budget + over) / growth), unit[0]) +
                                     "\"}",
                             std::nullopt);
        };
    };
    const std::vector<Case> cases{
        {"slashes, each two bytes, past the budget", "memory", escapesOf("/", 2, 100), true},
        {"slashes well inside the budget", "memory", escapesOf("/", 2, -4000), false},
        {"control characters, each six bytes, past the budget", "memory",
         escapesOf("\x01", 6, 100), true},
        {"control characters well inside the budget", "memory", escapesOf("\x01", 6, -4000),
         false},
        {"a wire exactly at its budget", "memory", wireOf(0), false},
        {"a wire one byte over its budget", "memory", wireOf(1), true},
        // A key of seven characters gives a budget the bound can equal exactly.
        {"a bound equal to the budget", "machine", boundOf(0), false},
        {"a bound one step over the budget", "machine", boundOf(1), true},
    };
    for (const Case& c : cases) {
        auto app = AppDatabase::inMemory();
        Database& db = app->writer();
        // Bound before the write, so that the action carries the key whose budget the case is
        // built against.
        MachineIdentity::bindMachine(db, c.key);
        const std::int64_t budget = Batch::maxWireBytes(c.key);
        const auto write = [&] {
            app->write([&] {
                // The fill adds the group's single action by hand. It names a company that does
                // not exist, so no row is there to be measured and the result depends on the
                // action alone.
                ActionScope::scope(db, ActionKind::companyDelete, [&] { c.fill(db, budget); });
            });
        };
        if (c.refused) {
            EXPECT_THROW(write(), ChangeTooLarge) << c.name;
            EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM action"), 0) << c.name;
        } else {
            EXPECT_NO_THROW(write()) << c.name;
            EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM action"), 1) << c.name;
        }
    }
}

// A group of deletes leaves no row to travel: a record too large to travel may still be
// deleted.
TEST(ActionScopeTest, DeletingARowTooLargeToTravelIsNotRefused) {
    auto app = AppDatabase::inMemory();
    Database& db = app->writer();
    const Uuid company = createdCompany(*app);
    app->write([&] {
        ActionScope::quiet(db, QuietReason::derived, [&] {
            db.execute("UPDATE company SET name = ? WHERE id = ?",
                       {std::string(950'000, 'n'), testing::blobOf(company)});
        });
    });
    // The same row would be refused for a small edit. The delete is accepted, which is the way out
    // for someone who has such a record.
    EXPECT_NO_THROW(app->write([&] {
        ActionScope::scope(db, ActionKind::companyDelete, [&] {
            db.execute("DELETE FROM company WHERE id = ?", {testing::blobOf(company)});
        });
    }));
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM company"), 0);
    EXPECT_EQ(db.scalar("SELECT op FROM action ORDER BY rowid DESC LIMIT 1"),
              DatabaseValue(std::string("delete")));
}

// A record travels as its whole row with an origin and a saw map beside it: a note whose
// own action fits is still refused when its entry could not travel that way, with the
// sentence the person sees, and nothing of the change is kept.
TEST(ActionScopeTest, ANoteWhoseEntryCannotTravelIsRefused) {
    auto app = AppDatabase::inMemory();
    Database& db = app->writer();
    const Uuid first = testing::insertRunningEntry(*app, "memory");
    // New entries are put under the project that the running entry already has, so no further
    // parent has to be created.
    const DatabaseValue project = db.scalar("SELECT projectId FROM time_entry");
    const std::int64_t budget = Batch::maxWireBytes(MachineIdentity::machineOf(db));
    const auto addEntry = [&](const std::string& note) {
        app->write([&] {
            ActionScope::scope(db, ActionKind::entryCreate, [&] {
                db.execute(
                    "INSERT INTO time_entry(id, projectId, startedAt, endedAt, createdAt, "
                    "updatedAt, deviceKey, note) VALUES (?, ?, '2025-01-02 09:00:00.000', "
                    "'2025-01-02 10:00:00.000', '2025-01-02 10:00:00.000', '2025-01-02 "
                    "10:00:00.000', 'memory', ?)",
                    {testing::blobOf(Uuid::random()), project, note});
            });
        });
    };
    const auto editNote = [&](const std::string& note) {
        app->write([&] {
            ActionScope::scope(db, ActionKind::entryEdit, [&] {
                db.execute("UPDATE time_entry SET note = ? WHERE id = ?",
                           {note, testing::blobOf(first)});
            });
        });
    };
    // Each letter of a note is one byte of its action's wire; these sizes leave the actions
    // 100 bytes inside the budget.
    const std::string kept(1000, 'k');
    // A probe with a 1000-letter note. The wire measured after it gives the note length that would
    // bring the same kind of action to 100 bytes below the budget.
    addEntry(kept);
    const std::int64_t insertFits = 1000 + budget - 100 - lastActionWireBytes(db);
    // An update's action has a different size from an insert's, so it gets a probe of its own. It
    // also leaves the first entry with the kept note, which the last check of the loop counts on.
    editNote(kept);
    const std::int64_t editFits = 1000 + budget - 100 - lastActionWireBytes(db);
    struct Case {
        std::string name;
        std::function<void()> change;
    };
    // The first case is too large as an action. The other two have actions that fit by 100 bytes,
    // so they can be refused only because the entry's whole row is measured too.
    const std::vector<Case> cases{
        {"a new entry whose own action is too large", [&] { addEntry(std::string(950'000, 'n')); }},
        {"a new entry whose action fits, but not with an origin and a saw map",
         [&] { addEntry(std::string(static_cast<std::size_t>(insertFits), 'n')); }},
        {"an edit that fits on an entry that does not",
         [&] { editNote(std::string(static_cast<std::size_t>(editFits), 'n')); }},
    };
    for (const Case& c : cases) {
        const std::int64_t actions = db.scalarInteger("SELECT COUNT(*) FROM action");
        try {
            c.change();
            ADD_FAILURE() << c.name << ": the change was kept";
        } catch (const ChangeTooLarge& error) {
            EXPECT_STREQ(error.what(),
                         "This change is too large to sync (over 900 KB). Shorten the note and "
                         "try again.")
                << c.name;
        }
        EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM action"), actions) << c.name;
        EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM time_entry"), 2) << c.name;
        // Both entries, the first and the one added by the probe, must still have the kept note:
        // no entry was added and the edit did not stick.
        EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM time_entry WHERE note = ?", {kept}), 2)
            << c.name;
    }
}

TEST(ActionScopeTest, TheSchemaHasOnlyTheTablesOfTheMainDatabase) {
    auto app = AppDatabase::inMemory();
    Database& db = app->writer();
    // The view and the temporary table are names that SQLite can select from, but neither is a
    // table of the main schema, so the lookup must not report them.
    db.executeScript(
        "CREATE VIEW company_names AS SELECT name FROM company;\n"
        "CREATE TEMP TABLE scratch(x);");
    struct Case {
        std::string table;
        bool found;
    };
    for (const Case& c : {Case{"company", true}, Case{"log_seen", true}, Case{"device", true},
                          Case{"company_names", false}, Case{"scratch", false},
                          Case{"no_such_table", false}}) {
        app->write([&] { EXPECT_EQ(db.schemaHasTable(c.table), c.found) << c.table; });
    }
}

TEST(ActionScopeTest, QuietStretchesOfOneReasonNest) {
    auto app = AppDatabase::inMemory();
    Database& db = app->writer();
    app->write([&] {
        // The inner stretch has the same reason, so it finds the row in log_quiet already there.
        // It must not remove that row when it ends, or the rest of the outer stretch would be
        // logged.
        ActionScope::quiet(db, QuietReason::replaying, [&] {
            ActionScope::quiet(db, QuietReason::replaying,
                               [&] { EXPECT_EQ(ActionScope::openCount(db), 2); });
            EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM log_quiet"), 1)
                << "the inner stretch leaves the outer one's row";
            EXPECT_THROW(ActionScope::quiet(db, QuietReason::derived,
                                            [] { throw std::runtime_error("work failed"); }),
                         std::runtime_error);
            // A stretch with another reason has its own row, and that row goes even though its
            // work threw. The outer row is still there until its own stretch ends.
            EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM log_quiet WHERE why = 'derived'"), 0);
        });
        EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM log_quiet"), 0);
    });
    EXPECT_FALSE(ActionScope::isInScope(db));
}

TEST(ActionScopeTest, RegistriesForgetAClosedConnection) {
    std::uint64_t before = 0;
    {
        Database db = Database::openInMemory();
        MachineIdentity::bindMachine(db, "ABCDEF01-2345-4678-89AB-CDEF01234567");
        MachineIdentity::setClockSkew(db, 60);
        // Entered without being left, so the connection closes with a scope still counted as open,
        // along with a key and a skew of its own.
        ActionScope::enterScope(db);
        before = connectionId(db);
    }
    Database next = Database::openInMemory();
    // The next connection gets a new id. If it took over the old one's, it could inherit the state
    // kept for the closed connection; instead it starts with the key "memory", no skew and no open
    // scope.
    EXPECT_NE(connectionId(next), before);
    EXPECT_EQ(MachineIdentity::machineOf(next), "memory");
    EXPECT_EQ(MachineIdentity::clockSkewOf(next), 0.0);
    EXPECT_FALSE(ActionScope::isInScope(next));
}

}  // namespace
}  // namespace quib
