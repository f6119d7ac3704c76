// The crash commands of the real binary: listing and showing a home's logs, sending to a
// loopback service the run is told to trust, a closed port, and a log the tool's own crash
// writer left behind.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>

#include "cli/CommandFixture.hpp"
#include "cli/ToolRun.hpp"
#include "crash/CrashFixtures.hpp"
#include "crash/CrashLogs.hpp"
#include "platform/CrashLogWriter.hpp"
#include "platform/TlsTestServer.hpp"

namespace quib::cli {
namespace {

// Runs the built binary as a child process on a home below `root`. The tests change `environment`
// before a run to point it at a local server, so each test starts with no crash host set.
class CrashEndToEnd : public testing::CommandTest {
protected:
    using Ran = quib::testing::ToolRun;

    // The binary with this fixture's environment only.
    Ran binary(const std::string& arguments) const {
        return quib::testing::runTool(environment, arguments, root / "stderr");
    }

    // Leaves one log, an hour old by the real clock that the child process also reads. Its id
    // starts with 65BF1C2D, which the list and show checks rely on.
    void addLog() const {
        Json header = quib::testing::crashHeader("65BF1C2D-8E3A-4C1B-9F2D-0A1B2C3D4E5F");
        const auto stamp = CrashLog::utcText(CrashTime::fromInstant(
            toInstant(std::chrono::system_clock::now()) - std::chrono::hours(1)));
        header["timestamp"] = stamp;
        Json body = quib::testing::crashBody();
        // The header and the body carry the same time, so the log is consistent whichever of the
        // two is read.
        body["captureTime"] = stamp;
        quib::testing::writeText(CrashLogs::reportsFolder(root / "home") / "quib-cli-65BF.ips",
                                 quib::testing::crashText(header, body));
    }
};

TEST_F(CrashEndToEnd, ListsShowsAndSendsOnceToATrustedTestService) {
    addLog();
    const Ran listed = binary("crash list");
    EXPECT_EQ(listed.status, 0) << listed.standardError;
    // `rfind(text, 0) == 0` means "starts with": the list opens with the id cut to its first eight
    // characters.
    EXPECT_EQ(listed.standardOutput.rfind("65BF1C2D  ", 0), 0u) << listed.standardOutput;
    // Four lower-case characters are enough to find the id, which is stored in upper case.
    const Ran shown = binary("crash show 65bf");
    EXPECT_EQ(shown.status, 0) << shown.standardError;
    EXPECT_EQ(shown.standardOutput.rfind("Quib problem report\n", 0), 0u);

    const auto certificate = root / "ca.pem";
    quib::testing::TlsTestServer server(certificate);
    environment["QUIB_CRASH_HOST"] = server.host();
    environment["QUIB_CRASH_CA_FILE"] = certificate.string();
    const Ran sent = binary("crash send -y");
    EXPECT_EQ(sent.status, 0) << sent.standardError;
    // Sending prints the same report `crash show` prints, then the thanks, so the user sees
    // exactly what goes out.
    EXPECT_EQ(sent.standardOutput, shown.standardOutput + "\nSent. Thank you.\n");
    EXPECT_EQ(sent.standardError, "");
    ASSERT_EQ(server.received().size(), 1u);

    // The second send has to be turned down before it connects: the exit status is 1 and the
    // server's connection count stays at 1.
    const Ran again = binary("crash send -y");
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.standardError,
              "error: Not sent: this crash was reported from this Mac already.\n");
    EXPECT_EQ(server.connections(), 1);
    EXPECT_NE(binary("crash list").standardOutput.find("  sent\n"), std::string::npos);
}

TEST_F(CrashEndToEnd, AClosedPortIsNoAnswerWithinASecond) {
    int port = 0;
    {
        // The server lives only inside this block. Once it is destroyed its port is closed, which
        // gives an address where nobody answers.
        quib::testing::TlsTestServer gone(root / "gone.pem");
        port = gone.port();
    }
    environment["QUIB_CRASH_HOST"] = "127.0.0.1:" + std::to_string(port);
    const auto start = std::chrono::steady_clock::now();
    // With `--no-log` and a note there is something to send although this test adds no crash log.
    const Ran ran = binary("crash send --no-log --note 'It broke' -y");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // An unreachable service exits with 3, while a refusal to send exits with 1.
    EXPECT_EQ(ran.status, 3);
    EXPECT_EQ(ran.standardError,
              "error: Not sent: 127.0.0.1:" + std::to_string(port) + " could not be reached.\n");
}

// `QUIB_CRASH_HOST` is left unset here. The run stops with status 1 and still gives its reason as
// JSON on standard output.
TEST_F(CrashEndToEnd, ADevelopmentBuildWithoutATestHostConnectsNowhere) {
    const Ran ran = binary("crash send --no-log --note 'It broke' -y -j");
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(parseJson(ran.standardOutput).at("answer"), "debug-build");
}

TEST_F(CrashEndToEnd, ALogTheCrashWriterLeftIsListed) {
    const auto home = root / "home";
    std::filesystem::create_directories(home);
    // The crash happens in a forked child, so the writer's handlers are installed there and the
    // test process keeps its own.
    const pid_t child = ::fork();
    if (child == 0) {
        // A core limit of zero keeps the deliberate abort from leaving a core file.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        // A failed install leaves by a normal exit, which makes `WIFSIGNALED` false below. `_Exit`
        // also skips the exit handlers and buffers inherited from the test process.
        if (!CrashLogWriter::install(home, "1.0.0", "104")) std::_Exit(3);
        std::abort();
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    const Ran listed = binary("crash list");
    EXPECT_EQ(listed.status, 0) << listed.standardError;
    // The version and build are the two strings given to `install`, so the listed line comes from
    // the log the child wrote.
    EXPECT_NE(listed.standardOutput.find("quib-cli  1.0.0 (104)  EXC_CRASH (SIGABRT)"),
              std::string::npos)
        << listed.standardOutput;
}

}  // namespace
}  // namespace quib::cli
