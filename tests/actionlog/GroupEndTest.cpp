/*
 * Checks the work done when a group of writes ends: open questions on the edited records are
 * settled again, the handed-down steps run, and the stored "archived" and "overlap" questions are
 * worked out anew. The first half runs on one database in memory and records the order of that
 * work in a temporary table filled by triggers and by the step itself. The second half lets two
 * machines disagree about a rate and compares the questions stored after a local edit with those a
 * rebuild from the whole log gives. Both halves also check that this work adds no action and
 * leaves no mark or open scope behind.
 */
#include "actionlog/GroupEnd.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "OpenFixture.hpp"
#include "SettleFixture.hpp"
#include "TwoMacs.hpp"
#include "actionlog/ActionScope.hpp"
#include "actionlog/ActionSyncResettle.hpp"
#include "actionlog/AppDatabase.hpp"
#include "database/Database.hpp"
#include "database/Transaction.hpp"

namespace quib {
namespace {

using testing::blobOf;

// What the end of a group did, in order, as the database saw it: the merge's question pass
// opening its "replaying" mark ("recheck"), a handed-down step running ("steps"), a stored
// "archived" or "overlap" question being worked out again ("rework").
class GroupEndWork : public ::testing::Test {
protected:
    // The step is handed over while the fixture is still being built: failStep is initialised
    // after app, and temp.events is made in SetUp. It can therefore work only when it runs later
    // than both.
    std::shared_ptr<AppDatabase> app = AppDatabase::inMemory({[this](Database& d) {
        if (failStep) throw std::runtime_error("step failed");
        d.execute("INSERT INTO temp.events(what) VALUES ('steps')");
    }});
    // Refers into app, so app has to be declared before it.
    Database& db = app->writer();
    bool failStep = false;
    Uuid company;

    void SetUp() override {
        db.execute("CREATE TEMP TABLE events(n INTEGER PRIMARY KEY, what TEXT NOT NULL)");
        // The tests find log_quiet empty once a group has ended, so only a trigger can tell that
        // the mark was there for a while. A temporary trigger may watch a table of the main
        // database and lasts as long as this connection.
        db.execute(
            "CREATE TEMP TRIGGER recheck AFTER INSERT ON main.log_quiet WHEN NEW.why = "
            "'replaying'\n"
            "BEGIN INSERT INTO events(what) VALUES ('recheck'); END");
        // SQLite fires this once for each deleted row, so a rework that removes two such questions
        // shows up as two events.
        db.execute(
            "CREATE TEMP TRIGGER rework AFTER DELETE ON main.log_confusion\n"
            "WHEN OLD.kind IN ('archived', 'overlap')\n"
            "BEGIN INSERT INTO events(what) VALUES ('rework'); END");
        // Creating the company is a group too and runs the step, so failStep must still be false
        // here. The events it leaves are cleared by storeQuestions.
        company = app->write([&] {
            return ActionScope::scope(db, ActionKind::companyCreate,
                                      [&] { return testing::insertCompany(db); });
        });
    }

    // An open question of `kind` on the company, and one stale "overlap" question that a log
    // of one machine does not hold, so that the rework removes it.
    void storeQuestions(const std::string& kind) {
        // Clears what the previous case left, which can fire the rework trigger itself. For that
        // reason the events are emptied at the very end of this method and not at its start.
        db.execute("DELETE FROM log_confusion");
        if (!kind.empty()) {
            db.execute(
                "INSERT INTO log_confusion(id, kind, tbl, record, unit, sides, provisional) "
                "VALUES (?, ?, 'company', ?, 'u', '[]', 0)",
                {blobOf(Uuid::random()), kind, blobOf(company)});
        }
        db.execute(
            "INSERT INTO log_confusion(id, kind, tbl, record, unit, sides, provisional) "
            "VALUES (?, 'overlap', 'time_entry', ?, ?, '[]', 0)",
            {blobOf(Uuid::random()), blobOf(Uuid::random()), "overlap:" + Uuid::random().text()});
        db.execute("DELETE FROM temp.events");
    }

    std::vector<std::string> events() {
        std::vector<std::string> out;
        // SQLite fills in n in rising order, so sorting by it gives the order in which things
        // happened.
        for (const Row& row : db.query("SELECT what FROM temp.events ORDER BY n")) {
            out.push_back(row.text("what"));
        }
        return out;
    }

