/*
 * Drives the model behind the crash report form and checks what it says can be sent after each
 * edit or send. Sending is split in two: the model marks itself as in flight at once, and the
 * outcome arrives when the test runs the queued tasks. That gap lets tests look at the model, edit
 * it or release it while a send is out. The clock is fixed, and replies come from the fixture's
 * transport.
 */
#include "crash/CrashReportModel.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "crash/CrashServiceFixtures.hpp"

namespace quib {
namespace {

using Property = CrashReportModel::Property;
using Sending = CrashReportModel::Sending;
using std::chrono::seconds;
using testing::CrashHome;
using testing::incidentNumbered;

// Nothing needs to listen at this address, since posts go to the transport of the CrashHome in
// use.
const ServiceLinks kModelLinks{"127.0.0.1:9", true, std::nullopt};

class CrashReportModelTest : public ::testing::Test {
protected:
    std::shared_ptr<CrashReportModel> choosing() {
        return CrashReportModel::choosing(home.service(), kModelLinks, testing::kCrashNow, runner,
                                          [] { return testing::kCrashNow; });
    }
    // Every property told, in order.
    std::vector<Property> watch(CrashReportModel& model) {
        // The observer stays attached after this returns and appends to the member, so tests read
        // told for later changes; the returned copy is made before any arrive.
        told.clear();
        model.changes().observe([this](Property p) { told.push_back(p); });
        return told;
    }

