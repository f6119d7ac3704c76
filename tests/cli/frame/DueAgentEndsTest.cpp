// The commands that show agent time, through `run`: a session that waits for a reply that
// never comes has ended five minutes after its turn, and every such command shows that end and
// its copy on the linked project, though nothing ran at that moment to make it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cli/commands/agent/AgentReviewFixture.hpp"

namespace quib::cli {
namespace {

using testing::AgentReviewTest;

class ReadsOfAgentTime : public AgentReviewTest {
protected:
    void SetUp() override {
        AgentReviewTest::SetUp();
        now = at("23:59");
    }

    // Acme's hourly Website (80.00 EUR an hour) holds the copies of the site's agent time; the
    // session's turn began at 17:00, ended at 17:30, and no reply came.
    void leaveSessionWaiting() {
        const Company acme = company("Acme");
        website = project(acme, "Website");
        agentProject(site);
        AgentService(writable()).link(site, website.id, at("09:00"));
        ASSERT_TRUE(prompted("s1", site, at("17:00")));
        AgentSessionService(writable())
            .turnEnded("s1", false, std::nullopt, AgentPresence::unknown(), at("17:30"));
    }

    // The session's entry and the copies made of it, as the file holds them.
    struct Stored {
        std::vector<TimeEntry> agent;
        std::vector<TimeEntry> copies;
    };
    Stored inFile() const {
        auto db = openDatabase();
        Stored found;
        found.agent = fetchRecords<TimeEntry>(db->writer(), "\"agentSession\" = 's1'");
        found.copies = fetchRecords<TimeEntry>(db->writer(), "\"copiedFromId\" IS NOT NULL");
        return found;
    }

    Project website;
};

// Each command on a folder of its own, so that none sees an end another made.
TEST_F(ReadsOfAgentTime, EveryReadShowsTheEndAndItsCopyAndWritesThemOnce) {
    struct Case {
        std::vector<std::string> arguments;
        std::function<void(const std::string&)> shows;
    };
    const std::vector<Case> cases = {
        {{"status", "--json"},
         [](const std::string& out) {
             Json json = parseJson(out);
             EXPECT_EQ(json["todaySeconds"], 2100);
             EXPECT_EQ(json["billableToday"][0]["amount"], "46.67");
             EXPECT_EQ(json["agentToday"]["seconds"], 2100);
             EXPECT_EQ(json["running"], Json::array());
         }},
        {{"report", "today", "--json"},
         [](const std::string& out) {
             Json json = parseJson(out);
             EXPECT_EQ(json["totalSeconds"], 2100);
             EXPECT_EQ(json["companies"][0]["name"], "Acme");
             EXPECT_EQ(json["companies"][0]["earned"]["amount"], "46.67");
         }},
        {{"export", "today", "--csv", "entries", "-o", "-"},
         [](const std::string& out) {
             EXPECT_NE(out.find("Website"), std::string::npos) << out;
             EXPECT_NE(out.find("17:35"), std::string::npos) << out;
         }},
        {{"agent", "time", "today", "--json"},
         [this](const std::string& out) {
             Json json = parseJson(out);
             ASSERT_EQ(json["entries"].size(), 1u) << out;
             Json& entry = json["entries"][0];
             EXPECT_EQ(entry["running"], false);
             EXPECT_EQ(entry.value("endedAt", ""), "2024-05-01T17:35:00Z");
             EXPECT_EQ(entry["seconds"], 2100);
             EXPECT_EQ(entry["waitingSeconds"], 300);
             ASSERT_EQ(entry["copiedTo"].size(), 1u) << out;
             EXPECT_EQ(entry["copiedTo"][0]["projectId"], website.id.text());
         }},
        {{"entry", "list", "today", "--json"},
         [this](const std::string& out) {
             Json json = parseJson(out);
             bool copyListed = false;
             for (Json& entry : json) {
                 EXPECT_TRUE(entry.contains("endedAt")) << entry.dump();
                 if (entry["projectId"] == website.id.text()) {
                     copyListed = true;
                     EXPECT_EQ(entry.value("endedAt", ""), "2024-05-01T17:35:00Z");
                 }
             }
             EXPECT_TRUE(copyListed) << out;
         }},
        {{"agent", "list", "--json"},
         [](const std::string& out) {
             Json json = parseJson(out);
             EXPECT_EQ(json[0]["sessions"], 0);
             EXPECT_EQ(json[0]["todaySeconds"], 2100);
         }},
    };
    int folder = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " " + c.arguments[1]);
        dataDir = root / ("data-" + std::to_string(++folder));
        environment["QUIB_DATA_DIR"] = dataDir.string();
        *changes = 0;
        leaveSessionWaiting();
        const std::size_t before = actionCount();

        c.shows(agentOk(c.arguments));
        const Stored after = inFile();
        ASSERT_EQ(after.agent.size(), 1u);
        EXPECT_EQ(after.agent[0].endedAt, at("17:35"));
        ASSERT_EQ(after.copies.size(), 1u);
        EXPECT_EQ(after.copies[0].copiedFromId, after.agent[0].id);
        EXPECT_EQ(after.copies[0].projectId, website.id);
        EXPECT_EQ(*changes, 1) << "the app hears that the data changed";
        expectNoUnscoped();

        // The end is made once: the next read finds nothing due and writes nothing.
        const std::size_t written = actionCount();
        EXPECT_GT(written, before);
        c.shows(agentOk(c.arguments));
        EXPECT_EQ(actionCount(), written);
        EXPECT_EQ(*changes, 1);
    }
}

TEST_F(ReadsOfAgentTime, AReadBeforeTheEndIsDueShowsTheSessionRecordingAndWritesNothing) {
    now = at("17:34");
    leaveSessionWaiting();
    const std::size_t before = actionCount();

    Json time = agentJson({"agent", "time", "today"});
    ASSERT_EQ(time["entries"].size(), 1u);
    EXPECT_EQ(time["entries"][0]["running"], true);
    EXPECT_EQ(time["entries"][0]["seconds"], 34 * 60);
    EXPECT_EQ(agentJson({"status"})["todaySeconds"], 0) << "no copy before the entry ends";

    EXPECT_EQ(actionCount(), before);
    EXPECT_EQ(*changes, 0);
    EXPECT_FALSE(inFile().agent[0].endedAt.has_value());
}

// An agent entry left running with no session that holds it (its session row is gone) is due
// as well: it ends where it was last written, as `agent sessions` ends it.
TEST_F(ReadsOfAgentTime, AnEntryNoSessionHoldsEndsAtItsLastChange) {
    const Project app = agentProject(site);
    TimeEntry orphan = quib::testing::newEntry(app, at("08:00"), std::nullopt, std::nullopt,
                                               hereKey(), std::string("gone"));
    orphan.agent = "claude";
    orphan.updatedAt = at("09:15");
    insert(orphan);

    Json time = agentJson({"agent", "time", "today"});
    ASSERT_EQ(time["entries"].size(), 1u);
    EXPECT_EQ(time["entries"][0].value("endedAt", ""), "2024-05-01T09:15:00Z");
    EXPECT_EQ(stored<TimeEntry>(orphan.id).endedAt, at("09:15"));
}

}  // namespace
}  // namespace quib::cli
