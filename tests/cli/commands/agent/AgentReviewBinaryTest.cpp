// The real binary, started in a folder as a person would: agent time of a period, and an
// ignore rule made from a folder name and taken away again.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "cli/commands/agent/AgentReviewFixture.hpp"

namespace quib::cli {
namespace {

// Runs the built command line program through a shell and checks its exit status and output
// against data the fixture wrote to the same database. `binary` builds the shell line, collects
// standard output and returns both results. The steps of the test depend on their order: the
// folder must exist before its path is resolved, and the ignore rule must be made before it is
// listed and removed.
class AgentReviewBinaryTest : public testing::AgentReviewTest {
protected:
    struct Outcome {
        int status = -1;
        std::string standardOutput;
    };
    // Runs the binary in the fixture's working folder with its environment only.
    Outcome binary(const std::string& arguments) const {
        // `env -i` clears the inherited environment, so the run sees the fixture's variables and
        // `TZ` alone. Folder and values stand in single quotes and must not contain one.
        std::string line = "cd '" + folder.string() + "' && env -i";
        for (const auto& [name, value] : environment) line += " " + name + "='" + value + "'";
        line += " TZ=UTC " QUIB_CLI_BINARY " " + arguments + " 2>/dev/null";
        Outcome outcome;
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(line.c_str(), "r"), pclose);
        // If the shell cannot be started, the status stays -1, which no exit code equals.
        if (!pipe) return outcome;
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) {
            outcome.standardOutput.append(buffer, n);
        }
        // `release` gives up ownership first, so the deleter does not close the pipe a second
        // time. `pclose` returns a wait status, from which the exit code is taken.
        outcome.status = WEXITSTATUS(pclose(pipe.release()));
        return outcome;
    }
};

TEST_F(AgentReviewBinaryTest, TimeOfAPeriodAndARuleForAFolder) {
    const Project app = agentProject(site);
    agentEntry(app, at("10:00"), at("11:00"));
    // Explicit dates keep the result independent of the day the test runs.
    const Outcome time = binary("agent time --from 2024-05-01 --to 2024-05-01 -j");
    ASSERT_EQ(time.status, 0) << time.standardOutput;
    const Json json = parseJson(time.standardOutput);
    EXPECT_EQ(json["seconds"], 3600);
    ASSERT_EQ(json["entries"].size(), 1u);
    EXPECT_EQ(json["entries"][0]["project"], "site");

    std::filesystem::create_directories(folder / "scratch");
    // `canonical` resolves symbolic links and needs an existing folder, hence the creation just
    // before. The key must match the path the program prints.
    const std::string key = std::filesystem::canonical(folder / "scratch").string();
    const Outcome ignored = binary("agent ignore scratch");
    EXPECT_EQ(ignored.status, 0);
    EXPECT_EQ(ignored.standardOutput,
              "Ignoring scratch (" + key + "): nothing is recorded there.\n");
    const Outcome links = binary("agent links -j");
    EXPECT_EQ(links.status, 0);
    const Json listed = parseJson(links.standardOutput);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["name"], "scratch");
    EXPECT_EQ(listed[0]["ignored"], true);
    // Another spelling of the same folder, with a leading dot and a trailing slash, must lead to
    // the same rule.
    EXPECT_EQ(binary("agent unlink ./scratch/").standardOutput,
              "scratch (" + key + ") has no rule now.\n");
}

}  // namespace
}  // namespace quib::cli
