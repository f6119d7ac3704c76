#include "actionlog/GroupEnd.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "OpenFixture.hpp"
#include "actionlog/ActionScope.hpp"
#include "actionlog/AppDatabase.hpp"
#include "database/Database.hpp"

namespace quib {
namespace {

using testing::blobOf;

// What the end of a group did, in order, as the database saw it: the merge's question pass
// opening its "replaying" mark ("recheck"), a handed-down step running ("steps"), a stored
// "archived" or "overlap" question being worked out again ("rework").
class GroupEndWork : public ::testing::Test {
protected:
    std::shared_ptr<AppDatabase> app = AppDatabase::inMemory({[this](Database& d) {
        if (failStep) throw std::runtime_error("step failed");
        d.execute("INSERT INTO temp.events(what) VALUES ('steps')");
    }});
    Database& db = app->writer();
    bool failStep = false;
    Uuid company;

    void SetUp() override {
        db.execute("CREATE TEMP TABLE events(n INTEGER PRIMARY KEY, what TEXT NOT NULL)");
        db.execute(
            "CREATE TEMP TRIGGER recheck AFTER INSERT ON main.log_quiet WHEN NEW.why = "
            "'replaying'\n"
            "BEGIN INSERT INTO events(what) VALUES ('recheck'); END");
        db.execute(
            "CREATE TEMP TRIGGER rework AFTER DELETE ON main.log_confusion\n"
            "WHEN OLD.kind IN ('archived', 'overlap')\n"
            "BEGIN INSERT INTO events(what) VALUES ('rework'); END");
        company = app->write([&] {
            return ActionScope::scope(db, ActionKind::companyCreate,
                                      [&] { return testing::insertCompany(db); });
        });
    }

    // An open question of `kind` on the company, and one stale "overlap" question that a log
    // of one machine does not hold, so that the rework removes it.
    void storeQuestions(const std::string& kind) {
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
        for (const Row& row : db.query("SELECT what FROM temp.events ORDER BY n")) {
            out.push_back(row.text("what"));
        }
        return out;
    }

    void renameCompany() {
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
        const std::int64_t before = db.scalarInteger("SELECT COUNT(*) FROM action");
        app->write([&] {
            if (c.kind) {
                ActionScope::scope(db, *c.kind, c.body);
            } else {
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
    failStep = true;
    EXPECT_THROW(app->write([&] {
        ActionScope::scope(db, ActionKind::companyEdit, [&] { renameCompany(); });
    }),
                 std::runtime_error);
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM action"), before);
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM company WHERE name = 'Acme'"), 1);
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM log_confusion"), 2)
        << "the questions stay as they were";
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM log_quiet"), 0);
    EXPECT_EQ(ActionScope::openCount(db), 0);
}

}  // namespace
}  // namespace quib
