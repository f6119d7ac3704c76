#pragma once
// The one way the crash commands and the app's report window reach crash logs and the
// crash-report service: the logs with what was offered and sent, one log by the id prefix a
// user types, a report composed, why one may not go now, and the send itself, at most five a
// day and each crash once from this machine.
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crash/CrashLog.hpp"
#include "crash/CrashLogs.hpp"
#include "crash/CrashOutcome.hpp"
#include "crash/CrashRedaction.hpp"
#include "crash/CrashReport.hpp"
#include "crash/CrashSends.hpp"
#include "crash/ServiceLinks.hpp"
#include "platform/HttpsPost.hpp"
#include "settings/UserDefaults.hpp"
#include "support/Instant.hpp"

namespace quib {

class CrashReportService {
public:
    struct Entry {
        CrashLog log;
        bool offered = false;
        bool sent = false;
    };

    class Problem : public std::exception {
    public:
        enum class Case { noMatch, ambiguous, notAnId, none };

        static Problem noMatch(std::string id);
        static Problem ambiguous(std::string id, std::vector<std::string> matches);
        static Problem notAnId(std::string id);
        static Problem none();

        Case kind() const { return case_; }
        // As the caller gave it, neither trimmed nor upper-cased.
        const std::string& id() const { return id_; }
        const std::vector<std::string>& matches() const { return matches_; }
        const std::string& errorDescription() const { return description_; }
        const char* what() const noexcept override { return description_.c_str(); }

        friend bool operator==(const Problem& a, const Problem& b) {
            return a.case_ == b.case_ && a.id_ == b.id_ && a.matches_ == b.matches_;
        }

    private:
        Problem(Case kind, std::string id, std::vector<std::string> matches);
        Case case_;
        std::string id_;
        std::vector<std::string> matches_;
        std::string description_;
    };

    static constexpr int listDays = 30;
    static constexpr std::size_t shortestId = 4;

    // Builds the redaction when a report is first composed: compiling its rules costs more
    // than listing every log, and a list composes none.
    using RedactionMaker = std::function<CrashRedaction()>;

    CrashLogs logs;
    CrashReport::Facts facts;
    // Empty: the service cannot send.
    HttpsPost::Function transport;
    std::optional<UserDefaults> store;
    // A development build posts only to a host the environment names, never to the
    // production service.
    bool developmentBuild = false;

    CrashReportService(CrashLogs crashLogs, CrashRedaction crashRedaction,
                       CrashReport::Facts reportFacts, HttpsPost::Function post,
                       std::optional<UserDefaults> defaults = std::nullopt);
    CrashReportService(CrashLogs crashLogs, RedactionMaker makeRedaction,
                       CrashReport::Facts reportFacts, HttpsPost::Function post,
                       std::optional<UserDefaults> defaults = std::nullopt);

    // Made once, on first use from any thread; copies of the service share it.
    const CrashRedaction& redaction() const;

    // Newest first; with `since`, only logs of that time or later and logs of no known time.
    std::vector<Entry> list(std::optional<Instant> since) const;
    // The newest log without an id; throws Problem.
    CrashLog crashLog(std::optional<std::string_view> id) const;
    // Throws CrashReport::Problem.
    CrashReport report(const CrashLog* log, std::string_view note, std::string_view replyTo,
                       std::string_view salt) const;
    // The outcome that forbids sending the report now, if any: nothing to send, sent already,
    // the daily limit, or a text over the report's size limit (the service's own too-large,
    // told before anything is posted).
    std::optional<CrashOutcome> refusal(const CrashReport& report, Instant now) const;
    CrashSends sent() const;
    // Checks again, posts, waits at most timeout + 1 s on the steady clock and records an
    // accepted send. Never throws.
    CrashOutcome send(const CrashReport& report, const ServiceLinks& links, double timeout,
                      Instant now) const;

private:
    struct LazyRedaction;
    std::shared_ptr<LazyRedaction> redaction_;
};

}  // namespace quib