    void renameCompany() {
        // Appending to the name makes each call a real change, even though the cases share one
        // company: Acme becomes Acme!, then Acme!!.
        db.execute("UPDATE company SET name = name || '!' WHERE id = ?", {blobOf(company)});
    }
};

TEST_F(GroupEndWork, EachGroupRechecksItsQuestionsThenRunsTheStepsThenReworks) {
    using Events = std::vector<std::string>;
    struct Case {
        std::string name;
        std::string question;            // kind of the open question on the company; empty for none
        std::optional<ActionKind> kind;  // none for the row sync's scope
        std::function<void()> body;
        Events expected;
    };
    // A recheck is expected when a record with an open "money" or "time" question is written, by
    // an edit or by the row sync. It is not expected for an "archived" question, for another
    // record or for a pick. One "rework" is the stale overlap being removed; the second case has
    // two because its archived question is deleted as well.
    const std::vector<Case> cases{
        {"an edit of a record with an open money question", "money", ActionKind::companyEdit,
         [&] { renameCompany(); }, Events{"recheck", "steps", "rework"}},
        {"an edit of a record whose only question is archived", "archived", ActionKind::companyEdit,
         [&] { renameCompany(); }, Events{"steps", "rework", "rework"}},
        {"an edit of another record", "money", ActionKind::companyCreate,
         [&] { testing::insertCompany(db); }, Events{"steps", "rework"}},
        {"a pick that edits the record", "money", ActionKind::decisionCreate,
         [&] { renameCompany(); }, Events{"steps", "rework"}},
        {"a row sync write of the record", "time", std::nullopt, [&] { renameCompany(); },
         Events{"recheck", "steps", "rework"}},
    };
    for (const Case& c : cases) {
        storeQuestions(c.question);
        // Taken after the questions are stored, so the difference counted later comes from the
        // group alone.
        const std::int64_t before = db.scalarInteger("SELECT COUNT(*) FROM action");
        app->write([&] {
            if (c.kind) {
                ActionScope::scope(db, *c.kind, c.body);
            } else {
                // A scope with no kind still ends as a group and still leaves one action for the
                // write.
                ActionScope::run(db, std::nullopt, {}, {.checkSize = false}, c.body);
            }
        });
        EXPECT_EQ(events(), c.expected) << c.name;
        EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM log_confusion WHERE kind = 'overlap'"), 0)
            << c.name << ": a log of one machine holds no overlap";
        EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM action"), before + 1)
            << c.name << ": the derived work logs nothing";
        EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM log_quiet"), 0) << c.name;
        EXPECT_EQ(ActionScope::openCount(db), 0) << c.name;
    }
}

TEST_F(GroupEndWork, AFailingStepRollsTheGroupBack) {
    storeQuestions("money");
    const std::int64_t before = db.scalarInteger("SELECT COUNT(*) FROM action");
    // Set only now, because the group that created the company in SetUp had to run the same step
    // without failing.
    failStep = true;
    EXPECT_THROW(app->write([&] {
        ActionScope::scope(db, ActionKind::companyEdit, [&] { renameCompany(); });
    }),
                 std::runtime_error);
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM action"), before);
    // The rename had already run when the step threw, so finding Acme instead of Acme! shows that
    // the whole transaction was undone.
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM company WHERE name = 'Acme'"), 1);
    // The two are the money question and the stale overlap; a rework that had been kept would have
    // removed the second.
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM log_confusion"), 2)
        << "the questions stay as they were";
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM log_quiet"), 0);
    EXPECT_EQ(ActionScope::openCount(db), 0);
}

// Two Macs set one project's rate at once: A holds an open "money" question about it.
struct RateClash {
    testing::Mac a{testing::machineA};
    testing::Mac b{testing::machineB};
    Uuid firm = testing::recordUuid(31);
    Uuid job = testing::recordUuid(32);

