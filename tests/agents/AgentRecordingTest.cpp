/*
 * Tests starting and stopping the recording of an agent, where hooks in a settings file and rows
 * in the database change together. In both directions the file comes first, so a failure there
 * leaves the database untouched, while a later database failure does not undo the file. The
 * installer is the real one on a temporary folder. The sessions come from lambdas in the fixture,
 * which hand out a list set by the test and note every end.
 */
#include "agents/AgentRecording.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "database/DatabaseError.hpp"
#include "services/AgentService.hpp"
#include "services/ServicesFixture.hpp"
#include "settings/TempFolder.hpp"
#include "support/Files.hpp"

namespace quib {
namespace {

namespace fs = std::filesystem;
using ClaudeCode::InstallError;
using ClaudeCode::Installer;
using testing::at;

AgentSession session(std::string id, std::string agent) {
    AgentSession s;
    s.session = std::move(id);
    s.agent = std::move(agent);
    return s;
}

class AgentRecordingTest : public testing::ServicesTest {
protected:
    testing::TempFolder folder;
    Instant now = at("2025-03-10 12:00:00.000");
    const Agent& claude = Agent::claude();

    // Read by the lambda when it is called, so a test can fill it after recording has been built.
    std::vector<AgentSession> live;
    std::vector<std::string> endedSessions;
    // Noted before a failure can be thrown, so it also has a value for a session whose end fails.
    std::vector<bool> endedInsideWrite;
    // The id of the session whose end throws.
    std::string failOn;

    // Each end leaves a trace of its own in the database, so a later failure shows
    // whether earlier ends were committed on their own.
    AgentRecording recording{
        app, AgentRecording::Sessions{
                 [this](Database&, Instant) { return live; },
                 [this](Database& db, const std::string& id, Instant at, const Calendar&) {
                     endedInsideWrite.push_back(db.inTransaction());
                     // Throws before anything is written for this session, so a company row stands
                     // for an end that went through.
                     if (id == failOn) throw std::runtime_error("session end failed");
                     // The name is made from the session id, so each ended session adds a company
                     // of its own and companies() can count the committed ends.
                     AgentService::ensureCompany(db, Agent{"ended-" + id, id, "#000000"}, at);
                     // Comes last, so the list holds just the ends that ran to completion.
                     endedSessions.push_back(id);
                 }}};

