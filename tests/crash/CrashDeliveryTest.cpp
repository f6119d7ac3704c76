/*
 * Checks the steps around sending a crash report. A report composed from a note becomes an
 * HttpRequest for the host held by ServiceLinks, a reply's status and body become a CrashAnswer or
 * nothing, and CrashOutcome turns that answer, or a reason for not sending, into a word and a
 * sentence. The remaining tests cover which hosts are accepted, how the environment picks one, and
 * when a report is too large. They compare values directly and need no server.
 */
#include <gtest/gtest.h>

#include "crash/CrashOutcome.hpp"
#include "crash/CrashReport.hpp"
#include "crash/ServiceLinks.hpp"

namespace quib {
namespace {

// Fixed facts, so the composed text does not vary with the machine that runs the tests.
const CrashReport::Facts kDeliveryFacts{"1.0.0", "104", "Debian 12", "unknown"};

// A null log makes the report from the note alone, and an empty replyTo leaves that field out of
// the body, as the first test shows.
CrashReport deliveryNoteReport(std::string_view note, std::string_view replyTo = {}) {
    return CrashReport::compose(nullptr, note, replyTo, CrashRedaction("/home/al", {}),
                                kDeliveryFacts, "salt");
}

TEST(CrashDeliveryTest, TheBodyIsOneLineOfIdReplyToAndTextInOrder) {
    const ServiceLinks links{"reports.example.com", false, std::nullopt};
    const CrashReport plain = deliveryNoteReport("a/b\nsecond line");
    const HttpRequest request = plain.request(links, 15);
    EXPECT_EQ(request.url, "https://reports.example.com/crash-reports");
    EXPECT_EQ(request.timeoutSeconds, 15);
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"Content-Type", "application/json"},
        {"User-Agent", "Quib"},
        {"Accept", "text/plain"},
        {"Accept-Language", "*"},
        {"Accept-Encoding", "identity"}};
    // Compares the whole vector, so an extra header or another order fails too.
    EXPECT_EQ(request.headers, fields);
    ASSERT_TRUE(request.body);
    std::string text = plain.text;
    std::string escaped;
    // Escapes line feeds only. That is enough while the composed text has no quote, backslash or
    // other control character; a note that brings one in needs more cases here.
    for (const char c : text) {
        if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    EXPECT_EQ(*request.body, "{\"id\":\"" + plain.id.text() + "\",\"text\":\"" + escaped + "\"}");
    // The slash has to stay bare: a JSON writer may also write it as "\/", which would be valid
    // but would change the bytes.
    EXPECT_NE(request.body->find("a/b"), std::string::npos);
    // Line feeds from the note appear only as escapes, which keeps the body on one line.
    EXPECT_EQ(request.body->find('\n'), std::string::npos);

    const CrashReport replying = deliveryNoteReport("hello", "al@example.com");
    const std::string body = *replying.request(links, 15).body;
    // Searching backwards from position 0 can match only at the very start, so this tests a
    // prefix: the id first, then replyTo, then text.
    EXPECT_EQ(body.rfind("{\"id\":\"" + replying.id.text() +
                             "\",\"replyTo\":\"al@example.com\","
                             "\"text\":\"",
                         0),
              0u)
        << body;
    // The certificate bundle goes only with a host the environment named.
    EXPECT_FALSE(replying.request({"h", false, "/ca.pem"}, 15).extraCAFile);
    EXPECT_EQ(replying.request({"h", true, "/ca.pem"}, 15).extraCAFile,
              std::filesystem::path("/ca.pem"));
}

TEST(CrashDeliveryTest, OnlyAKnownWordUnderItsOwnStatusIsAnAnswer) {
    // Each answer is tied to one status: 200 sent, 400 not-a-report, 413 too-large, 429 too-often,
    // 503 not-now. One final line feed may follow the word, but not two and not a carriage return.
    // A colon, a space and a remark may follow as well, so "not-now: maintenance" under 503 is
    // read, while the bare "not-now" under 200 is nothing. Case counts, and stray bytes after the
    // word are not trimmed.
    const struct {
        long status;
        std::string body;
        std::optional<CrashAnswer> answer;
    } cases[] = {
        {200, "sent\n", CrashAnswer::sent},
        {200, "sent", CrashAnswer::sent},
        {200, "sent\r\n", std::nullopt},
        {200, "sent\n\n", std::nullopt},
        {429, "too-often: busy", CrashAnswer::tooOften},
        {200, "too-often: busy", std::nullopt},
        {200, "Sent", std::nullopt},
        {200, "sent:", std::nullopt},
        {200, "sent:busy", std::nullopt},
        {200, "sent\nsent", std::nullopt},
        {200, "sent\u2028", std::nullopt},
        {200, "", std::nullopt},
        {400, "not-a-report", CrashAnswer::notAReport},
        {413, "too-large\n", CrashAnswer::tooLarge},
        {503, "not-now: maintenance", CrashAnswer::notNow},
        {200, "not-now", std::nullopt},
        {500, "sent", std::nullopt},
        {200, "sent\xFF", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CrashAnswers::fromReply({c.status, c.body}), c.answer)
            << c.status << " " << c.body;
    }
    // Takes every answer in the list to its word and back, so an answer added there without a
    // matching word fails here.
    for (const CrashAnswer answer : CrashAnswers::all) {
        EXPECT_EQ(CrashAnswers::fromWord(CrashAnswers::word(answer)), answer);
    }
}

TEST(CrashDeliveryTest, EachOutcomeHasItsWordAndSentence) {
    using Kind = CrashOutcome::Kind;
    // The words stay distinct even where the sentences are shared, as for not-a-report and
    // too-large. An empty answer means no usable reply and becomes "no-answer".
    const struct {
        CrashOutcome outcome;
        const char* word;
        std::string sentence;
    } cases[] = {
        {CrashOutcome::answered(CrashAnswer::sent), "sent", "Sent. Thank you."},
        {CrashOutcome::answered(CrashAnswer::notAReport), "not-a-report",
         "Not sent: the report was not taken."},
        {CrashOutcome::answered(CrashAnswer::tooLarge), "too-large",
         "Not sent: the report was not taken."},
        {CrashOutcome::answered(CrashAnswer::tooOften), "too-often",
         "Not sent: too many reports just now. Try again in a minute."},
        {CrashOutcome::answered(CrashAnswer::notNow), "not-now",
         "Not sent: the service could not take it now. Try again later."},
        {CrashOutcome::answered(std::nullopt), "no-answer",
         "Not sent: reports.example.com could not be reached."},
        {CrashOutcome::of(Kind::debugBuild), "debug-build",
         "Not sent: a development build sends reports only to a test service; name its host in "
         "QUIB_CRASH_HOST."},
        {CrashOutcome::of(Kind::nothingToSend), "nothing-to-send",
         "Not sent: A report with no crash log needs a note: the versions alone tell us "
         "nothing."},
        {CrashOutcome::of(Kind::sentAlready), "sent-already",
         "Not sent: this crash was reported from this Mac already."},
        {CrashOutcome::of(Kind::dailyLimit), "daily-limit",
         "Not sent: this Mac has sent 5 reports in the last 24 hours. Try again later."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.outcome.word(), c.word);
        // The host is passed to every outcome, but in this table only the no-answer sentence shows
        // it.
        EXPECT_EQ(c.outcome.sentence("reports.example.com"), c.sentence) << c.word;
        // The string_view makes this a comparison of characters; two char pointers would be
        // compared by address. Only the first row should count as sent.
        EXPECT_EQ(c.outcome.wasSent(), std::string_view(c.word) == "sent") << c.word;
    }
}

TEST(CrashDeliveryTest, OnlyABareHostOrAddressWithAPortIsUsed) {
    // A port runs from 1 to 65535 in digits alone, so 65535 passes while 0, 65536, an empty port
    // and "+1" fail. An IPv6 address needs both brackets and nothing but a port after them. A
    // slash or an at sign would change which part of the URL is the host, so neither is accepted.
    const std::pair<const char*, bool> cases[] = {
        {"quib.dravilon.com", true},
        {"localhost", true},
        {"127.0.0.1:8443", true},
        {"[::1]:8443", true},
        {"[::1]", true},
        {"reports-1.example.com:65535", true},
        {"host:0", false},
        {"host:65536", false},
        {"host:", false},
        {"host:+1", false},
        {"evil.com/path", false},
        {"user@evil.com", false},
        {"https://host", false},
        {"host name", false},
        {"-host", false},
        {"host..com", false},
        {"[::1", false},
        {"[nothost]", false},
        {"[::1]x", false},
        {"", false},
        {"h\xC3\xA9st", false},
    };
    for (const auto& [host, usable] : cases) {
        EXPECT_EQ(ServiceLinks::isUsableHost(host), usable) << host;
    }
}

TEST(CrashDeliveryTest, TheEnvironmentNamesATestServiceAndItsCertificates) {
    // A certificate file without a named host is ignored, so the production host never gets one
    // from the environment.
    const ServiceLinks production = ServiceLinks::fromEnvironment({{"QUIB_CRASH_CA_FILE", "/x"}});
    EXPECT_EQ(production.host, ServiceLinks::productionHost);
    EXPECT_FALSE(production.named);
    EXPECT_FALSE(production.caFile);
    // A host of only blanks counts as not given.
    EXPECT_EQ(ServiceLinks::fromEnvironment({{"QUIB_CRASH_HOST", " \t"}}).host,
              ServiceLinks::productionHost);
    const ServiceLinks named = ServiceLinks::fromEnvironment(
        {{"QUIB_CRASH_HOST", "127.0.0.1:9"}, {"QUIB_CRASH_CA_FILE", "/tmp/ca.pem"}});
    // Compares host, flag and certificate path together; the flag is true because the host came
    // from the environment.
    EXPECT_EQ(named, (ServiceLinks{"127.0.0.1:9", true, std::filesystem::path("/tmp/ca.pem")}));
    EXPECT_EQ(named.url(), "https://127.0.0.1:9/crash-reports");
}

TEST(CrashDeliveryTest, AReportOverTheSizeLimitDoesNotFit) {
    EXPECT_TRUE(deliveryNoteReport("short").fitsLimit());
    // 2000 characters, each a letter with many combining marks: within the note's limit, far
    // over the report's bytes.
    std::string note;
    for (int i = 0; i < 2000; ++i) {
        // One letter and 40 marks of two bytes in UTF-8 make 81 bytes, so the whole note has
        // 162000 bytes but only 2000 characters as a reader sees them.
        note += 'a';
        for (int k = 0; k < 40; ++k) note += "\u0301";
    }
    const CrashReport heavy = deliveryNoteReport(note);
    // Makes sure the text really is over the limit. Had composing shortened the note, the check
    // below would say nothing about large reports.
    EXPECT_GT(heavy.text.size(), CrashReport::mostTextBytes);
    EXPECT_FALSE(heavy.fitsLimit());
}

}  // namespace
}  // namespace quib
