// What picking a side of one real question would do, and the side texts that name none.
#include <gtest/gtest.h>

#include <memory>

#include "PickWorld.hpp"
#include "ServicesFixture.hpp"
#include "actionlog/ActionScope.hpp"
#include "database/Row.hpp"
#include "model/CaseMapping.hpp"

namespace quib {
namespace {

using testing::PickWorld;

// The world pointer belongs to the suite, not to one test object, so a test that has to store or
// answer something needs a world of its own. A change made through this one would still be there
// for the tests that run after it.
class ConflictPlanTest : public ::testing::Test {
protected:
    // Built once: every test here only reads it.
    static void SetUpTestSuite() { world = new PickWorld(); }
    static void TearDownTestSuite() {
        delete world;
        world = nullptr;
    }
    static PickWorld* world;

    // Calls planQuestion directly with a question already in hand, so no typed id is looked up
    // here. The read has to let an exception through, because the refusal test catches what
    // planQuestion throws.
    static ConflictPlan planOn(const Conflict& question, const std::string& side) {
        return world->b.app->read(
            [&] { return ConflictService::planQuestion(world->b.db(), question, side); });
    }
};
PickWorld* ConflictPlanTest::world = nullptr;

TEST_F(ConflictPlanTest, ASidePlansWhatItKeepsDeletesStopsAndUnarchives) {
    auto& b = world->b;
    const Conflict rate = PickWorld::question(b, "money", world->site.id);
    const Conflict gone = PickWorld::question(b, "deleteVsChange", world->gone.id);
    const Conflict onOld = PickWorld::question(b, "archived", world->onOld.id);
    const Conflict running = PickWorld::question(b, "archived", world->stillRunning.id);
    const Conflict overlap = PickWorld::question(b, "overlap", world->oA.id, world->oB1.id);
    // The rows below index sides[0] and sides[1], so the size is asserted first. The check on
    // deletes pins that side a is the deleting one, which the two rows on this question rely on.
    ASSERT_EQ(gone.sides.size(), 2u);
    ASSERT_TRUE(gone.sides[0].deletes);
    ASSERT_EQ(overlap.sides.size(), 2u);
    // An overlap side is named by the id of its entry. Reading both ids from the sides avoids
    // assuming which entry got which letter: picking a chooses overlapA and deletes overlapB, and
    // picking b does the reverse.
    const Uuid overlapA = *Uuid::parse(*overlap.sides[0].name);
    const Uuid overlapB = *Uuid::parse(*overlap.sides[1].name);

    struct Case {
        std::string name;
        // A reference, so each question has to be a local that outlives the table. A temporary
        // written straight into a row would be destroyed as soon as the vector is built.
        const Conflict& question;
        std::string side;
        std::string picked;
        std::string chosen;
        bool keeps;
        std::vector<Uuid> deletes;
        std::optional<Uuid> stops;
        std::optional<Uuid> unarchives;
    };
    // The first row types a head in lower case: picked is the letter b, and chosen is the head as
    // stored. On an archived question "time" unarchives whether or not the entry still runs, while
    // "archive" stops the entry only if it runs.
    const std::vector<Case> cases{
        {"a head in another letter case",
         rate,
         casemapping::lower(rate.sides[1].head),
         "b",
         rate.sides[1].head,
         true,
         {},
         {},
         {}},
        {"a letter", rate, "a", "a", rate.sides[0].head, true, {}, {}, {}},
        {"the side whose head deleted the record",
         gone,
         "a",
         "a",
         gone.sides[0].head,
         false,
         {world->gone.id},
         {},
         {}},
        {"the side that kept it", gone, "b", "b", gone.sides[1].head, true, {}, {}, {}},
        {"time on an ended entry", onOld, "time", "time", "time", true, {}, {}, world->old.id},
        {"archive on an ended entry", onOld, "archive", "archive", "archive", true, {}, {}, {}},
        {"archive while the entry runs",
         running,
         "archive",
         "archive",
         "archive",
         true,
         {},
         world->stillRunning.id,
         {}},
        {"time while the entry runs",
         running,
         "time",
         "time",
         "time",
         true,
         {},
         {},
         world->abroad.id},
        {"an overlap's side a", overlap, "a", "a", overlapA.text(), true, {overlapB}, {}, {}},
        {"an overlap's side b", overlap, "b", "b", overlapB.text(), true, {overlapA}, {}, {}},
        {"an overlap kept both", overlap, "both", "both", "both", false, {}, {}, {}},
    };
    for (const Case& c : cases) {
        const ConflictPlan plan = planOn(c.question, c.side);
        EXPECT_EQ(plan.conflict, c.question) << c.name;
        EXPECT_EQ(plan.picked, c.picked) << c.name;
        EXPECT_EQ(plan.chosen, c.chosen) << c.name;
        // The rows compare only whether something is kept. A side that deletes its record and an
        // overlap kept both leave keeps empty; the values themselves are compared once, after the
        // loop.
        EXPECT_EQ(!plan.keeps.empty(), c.keeps) << c.name;
        EXPECT_EQ(plan.deletes, c.deletes) << c.name;
        EXPECT_EQ(plan.stops, c.stops) << c.name;
        EXPECT_EQ(plan.unarchives, c.unarchives) << c.name;
        EXPECT_FALSE(plan.closed) << c.name;
        EXPECT_TRUE(plan.asks.empty()) << c.name;
    }
    // The side found by a letter keeps that side's values.
    EXPECT_EQ(planOn(rate, "b").keeps, rate.sides[1].values);
}

// The words offered depend on the kind of question: the letters come first, then time and archive
// for an archived question, or both for an overlap. So "both" is refused on the money question and
// "time" on the overlap, though each is a side elsewhere.
TEST_F(ConflictPlanTest, ATextThatNamesNoSideIsRefusedWithTheSideWords) {
    auto& b = world->b;
    const Conflict rate = PickWorld::question(b, "money", world->site.id);
    const Conflict onOld = PickWorld::question(b, "archived", world->onOld.id);
    const Conflict overlap = PickWorld::question(b, "overlap", world->oA.id, world->oB1.id);
    // A head in lower case is taken for a side, but the same text without its colon must not be.
    // The head has to contain a colon, since erase throws when find returns npos.
    std::string headWithoutColon = casemapping::lower(rate.sides[0].head);
    headWithoutColon.erase(headWithoutColon.find(':'), 1);
    struct Case {
        const Conflict& question;
        std::string side;
        std::string words;
    };
    const std::vector<Case> cases{
        {rate, "q", "a, b"},
        {rate, "both", "a, b"},
        {rate, headWithoutColon, "a, b"},
        {rate, "time", "a, b"},
        {onOld, "q", "a, b, time, archive"},
        {overlap, "q", "a, b, both"},
        {overlap, "time", "a, b, both"},
    };
    for (const Case& c : cases) {
        try {
            planOn(c.question, c.side);
            // Reached only when planOn returns. ADD_FAILURE records the failure without throwing,
            // so the remaining rows still run.
            ADD_FAILURE() << c.side << " was taken for a side";
        } catch (const ConflictService::ConflictError& error) {
            EXPECT_EQ(error.kind(), ConflictService::ConflictError::Case::notASide);
            EXPECT_EQ(std::string(error.what()), "\"" + c.side + "\" is not a side of " +
                                                     c.question.id.text().substr(0, 8) +
                                                     "; it has: " + c.words);
        }
    }
}

TEST_F(ConflictPlanTest, TypedIdsAndSidesArePlannedInOneRead) {
    ConflictService service(*world->b.app);
    const Conflict rate = PickWorld::question(world->b, "money", world->site.id);
    // Nine characters of the id's text are 8 hex digits and the hyphen after them. The lower case,
    // that hyphen and the spaces around B must all be ignored for this to find side b.
    const std::vector<ConflictPlan> plans = service.plan(rate.id.lowerText().substr(0, 9), " B ");
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_EQ(plans[0].picked, "b");

    // "both" with a to-do's id: one plan per open overlap of the to-do, in stored order.
    const std::vector<ConflictPlan> both = service.plan(world->fix.id.text(), "BOTH");
    ASSERT_EQ(both.size(), 2u);
    for (const ConflictPlan& plan : both) {
        EXPECT_EQ(plan.conflict.kind, "overlap");
        EXPECT_EQ(plan.chosen, "both");
        EXPECT_TRUE(plan.deletes.empty());
    }
    // Different question ids show that two overlaps were planned, not one of them twice.
    EXPECT_NE(both[0].conflict.id, both[1].conflict.id);

    // Returns a copy of the caught error, so a caller can read both its kind and its candidates.
    // If the plan succeeds, the throw at the end fails the test and spares the lambda a path
    // without a return value.
    auto refusal = [&](const std::string& typed, const std::string& side) {
        try {
            service.plan(typed, side);
        } catch (const ConflictService::ConflictError& error) {
            return error;
        }
        throw std::runtime_error("planned " + typed);
    };
    // Two to-dos have ids that begin with these 8 digits, and "both" lets a to-do's id be typed,
    // so the text is ambiguous. Each candidate line gives the full id, the type and the title.
    const auto twins = refusal("1234abcd", "both");
    EXPECT_EQ(twins.kind(), ConflictService::ConflictError::Case::ambiguous);
    EXPECT_EQ(twins.candidates(),
              (std::vector<std::string>{"1234ABCD-0000-4000-8000-000000000001  to-do  Twin one",
                                        "1234ABCD-0000-4000-8000-000000000002  to-do  Twin two"}));
    // These seven digits also begin both twins' ids, yet the answer is tooShort and not ambiguous:
    // the length is judged before the matches.
    EXPECT_EQ(refusal("1234abc", "both").kind(), ConflictService::ConflictError::Case::tooShort);
    // A to-do's id names no question unless the side keeps both.
    EXPECT_EQ(refusal(world->fix.id.text(), "a").kind(),
              ConflictService::ConflictError::Case::notFound);
    EXPECT_EQ(refusal("ffffffff", "both").kind(), ConflictService::ConflictError::Case::notFound);
}

}  // namespace
}  // namespace quib

