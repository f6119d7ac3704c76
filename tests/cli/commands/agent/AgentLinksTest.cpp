// `agent links`, `link`, `ignore` and `unlink` through `run`, and how a typed repository is
// resolved: stored key, remote address, folder, recorded name, then a bare address.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/commands/agent/AgentReviewFixture.hpp"

namespace quib::cli {
namespace {

// Drives the four rule commands and checks which repository key a typed text leads to, what rule
// results, and what is printed. Successful runs go through `agentOk` and `agentJson`, and refusals
// through `expectRefused`, which also proves that no action was recorded. A repository becomes
// known either because an agent recorded time in it or because a rule names it, and `agent links`
// shows both kinds. The tests therefore set up records, folders and resolver names first, then
// type different forms of the same place.
class AgentLinksTest : public testing::AgentReviewTest {
protected:
    std::string path(const std::string& name) const { return (root / name).string(); }
    // Checks a refusal as a whole: the exit code, an empty standard output, each piece somewhere
    // in standard error, and an action count equal to the one taken before the run.
    void expectRefused(const std::vector<std::string>& arguments, int code,
                       const std::vector<std::string>& pieces) const {
        const std::size_t before = actionCount();
        const CLIResult result = runAgent(arguments);
        EXPECT_EQ(result.exitCode, code) << result.standardError;
        EXPECT_EQ(result.standardOutput, "");
        for (const std::string& piece : pieces) {
            EXPECT_NE(result.standardError.find(piece), std::string::npos)
                << piece << " in " << result.standardError;
        }
        EXPECT_EQ(actionCount(), before);
    }
};

TEST_F(AgentLinksTest, NothingRecordedAndNoRules) {
    writable();  // an empty database
    EXPECT_EQ(agentOk({"agent", "links"}),
              "No agent has recorded time yet, and no repository has a rule.\n");
    EXPECT_EQ(agentJson({"agent", "links"}), Json::array());
}

// A folder without a remote address is keyed by its full path and named after its last part, here
// "x".
TEST_F(AgentLinksTest, IgnoreThenUnlinkTwice) {
    std::filesystem::create_directories(root / "x");
    const std::string x = path("x");
    EXPECT_EQ(agentOk({"agent", "ignore", x}),
              "Ignoring x (" + x + "): nothing is recorded there.\n");
    const Json links = agentJson({"agent", "links"});
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0], (Json{{"repository", x}, {"name", "x"}, {"agents", Json::array()},
                              {"ignored", true}}));
    const std::string table = agentOk({"agent", "links", "--style", "plain"});
    // The leading newline ties the match to the start of a row, and the padding makes the first
    // column twelve characters wide: "x" and eleven spaces.
    EXPECT_NE(table.find("\nx" + std::string(11, ' ') + x + "  \u2014       ignored\n"),
              std::string::npos)
        << table;

    const int written = *changes;
    EXPECT_EQ(agentOk({"agent", "unlink", x}), "x (" + x + ") has no rule now.\n");
    EXPECT_EQ(*changes, written + 1);
    // Counted after the unlink that did remove the rule, so only the two empty ones that follow
    // are measured. Both still succeed, with `removed` false in the JSON.
    const std::size_t before = actionCount();
    const Json again = agentJson({"agent", "unlink", x});
    EXPECT_EQ(again, (Json{{"repository", x}, {"name", "x"}, {"removed", false}}));
    EXPECT_EQ(agentOk({"agent", "unlink", x}), "x (" + x + ") had no rule; nothing was changed.\n");
    EXPECT_EQ(actionCount(), before);
    EXPECT_EQ(*changes, written + 1) << "an unlink that removed nothing posts no change";
}

TEST_F(AgentLinksTest, LinkListsTheTargetAndAnArchivedOneIsMarked) {
    const Company acme = company("Acme");
    const Project website = project(acme, "Website");
    agentProject(site);
    EXPECT_EQ(agentOk({"agent", "link", "github.com/acme/site", "-p", "Website"}),
              "Linked site (github.com/acme/site) to Acme \u00B7 Website.\n");
    // Archiving has to come after the link, because linking to an archived project is refused.
    // Only the company is archived, yet the project below is reported as archived too.
    archive(acme);

    const Json links = agentJson({"agent", "links"});
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0]["agents"], Json::array({"claude"}));
    EXPECT_EQ(links[0]["project"], (Json{{"id", website.id.text()},
                                         {"name", "Website"},
                                         {"company", "Acme"},
                                         {"companyId", acme.id.text()},
                                         {"archived", true}}));
    EXPECT_NE(agentOk({"agent", "links", "--style", "plain"})
                  .find("Acme \u00B7 Website (archived: nothing is copied)"),
              std::string::npos);
}

