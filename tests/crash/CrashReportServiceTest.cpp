/*
 * Checks the service that lists crash logs, finds one by a typed id, builds reports and sends
 * them, together with the stored record of past sends. A send first passes the refusals, then
 * posts through a replaceable transport and waits for the reply, and is recorded once it is
 * accepted. The record in the store is what later refusals go by, so several tests write it first
 * or read it afterwards. Time is passed in as a value, which lets the daily limit be tested to the
 * second without waiting.
 */
#include "crash/CrashReportService.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "crash/CrashServiceFixtures.hpp"
#include "crash/CrashWatch.hpp"

namespace quib {
namespace {

using std::chrono::seconds;
using testing::CrashHome;
using testing::incidentNumbered;

std::vector<std::string> serviceIdsOf(const std::vector<CrashReportService::Entry>& entries) {
    std::vector<std::string> ids;
    for (const auto& entry : entries) ids.push_back(entry.log.incident());
    return ids;
}

// Gives back a copy of the problem that was thrown, or nothing if the call succeeded. Exceptions
// of other types pass through and fail the test.
template <class F>
std::optional<CrashReportService::Problem> serviceProblemOf(F&& f) {
    try {
        f();
    } catch (const CrashReportService::Problem& problem) {
        return problem;
    }
    return std::nullopt;
}

TEST(CrashReportServiceTest, ListsSinceATimeKeepingUndatedLogsAndTheEdge) {
    CrashHome home;
    // This is 30 days in seconds. The log at exactly this time is kept and the one a second older
    // is dropped; the undated log can't be compared and is kept as well, which leaves three of
    // four.
    const Instant since = testing::kCrashNow - seconds(2'592'000);
    home.addLog(incidentNumbered(1), testing::kCrashNow - seconds(10));
    home.addLog(incidentNumbered(2), since);
    home.addLog(incidentNumbered(3), since - seconds(1));
    home.addLog(incidentNumbered(4), std::nullopt);
    const auto service = home.service();
    const std::vector<std::string> all = serviceIdsOf(service.list(std::nullopt));
    EXPECT_EQ(all.size(), 4u);
    EXPECT_EQ(all.front(), incidentNumbered(1));
    const auto recent = serviceIdsOf(service.list(since));
    EXPECT_EQ(recent.size(), 3u);
    // Counting the ids leaves open where the undated log stands in the list.
    EXPECT_EQ(std::count(recent.begin(), recent.end(), incidentNumbered(3)), 0);
    EXPECT_EQ(std::count(recent.begin(), recent.end(), incidentNumbered(4)), 1);
}

TEST(CrashReportServiceTest, MarksWhatTheAppOfferedAndWhatWasSent) {
    CrashHome home;
    home.addLog(incidentNumbered(1), testing::kCrashNow - seconds(20));
    home.addLog(incidentNumbered(2), testing::kCrashNow - seconds(10));
    CrashWatch::markOffered(testing::incidentNumbered(1), home.store, "/Applications/Quib.app");
    CrashSends({testing::kCrashNow}, {incidentNumbered(2)}).write(home.store);
    const auto entries = home.service().list(std::nullopt);
    ASSERT_EQ(entries.size(), 2u);
    // The newest comes first, so entry 0 is incident 2, which was sent, and entry 1 is incident 1,
    // which was offered. The two marks are independent of each other.
    EXPECT_EQ(entries[0].log.incident(), incidentNumbered(2));
    EXPECT_FALSE(entries[0].offered);
    EXPECT_TRUE(entries[0].sent);
    EXPECT_TRUE(entries[1].offered);
    EXPECT_FALSE(entries[1].sent);
    // Without a store nothing is read.
    for (const auto& entry : home.service(false).list(std::nullopt)) {
        EXPECT_FALSE(entry.offered || entry.sent);
    }
}

TEST(CrashReportServiceTest, FindsALogByThePrefixAUserTypes) {
    using Case = CrashReportService::Problem::Case;
    CrashHome empty;
    // With no logs at all the problem is none, even when a prefix is given; noMatch is for a
    // prefix that fits none of the logs present.
    EXPECT_EQ(serviceProblemOf([&] { empty.service().crashLog(std::nullopt); })->kind(),
              Case::none);
    EXPECT_EQ(serviceProblemOf([&] { empty.service().crashLog("65BF"); })->kind(), Case::none);

    CrashHome home;
    // The two ids agree in their first seven characters and differ in the eighth, so 65bf fits
    // both while 65bf1c2d fits one.
    const std::string first = "65BF1C2D-0000-4000-8000-000000000001";
    const std::string second = "65BF1C2E-0000-4000-8000-000000000002";
    home.addLog(first, testing::kCrashNow - seconds(20));
    home.addLog(second, testing::kCrashNow - seconds(10));
    const auto service = home.service();
    // Without an id the newest log is taken.
    EXPECT_EQ(service.crashLog(std::nullopt).incident(), second);
    // Spaces and tabs around the id are trimmed and its case is ignored.
    EXPECT_EQ(service.crashLog(" \t65bf1c2d ").incident(), first);
    EXPECT_EQ(service.crashLog("65BF1C2E-").incident(), second);

    const struct {
        const char* id;
        Case kind;
        std::string sentence;
    } failures[] = {
        {"65b", Case::notAnId,
         "65b is not a crash log's id: give its first 4 characters at least, as `crash list` "
         "shows them."},
        {"65BG", Case::notAnId,
         "65BG is not a crash log's id: give its first 4 characters at least, as `crash list` "
         "shows them."},
        {"65bf\n", Case::notAnId,
         "65bf\n is not a crash log's id: give its first 4 characters at least, as `crash list` "
         "shows them."},
        {"ABCD", Case::noMatch, "No crash log's id starts with ABCD."},
        {"\xEF\xBC\x96\xEF\xBC\x95\xEF\xBC\xA2\xEF\xBC\xA6", Case::noMatch,
         "No crash log's id starts with \xEF\xBC\x96\xEF\xBC\x95\xEF\xBC\xA2\xEF\xBC\xA6."},
        {"65bf", Case::ambiguous,
         "More than one crash log's id starts with 65bf: " + second + ", " + first + "."},
    };
    for (const auto& f : failures) {
        const auto problem = serviceProblemOf([&] { service.crashLog(f.id); });
        ASSERT_TRUE(problem) << f.id;
        EXPECT_EQ(problem->kind(), f.kind) << f.id;
        EXPECT_EQ(problem->errorDescription(), f.sentence);
    }
}

TEST(CrashReportServiceTest, FiveSendsADayThenRoomAgainAfterExactlyADay) {
    CrashHome home;
    const auto service = home.service();
    // No log is attached, so the report has no incident and may be sent again; the daily limit is
    // what stops it.
    const CrashReport report = service.report(nullptr, "it broke", "", "salt");
    const ServiceLinks links{"127.0.0.1:9", true, std::nullopt};
    for (int i = 0; i < 5; ++i) {
        // The sends are a second apart, at 0 to 4 seconds after the start, which matters for the
        // edge tested below.
        EXPECT_EQ(service.send(report, links, 15, testing::kCrashNow + seconds(i)),
                  CrashOutcome::answered(CrashAnswer::sent));
    }
    EXPECT_EQ(home.transport.posted(), 5u);
    // A note-only report went five times: five times, no incident.
    EXPECT_EQ(service.sent().times.size(), 5u);
    EXPECT_TRUE(service.sent().incidents.empty());
    // The first send is now 86,399 seconds old and still counts, so five are in the window and the
    // limit holds. One second later it is exactly a day old and drops out; four remain, and a
    // sixth post goes through.
    const Instant later = testing::kCrashNow + seconds(86'399);
    EXPECT_EQ(service.refusal(report, later), CrashOutcome::of(CrashOutcome::Kind::dailyLimit));
    EXPECT_EQ(service.send(report, links, 15, later),
              CrashOutcome::of(CrashOutcome::Kind::dailyLimit));
    // The refused send never reached the transport, so the count hasn't moved.
    EXPECT_EQ(home.transport.posted(), 5u);
    EXPECT_EQ(service.refusal(report, testing::kCrashNow + seconds(86'400)), std::nullopt);
    EXPECT_TRUE(service.send(report, links, 15, testing::kCrashNow + seconds(86'400)).wasSent());
    EXPECT_EQ(home.transport.posted(), 6u);
}

TEST(CrashReportServiceTest, ACrashIsSentOnceWhateverTheCaseOfItsId) {
    CrashHome home;
    const std::string incident = incidentNumbered(1);
    home.addLog(incident, testing::kCrashNow - seconds(5));
    const auto service = home.service();
    const CrashLog log = service.crashLog(std::nullopt);
    const CrashReport report = service.report(&log, "", "", "salt");
    const ServiceLinks links{"127.0.0.1:9", true, std::nullopt};
    EXPECT_TRUE(service.send(report, links, 15, testing::kCrashNow).wasSent());
    EXPECT_EQ(service.sent().incidents, std::vector<std::string>{incident});
    // The same report again is refused because its incident is in the record, long before the
    // daily limit is reached.
    EXPECT_EQ(service.send(report, links, 15, testing::kCrashNow),
              CrashOutcome::of(CrashOutcome::Kind::sentAlready));
    // A lower-case id recorded by another writer still counts.
    CrashHome other;
    other.addLog(incident, testing::kCrashNow - seconds(5));
    std::string lower = incident;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // No times are recorded, so the refusal below can come from the incident alone.
    CrashSends({}, {lower}).write(other.store);
    const auto otherService = other.service();
    const CrashLog same = otherService.crashLog(std::nullopt);
    EXPECT_EQ(otherService.refusal(otherService.report(&same, "", "", "s"), testing::kCrashNow),
              CrashOutcome::of(CrashOutcome::Kind::sentAlready));
    EXPECT_EQ(other.transport.posted(), 0u);
}

TEST(CrashReportServiceTest, RefusesBeforePostingAndReadsTheAnswerWithItsStatus) {
    CrashHome home;
    const auto service = home.service();
    const ServiceLinks links{"127.0.0.1:9", true, std::nullopt};
    // A note of blanks and line ends counts as empty, so with no crash attached there is nothing
    // to send.
    const CrashReport empty = service.report(nullptr, " \n", "", "salt");
    EXPECT_EQ(service.send(empty, links, 15, testing::kCrashNow),
              CrashOutcome::of(CrashOutcome::Kind::nothingToSend));
    const CrashReport report = service.report(nullptr, "note", "", "salt");
    home.transport.answer(503, "not-now");
    EXPECT_EQ(service.send(report, links, 15, testing::kCrashNow),
              CrashOutcome::answered(CrashAnswer::notNow));
    // The words are the same as before but the status is now 200. The two have to agree, so this
    // reads as no answer at all.
    home.transport.answer(200, "not-now");
    EXPECT_EQ(service.send(report, links, 15, testing::kCrashNow),
              CrashOutcome::answered(std::nullopt));
    // Only an accepted send is recorded.
    EXPECT_EQ(service.sent(), CrashSends());
    // Both replies above did follow a post: an unaccepted send is posted but not recorded.
    EXPECT_EQ(home.transport.posted(), 2u);
    // A host that is no bare host name posts nothing.
    for (const char* host : {"evil.com/x", "a@b.com", "h:0"}) {
        EXPECT_EQ(service.send(report, {host, true, std::nullopt}, 15, testing::kCrashNow),
                  CrashOutcome::answered(std::nullopt));
    }
    EXPECT_EQ(home.transport.posted(), 2u);
    // No transport: no answer.
    CrashReportService deaf = service;
    deaf.transport = nullptr;
    EXPECT_EQ(deaf.send(report, links, 15, testing::kCrashNow),
              CrashOutcome::answered(std::nullopt));
}

TEST(CrashReportServiceTest, ADevelopmentBuildPostsOnlyToANamedHost) {
    CrashHome home;
    auto service = home.service();
    service.developmentBuild = true;
    const CrashReport report = service.report(nullptr, "note", "", "salt");
    // An empty environment names no host, and a development build then refuses before posting.
    // With a host named, the same report goes out.
    EXPECT_EQ(service.send(report, ServiceLinks::fromEnvironment({}), 15, testing::kCrashNow),
              CrashOutcome::of(CrashOutcome::Kind::debugBuild));
    EXPECT_EQ(home.transport.posted(), 0u);
    EXPECT_TRUE(service.send(report, {"127.0.0.1:9", true, std::nullopt}, 15, testing::kCrashNow)
                    .wasSent());
}

TEST(CrashReportServiceTest, AReportOverTheSizeLimitIsNeverPosted) {
    CrashHome home;
    // A crafted log: its version alone is larger than a report may be.
    Json header = testing::crashHeader(incidentNumbered(1));
    // The version is among the header fields a report keeps, so 200,000 characters of it end up in
    // the text and push it over the limit.
    header["app_version"] = std::string(200'000, '9');
    testing::writeText(CrashLogs::reportsFolder(home.home.path()) / "quib-cli-big.ips",
                       testing::crashText(header, testing::crashBody()));
    const auto service = home.service();
    const CrashLog log = service.crashLog(std::nullopt);
    const CrashReport report = service.report(&log, "", "", "salt");
    EXPECT_GT(report.text.size(), CrashReport::mostTextBytes);
    // The refusal uses the answer the service itself would give for a report that is too large, so
    // callers handle both alike. Nothing is posted or recorded.
    EXPECT_EQ(service.refusal(report, testing::kCrashNow),
              CrashOutcome::answered(CrashAnswer::tooLarge));
    EXPECT_EQ(service.send(report, {"127.0.0.1:9", true, std::nullopt}, 15, testing::kCrashNow),
              CrashOutcome::answered(CrashAnswer::tooLarge));
    EXPECT_EQ(home.transport.posted(), 0u);
    EXPECT_EQ(service.sent(), CrashSends());
}

TEST(CrashReportServiceTest, WithoutAStoreASendIsTakenAndNothingRemembered) {
    CrashHome home;
    home.addLog(incidentNumbered(1), testing::kCrashNow - seconds(5));
    const auto service = home.service(false);
    const CrashLog log = service.crashLog(std::nullopt);
    // The send succeeds, but without a store the record stays empty and the list doesn't mark the
    // crash as sent, so a later send has nothing to be refused by.
    EXPECT_TRUE(service
                    .send(service.report(&log, "", "", "s"), {"127.0.0.1:9", true, {}}, 15,
                          testing::kCrashNow)
                    .wasSent());
    EXPECT_EQ(service.sent(), CrashSends());
    EXPECT_FALSE(service.list(std::nullopt).front().sent);
}

TEST(CrashReportServiceTest, ATransportThatNeverAnswersGivesNoAnswerAfterASecond) {
    CrashHome home;
    home.transport.neverAnswer();
    const auto service = home.service();
    const CrashReport report = service.report(nullptr, "note", "", "salt");
    // The steady clock can't be set back or forward during the wait, unlike the system clock.
    const auto start = std::chrono::steady_clock::now();
    // A wait of 0 seconds is raised to one second, which the measured time confirms. The lower
    // bound allows 50 milliseconds of slack, and the upper one leaves room for a slow machine.
    EXPECT_EQ(service.send(report, {"127.0.0.1:9", true, {}}, 0, testing::kCrashNow),
              CrashOutcome::answered(std::nullopt));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(950));
    EXPECT_LT(waited, std::chrono::seconds(5));
    // The report did go out, but without an answer it isn't recorded as sent.
    EXPECT_EQ(home.transport.posted(), 1u);
    EXPECT_EQ(service.sent(), CrashSends());
}

TEST(CrashReportServiceTest, ALateReplyAfterTheWaitTouchesOnlyItsBox) {
    CrashHome home;
    auto service = home.service();
    // Shared with the transport below so that the completion outlives send and can be called after
    // it has returned.
    auto held = std::make_shared<HttpsPost::Completion>();
    service.transport = [held](const HttpRequest&, HttpsPost::Completion completion) {
        *held = std::move(completion);
    };
    const CrashReport report = service.report(nullptr, "note", "", "salt");
    // A negative wait also ends with no answer instead of blocking or failing.
    EXPECT_EQ(service.send(report, {"127.0.0.1:9", true, {}}, -5, testing::kCrashNow),
              CrashOutcome::answered(std::nullopt));
    // Calling an empty function would throw, so the test first makes sure that the transport was
    // really used.
    ASSERT_TRUE(*held);
    (*held)(HttpReply{200, "sent"});
    // The late reply says "sent", but send has already given its result, so the record must stay
    // empty. The completion may touch nothing that ended with the call.
    EXPECT_EQ(service.sent(), CrashSends());
}

TEST(CrashSendsTest, ReadsWhatIsStoredSkippingWhatIsNoDate) {
    UserDefaults store = UserDefaults::inMemory();
    PlistValue::Array times;
    for (int i = 0; i < 7; ++i) times.push_back(PlistValue::date(testing::kCrashNow + seconds(i)));
    // The string goes between the third and fourth date, making eight items. It is dropped before
    // the list is cut to five, which leaves seconds 2 to 6. Cutting first would keep the string
    // and seconds 3 to 6, just four dates.
    times.insert(times.begin() + 3, PlistValue::string("2026-03-04"));
    store.set(CrashSends::storeKey,
              PlistValue::dictionary(
                  {{"times", PlistValue::array(times)},
                   {"incidents",
                    PlistValue::array({PlistValue::integer(3), PlistValue::string("AB")})}}));
    const CrashSends record = CrashSends::in(store);
    ASSERT_EQ(record.times.size(), 5u);
    EXPECT_EQ(record.times.front(), testing::kCrashNow + seconds(2));
    EXPECT_EQ(record.times.back(), testing::kCrashNow + seconds(6));
    EXPECT_EQ(record.incidents, std::vector<std::string>{"AB"});
    // A stored value that is no dictionary reads as an empty record, not as an error.
    store.set(CrashSends::storeKey, PlistValue::string("damaged"));
    EXPECT_EQ(CrashSends::in(store), CrashSends());
    // A time after now (a clock set back) counts.
    EXPECT_EQ(CrashSends({testing::kCrashNow + seconds(60)}, {}).sentInLastDay(testing::kCrashNow),
              1);
}

TEST(CrashSendsTest, RecordingKeepsTheLastFiveTimesAndTwoHundredIncidents) {
    UserDefaults store = UserDefaults::inMemory();
    // Incidents 0 to 204 are 205 in all, so the five oldest fall out and the list starts at 5.
    for (int i = 0; i < 205; ++i)
        CrashSends::record(store, incidentNumbered(i), testing::kCrashNow + seconds(i));
    // A send without an incident adds its time but leaves the incidents as they are.
    CrashSends::record(store, std::nullopt, testing::kCrashNow + seconds(300));
    // Incident 204 is in the list already and isn't added twice; a second entry would push 5 out
    // and make 6 the first. Its time is still recorded and becomes the last one.
    CrashSends::record(store, incidentNumbered(204), testing::kCrashNow + seconds(301));
    const CrashSends record = CrashSends::in(store);
    EXPECT_EQ(record.times.size(), 5u);
    EXPECT_EQ(record.times.back(), testing::kCrashNow + seconds(301));
    EXPECT_EQ(record.incidents.size(), 200u);
    EXPECT_EQ(record.incidents.front(), incidentNumbered(5));
    EXPECT_EQ(record.incidents.back(), incidentNumbered(204));
}

}  // namespace
}  // namespace quib
