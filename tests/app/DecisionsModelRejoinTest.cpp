// The decisions model's rejoin over a Mac another one forgot: its flags while the work is out,
// the result it keeps, a second rejoin refused while one runs, and a failure that becomes the
// result's failure instead of the model's error.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../sync/ReceiveFixture.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "actionlog/MachineService.hpp"
#include "app/DecisionsModel.hpp"

namespace quib {
namespace {

using Property = DecisionsModel::Property;
using testing::macDevbox;
using testing::macHere;
using testing::Peer;
using testing::wallNow;

// Two Macs where here has forgotten the devbox, and the devbox has already received word of it.
struct ForgottenMac {
    Peer here{macHere};
    Peer devbox{macDevbox};

    // The order matters. The two first exchange their logs, so each knows the other before the
    // forget. The devbox then receives what lies past its own position, which brings it the
    // forget. Later is added last, so the devbox holds work made after it was forgotten.
    ForgottenMac() {
        devbox.addCompany("Acme");
        here.receive(devbox.wires());
        devbox.receive(here.wires());
        MachineService(*here.app).forget(macDevbox, wallNow());
        devbox.receive(here.wires(ActionSync::position(devbox.db())));
        devbox.addCompany("Later");
    }
};

class DecisionsModelRejoinTest : public ::testing::Test {
protected:
    UserDefaults store = UserDefaults::inMemory();
    // Properties in the order the observer heard of them. Tests clear it between steps to see what
    // one step told.
    std::vector<Property> told;

    // The observer captures the fixture, and the runner comes in by reference, so the tests
    // declare the runner before the model and it is destroyed after it.
    std::unique_ptr<DecisionsModel> model(std::shared_ptr<AppDatabase> db, TaskRunner& runner) {
        auto made = std::make_unique<DecisionsModel>(
            std::move(db), store, Calendar::utc(), LevelNames::freelancer(), runner,
            [] { return wallNow(); }, [] { return std::string("en_US"); });
        made->observe([this](Property property) { told.push_back(property); });
        return made;
    }
};

TEST_F(DecisionsModelRejoinTest, ARejoinHoldsTheWriterUntilItsAnswerComesBack) {
    ForgottenMac macs;
    // Holds the work back until runAll, which leaves time to look at the flags while the rejoin is
    // out.
    ManualTaskRunner runner;
    auto decisions = model(macs.devbox.app, runner);
    std::vector<std::optional<Rejoin::Result>> answers;
    decisions->rejoin(std::nullopt, [&](std::optional<Rejoin::Result> r) { answers.push_back(r); });
    EXPECT_TRUE(decisions->isRejoining());
    EXPECT_TRUE(decisions->holdsWriter());
    EXPECT_EQ(told, (std::vector<Property>{Property::isRejoining, Property::holdsWriter}));

    // A second rejoin while one runs answers none at once and changes nothing.
    decisions->rejoin(std::nullopt, [&](std::optional<Rejoin::Result> r) { answers.push_back(r); });
    // The one answer so far belongs to the second call; the first call's comes with runAll and
    // lands at index 1.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], std::nullopt);

    told.clear();
    runner.runAll();
    ASSERT_EQ(answers.size(), 2u);
    ASSERT_TRUE(answers[1]);
    EXPECT_TRUE(answers[1]->rejoined) << answers[1]->failure.value_or("");
    EXPECT_EQ(decisions->rejoinResult(), answers[1]);
    EXPECT_FALSE(decisions->isRejoining());
    EXPECT_FALSE(decisions->holdsWriter());
    EXPECT_EQ(decisions->lastError(), std::nullopt);
    // The flag is down before the pages are read again.
    ASSERT_GE(told.size(), 3u);
    // The result is told before the flags fall, so an observer that hears isRejoining change can
    // already read it. The count above is a lower bound, since reading the pages may tell more.
    EXPECT_EQ(told[0], Property::rejoinResult);
    EXPECT_EQ(told[1], Property::isRejoining);
    EXPECT_EQ(told[2], Property::holdsWriter);
    // The rejoin gave the devbox a new machine key, and the result reports the one its database
    // now holds.
    EXPECT_EQ(MachineIdentity::machineOf(macs.devbox.db()), answers[1]->newKey);

    told.clear();
    decisions->dismissRejoinResult();
    EXPECT_EQ(decisions->rejoinResult(), std::nullopt);
    EXPECT_EQ(told, std::vector<Property>{Property::rejoinResult});
}

TEST_F(DecisionsModelRejoinTest, APickAndARejoinNeverRunTogether) {
    ForgottenMac macs;
    ManualTaskRunner runner;
    auto decisions = model(macs.devbox.app, runner);

    decisions->rejoin(std::nullopt, {});
    std::optional<bool> picked;
    // Refused while the rejoin is still queued: the callback hears false before runAll, and no
    // pick begins.
    decisions->pick("anything", "a", std::nullopt, [&](bool ok) { picked = ok; });
    EXPECT_EQ(picked, false);
    EXPECT_FALSE(decisions->isPicking());
    runner.runAll();

    // Now the other way round. The key need not name a real question, because the rejoin is
    // refused while the pick is still waiting to run.
    decisions->pick("anything", "a", std::nullopt, {});
    EXPECT_TRUE(decisions->isPicking());
    std::vector<std::optional<Rejoin::Result>> answers;
    decisions->rejoin(std::nullopt, [&](std::optional<Rejoin::Result> r) { answers.push_back(r); });
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], std::nullopt);
    EXPECT_FALSE(decisions->isRejoining());
    runner.runAll();
}

