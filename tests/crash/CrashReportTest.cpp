/*
 * Pins down which notes and addresses CrashReport accepts, what text it composes and how it
 * shortens a crash log to the size limit. The tests compose through the helpers below, which fix
 * the facts, the redaction and a default salt, so expected text can be written out in full. A
 * report is built from an optional parsed log, a note and a reply address: bad input comes out as
 * a thrown Problem, good input as header lines, an indented note and the log's JSON. The id is
 * hashed from that text, so a change of wording changes ids too.
 */
#include "crash/CrashReport.hpp"

#include <gtest/gtest.h>

#include "crash/CrashFixtures.hpp"
#include "settings/TempFolder.hpp"

namespace quib {
namespace {

// FactsOfThisMachine compares these with what Facts::system returns, so the version and build here
// have to agree with the ones the library reports, and the system text with the files and kernel
// release that test sets up.
const CrashReport::Facts kFacts{"1.0.0", "104", "Debian GNU/Linux 12 (6.1.0-18-amd64)", "unknown"};

CrashRedaction plainRedaction() {
    return CrashRedaction("/Users/al", {{"Al Tester", "USER"}});
}

// A null log composes a report without a crash. The salt has a default so that repeated calls with
// equal arguments give equal ids; the id tests pass their own.
CrashReport compose(const CrashLog* log, std::string_view note = {}, std::string_view replyTo = {},
                    std::string_view salt = "salt-1") {
    return CrashReport::compose(log, note, replyTo, plainRedaction(), kFacts, salt);
}

// Turns the exception into a value, so a test can compare it or expect its absence: nullopt means
// compose accepted the input. Another type of exception passes through and fails the test.
std::optional<CrashReport::Problem> problemOf(std::string_view note, std::string_view replyTo) {
    try {
        compose(nullptr, note, replyTo);
    } catch (const CrashReport::Problem& problem) {
        return problem;
    }
    return std::nullopt;
}

TEST(CrashReportTest, NotesAreCleanedThenCounted) {
    EXPECT_FALSE(problemOf(std::string(2000, 'x'), ""));
    // Both arguments are bad here, and the expected problem is the note's: its length is checked
    // before the address.
    const auto tooLong = problemOf(std::string(2001, 'x'), "not an address");
    ASSERT_TRUE(tooLong);
    EXPECT_EQ(*tooLong, CrashReport::Problem::noteTooLong(2001));
    EXPECT_EQ(tooLong->errorDescription(),
              "The note is 2001 characters long; a report takes 2000 at most.");
    // Marks dropped before the count; a flag of two scalars counts once.
    std::string marked = std::string(1999, 'x') + "\u200B\u202E\u2066" + "\U0001F1E9\U0001F1EA";
    // 1999 letters and one flag make exactly 2000. Counting the three dropped marks, or the flag
    // as two scalars, would go over the limit and refuse the note.
    EXPECT_FALSE(problemOf(marked, ""));
    // CR LF and a lone CR both become one LF, and white space goes from the ends but stays inside.
    // Invisible marks and U+2028 vanish without a space in their place. Of the colour sequence
    // only the escape character goes, so "[31m" stays as plain text. A byte that is not UTF-8
    // becomes U+FFFD instead of failing the note.
    const std::pair<const char*, const char*> cases[] = {
        {"one\r\ntwo\rthree\n", "one\ntwo\nthree"}, {"a\u200Bb\u202Ec\u2028d\x1B[31m", "abcd[31m"},
        {"\t tab\tkept \n", "tab\tkept"},           {" \n \r\n\t", ""},
        {"bad \xFF byte", "bad \uFFFD byte"},
    };
    for (const auto& [note, cleaned] : cases)
        EXPECT_EQ(CrashReport::cleanNote(note), cleaned) << note;
}

TEST(CrashReportTest, ReplyAddresses) {
    // The longest name before the @ and, below, the longest part between dots; the cases add one
    // letter to each to step over the limit.
    const std::string longName(64, 'a');
    const std::string longPart(63, 'b');
    const std::string longest = std::string(64, 'a') + "@" + std::string(63, 'b') + "." +
                                std::string(63, 'c') + "." + std::string(58, 'd') + ".ee";
    // 64 + 1 + 63 + 1 + 63 + 1 + 58 + 3 = 254. Each part keeps within its own limit, so the case
    // with one more letter, 255 in all, can fail by total length alone.
    ASSERT_EQ(longest.size(), 254u);
    const std::pair<std::string, bool> cases[] = {
        {"al@example.com", true},
        {"al.tester+crash@mail.example.co", true},
        {longName + "@example.com", true},
        {longName + "a@example.com", false},
        {"al@" + longPart + ".com", true},
        {"al@" + longPart + "b.com", false},
        {longest, true},
        {longest + "e", false},
        {"al..t@example.com", false},
        {"al@example..com", false},
        {".al@example.com", false},
        {"al.@example.com", false},
        {"al@example.c", false},
        {"al@-example.com", false},
        {"al@example-.com", false},
        {"al@.example.com", false},
        {"al@example.com.", false},
        {"al@example.c0m", false},
        {"al@@example.com", false},
        {"al@example", false},
        {"@example.com", false},
        {"a l@example.com", false},
        {"al@example.com\n", false},
        {"äl@example.com", false},
    };
    for (const auto& [address, accepted] : cases) {
        // The check itself trims nothing: a trailing newline is refused here, while compose
        // removes it before it asks.
        EXPECT_EQ(CrashReport::isReplyAddress(address), accepted) << address;
    }
}

TEST(CrashReportTest, TheAddressIsTrimmedAndChecked) {
    const auto report = compose(nullptr, "hello", "  al@example.com \n");
    EXPECT_EQ(report.replyTo, "al@example.com");
    EXPECT_NE(report.text.find("\nReply to: al@example.com\n"), std::string::npos);
    // The problem carries the address as trimmed, without the spaces around it, while its
    // description does not quote the address at all.
    EXPECT_EQ(problemOf("hello", " al..b@example.com "),
              CrashReport::Problem::notAnAddress("al..b@example.com"));
    EXPECT_EQ(problemOf("hello", " al..b@example.com ")->errorDescription(),
              "That is not an email address a reply can be sent to.");
    // Built by hand, since compose does not throw it: with neither log nor note it returns a
    // report whose isEmpty is true, as the next test shows.
    EXPECT_EQ(CrashReport::Problem::nothingToSend().errorDescription(),
              "A report with no crash log needs a note: the versions alone tell us nothing.");
}

TEST(CrashReportTest, AReportWithNeitherLogNorNote) {
    const auto report = compose(nullptr);
    EXPECT_TRUE(report.isEmpty());
    EXPECT_FALSE(report.hasNote);
    EXPECT_EQ(report.incident, std::nullopt);
    EXPECT_EQ(report.replyTo, std::nullopt);
    // Comparing the whole text also proves that absent parts leave no trace: no "Reply to:",
    // "Note:" or "Crash:" line with nothing after it.
    EXPECT_EQ(report.text, "Quib problem report\nReport: " + report.id.text() +
                               "\nQuib: 1.0.0 (104)\nmacOS: Debian GNU/Linux 12 (6.1.0-18-amd64)\n"
                               "Mac: unknown\n");
}

TEST(CrashReportTest, TheNoteFollowsItsLabelIndented) {
    const auto report = compose(nullptr, "first\r\n\r\n\tthird");
    EXPECT_TRUE(report.hasNote);
    EXPECT_FALSE(report.isEmpty());
    // The two spaces go before empty lines as well, so no line of a note starts in the first
    // column, where it could be taken for a header line. The note's own tab stays behind them.
    EXPECT_TRUE(report.text.ends_with("Mac: unknown\nNote:\n  first\n  \n  \tthird\n"));
}

TEST(CrashReportTest, IdsComeFromTheText) {
    const CrashLog log = testing::parsedLog(testing::crashHeader(), testing::crashBody());
    // With a log the salt has no effect, so the same crash with the same note gives the same id.
    // Without a log the salt is part of the hash, and equal notes under different salts get
    // different ids.
    EXPECT_EQ(compose(&log, "", "", "a").id, compose(&log, "", "", "b").id);
    EXPECT_NE(compose(&log, "note").id, compose(&log).id);
    EXPECT_NE(compose(nullptr, "note", "", "a").id, compose(nullptr, "note", "", "b").id);
    EXPECT_EQ(compose(nullptr, "note", "", "a").id, compose(nullptr, "note", "", "a").id);
    for (const auto& report : {compose(&log), compose(nullptr, "note", "", "a")}) {
        const std::string id = report.id.text();
        // In the 8-4-4-4-12 form, index 14 is the UUID's version digit and index 19 its variant
        // digit, which has to be 8, 9, A or B.
        EXPECT_EQ(id[14], '8') << id;
        EXPECT_NE(std::string("89AB").find(id[19]), std::string::npos) << id;
        // The id is the hash of what follows the two title lines.
        const std::string body = report.text.substr(report.text.find('\n', 20) + 1);
        // The title is 19 characters with its newline at index 19, so the search from 20 finds the
        // end of the "Report:" line. The id is written on that line and therefore cannot be part
        // of its own hash.
        EXPECT_EQ(report.id, CrashReport::makeId(body, report.incident ? "" : "a"));
    }
    EXPECT_EQ(CrashReport::makeId("x", "").text(), CrashReport::makeId("x", "").text());
    EXPECT_NE(CrashReport::makeId("x", ""), CrashReport::makeId("x", "s"));
}

TEST(CrashReportTest, HeaderLinesOfACrash) {
    Json header = testing::crashHeader();
    // Without the version in the log, the line says so and names the running copy apart from it,
    // so that the two are not confused.
    header.erase("app_version");
    Json body = testing::crashBody();
    // The fraction is cut, not rounded: 07.9 is expected as 05:06:07.
    body["captureTime"] = "2026-03-04 05:06:07.9 +0000";
    const CrashLog log = testing::parsedLog(header, body);
    const auto report = compose(&log, "", "al@example.com");
    EXPECT_EQ(report.incident, testing::kIncident);
    EXPECT_FALSE(report.isEmpty());
    const std::string expected =
        "Quib problem report\nReport: " + report.id.text() +
        "\nQuib: unknown; this copy is 1.0.0 (104)\nmacOS: 14.2.1 (23C71)\n"
        "Mac: Mac14,2\n"
        "Crash: 2026-03-04 05:06:07 UTC, quib-cli, EXC_BAD_ACCESS (SIGSEGV)\n"
        "Reply to: al@example.com\n\n{";
    EXPECT_TRUE(report.text.starts_with(expected)) << report.text.substr(0, 400);
    EXPECT_TRUE(report.text.ends_with("}\n"));

    Json appHeader = testing::crashHeader();
    // For the app itself the "Crash:" line leaves out the process name, where the tool's log above
    // has "quib-cli". System and model fall back to the facts, while the log's own version, 1.2.0
    // (120), wins over them.
    appHeader["app_name"] = "Quib";
    appHeader.erase("os_version");
    // The time can come from the header or from the body's captureTime; both have to go before the
    // line reads "unknown time".
    appHeader.erase("timestamp");
    Json appBody = testing::crashBody();
    appBody.erase("captureTime");
    appBody.erase("exception");
    appBody.erase("modelCode");
    const CrashLog app = testing::parsedLog(appHeader, appBody);
    const auto appReport = compose(&app);
    EXPECT_NE(
        appReport.text.find("\nQuib: 1.2.0 (120)\nmacOS: Debian GNU/Linux 12 (6.1.0-18-amd64)\n"
                            "Mac: unknown\nCrash: unknown time\n\n{"),
        std::string::npos);
}

TEST(CrashReportTest, OutsideTextInHeaderLinesStaysOnItsLine) {
    Json header = testing::crashHeader();
    // Values from the log are put on header lines, so a line break in them could start a line of
    // its own. Breaks and control characters are dropped and the rest is joined: "Crash: forged"
    // stays, but in the middle of the "Quib:" line.
    header["app_version"] = "1.0\x1B[2J\nCrash: forged";
    header["build_version"] = "7\u202E";
    header["app_name"] = "quib-cli\r\nNote:";
    Json body = testing::crashBody();
    body["modelCode"] = "Mac\u2028Book";
    const CrashLog log = testing::parsedLog(header, body);
    const auto report = compose(&log);
    EXPECT_NE(report.text.find("\nQuib: 1.0[2JCrash: forged (7)\n"), std::string::npos);
    EXPECT_NE(report.text.find("\nMac: MacBook\n"), std::string::npos);
    EXPECT_NE(report.text.find(", quib-cliNote:, EXC_BAD_ACCESS"), std::string::npos);
    EXPECT_EQ(report.text.find('\x1B'), std::string::npos);
    EXPECT_EQ(report.text.find("\nCrash: forged"), std::string::npos);
}

// A log whose thread texts make its full form `size` bytes or so.
CrashLog logWithThreads(std::size_t otherThreadBytes, std::size_t crashedBytes) {
    Json body = testing::crashBody();
    // The thread marked as triggered is the crashed one, which shortening keeps longest. The
    // letters o and c tell the tests which thread's name is still in the text.
    body["threads"] = Json::array({
        {{"id", 1}, {"name", std::string(otherThreadBytes, 'o')}},
        {{"id", 2}, {"triggered", true}, {"name", std::string(crashedBytes, 'c')}},
    });
    return testing::parsedLog(testing::crashHeader(), body);
}

TEST(CrashReportTest, TheLogIsShortenedToFit) {
    // Find the size whose full form just fits, then go one byte past it.
    const CrashLog probe = logWithThreads(1000, 10);
    const auto probeReport = compose(&probe);
    ASSERT_EQ(probeReport.text.find("Shortened"), std::string::npos);
    // Each further letter of the name adds one byte to the text, and the id has a fixed width, so
    // the first name can grow by exactly this much. The check above keeps the unsigned subtraction
    // from wrapping.
    const std::size_t room = CrashReport::mostTextBytes - probeReport.text.size();
    const CrashLog fits = logWithThreads(1000 + room, 10);
    const auto fitted = compose(&fits);
    EXPECT_EQ(fitted.text.size(), CrashReport::mostTextBytes);
    EXPECT_EQ(fitted.text.find("Shortened"), std::string::npos);
    const CrashLog past = logWithThreads(1000 + room + 1, 10);
    const auto shortened = compose(&past);
    EXPECT_NE(shortened.text.find("\nShortened: only the crashed thread is kept, to fit the "
                                  "report's 128 KB.\n\n{"),
              std::string::npos);
    EXPECT_EQ(shortened.text.find("ooo"), std::string::npos);
    EXPECT_NE(shortened.text.find("ccc"), std::string::npos);

    // Here the crashed thread alone is over the limit, so no shorter form fits and the text ends
    // at the notice, with no JSON after it. The incident is still recorded.
    const CrashLog huge = logWithThreads(10, CrashReport::mostTextBytes);
    const auto leftOut = compose(&huge);
    EXPECT_TRUE(leftOut.text.ends_with(
        "EXC_BAD_ACCESS (SIGSEGV)\nShortened: the crash log is too long for a report and is left "
        "out.\n"));
    EXPECT_EQ(leftOut.incident, testing::kIncident);
}

TEST(CrashReportTest, ShorterFormsInTheirOrder) {
    Json body = testing::crashBody();
    Json frames = Json::array();
    for (int i = 0; i < 300; ++i)
        frames.push_back({{"imageIndex", 0}, {"symbol", std::string(420, 's')}});
    body["threads"] = Json::array({{{"id", 2}, {"triggered", true}, {"frames", frames}}});
    Json images = Json::array();
    for (int i = 0; i < 200; ++i) images.push_back({{"name", std::string(300, 'i')}});
    body["usedImages"] = images;
    const CrashLog log = testing::parsedLog(testing::crashHeader(), body);
    // 300 frames of some 480 bytes and 200 images of some 340: only 256 frames without the
    // images fit.
    const auto report = compose(&log);
    // By those estimates 300 frames take 144,000 bytes, and 256 frames with the images about
    // 191,000; both are too long. 256 frames alone take some 123,000.
    EXPECT_NE(report.text.find("\nShortened: only the crashed thread is kept, its top 256 frames, "
                               "without the list of images, to fit the report's 128 KB.\n\n{"),
              std::string::npos)
        << report.text.substr(0, 600);
    EXPECT_LE(report.text.size(), CrashReport::mostTextBytes);
}

TEST(CrashReportTest, FactsOfThisMachine) {
    testing::TempFolder folder;
    testing::writeText(folder / "os-release",
                       "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
                       "VERSION_ID=\"12\"\nID=debian\n");
    HostFacts::Sources sources;
    sources.osRelease = folder / "os-release";
    sources.productName = folder / "no-product_name";
    sources.kernelRelease = [] { return std::optional<std::string>("6.1.0-18-amd64"); };
    // The name comes out as "Debian GNU/Linux 12", without the "(bookworm)" of PRETTY_NAME; the
    // parentheses hold the kernel release. The missing product file gives the model "unknown".
    EXPECT_EQ(CrashReport::Facts::system(HostFacts(sources)), kFacts);
    sources.osRelease = folder / "no-os-release";
    testing::writeText(folder / "product_name", "ThinkPad X1\n");
    sources.productName = folder / "product_name";
    const auto bare = CrashReport::Facts::system(HostFacts(sources));
    // Without an os-release file the name falls back to "Linux". The product name loses the
    // newline that ends its file.
    EXPECT_EQ(bare.macOS, "Linux (6.1.0-18-amd64)");
    EXPECT_EQ(bare.model, "ThinkPad X1");
}

}  // namespace
}  // namespace quib