    RateClash() {
        a.write(ActionKind::companyCreate,
                "INSERT INTO company(id, name, colorHex, currencyCode, createdAt, updatedAt) "
                "VALUES (?, 'Acme', '#000000', 'EUR', '2026-03-02 10:00:00.000', "
                "'2026-03-02 10:00:00.000')",
                {columnValue(firm)});
        a.write(ActionKind::projectCreate,
                "INSERT INTO project(id, companyId, name, billingType, createdAt, updatedAt) "
                "VALUES (?, ?, 'Site', 'hourly', '2026-03-02 10:00:00.000', "
                "'2026-03-02 10:00:00.000')",
                {columnValue(job), columnValue(firm)});
        // B needs the project before it can set its rate. The two rates are then set with no
        // exchange between them, so neither edit has seen the other. The last receive carries B's
        // edit to A only, which is why the questions are read from A.
        testing::receive(a, b);
        setRate(a, 5000);
        setRate(b, 6000);
        testing::receive(b, a);
    }

    void setRate(testing::Mac& mac, std::int64_t rate) {
        mac.write(ActionKind::projectEdit, "UPDATE project SET rateMinor = ? WHERE id = ?",
                  {rate, columnValue(job)});
    }

    std::vector<Row> moneyQuestions() {
        // Closed questions are returned too, so callers have to look at closedBy to tell whether
        // one is still open.
        return a.db.query(
            "SELECT sides, closedBy FROM log_confusion WHERE kind = 'money' AND record = ?",
            {columnValue(job)});
    }
};

std::vector<std::vector<DatabaseValue>> storedQuestions(Database& db) {
    std::vector<std::vector<DatabaseValue>> rows;
    // Takes every column and sorts by id, so that two results can be compared as they are.
    for (const Row& row : db.query("SELECT * FROM log_confusion ORDER BY id")) {
        rows.push_back(row.values());
    }
    return rows;
}

// The questions as the whole log gives them, worked out from nothing and then undone.
std::vector<std::vector<DatabaseValue>> rebuiltQuestions(Database& db) {
    // The rebuild writes to the same tables, so it runs in a transaction of its own. The rows are
    // copied out before the rollback, which leaves the stored questions as they were for the
    // checks that follow.
    db.execute("BEGIN IMMEDIATE");
    ActionSync::rebuildFromLog(db);
    auto rows = storedQuestions(db);
    db.execute("ROLLBACK");
    return rows;
}

TEST(GroupEndResettle, ALocalEditOfARecordWithAnOpenQuestionSettlesItAgain) {
    struct Case {
        std::string name;
        std::function<void(RateClash&)> edit;
    };
    const std::vector<Case> cases{
        {"a rename",
         [](RateClash& w) {
             w.a.write(ActionKind::projectEdit, "UPDATE project SET name = 'Renamed' WHERE id = ?",
                       {columnValue(w.job)});
         }},
        // A later change of the unit in question leaves the fork, and so the question, as it
        // was: only a pick answers it.
        {"a rate set after seeing both", [](RateClash& w) { w.setRate(w.a, 7000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new pair of machines, so the edit of one case cannot affect the
        // questions of the next.
        RateClash w;
        const std::vector<Row> before = w.moneyQuestions();
        ASSERT_EQ(before.size(), 1u);
        ASSERT_FALSE(before[0].optionalText("closedBy"));
        // The stored sides are spoiled: only settling the project again mends them.
        writeTransaction(w.a.db, [&] {
            w.a.db.execute("UPDATE log_confusion SET sides = '[]' WHERE kind = 'money'");
        });
        const std::int64_t actions = w.a.db.scalarInteger("SELECT COUNT(*) FROM action");

        c.edit(w);

        EXPECT_EQ(w.a.db.scalarInteger("SELECT COUNT(*) FROM action"), actions + 1)
            << "nothing is logged beyond the edit";
        const std::vector<Row> after = w.moneyQuestions();
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after[0].text("sides"), before[0].text("sides"));
        EXPECT_FALSE(after[0].optionalText("closedBy"));
        // The ids are compared along with the rest, so a question settled again must have the same
        // id that a rebuild gives it.
        EXPECT_EQ(storedQuestions(w.a.db), rebuiltQuestions(w.a.db));
        EXPECT_EQ(w.a.db.scalarInteger("SELECT COUNT(*) FROM log_quiet"), 0);
        EXPECT_EQ(ActionScope::openCount(w.a.db), 0);
    }
}

}  // namespace
}  // namespace quib
