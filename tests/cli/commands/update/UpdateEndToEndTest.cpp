/*
 * Starts the real command-line tool as a child process and answers it over a private D-Bus session
 * bus, with the test process in the app's part. The data folder's lock says that the app runs, the
 * bus carries the request, and the shared store carries the answer back. One test goes through its
 * stages in order: a check, a refusal, the app quitting while the tool waits, and no app. The
 * order matters, as the lock is given up in the third stage and the request count runs on.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "app/UpdateStatus.hpp"
#include "cli/CommandFixture.hpp"
#include "platform/DBusNotificationCenter.hpp"
#include "platform/PrivateBus.hpp"
#include "settings/AppDefaults.hpp"
#include "settings/AppInstanceLock.hpp"
#include "settings/AppRequest.hpp"

namespace quib::cli {
namespace {

// The real tool against a test process that plays the app on a private session bus: it holds
// the folder's app lock and answers each check request for its folder.
class UpdateEndToEndTest : public testing::CommandTest {
protected:
    struct Ran {
        int status = -1;
        std::string standardOutput;
        std::string standardError;
        double seconds = 0;
    };

    // `env -i` gives the tool the fixture's variables and nothing else from the machine, so the
    // bus address must be in `environment` before the call. Values are wrapped in single quotes
    // and so must hold none. popen reads standard output alone, which is why standard error goes
    // through a file. If popen fails, status stays -1.
    Ran runTool(const std::string& arguments) const {
        std::string line = "env -i";
        for (const auto& [name, value] : environment) line += " " + name + "='" + value + "'";
        line += " TZ=UTC " QUIB_CLI_BINARY " " + arguments + " 2>'" + (root / "err").string() + "'";
        Ran ran;
        const auto started = std::chrono::steady_clock::now();
        FILE* pipe = popen(line.c_str(), "r");
        if (!pipe) return ran;
        std::array<char, 4096> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), pipe)) ran.standardOutput += buffer.data();
        ran.status = WEXITSTATUS(pclose(pipe));
        ran.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (FILE* error = std::fopen((root / "err").c_str(), "r")) {
            while (std::fgets(buffer.data(), buffer.size(), error)) {
                ran.standardError += buffer.data();
            }
            std::fclose(error);
        }
        return ran;
    }

    // Answers every check request for this fixture's folder with `answer`.
    void playTheApp(const std::string& address, std::function<void()> answer) {
        centre.emplace(address);
        centre->addObserver(AppRequest::name, [this, answer](const DistributedNotification& heard) {
            const auto request = AppRequest::decode(heard, dataDir);
            if (!request || request->kind != AppRequest::Kind::checkForUpdates) return;
            // Still held while `answer` runs, so a test that takes the mutex sees no half-finished
            // request.
            std::lock_guard guard(mutex);
            ++heardRequests;
            answer();
        });
    }

    void write(const UpdateStatus& status) const {
        UserDefaults store = AppDefaults::sharedStore(environment);
        status.write(store);
    }

    std::optional<DBusNotificationCenter> centre;
    std::mutex mutex;
    int heardRequests = 0;
};

TEST_F(UpdateEndToEndTest, TheRunningAppAnswers) {
    quib::testing::PrivateBus bus;
    if (!quib::testing::haveDbusDaemon()) GTEST_SKIP() << "no dbus-daemon";
    ASSERT_TRUE(bus.available());
    environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    auto lock = AppInstanceLock::claim(dataDir);
    ASSERT_TRUE(lock);

    // Two days back, so `today at` in the output can only stem from the new check.
    const Instant earlier = toInstant(std::chrono::system_clock::now()) - std::chrono::hours{48};
    write(UpdateStatus(earlier, UpdateStatus::Outcome::upToDate));
    std::atomic<bool> declining = false;
    playTheApp(bus.address(), [&] {
        const Instant now = toInstant(std::chrono::system_clock::now());
        UserDefaults store = AppDefaults::sharedStore(environment);
        const UpdateStatus current = UpdateStatus::in(store);
        if (declining) {
            current.declining("Quib is installing an update.", now).write(store);
        } else {
            current.recording(UpdateStatus::Event::noUpdate(std::nullopt), now, 104).write(store);
        }
    });

    const Ran checked = runTool("update check --wait 5");
    EXPECT_EQ(checked.status, 0) << checked.standardError;
    EXPECT_NE(checked.standardOutput.find("Last checked: today at "), std::string::npos)
        << checked.standardOutput;
    // Below the 5 seconds allowed: the tool left on the answer, not on the timeout.
    EXPECT_LT(checked.seconds, 4.5);
    EXPECT_EQ(checked.standardError, "");

    declining = true;
    const Ran declined = runTool("update check --wait 5");
    EXPECT_EQ(declined.status, 1);
    EXPECT_EQ(declined.standardError, "error: Quib is installing an update.\n");
    {
        std::lock_guard guard(mutex);
        EXPECT_EQ(heardRequests, 2);
    }

    // The app quits while the tool waits.
    centre.reset();
    playTheApp(bus.address(), [&] { lock.reset(); });
    const Ran quit = runTool("update check --wait 5");
    EXPECT_EQ(quit.status, 3);
    EXPECT_EQ(quit.standardError, "error: The Quib app quit before it answered.\n");
    EXPECT_LT(quit.seconds, 4.5);

    // No app: nothing is posted.
    const Ran none = runTool("update check");
    EXPECT_EQ(none.status, 3);
    EXPECT_EQ(none.standardOutput, "");
    std::lock_guard guard(mutex);
    // Checked, declined and quit make 3. The observer is still listening, so a request from the
    // last run would have raised the count.
    EXPECT_EQ(heardRequests, 3);
}

}  // namespace
}  // namespace quib::cli
