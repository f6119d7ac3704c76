// `entry delete` of an agent's entry copied onto a linked project, and of one piece of its
// copy, through `run`: the question and the reply name every piece the delete takes, with its
// money.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/commands/agent/AgentReviewFixture.hpp"

namespace quib::cli {
namespace {

class AgentCopyPiecesTest : public testing::AgentReviewTest {
protected:
    void SetUp() override {
        AgentReviewTest::SetUp();
        const Company acme = company("Acme");
        website = project(acme, "Website");
        const Project app = agentProject(site);
        AgentService(writable()).link(site, website.id, at("08:00"));
        // The user's own five minutes cut the agent's half hour in two.
        ownEntry(website, at("09:10"), at("09:15"));
        source = agentEntry(app, at("09:00"), at("09:30"));
    }

    // The ids of the link copies on Website, by start.
    std::vector<std::string> pieces() const {
        std::vector<std::string> ids;
        auto db = openDatabase();
        for (const TimeEntry& entry :
             fetchRecords<TimeEntry>(db->writer(), "linkCopy = 1", {}, "startedAt")) {
            ids.push_back(entry.id.text());
        }
        return ids;
    }

    Project website;
    TimeEntry source;
};

TEST_F(AgentCopyPiecesTest, TheQuestionAndTheReplyNameEveryPieceTheDeleteTakes) {
    const std::vector<std::string> ids = pieces();
    ASSERT_EQ(ids.size(), 2u);
    std::string asked;
    confirm = [&](const std::string& question) {
        asked = question;
        return true;
    };
    const std::string later = "Acme \u00B7 Website 2024-05-01 09:15 to 09:30 (00:15:00)";
    const std::string earlier =
        "Acme \u00B7 Website 2024-05-01 09:00 to 09:10 (00:10:00, 13.33 EUR)";
    EXPECT_EQ(agentOk({"entry", "delete", ids[1]}),
              "Deleted: " + later + "\nDeleted: " + earlier + "\n");
    EXPECT_EQ(asked, "Delete " + later + "? The rest of its agent copy goes with it: " + earlier +
                         ". This cannot be undone. [y/N] ");
    EXPECT_TRUE(pieces().empty());
}

TEST_F(AgentCopyPiecesTest, JSONListsEveryPieceTheDeleteTakes) {
    const std::vector<std::string> ids = pieces();
    ASSERT_EQ(ids.size(), 2u);
    const Json deleted = agentJson({"entry", "delete", ids[0], "-y"});
    ASSERT_EQ(deleted.size(), 2u);
    EXPECT_EQ(deleted[0].at("id"), ids[0]);
    EXPECT_EQ(deleted[1].at("id"), ids[1]);
    EXPECT_TRUE(pieces().empty());
}

// The user's billable copy goes with the agent's own entry it was made from: both are named,
// the copy with its money, whether asked or not.
TEST_F(AgentCopyPiecesTest, DeletingTheAgentsEntryNamesTheCopyThatGoesWithIt) {
    const std::vector<std::string> ids = pieces();
    ASSERT_EQ(ids.size(), 2u);
    std::string asked;
    confirm = [&](const std::string& question) {
        asked = question;
        return true;
    };
    const std::string agents = "Claude \u00B7 site 2024-05-01 09:00 to 09:30 (00:30:00)";
    const std::string earlier =
        "Acme \u00B7 Website 2024-05-01 09:00 to 09:10 (00:10:00, 13.33 EUR)";
    const std::string later = "Acme \u00B7 Website 2024-05-01 09:15 to 09:30 (00:15:00, 20.00 EUR)";
    EXPECT_EQ(agentOk({"entry", "delete", source.id.text()}),
              "Deleted: " + agents + "\nDeleted: " + earlier + "\nDeleted: " + later + "\n");
    EXPECT_EQ(asked, "Delete " + agents + "? Its copy goes with it: " + earlier + "; " + later +
                         ". This cannot be undone. [y/N] ");
    EXPECT_TRUE(pieces().empty());
}

TEST_F(AgentCopyPiecesTest, JSONListsTheAgentsEntryAndItsCopy) {
    const std::vector<std::string> ids = pieces();
    ASSERT_EQ(ids.size(), 2u);
    const Json deleted = agentJson({"entry", "delete", source.id.text(), "-y"});
    ASSERT_EQ(deleted.size(), 3u);
    EXPECT_EQ(deleted[0].at("id"), source.id.text());
    EXPECT_EQ(deleted[1].at("id"), ids[0]);
    EXPECT_EQ(deleted[1].at("copiedFromId"), source.id.text());
    EXPECT_EQ(deleted[1].at("earned").at("amountMinor"), 1333);
    EXPECT_EQ(deleted[2].at("id"), ids[1]);
    EXPECT_EQ(deleted[2].at("earned").at("amountMinor"), 2000);
    EXPECT_TRUE(pieces().empty());
}

}  // namespace
}  // namespace quib::cli