    CrashHome home;
    ManualTaskRunner runner;
    std::vector<Property> told;
};

TEST_F(CrashReportModelTest, WithNoCrashLogANoteIsNeededToSend) {
    auto model = choosing();
    EXPECT_TRUE(model->choices().empty());
    EXPECT_FALSE(model->incident());
    ASSERT_TRUE(model->report());
    // A report exists even with nothing in it, so having a report is not enough to allow sending.
    EXPECT_TRUE(model->report()->isEmpty());
    EXPECT_FALSE(model->problem());
    EXPECT_FALSE(model->limitSentence());
    EXPECT_FALSE(model->hasSomethingToSend());
    EXPECT_FALSE(model->canSend());
    watch(*model);
    model->setNote("The total looks wrong");
    // The order is part of the check: the note is told first, then the report composed from it.
    EXPECT_EQ(told, (std::vector<Property>{Property::note, Property::report}));
    EXPECT_TRUE(model->hasSomethingToSend());
    EXPECT_TRUE(model->canSend());
    // The same note again composes nothing.
    told.clear();
    model->setNote("The total looks wrong");
    EXPECT_TRUE(told.empty());
}

TEST_F(CrashReportModelTest, OpensOnTheLatestCrashOfTheLastThirtyDays) {
    // Thirty days are 2,592,000 seconds. A crash 29 days old, at 2,505,600, is preselected; one 31
    // days old, at 2,678,400, is still offered as a choice but not selected.
    home.addLog(incidentNumbered(1), testing::kCrashNow - seconds(29 * 86'400));
    EXPECT_EQ(choosing()->incident(), incidentNumbered(1));
    CrashHome older;
    older.addLog(incidentNumbered(2), testing::kCrashNow - seconds(31 * 86'400));
    const auto model = CrashReportModel::choosing(older.service(), kModelLinks, testing::kCrashNow,
                                                  runner, [] { return testing::kCrashNow; });
    EXPECT_EQ(model->choices().size(), 1u);
    EXPECT_FALSE(model->incident());
}

TEST_F(CrashReportModelTest, AnOfferHasOneCrashAndNoChoices) {
    home.addLog(incidentNumbered(1), testing::kCrashNow - seconds(10));
    const CrashLog log = home.service().crashLog(std::nullopt);
    // The log is handed in directly, so the model has its incident without listing any choices.
    const auto model = CrashReportModel::offering(log, home.service(), kModelLinks, runner,
                                                  [] { return testing::kCrashNow; });
    EXPECT_TRUE(model->isOffer());
    EXPECT_TRUE(model->choices().empty());
    EXPECT_EQ(model->incident(), incidentNumbered(1));
    ASSERT_TRUE(model->log());
    EXPECT_EQ(model->report()->incident, incidentNumbered(1));
    EXPECT_TRUE(model->canSend());
}

TEST_F(CrashReportModelTest, ABadAddressKeepsAReportWithoutIt) {
    auto model = choosing();
    model->setNote("note");
    model->setReplyTo("not an address");
    EXPECT_EQ(model->problem(), "That is not an email address a reply can be sent to.");
    ASSERT_TRUE(model->report());
    // A bad address doesn't stop the report from being composed, but the report leaves it out and
    // sending is blocked until the problem is gone.
    EXPECT_FALSE(model->report()->replyTo);
    EXPECT_FALSE(model->canSend());
    // One character over the limit. The address is still bad, yet the note's problem is the one
    // shown, and this time there is no report at all.
    model->setNote(std::string(2001, 'x'));
    EXPECT_EQ(model->problem(), "The note is 2001 characters long; a report takes 2000 at most.");
    EXPECT_FALSE(model->report());
    EXPECT_TRUE(model->hasSomethingToSend());
    EXPECT_FALSE(model->canSend());
}

TEST_F(CrashReportModelTest, AFailedSendClearsOnAnEditASuccessfulOneStays) {
    auto model = choosing();
    model->setNote("note");
    home.transport.answer(503, "not-now");
    model->send();
    // Nothing has run yet: the state changes within send itself, which is what keeps a second send
    // out.
    EXPECT_EQ(model->sending(), Sending::inFlight());
    EXPECT_FALSE(model->canSend());
    runner.runAll();
    EXPECT_EQ(model->sending(), Sending::finished(CrashOutcome::answered(CrashAnswer::notNow)));
    EXPECT_EQ(model->outcomeSentence(),
              "Not sent: the service could not take it now. Try again later.");
    EXPECT_TRUE(model->canSend());  // may simply send again
    model->setNote("another note");
    // An edit takes back a failed outcome along with its sentence, so the form doesn't show an old
    // failure next to new text.
    EXPECT_EQ(model->sending(), Sending::idle());
    EXPECT_FALSE(model->outcomeSentence());

    home.transport.answer(200, "sent");
    model->send();
    runner.runAll();
    EXPECT_TRUE(model->sending().isFinishedSent());
    EXPECT_EQ(model->outcomeSentence(), "Sent. Thank you.");
    const auto sentId = model->report()->id;
    model->setNote("a third note");
    // The edit still composes a new report with its own id, but the finished state remains and
    // blocks another send.
    EXPECT_NE(model->report()->id, sentId);
    EXPECT_TRUE(model->sending().isFinishedSent());
    EXPECT_FALSE(model->canSend());
    model->send();
    // The refused send queues no task. The two posts counted below are the failed one and the
    // successful one.
    EXPECT_EQ(runner.pending(), 0u);
    EXPECT_EQ(home.transport.posted(), 2u);
}

TEST_F(CrashReportModelTest, ACrashSentAlreadyIsRefusedBeforeSending) {
    home.addLog(incidentNumbered(1), testing::kCrashNow - seconds(10));
    // The record has to be in the store before the model is made, because the model checks the
    // selected crash against it on opening.
    CrashSends({testing::kCrashNow - seconds(5)}, {incidentNumbered(1)}).write(home.store);
    auto model = choosing();
    EXPECT_TRUE(model->wasSent(incidentNumbered(1)));
    EXPECT_EQ(model->limitSentence(), "Not sent: this crash was reported from this Mac already.");
    EXPECT_FALSE(model->canSend());
    // Without the crash, a note can go: the record holds one send in the last day, below the five
    // allowed.
    model->setIncident(std::nullopt);
    model->setNote("note");
    EXPECT_FALSE(model->limitSentence());
    EXPECT_TRUE(model->canSend());
}

TEST_F(CrashReportModelTest, AnEditWhileSendingDropsThatSendsOutcome) {
    auto model = choosing();
    model->setNote("note");
    model->send();
    model->setNote("changed while out");
    // The edit can't call the send back, so the model stays in flight until the outcome arrives,
    // and then goes to idle instead of showing a result for text that has changed. The post itself
    // still happens.
    EXPECT_EQ(model->sending(), Sending::inFlight());
    runner.runAll();
    EXPECT_EQ(model->sending(), Sending::idle());
    EXPECT_EQ(home.transport.posted(), 1u);
}

TEST_F(CrashReportModelTest, AModelReleasedBeforeItsOutcomeNeverHearsOfIt) {
    auto model = choosing();
    model->setNote("note");
    model->send();
    bool told = false;
    // Attached after send, so the change to in flight isn't counted.
    model->changes().observe([&](Property) { told = true; });
    // This drops the last owner while the task is still queued. The task must neither need the
    // model nor keep it alive to report back, yet the post goes out.
    model.reset();
    runner.runAll();
    EXPECT_FALSE(told);
    EXPECT_EQ(home.transport.posted(), 1u);
}

}  // namespace
}  // namespace quib