    fs::path settings() const { return folder / "settings.json"; }
    Installer installer() const { return Installer(settings(), "quib-cli"); }
    std::int64_t companies() { return db().scalarInteger("SELECT COUNT(*) FROM company"); }
};

TEST_F(AgentRecordingTest, StartInstallsTheHooksAndMakesTheCompanyOnce) {
    testing::TempFolder::write(settings(), "{}\n");
    const std::int64_t before = mark();
    const Company company = recording.startRecording(claude, installer(), now);
    EXPECT_TRUE(installer().isInstalled());
    EXPECT_EQ(company.name, "Claude");
    EXPECT_EQ(company.colorHex, "#D97757");
    // No other company exists yet whose currency could be taken over.
    EXPECT_EQ(company.currencyCode, "USD");
    EXPECT_EQ(company.agent, std::optional<std::string>("claude"));
    EXPECT_EQ(kinds(actionsSince(before)),
              std::vector<std::string>{"company.ensure company insert"});

    const std::int64_t second = mark();
    // The later moment matters: if starting again touched the row, the company would differ or an
    // action would be logged.
    EXPECT_EQ(recording.startRecording(claude, installer(), at("2025-03-11 12:00:00.000")),
              company);
    EXPECT_TRUE(actionsSince(second).empty());
}

TEST_F(AgentRecordingTest, TheCompanyTakesTheFirstCompanysCurrency) {
    testing::TempFolder::write(settings(), "{}\n");
    // Zed is inserted first and Acme has the lower last number, so EUR shows that the order of
    // insertion does not decide which company is first.
    seedCompany("Zed", "GBP", std::nullopt, 2);
    seedCompany("Acme", "EUR", std::nullopt, 1);
    EXPECT_EQ(recording.startRecording(claude, installer(), now).currencyCode, "EUR");
}

TEST_F(AgentRecordingTest, AFailingInstallWritesNothing) {
    // The parent folder does not exist, so the installer throws before any company is made.
    const Installer nowhere(folder / "absent" / "settings.json", "quib-cli");
    const std::int64_t before = mark();
    EXPECT_THROW(recording.startRecording(claude, nowhere, now), InstallError);
    EXPECT_EQ(companies(), 0);
    EXPECT_TRUE(actionsSince(before).empty());
}

TEST_F(AgentRecordingTest, ADatabaseFailureAfterTheInstallLeavesTheHooks) {
    testing::TempFolder::write(settings(), "{}\n");
    // The trigger lets the install succeed and then refuses the insert of the company. Being
    // temporary, it belongs to this connection and does not become part of the stored schema.
    db().execute(
        "CREATE TEMP TRIGGER refuse BEFORE INSERT ON company BEGIN SELECT RAISE(ABORT, "
        "'refused'); END");
    EXPECT_ANY_THROW(recording.startRecording(claude, installer(), now));
    EXPECT_TRUE(installer().isInstalled());
    db().execute("DROP TRIGGER refuse");
    EXPECT_EQ(companies(), 0);
}

TEST_F(AgentRecordingTest, StopRemovesTheHooksAndEndsSessionsOnlyWhenAsked) {
    testing::TempFolder::write(settings(), "{}\n");
    recording.startRecording(claude, installer(), now);
    live = {session("a", "claude"), session("b", "other"), session("c", "claude")};

    // Stopped tells whether hooks were removed and how many sessions were ended. The two are
    // independent: here hooks go and no session ends, and in the second call below it is the other
    // way round.
    EXPECT_EQ(recording.stopRecording(claude, installer(), false, now, utc),
              (AgentRecording::Stopped{true, 0}));
    EXPECT_FALSE(installer().isInstalled());
    EXPECT_TRUE(endedSessions.empty());

    // Nothing left to remove: still ends this agent's sessions when asked.
    EXPECT_EQ(recording.stopRecording(claude, installer(), true, now, utc),
              (AgentRecording::Stopped{false, 2}));
    EXPECT_EQ(endedSessions, (std::vector<std::string>{"a", "c"}));
    // The agent's company stays.
    EXPECT_TRUE(AgentService(app).company(claude).has_value());
}

TEST_F(AgentRecordingTest, AFailingRemovalEndsNoSession) {
    // The file cannot be parsed, so the removal throws. Sessions are ended after it, which is why
    // "a" stays live although ending was asked for.
    testing::TempFolder::write(settings(), "not json");
    live = {session("a", "claude")};
    EXPECT_THROW(recording.stopRecording(claude, installer(), true, now, utc), InstallError);
    EXPECT_TRUE(endedSessions.empty());
}

TEST_F(AgentRecordingTest, EndRecordingEndsEachOfThisAgentsSessionsInAWriteOfItsOwn) {
    live = {session("a", "claude"), session("b", "other"), session("c", "claude"),
            session("d", "claude")};
    // Session "b" belongs to another agent and is skipped, so three of the four are counted.
    EXPECT_EQ(recording.endRecording(claude, now, utc), 3);
    EXPECT_EQ(endedSessions, (std::vector<std::string>{"a", "c", "d"}));
    EXPECT_EQ(endedInsideWrite, (std::vector<bool>{true, true, true}));
    // Recording was never started here, so these rows are just the traces of the three ends.
    EXPECT_EQ(companies(), 3);
}

TEST_F(AgentRecordingTest, TheFirstFailureStopsTheLoopAndEarlierEndsStay) {
    // Session "a" ends, "c" throws and "d" is not tried. One write around the whole loop would
    // have rolled back the trace of "a" as well.
    live = {session("a", "claude"), session("c", "claude"), session("d", "claude")};
    failOn = "c";
    EXPECT_THROW(recording.endRecording(claude, now, utc), std::runtime_error);
    EXPECT_EQ(endedSessions, (std::vector<std::string>{"a"}));
    EXPECT_EQ(companies(), 1);  // a's write was committed before c failed
}

}  // namespace
}  // namespace quib
