/*
 * Checks how a keep-both answer on two entries is stored as a decision, which decision stands for
 * the pair, and what decisionWrites returns and triggers. Each test writes inside app->write, then
 * reads back through standingDecision, decisionAction or plain SQL. An insert under
 * ActionScope::scope reaches the action log, while one under ActionScope::quiet leaves no action.
 * That difference decides the order in which decisions stand and which ids decisionWrites can
 * answer.
 */
#include "services/ConflictService.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ServicesFixture.hpp"

namespace quib {
namespace {

using testing::at;

class ConflictServiceTest : public testing::ServicesTest {
protected:
    Instant now = at("2025-03-10 12:00:00.000");
    // low sorts before high from the first digit (1 against E), so a test knows which id becomes
    // the record and which goes into the unit.
    Uuid low = *Uuid::parse("11111111-0000-4000-8000-000000000000");
    Uuid high = *Uuid::parse("EEEEEEEE-0000-4000-8000-000000000000");

    // A keep-both decision on the pair in a change group of its own; answers its id.
    Uuid decide(const Uuid& a, const Uuid& b) {
        const Uuid id = Uuid::random();
        const auto key = ConflictService::overlapKey(a, b);
        app->write([&] {
            ActionScope::scope(db(), ActionKind::decisionCreate, [&] {
                ConflictService::insertDecision(db(), id, key.record, key.unit, now);
            });
        });
        return id;
    }
    std::optional<ConflictService::StandingDecision> standing(const Uuid& a, const Uuid& b) {
        // The key is built from the pair here, so a test may ask with the entries in either order.
        const auto key = ConflictService::overlapKey(a, b);
        return ConflictService::standingDecision(db(), "time_entry", key.record, key.unit);
    }
};

TEST_F(ConflictServiceTest, TheOverlapKeyIsTheSameWhicheverEntryComesFirst) {
    // The larger id goes in first on purpose: the smaller must still become the record, and the
    // larger the tail of the unit.
    const auto key = ConflictService::overlapKey(high, low);
    EXPECT_EQ(key.record, low);
    EXPECT_EQ(key.unit, "overlap:EEEEEEEE-0000-4000-8000-000000000000");
    EXPECT_EQ(ConflictService::overlapKey(low, high), key);
}

TEST_F(ConflictServiceTest, AKeepBothDecisionIsStoredAndStands) {
    const Uuid id = decide(low, high);
    // No WHERE clause is needed because decide has stored the only decision in this test.
    auto row = db().queryRow("SELECT tbl, record, unit, chosen, createdAt FROM decision");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text("tbl"), "time_entry");
    EXPECT_EQ(row->uuid("record"), low);
    EXPECT_EQ(row->text("unit"), "overlap:" + high.text());
    EXPECT_EQ(row->text("chosen"), "both");
    EXPECT_EQ(parseStoredInstant(row->text("createdAt")), now);
    // Asked with the pair swapped, the same decision is found; with a random partner the key
    // differs, so nothing stands.
    EXPECT_EQ(standing(high, low), (ConflictService::StandingDecision{id, "both"}));
    EXPECT_FALSE(standing(low, Uuid::random()));
}

TEST_F(ConflictServiceTest, TheLatestDecisionInLogOrderStandsAndUnloggedOnesComeLast) {
    decide(low, high);
    const Uuid later = Uuid::random();
    const auto key = ConflictService::overlapKey(low, high);
    app->write([&] {
        ActionScope::scope(db(), ActionKind::decisionCreate, [&] {
            // Plain SQL is used because this row chooses one entry, where insertDecision stores
            // "both". Its createdAt is January, before the March decision already logged, so it
            // can only win by its later place in the log.
            db().execute(
                "INSERT INTO decision(id, tbl, record, unit, chosen, createdAt) VALUES (?, "
                "'time_entry', ?, ?, ?, ?)",
                {columnValue(later), columnValue(key.record), key.unit, low.text(),
                 columnValue(at("2025-01-01 00:00:00.000"))});
        });
    });
    EXPECT_EQ(standing(low, high), (ConflictService::StandingDecision{later, low.text()}));

    // A decision no action inserted sorts after every logged one, however new.
    app->write([&] {
        // The quiet insert has no place in the log, so even a 2026 date does not put it ahead of
        // the logged January row.
        ActionScope::quiet(db(), QuietReason::derived, [&] {
            ConflictService::insertDecision(db(), Uuid::random(), key.record, key.unit,
                                            at("2026-01-01 00:00:00.000"));
        });
    });
    EXPECT_EQ(standing(low, high)->id, later);
}

TEST_F(ConflictServiceTest, ADecisionsActionIdIsItsInsertsMachineAndSequence) {
    const Uuid id = decide(low, high);
    auto row = db().queryRow(
        "SELECT machine, seq FROM action WHERE tbl = 'decision' AND op = 'insert' AND target = ?",
        {columnValue(id)});
    ASSERT_TRUE(row);
    // The action id is the machine, a colon and the sequence number, so sequence 7 on machine M
    // would read "M:7". An id without an insert action gives no value.
    EXPECT_EQ(ConflictService::decisionAction(db(), id),
              row->text("machine") + ":" + std::to_string(row->integer("seq")));
    EXPECT_FALSE(ConflictService::decisionAction(db(), Uuid::random()));
}

TEST_F(ConflictServiceTest, DecisionWritesAnswerTheActionIdsInTheOrderOfTheIds) {
    EXPECT_TRUE(app->write([&] { return ConflictService::decisionWrites(db(), {}); }).empty());

    // Two decisions of one group, and one that no action inserted.
    const Uuid first = Uuid::random();
    const Uuid second = Uuid::random();
    const Uuid unlogged = Uuid::random();
    // The ids go in as second, unlogged, first. The answer has two entries, second's then first's:
    // it follows the argument order, not the insert order, and the unlogged id leaves no gap.
    const std::vector<std::string> references = app->write([&] {
        ActionScope::scope(db(), ActionKind::decisionCreate, [&] {
            ConflictService::insertDecision(db(), first, low, "overlap:A", now);
            ConflictService::insertDecision(db(), second, low, "overlap:B", now);
        });
        ActionScope::quiet(db(), QuietReason::derived, [&] {
            ConflictService::insertDecision(db(), unlogged, low, "overlap:C", now);
        });
        return ConflictService::decisionWrites(db(), {second, unlogged, first});
    });
    EXPECT_EQ(references,
              (std::vector<std::string>{*ConflictService::decisionAction(db(), second),
                                        *ConflictService::decisionAction(db(), first)}));
    // Both logged inserts ran in one scope and share a group, and the quiet one added no action
    // row.
    EXPECT_EQ(db().scalarInteger("SELECT COUNT(DISTINCT grp) FROM action WHERE tbl = 'decision'"),
              1);
}

TEST_F(ConflictServiceTest, DecisionWritesSettleEachDecisionsGroupThenReworkTheQuestions) {
    // What the database sees, in order: the merge's question pass opening its "replaying"
    // mark, and a stored "overlap" question being worked out again.
    db().execute("CREATE TEMP TABLE events(n INTEGER PRIMARY KEY, what TEXT NOT NULL)");
    db().execute(
        "CREATE TEMP TRIGGER recheck AFTER INSERT ON main.log_quiet WHEN NEW.why = 'replaying'\n"
        "BEGIN INSERT INTO events(what) VALUES ('settle'); END");
    db().execute(
        "CREATE TEMP TRIGGER rework AFTER DELETE ON main.log_confusion\n"
        "WHEN OLD.kind IN ('archived', 'overlap')\n"
        "BEGIN INSERT INTO events(what) VALUES ('rework'); END");
    // One machine's log holds no overlap, so the rework removes this one.
    auto storeStaleOverlap = [&] {
        db().execute(
            "INSERT INTO log_confusion(id, kind, tbl, record, unit, sides, provisional) "
            "VALUES (?, 'overlap', 'time_entry', ?, ?, '[]', 0)",
            {columnValue(Uuid::random()), columnValue(low), "overlap:" + high.text()});
    };
    // Reading also empties the table, so each call returns just what happened since the previous
    // one.
    auto events = [&] {
        std::vector<std::string> out;
        for (const Row& row : db().query("SELECT what FROM temp.events ORDER BY n")) {
            out.push_back(row.text("what"));
        }
        db().execute("DELETE FROM temp.events");
        return out;
    };

    struct Case {
        std::string name;
        std::function<std::vector<Uuid>()> decisions;  // written inside the transaction
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"none", [] { return std::vector<Uuid>{}; }, {}},
        {"two decisions of one group",
         [&] {
             // One group, yet two settles are expected: the settling runs once per decision, and
             // the rework once after them all.
             const Uuid first = Uuid::random();
             const Uuid second = Uuid::random();
             ActionScope::scope(db(), ActionKind::decisionCreate, [&] {
                 ConflictService::insertDecision(db(), first, low, "overlap:" + high.text(), now);
                 ConflictService::insertDecision(db(), second, high,
                                                 "overlap:" + Uuid::random().text(), now);
             });
             return std::vector<Uuid>{first, second};
         },
         {"settle", "settle", "rework"}},
        {"a decision no action inserted",
         [&] {
             // Without an action there is no group to settle, but a list that is not empty still
             // causes the rework.
             const Uuid unlogged = Uuid::random();
             ActionScope::quiet(db(), QuietReason::derived, [&] {
                 ConflictService::insertDecision(db(), unlogged, low, "overlap:" + high.text(),
                                                 now);
             });
             return std::vector<Uuid>{unlogged};
         },
         {"rework"}},
    };
    for (const Case& c : cases) {
        app->write([&] {
            const std::vector<Uuid> ids = c.decisions();
            storeStaleOverlap();
            // Discards events caused by the setup above, so that only decisionWrites is measured.
            events();
            ConflictService::decisionWrites(db(), ids);
        });
        EXPECT_EQ(events(), c.expected) << c.name;
        // With no ids nothing is reworked and the stale row survives; otherwise it is gone.
        EXPECT_EQ(db().scalarInteger("SELECT COUNT(*) FROM log_confusion WHERE kind = 'overlap'"),
                  c.expected.empty() ? 1 : 0)
            << c.name;
        // The "replaying" mark must not outlast the call.
        EXPECT_EQ(db().scalarInteger("SELECT COUNT(*) FROM log_quiet"), 0) << c.name;
        // The "none" case leaves its stale row behind, which would otherwise be there when the
        // next case starts.
        db().execute("DELETE FROM log_confusion");
    }
}

}  // namespace
}  // namespace quib