TEST_F(AgentLinksTest, AnUnarchivedTargetHasNoArchivedMember) {
    const Company acme = company("Acme");
    project(acme, "Website");
    // The scp form is reduced to the key: the user and ".git" go, the colon becomes a slash and
    // the case is lowered, giving github.com/acme/site. No agent has recorded there, so a link can
    // be made ahead of any record and `agents` is empty.
    const Json linked = agentJson({"agent", "link", "git@github.com:Acme/Site.git", "-p", "Website"});
    EXPECT_EQ(linked["repository"], "github.com/acme/site");
    EXPECT_EQ(linked["agents"], Json::array());
    // The member is left out altogether when the target is not archived, rather than being false.
    EXPECT_FALSE(linked["project"].contains("archived"));
}

// Exit code 1 stands for a target project that cannot be used, 2 for a repository text that leads
// nowhere.
TEST_F(AgentLinksTest, RefusalsLeaveTheRuleAsItWas) {
    const Company acme = company("Acme");
    const Project old = project(acme, "Old");
    archive(old);
    // The folder exists so that the first and last refusals can only be about the project.
    std::filesystem::create_directories(root / "x");
    expectRefused({"agent", "link", path("x"), "-p", "Old"}, 1,
                  {"Old is archived, so nothing would be copied there. Unarchive it, or choose "
                   "another project."});
    // "Old" is still archived here, but the answer is about the folder: the repository is resolved
    // before the project is judged.
    expectRefused({"agent", "link", path("missing"), "-p", "Old"}, 2,
                  {"\"" + path("missing") + "\" is not a folder, a remote address or a "
                                            "repository an agent has recorded in."});
    const Project app = agentProject(site);
    expectRefused({"agent", "link", path("x"), "-p", app.name, "-c", "Claude"}, 1,
                  {"is an agent's own record"});
    // `agentProject` brought in the one entry. A rule left behind for x would make it two.
    EXPECT_EQ(agentJson({"agent", "links"}).size(), 1u) << "only the agent's repository";
}

TEST_F(AgentLinksTest, ANameSharedByTwoRepositoriesIsAmbiguous) {
    agentProject({"github.com/acme/site", "site"});
    // This repository is known only through its rule, which shows that names are looked up among
    // rules as well as agent records.
    AgentService(writable()).ignore({"gitlab.com/other/site", "site"}, at("09:00"));
    // The typed name is trimmed and matched without regard to case, while the message repeats it
    // trimmed but in the case it was typed.
    expectRefused({"agent", "ignore", "  SITE "}, 1,
                  {"\"SITE\" is the name of 2 repositories; give the address or the folder.",
                   "  github.com/acme/site\n", "  gitlab.com/other/site\n"});
    EXPECT_EQ(agentOk({"agent", "ignore", "gitlab.com/other/site"}),
              "Ignoring site (gitlab.com/other/site): nothing is recorded there.\n");
}

// `unlink` suits this because it reports the resolved key even when there is no rule to remove, so
// the cases do not affect each other.
TEST_F(AgentLinksTest, ResolutionTriesKeyAddressFolderNameThenBareAddress) {
    agentProject({"github.com/acme/caf\u00E9", "Caf\u00E9"});
    // A folder at the key's relative path: the key typed exactly still names the record.
    std::filesystem::create_directories(folder / "github.com/acme/caf\u00E9");
    std::filesystem::create_directories(root / "home" / "proj");
    std::filesystem::create_directories(root / "sibling");
    // A real file in the current folder, so its refusal below comes from it not being a folder
    // rather than from it being absent.
    std::ofstream(folder / "notes.txt") << "a file";
    // Gives this folder a remote address, so "~/proj" resolves to the address. "sibling" gets no
    // such entry and resolves to its own path.
    resolver->names[(root / "home" / "proj").string()] = {"github.com/ann/proj", "proj"};

    struct Case {
        std::string typed;
        std::string key;
    };
    const std::vector<Case> cases = {
        {"github.com/acme/caf\u00E9", "github.com/acme/caf\u00E9"},      // stored key
        {"git@example.org:Team/Tool.git", "example.org/team/tool"},     // scp address
        {"~/proj", "github.com/ann/proj"},                              // home folder
        {"../sibling", (root / "sibling").string()},                    // relative folder
        {"", folder.string()},                                          // current folder
        {"   ", folder.string()},                                       // blank: the same
        {"CAF\u00C9", "github.com/acme/caf\u00E9"},                     // name, case folded
        {"example.org/team/other", "example.org/team/other"},           // bare address last
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"agent", "unlink"};
        // An empty text means no argument is passed at all, while the blank case passes three
        // spaces. Both must give the current folder.
        if (!c.typed.empty()) arguments.push_back(c.typed);
        const Json json = agentJson(arguments);
        EXPECT_EQ(json["repository"], c.key) << "typed: " << c.typed;
    }
    // Accents are not folded away, and a file is no folder.
    expectRefused({"agent", "unlink", "cafe"}, 2, {"\"cafe\" is not a folder"});
    // The refusal also lists the known repositories by name and key, so the user can see what
    // could have been typed.
    expectRefused({"agent", "unlink", "notes.txt"}, 2,
                  {"\"notes.txt\" is not a folder", "  Caf\u00E9 \u00B7 github.com/acme/caf\u00E9"});
}

}  // namespace
}  // namespace quib::cli