namespace quib {
namespace {

using AnsweredPlanTest = testing::ServicesTest;

// An answered question rebuilt from decisions has no sides: any text shows its answer.
TEST_F(AnsweredPlanTest, AQuestionWithoutSidesTakesAnyTextAndShowsItsAnswer) {
    const Uuid record = Uuid::random();
    const Uuid decision = Uuid::random();
    // The scope logs the insert as an action, and decisionAction needs that action to give a
    // reference for the decision.
    app->write([&] {
        ActionScope::scope(db(), ActionKind::decisionCreate, [&] {
            db().execute(
                "INSERT INTO decision(id, tbl, record, unit, chosen, createdAt) VALUES (?, ?, ?, "
                "?, ?, ?)",
                {columnValue(decision), std::string("time_entry"), columnValue(record),
                 std::string("archived:") + Uuid::random().text(), std::string("archive"),
                 columnValue(testing::at("2025-03-01 09:00:00.000"))});
        });
    });
    const std::string answer = *ConflictService::decisionAction(db(), decision);
    // The question is filled in by hand and never stored; planQuestion works from the object it is
    // given. Its sides stay empty, which is the shape under test.
    Conflict question;
    question.id = Uuid::random();
    question.kind = "archived";
    question.table = "time_entry";
    question.record = record;
    question.unit = "archived:x";
    struct Case {
        std::string closedBy;
        std::string picked;
    };
    // The first reference leads back to the decision stored above, so its chosen value "archive"
    // is shown. The second leads to no decision, and the answer then reads "both".
    for (const Case& c : {Case{answer, "archive"}, Case{"memory:999999", "both"}}) {
        question.closedBy = c.closedBy;
        for (const std::string& side : {"zz", "a", "time"}) {
            const ConflictPlan plan = ConflictService::planQuestion(db(), question, side);
            EXPECT_TRUE(plan.closed) << side;
            EXPECT_EQ(plan.picked, c.picked) << side;
            EXPECT_EQ(plan.chosen, c.picked) << side;
            // An answered question plans no change to any record, even for "time", which
            // unarchives on an open archived question.
            EXPECT_TRUE(plan.deletes.empty());
            EXPECT_FALSE(plan.stops);
            EXPECT_FALSE(plan.unarchives);
        }
    }
}

}  // namespace
}  // namespace quib