TEST_F(DecisionsModelRejoinTest, NothingToRejoinIsAResultToo) {
    Peer alone{macHere};
    alone.addCompany("Acme");
    // Runs the work inside the call, so the answer is there when rejoin returns.
    InlineTaskRunner runner;
    auto decisions = model(alone.app, runner);
    std::optional<Rejoin::Result> answer;
    decisions->rejoin(wallNow(), [&](std::optional<Rejoin::Result> r) { answer = r; });
    // No other Mac has forgotten this one, yet the caller gets a value and not nullopt, which
    // stands for a refused call.
    EXPECT_EQ(answer, Rejoin::Result::nothing());
    EXPECT_EQ(decisions->rejoinResult(), Rejoin::Result::nothing());
    EXPECT_FALSE(decisions->isRejoining());
}

TEST_F(DecisionsModelRejoinTest, AFailureIsTheResultsFailureAndLeavesTheErrorAbsent) {
    ForgottenMac macs;
    // The rejoin's read needs the sequence marks; the questions' pages do not.
    macs.devbox.db().execute("DROP TABLE log_seq");
    InlineTaskRunner runner;
    auto decisions = model(macs.devbox.app, runner);
    // Planted so that the check below proves the rejoin clears an old error, and not just that it
    // adds none.
    decisions->setLastError("an earlier error");
    std::optional<Rejoin::Result> answer;
    decisions->rejoin(std::nullopt, [&](std::optional<Rejoin::Result> r) { answer = r; });
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->rejoined);
    ASSERT_TRUE(answer->failure);
    // The failure carries the database's own message, which names the dropped table.
    EXPECT_NE(answer->failure->find("log_seq"), std::string::npos) << *answer->failure;
    EXPECT_EQ(answer->reason, std::nullopt);
    EXPECT_EQ(decisions->rejoinResult(), answer);
    EXPECT_EQ(decisions->lastError(), std::nullopt);
    EXPECT_FALSE(decisions->holdsWriter());
    // The failed rejoin left the devbox under its old key.
    EXPECT_EQ(MachineIdentity::machineOf(macs.devbox.db()), macDevbox);
}

}  // namespace
}  // namespace quib
