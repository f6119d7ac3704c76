/*
 * Finds crash logs, composes reports from them and sends a report while waiting for the answer.
 * list() and crashLog() read the logs, report() adds the redaction and facts, and send() passes
 * through refusal() before it posts. The optional store links the calls: a successful send is
 * recorded there, and later list() and refusal() calls read that record. Without a store nothing
 * counts as offered or sent. Copies of a service share one lazily made redaction.
 */
#include "crash/CrashReportService.hpp"

#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "crash/CrashText.hpp"
#include "crash/CrashWatch.hpp"
#include "support/Utf8Check.hpp"

namespace quib {

namespace {

// Shared by the waiting send and the transfer, so a transfer that outlives the wait touches
// only this.
struct ReplyBox {
    std::mutex mutex;
    std::condition_variable signal;
    // Stays empty when the transfer ends without a reply, which is why answered is kept apart: it
    // tells a failed transfer from one still running.
    std::optional<HttpReply> reply;
    bool answered = false;
};

bool isIdCharacter(char32_t c) {
    // The hexadecimal digits in either case, their full-width forms, and "-".
    return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'F') || (c >= U'a' && c <= U'f') ||
           (c >= U'\uFF10' && c <= U'\uFF19') || (c >= U'\uFF21' && c <= U'\uFF26') ||
           (c >= U'\uFF41' && c <= U'\uFF46') || c == U'-';
}

}  // namespace

CrashReportService::Problem::Problem(Case kind, std::string id, std::vector<std::string> matches)
    : case_(kind), id_(std::move(id)), matches_(std::move(matches)) {
    switch (case_) {
        case Case::noMatch:
            description_ = "No crash log's id starts with " + id_ + ".";
            break;
        case Case::ambiguous: {
            std::string joined;
            for (std::size_t i = 0; i < matches_.size(); ++i) {
                joined += (i ? ", " : "") + matches_[i];
            }
            description_ = "More than one crash log's id starts with " + id_ + ": " + joined + ".";
            break;
        }
        case Case::notAnId:
            description_ = id_ + " is not a crash log's id: give its first " +
                           std::to_string(shortestId) +
                           " characters at least, as `crash list` shows them.";
            break;
        case Case::none:
            description_ = "No crash log of Quib's was found.";
            break;
    }
}

CrashReportService::Problem CrashReportService::Problem::noMatch(std::string id) {
    return Problem(Case::noMatch, std::move(id), {});
}
CrashReportService::Problem CrashReportService::Problem::ambiguous(
    std::string id, std::vector<std::string> matches) {
    return Problem(Case::ambiguous, std::move(id), std::move(matches));
}
CrashReportService::Problem CrashReportService::Problem::notAnId(std::string id) {
    return Problem(Case::notAnId, std::move(id), {});
}
CrashReportService::Problem CrashReportService::Problem::none() {
    return Problem(Case::none, {}, {});
}

// Held through a shared pointer because a once_flag cannot be copied while the service can. The
// maker thus runs once for all copies, including those used on other threads.
struct CrashReportService::LazyRedaction {
    RedactionMaker make;
    std::once_flag once;
    std::optional<CrashRedaction> value;
};

// Wraps a ready redaction in a maker, so both constructors lead to the same lazy path.
CrashReportService::CrashReportService(CrashLogs crashLogs, CrashRedaction crashRedaction,
                                       CrashReport::Facts reportFacts, HttpsPost::Function post,
                                       std::optional<UserDefaults> defaults)
    : CrashReportService(
          std::move(crashLogs),
          [made = std::make_shared<CrashRedaction>(std::move(crashRedaction))] { return *made; },
          std::move(reportFacts), std::move(post), std::move(defaults)) {}

CrashReportService::CrashReportService(CrashLogs crashLogs, RedactionMaker makeRedaction,
                                       CrashReport::Facts reportFacts, HttpsPost::Function post,
                                       std::optional<UserDefaults> defaults)
    : logs(std::move(crashLogs)),
      facts(std::move(reportFacts)),
      transport(std::move(post)),
      store(std::move(defaults)),
      redaction_(std::make_shared<LazyRedaction>()) {
    redaction_->make = std::move(makeRedaction);
}

// The reference lives as long as some copy of the service does. If the maker throws, the flag
// stays unset and the next call tries again.
const CrashRedaction& CrashReportService::redaction() const {
    std::call_once(redaction_->once, [&] { redaction_->value.emplace(redaction_->make()); });
    return *redaction_->value;
}

std::vector<CrashReportService::Entry> CrashReportService::list(
    std::optional<Instant> since) const {
    const CrashWatch watch = store ? CrashWatch::in(*store, "") : CrashWatch();
    const CrashSends record = sent();
    std::vector<Entry> entries;
    for (CrashLog& log : logs.all()) {
        if (since) {
            // A log is dropped only when its time is known and earlier than since; one without a
            // readable time is kept.
            if (const auto time = log.time(); time && *time < CrashTime::fromInstant(*since)) {
                continue;
            }
        }
        // Taken before the log is moved into its entry below.
        const std::string incident = log.incident();
        const bool offered =
            std::find(watch.offered.begin(), watch.offered.end(), incident) != watch.offered.end();
        const bool wasSent = record.hasSent(incident);
        entries.push_back(Entry{std::move(log), offered, wasSent});
    }
    return entries;
}

