#pragma once
// A home holding crash logs, a service over it with a settings store in memory, and a
// transport that keeps what it was given and answers as the test says, at once or never.
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "crash/CrashFixtures.hpp"
#include "crash/CrashLogs.hpp"
#include "crash/CrashReportService.hpp"
#include "settings/TempFolder.hpp"
#include "settings/UserDefaults.hpp"

namespace quib::testing {

// 2026-03-04 05:06:07 UTC.
inline const Instant kCrashNow = fromUnixSeconds(1'772'600'767);

inline std::string incidentNumbered(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "%08X-0000-4000-8000-%012d", 0x65BF1C2D + n, n);
    return text;
}

// Capture time as crash logs write it, in UTC.
inline std::string stampOf(Instant instant) {
    return CrashLog::utcText(CrashTime::fromInstant(instant));
}

struct FakeTransport {
    struct State {
        std::mutex mutex;
        std::vector<HttpRequest> requests;
        // None: never calls back.
        std::optional<std::optional<HttpReply>> reply =
            std::optional<HttpReply>(HttpReply{200, "sent\n"});
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    HttpsPost::Function function() const {
        return [state = state](const HttpRequest& request, HttpsPost::Completion completion) {
            std::optional<std::optional<HttpReply>> reply;
            {
                std::lock_guard lock(state->mutex);
                state->requests.push_back(request);
                reply = state->reply;
            }
            if (reply) completion(*reply);
        };
    }
    void answer(long status, std::string body) {
        std::lock_guard lock(state->mutex);
        state->reply = std::optional<HttpReply>(HttpReply{status, std::move(body)});
    }
    void neverAnswer() {
        std::lock_guard lock(state->mutex);
        state->reply.reset();
    }
    std::size_t posted() const {
        std::lock_guard lock(state->mutex);
        return state->requests.size();
    }
};

class CrashHome {
public:
    CrashHome() : store(UserDefaults::inMemory()) {}

    // A log of the app (or the tool) captured at `time`; none: with no time at all.
    void addLog(const std::string& incident, std::optional<Instant> time,
                const std::string& app = "quib-cli") {
        Json header = crashHeader(incident);
        header["app_name"] = app;
        Json body = crashBody();
        if (time) {
            header["timestamp"] = stampOf(*time);
            body["captureTime"] = stampOf(*time);
        } else {
            header.erase("timestamp");
            body.erase("captureTime");
        }
        writeText(CrashLogs::reportsFolder(home.path()) / (app + "-" + incident + ".ips"),
                  crashText(header, body));
    }

    CrashLogs logs() const {
        return CrashLogs::forEnvironment(Environment{{"HOME", home.path().string()}});
    }
    CrashReportService service(bool withStore = true) const {
        return CrashReportService(logs(), CrashRedaction("/Users/al", {{"Al Tester", "USER"}}),
                                  CrashReport::Facts{"1.0.0", "104", "Debian 12", "unknown"},
                                  transport.function(),
                                  withStore ? std::optional<UserDefaults>(store) : std::nullopt);
    }

    TempFolder home;
    UserDefaults store;
    FakeTransport transport;
};

}  // namespace quib::testing
