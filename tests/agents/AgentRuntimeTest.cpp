/*
 * Tests what the command takes from its surroundings: input read from a descriptor up to a limit,
 * its own path, the repository resolver and the place of the Claude settings. The input tests use
 * real pipes. The others pass in the environment and the process facts, so the results do not
 * depend on who runs them.
 */
#include "agents/AgentRuntime.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "agents/ClaudeCode.hpp"
#include "agents/GitRepositoryResolver.hpp"

namespace quib {
namespace {

// The lambda holds its own copy of the path, since it is called after this function has returned.
AgentRuntime::ProcessFacts facts(std::optional<std::string> executable) {
    return {"/home/ann/work", [executable] { return executable; }};
}

TEST(AgentRuntimeTest, LongInputReadsAsNothingWithoutHoldingItAll) {
    // The writer meets a closed pipe; it should see EPIPE rather than end the test program.
    const auto previous = ::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::size_t written = 0;
    // A pipe holds far less than these 20 blocks of 1 MiB, so the writing needs a thread of its
    // own; on this one it would block before the reading began.
    std::thread writer([&] {
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 20; ++i) {
            const ssize_t n = ::write(fds[1], block.data(), block.size());
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
        }
        ::close(fds[1]);
    });
    const std::string read = AgentRuntime::readAtMost(fds[0], AgentRuntime::inputLimit);
    // Reading stops at the limit: closing the read end ends the writer before it is through.
    ::close(fds[0]);
    // The read end has to be closed first, or a writer blocked on a full pipe would never finish.
    // Joining before the checks also makes it sound to read written, which is not atomic.
    writer.join();
    // Input over the limit gives an empty text and not its first part, so a cut-off payload is
    // never handed on.
    EXPECT_EQ(read, "");
    EXPECT_FALSE(ClaudeCode::Payload::read(read));
    EXPECT_LT(written, std::size_t{20} << 20);
    ::signal(SIGPIPE, previous);
}

TEST(AgentRuntimeTest, InputWithinTheLimitIsReadWhole) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string payload = R"({"session_id":"s"})";
    // Small enough for the pipe's buffer, so it can be written here before anyone reads.
    ASSERT_EQ(::write(fds[1], payload.data(), payload.size()), static_cast<ssize_t>(payload.size()));
    ::close(fds[1]);
    // The limit equals the length exactly, which shows that the limit itself is still allowed.
    EXPECT_EQ(AgentRuntime::readAtMost(fds[0], payload.size()), payload);
    ::close(fds[0]);
}

TEST(AgentRuntimeTest, ARelativeCommandBecomesAbsolute) {
    const Environment environment{{"PATH", "/nonexistent"}, {"HOME", "/home/ann"}};
    // With no executable known, a path with a slash is joined to the working folder and tidied:
    // "bin/.." cancels out, leaving tools/quib-cli below /home/ann/work. When the executable is
    // known, as in the next case, its path is taken instead; a bare name stays as it is.
    EXPECT_EQ(AgentRuntime::system("bin/../tools/quib-cli", environment, facts(std::nullopt)).command,
              "/home/ann/work/tools/quib-cli");
    EXPECT_EQ(AgentRuntime::system("./quib-cli", environment, facts("/opt/q/quib-cli")).command,
              "/opt/q/quib-cli");
    EXPECT_EQ(AgentRuntime::system("quib-cli", environment, facts(std::nullopt)).command,
              "quib-cli");
    EXPECT_EQ(AgentRuntime::system("", environment, facts(std::nullopt)).command, "quib-cli");
}

TEST(AgentRuntimeTest, SystemHoldsTheResolverAndTheSettingsLookup) {
    const Environment environment{{"HOME", "/home/ann"}};
    const AgentRuntime runtime = AgentRuntime::system("/usr/bin/quib-cli", environment, facts(std::nullopt));
    const auto* git = dynamic_cast<const GitRepositoryResolver*>(runtime.resolver.get());
    ASSERT_NE(git, nullptr);
    EXPECT_EQ(git->gitPath(), "/usr/bin/git");
    EXPECT_EQ(git->timeout(), 2.0);
    EXPECT_EQ(runtime.currentDirectory, "/home/ann/work");
    ASSERT_TRUE(runtime.claudeSettings);
    // The lookup goes by the environment passed to it, not the one given to system: HOME was ann's
    // there, and the answer is in bob's folder.
    EXPECT_EQ((*runtime.claudeSettings)({{"HOME", "/home/bob"}}), "/home/bob/.claude/settings.json");
    // CLAUDE_CONFIG_DIR takes the place of the folder in HOME, and a relative value is resolved
    // against the working folder.
    EXPECT_EQ((*runtime.claudeSettings)({{"HOME", "/home/bob"}, {"CLAUDE_CONFIG_DIR", "c"}}),
              "/home/ann/work/c/settings.json");
}

TEST(AgentRuntimeTest, NoneHoldsTheResolverButNoSettingsLookup) {
    const auto* git = dynamic_cast<const GitRepositoryResolver*>(AgentRuntime::none().resolver.get());
    ASSERT_NE(git, nullptr);
    EXPECT_EQ(git->gitPath(), "/usr/bin/git");
    EXPECT_EQ(git->timeout(), 2.0);
    // Callers have to test for the lookup before calling it, since here it is not set.
    EXPECT_FALSE(AgentRuntime::none().claudeSettings);
    EXPECT_EQ(AgentRuntime::none().readInput(), "");
}

}  // namespace
}  // namespace quib