// Without an id the first log is returned. With one, the text is checked before any matching, so a
// malformed id gives notAnId even when there are no logs.
CrashLog CrashReportService::crashLog(std::optional<std::string_view> id) const {
    std::vector<CrashLog> all = logs.all();
    if (!id) {
        if (all.empty()) throw Problem::none();
        return std::move(all.front());
    }
    std::string_view trimmed = *id;
    while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) {
        trimmed.remove_prefix(1);
    }
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) {
        trimmed.remove_suffix(1);
    }
    // Length is counted in characters, not bytes: a full-width digit takes three bytes but counts
    // once. Invalid UTF-8 becomes an empty list and is left to the length test.
    const std::vector<char32_t> scalars =
        isValidUtf8(trimmed) ? CrashText::scalars(trimmed) : std::vector<char32_t>{};
    if (scalars.size() < shortestId ||
        !std::all_of(scalars.begin(), scalars.end(), isIdCharacter)) {
        throw Problem::notAnId(std::string(*id));
    }
    // Full-width digits pass the test but no incident holds them, so they match nothing.
    const std::string prefix = upperIncident(trimmed);
    std::vector<std::size_t> matches;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (upperIncident(all[i].incident()).starts_with(prefix)) matches.push_back(i);
    }
    if (matches.empty()) {
        if (all.empty()) throw Problem::none();
        throw Problem::noMatch(std::string(*id));
    }
    // Two logs that hold the same incident also end here, even when the whole id was given.
    if (matches.size() > 1) {
        std::vector<std::string> ids;
        for (const std::size_t i : matches) ids.push_back(upperIncident(all[i].incident()));
        throw Problem::ambiguous(std::string(*id), std::move(ids));
    }
    return std::move(all[matches.front()]);
}

CrashReport CrashReportService::report(const CrashLog* log, std::string_view note,
                                       std::string_view replyTo, std::string_view salt) const {
    return CrashReport::compose(log, note, replyTo, redaction(), facts, salt);
}

// Read from the store on each call, so a send recorded through another copy of the service is
// seen.
CrashSends CrashReportService::sent() const {
    return store ? CrashSends::in(*store) : CrashSends();
}

// Empty means the report may go. The order decides which reason the user gets: a crash already
// sent is named before the daily limit, which passes with time. An oversized report gets the same
// outcome as a tooLarge answer from the service.
std::optional<CrashOutcome> CrashReportService::refusal(const CrashReport& report,
                                                        Instant now) const {
    if (report.isEmpty()) return CrashOutcome::of(CrashOutcome::Kind::nothingToSend);
    const CrashSends record = sent();
    if (report.incident && record.hasSent(*report.incident)) {
        return CrashOutcome::of(CrashOutcome::Kind::sentAlready);
    }
    if (record.sentInLastDay(now) >= CrashSends::mostPerDay) {
        return CrashOutcome::of(CrashOutcome::Kind::dailyLimit);
    }
    if (!report.fitsLimit()) return CrashOutcome::answered(CrashAnswer::tooLarge);
    return std::nullopt;
}

// Blocks the calling thread until an answer or the deadline, so it belongs off the owner's thread.
// The refusal is checked again here because the record may have changed since the caller last
// asked. A missing transport, a throw, a timeout and an unreadable reply all end as
// answered(std::nullopt).
CrashOutcome CrashReportService::send(const CrashReport& report, const ServiceLinks& links,
                                      double timeout, Instant now) const {
    if (auto refused = refusal(report, now)) return *refused;
    if (developmentBuild && !links.named) return CrashOutcome::of(CrashOutcome::Kind::debugBuild);
    // A host that is no bare host name would change what the address names: nothing is posted.
    if (!transport || !links.isUsable()) return CrashOutcome::answered(std::nullopt);

    const HttpRequest request = report.request(links, timeout);
    auto box = std::make_shared<ReplyBox>();
    try {
        transport(request, [box](std::optional<HttpReply> reply) {
            {
                std::lock_guard lock(box->mutex);
                // The first reply wins: a repeated callback cannot replace it, and a later empty
                // one cannot erase it.
                if (!box->reply && reply) box->reply = std::move(reply);
                // Set under the lock, so the waiter cannot miss the signal between testing the
                // flag and going to sleep.
                box->answered = true;
            }
            box->signal.notify_all();
        });
    } catch (const std::exception&) {
        return CrashOutcome::answered(std::nullopt);
    }
    // The wait runs one second past the post's own timeout, so 15 gives 16. A timeout of -5 or one
    // that is not finite gives 0, which still accepts an answer already in the box. The cap of
    // 86,400 seconds keeps the conversion to clock ticks from overflowing.
    const double waitSeconds = std::isfinite(timeout) ? std::max(timeout + 1.0, 0.0) : 0.0;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(std::min(waitSeconds, 86'400.0)));
    std::optional<HttpReply> reply;
    {
        std::unique_lock lock(box->mutex);
        if (!box->signal.wait_until(lock, deadline, [&] { return box->answered; })) {
            return CrashOutcome::answered(std::nullopt);
        }
        // Copied under the lock, since a late callback may still touch the box.
        reply = box->reply;
    }
    if (!reply) return CrashOutcome::answered(std::nullopt);
    const auto answer = CrashAnswers::fromReply(*reply);
    if (!answer) return CrashOutcome::answered(std::nullopt);
    // Only a confirmed send is recorded, under the time the call began with. A report without a
    // log is recorded too, with no incident, and a timed-out one is not, so it can be tried again.
    if (*answer == CrashAnswer::sent && store) {
        try {
            UserDefaults writable = *store;
            CrashSends::record(writable, report.incident, now);
        } catch (const std::exception&) {
            // The service took the report; a record that cannot be written does not undo that.
        }
    }
    return CrashOutcome::answered(answer);
}

}  // namespace quib
