// The crash commands through `run`: a temporary home holding crash logs, the settings store of
// the fixture, a transport the test answers for, and the loopback HTTPS server where the real
// client is wanted.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "cli/CommandFixture.hpp"
#include "cli/frame/Terminal.hpp"
#include "cli/output/DisplayWidth.hpp"
#include "crash/CrashFixtures.hpp"
#include "crash/CrashLogs.hpp"
#include "crash/CrashSends.hpp"
#include "platform/TlsTestServer.hpp"
#include "settings/AppDefaults.hpp"
#include "support/TerminalLine.hpp"

namespace quib::cli {
namespace {

using std::chrono::seconds;

// The two ids first differ at the eighth character, D against E. So 65BF matches both logs, while
// 65BF1C2D picks out this one alone.
const std::string kCrashId = "65BF1C2D-8E3A-4C1B-9F2D-0A1B2C3D4E5F";
const std::string kOtherId = "65BF1C2E-0000-4000-8000-000000000002";

// Runs the crash commands in-process. Each call builds its inputs afresh from the fields below, so
// a test can change the piped text, the kind of build or the service's answer between two calls.
class CrashCommandTest : public testing::CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        // A fixed now keeps log ages and printed times the same on each run.
        now = fromUnixSeconds(1'772'600'767);  // 2026-03-04 05:06:07 UTC
        // Made anew for each test, so the count of posted requests starts at zero.
        transport = std::make_shared<Transport>();
    }

    struct Transport {
        std::vector<HttpRequest> requests;
        // What the service answers: status and body, or nullopt for no answer at all. The body
        // here ends in a newline, which must not keep it from being read as "sent".
        std::optional<HttpReply> reply = HttpReply{200, "sent\n"};
    };

    // A log of the tool, version 1.4 (212), captured at `time` (none: undated).
    void addLog(const std::string& incident, std::optional<Instant> time,
                const std::string& version = "1.4") {
        Json header = quib::testing::crashHeader(incident);
        header["app_version"] = version;
        header["build_version"] = "212";
        Json body = quib::testing::crashBody();
        if (time) {
            // One stamp goes into both header and body, because a log's time can come from either
            // of them.
            const std::string stamp = CrashLog::utcText(CrashTime::fromInstant(*time));
            header["timestamp"] = stamp;
            body["captureTime"] = stamp;
        } else {
            // Both stamps have to go. With one left, the log would still have a time and would not
            // count as undated.
            header.erase("timestamp");
            body.erase("captureTime");
        }
        // The id is part of the file name, so logs with different ids lie side by side.
        quib::testing::writeText(reportsFolder() / ("quib-cli-" + incident + ".ips"),
                                 quib::testing::crashText(header, body));
    }
    std::filesystem::path reportsFolder() const { return CrashLogs::reportsFolder(root / "home"); }

    RunInputs crashInputs(std::vector<std::string> arguments) const {
        RunInputs made = inputs(std::move(arguments));
        made.pipedInput = piped;
        made.isDevelopmentBuild = developmentBuild;
        // The lambda holds its own share of the transport, which lets this const method record
        // requests. It completes before it returns, so no test has to wait, and it reads the reply
        // at the time of the call, so a reply set later still counts.
        made.httpsPost = [t = transport](const HttpRequest& request,
                                         HttpsPost::Completion completion) {
            t->requests.push_back(request);
            completion(t->reply);
        };
        return made;
    }
    // Puts "crash" in front of the arguments, so crash({}) runs the bare command.
    CLIResult crash(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), "crash");
        return QuibCLI::run(crashInputs(std::move(arguments)));
    }
    std::size_t posted() const { return transport->requests.size(); }

    // The store the commands themselves use: sends written here are seen by the next run, and
    // sends a run records can be removed here.
    UserDefaults store() const { return AppDefaults::sharedStore(environment); }

    std::shared_ptr<Transport> transport;
    // Nothing piped in, which is not the same as empty text piped in: a note read from stdin fails
    // for the first and is merely empty for the second.
    PipedInput piped = PipedInput::none();
    bool developmentBuild = false;
};

TEST_F(CrashCommandTest, ListShowsOneLineACrashOfTheLastThirtyDays) {
    addLog(kCrashId, now);
    const CLIResult listed = crash({"list"});
    // The list cuts the id to eight characters and the time to the minute. The seven seconds of
    // 05:06:07 do not show.
    EXPECT_EQ(listed, (CLIResult{0,
                                 "65BF1C2D  2026-03-04 05:06 UTC  quib-cli  1.4 (212)  "
                                 "EXC_BAD_ACCESS (SIGSEGV)\n",
                                 ""}));
    // Without a subcommand, crash lists.
    EXPECT_EQ(crash({}), listed);
}

TEST_F(CrashCommandTest, ThePeriodIsThirtyDaysToTheSecondAndUndatedLogsAlwaysShow) {
    // 30 days of 86,400 seconds are 2,592,000 seconds. A log exactly that old is still listed, and
    // the next one, a second older, is not.
    addLog("00000001-0000-4000-8000-000000000001", now - seconds(2'592'000));
    addLog("00000002-0000-4000-8000-000000000002", now - seconds(2'592'001));
    // An undated log has no age to compare, so it is shown rather than silently dropped.
    addLog("00000003-0000-4000-8000-000000000003", std::nullopt);
    const std::string text = crash({"list"}).standardOutput;
    EXPECT_NE(text.find("00000001"), std::string::npos);
    EXPECT_EQ(text.find("00000002"), std::string::npos);
    EXPECT_NE(text.find("00000003  unknown time"), std::string::npos) << text;
    EXPECT_NE(crash({"list", "--all"}).standardOutput.find("00000002"), std::string::npos);
}

TEST_F(CrashCommandTest, AnEmptyListSaysWhereToLook) {
    // The plain list points to --all, since older logs may exist. With --all there is nothing
    // wider to suggest, and JSON gives an empty array in place of a sentence.
    EXPECT_EQ(crash({"list"}), (CLIResult{0,
                                          "No crash log of Quib's in the last 30 days. `quib-cli "
                                          "crash list --all` shows older ones.\n",
                                          ""}));
    EXPECT_EQ(crash({"list", "--all"}), (CLIResult{0, "No crash log of Quib's was found.\n", ""}));
    EXPECT_EQ(crash({"list", "-j"}), (CLIResult{0, "{\n  \"crashes\": []\n}\n", ""}));
}

TEST_F(CrashCommandTest, TheJsonListHasFullIdsUtcTimesAndNulls) {
    // The extra 600 milliseconds must not turn 05:06:07 into 05:06:08: the fraction is dropped,
    // not rounded.
    addLog(kCrashId, now + std::chrono::milliseconds(600));
    Json header = quib::testing::crashHeader(kOtherId);
    header.erase("app_version");
    header.erase("build_version");
    header.erase("timestamp");
    Json body = quib::testing::crashBody();
    body.erase("captureTime");
    body.erase("exception");
    quib::testing::writeText(reportsFolder() / "quib-cli-bare.ips",
                             quib::testing::crashText(header, body));
    UserDefaults settings = store();
    // The first list holds the times of past sends, which count towards the daily limit. The
    // second holds the ids of crashes already reported, and it is this one that sets "sent" for
    // the log.
    CrashSends({now}, {kCrashId}).write(settings);
    const Json listed = parseJson(crash({"list", "-j"}).standardOutput);
    ASSERT_EQ(listed["crashes"].size(), 2u);
    EXPECT_EQ(listed["crashes"][0], (Json{{"id", kCrashId},
                                          {"app", "quib-cli"},
                                          {"version", "1.4"},
                                          {"build", "212"},
                                          {"time", "2026-03-04T05:06:07Z"},
                                          {"exception", "EXC_BAD_ACCESS (SIGSEGV)"},
                                          {"offered", false},
                                          {"sent", true}}));
    // Values the log lacks stay in the record as null, so a reader finds the same keys for both
    // crashes. The undated log comes after the dated one.
    EXPECT_EQ(listed["crashes"][1], (Json{{"id", kOtherId},
                                          {"app", "quib-cli"},
                                          {"version", nullptr},
                                          {"build", nullptr},
                                          {"time", nullptr},
                                          {"exception", nullptr},
                                          {"offered", false},
                                          {"sent", false}}));
    const std::string text = crash({"list"}).standardOutput;
    EXPECT_NE(text.find("65BF1C2D  2026-03-04 05:06 UTC  quib-cli  1.4 (212)  EXC_BAD_ACCESS "
                        "(SIGSEGV)  sent\n"),
              std::string::npos)
        << text;
    // "unknown time" is 12 characters and a full time is 20, so eight spaces of padding come
    // before the two that part the columns. With neither version nor build, the cell is a single
    // question mark.
    EXPECT_NE(text.find("65BF1C2E  unknown time          quib-cli  ?\n"), std::string::npos)
        << text;
}

TEST_F(CrashCommandTest, ValuesFromTheLogStayOnTheirLineAndColumnsLineUp) {
    // The version carries a terminal title sequence and a line break. Printed as it stands, it
    // would reach the terminal as a command and split the row in two.
    addLog(kCrashId, now, "1.4\x1B]0;owned\x07\n2");
    // Two double-width characters: six bytes in UTF-8 but four columns on screen. Padding by bytes
    // or by characters would shift the next column.
    addLog(kOtherId, now - seconds(60), "\u7248\u672C");
    const std::string text = crash({"list"}).standardOutput;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_EQ(text.find('\x1B'), std::string::npos);
    const auto second = text.find('\n') + 1;
    // The exception column starts at the same display column on both lines.
    const std::string first = text.substr(0, second - 1);
    const std::string other = text.substr(second);
    EXPECT_EQ(displayWidth(first.substr(0, first.find("EXC_"))),
              displayWidth(other.substr(0, other.find("EXC_"))))
        << text;
}

TEST_F(CrashCommandTest, EveryCrashCommandWorksWithoutADataFolderAndCreatesNone) {
    // The data folder is set to a plain file, so a command that tried to open or create a database
    // in it would fail. The zero exit codes show that these commands do without it.
    const auto file = root / "not-a-folder";
    quib::testing::writeText(file, "x");
    environment["QUIB_DATA_DIR"] = file.string();
    addLog(kCrashId, now);
    EXPECT_EQ(crash({"list"}).exitCode, 0);
    EXPECT_EQ(crash({"show"}).exitCode, 0);
    EXPECT_EQ(crash({"send", "-y"}).exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(root / "data"));
    EXPECT_FALSE(std::filesystem::exists(root / "share"));
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
}

TEST_F(CrashCommandTest, ShowFailsAsTheIdSays) {
    // With no logs the answer is the same whether or not an id is given.
    const CLIResult none{1, "", "error: No crash log of Quib's was found.\n"};
    EXPECT_EQ(crash({"show"}), none);
    EXPECT_EQ(crash({"show", "65BF"}), none);
    addLog(kCrashId, now);
    addLog(kOtherId, now - seconds(60));
    // Three characters are below the minimum of four, so this is refused as no id at all, with
    // exit code 1.
    EXPECT_EQ(crash({"show", "65b"}),
              (CLIResult{1, "",
                         "error: 65b is not a crash log's id: give its first 4 characters at "
                         "least, as `crash list` shows them.\n"}));
    // A well-formed id that matches nothing has exit code 2, unlike the malformed and ambiguous
    // ones, which have 1.
    EXPECT_EQ(crash({"show", "ABCD"}),
              (CLIResult{2, "",
                         "error: No crash log's id starts with ABCD. `quib-cli crash list --all` "
                         "shows them.\n"}));
    // Matching ignores case. When several logs match, none is chosen: the full ids are listed, so
    // that a longer start can be given.
    EXPECT_EQ(crash({"show", "65bf"}),
              (CLIResult{1, "",
                         "error: More than one crash log's id starts with 65bf:\n  " + kCrashId +
                             "\n  " + kOtherId + "\n"}));
    // The clash between --no-log and an id is reported first; that 65bf is also ambiguous never
    // comes up.
    EXPECT_EQ(crash({"show", "--no-log", "65bf"}),
              (CLIResult{1, "",
                         "error: --no-log makes a report with no crash log, so it takes no id; "
                         "65bf was given.\n"}));
    // Spaces around the id are trimmed, and eight characters are enough to tell the two logs
    // apart.
    EXPECT_EQ(crash({"show", " 65bf1c2d "}).exitCode, 0);
}

TEST_F(CrashCommandTest, ShowPrintsTheReportWithTheSameIdEachTime) {
    addLog(kCrashId, now);
    const CLIResult first = crash({"show"});
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_EQ(first.standardError, "");
    EXPECT_EQ(first.standardOutput.rfind("Quib problem report\nReport: ", 0), 0u);
    EXPECT_NE(first.standardOutput.find("Crash: 2026-03-04 05:06:07 UTC, quib-cli, EXC_BAD_ACCESS"),
              std::string::npos);
    // The whole result is compared, report id included: the same log must give the same report id
    // on each run, or what was shown could not be matched to what is sent.
    EXPECT_EQ(crash({"show", "65BF1C2D"}), first);

    const Json record = parseJson(crash({"show", "-j"}).standardOutput);
    EXPECT_EQ(record.size(), 1u);
    EXPECT_EQ(record["report"]["crash"]["id"], kCrashId);
    EXPECT_EQ(record["report"]["text"].get<std::string>(), first.standardOutput);
    // "Quib problem report" and its newline take 20 characters and "Report: " takes 8, so the id
    // starts at 28 and runs for the 36 characters of a UUID.
    EXPECT_EQ(first.standardOutput.substr(28, 36), record["report"]["id"].get<std::string>());

    const CLIResult a = crash({"show", "--no-log", "--note", "The total looks wrong"});
    const CLIResult b = crash({"show", "--no-log", "--note", "The total looks wrong"});
    // With no log to tie the id to, each run makes a different report, even for the same note.
    EXPECT_NE(a.standardOutput, b.standardOutput);
    const Json noLog = parseJson(crash({"show", "--no-log", "-j"}).standardOutput);
    EXPECT_TRUE(noLog["report"]["crash"].is_null());
}

TEST_F(CrashCommandTest, AReportWithNeitherLogNorNoteSaysSendWouldNotSendIt) {
    const CLIResult shown = crash({"show", "--no-log"});
    EXPECT_EQ(shown.exitCode, 0);
    // The hint goes to standard error, which leaves standard output as the bare report, and
    // showing it still succeeds. The JSON form below leaves the hint out.
    EXPECT_EQ(shown.standardError,
              "This report has neither a crash log nor a note, so `quib-cli crash send` would not "
              "send it.\n");
    EXPECT_EQ(crash({"show", "--no-log", "-j"}).standardError, "");
}

TEST_F(CrashCommandTest, ANotePipedIn) {
    EXPECT_EQ(crash({"show", "--no-log", "--note", "-"}),
              (CLIResult{1, "",
                         "error: --note - reads the note from stdin, and nothing was piped in: "
                         "`echo \"what happened\" | quib-cli crash send --note - --yes`.\n"}));
    // Empty piped text is accepted as no note, so the report has no "Note:" part.
    piped = PipedInput::text("");
    const CLIResult empty = crash({"show", "--no-log", "--note", "-"});
    EXPECT_EQ(empty.exitCode, 0);
    EXPECT_EQ(empty.standardOutput.find("Note:"), std::string::npos);
    piped = PipedInput::text("It crashed\n");
    EXPECT_NE(
        crash({"show", "--no-log", "--note", "-"}).standardOutput.find("Note:\n  It crashed\n"),
        std::string::npos);
    // 65,536 characters is the most that is read in full, so the message can still give the exact
    // length.
    piped = PipedInput::text(std::string(65'536, 'x'));
    EXPECT_EQ(crash({"show", "--no-log", "--note", "-"}).standardError,
              "error: The note is 65536 characters long; a report takes 2000 at most.\n");
    // One character more and reading stops before the end. The true length is then unknown, and
    // the message names only the limit.
    piped = PipedInput::text(std::string(65'537, 'x'));
    EXPECT_EQ(crash({"show", "--no-log", "--note", "-"}).standardError,
              "error: The note piped in is longer than a report takes (2000 characters at most); "
              "nothing was cut or sent.\n");
}

TEST_F(CrashCommandTest, SendRefusesBeforeAskingAndPostsNothing) {
    bool asked = false;
    // The assignment also yields true, so a question asked by mistake would be answered with yes
    // and show up as a posted request too.
    confirm = [&](const std::string&) { return asked = true; };
    // -y answers the question but does not lift the rule that a report needs a log or a note.
    EXPECT_EQ(crash({"send", "--no-log", "-y"}),
              (CLIResult{1, "",
                         "error: A report with no crash log needs a note: the versions alone tell "
                         "us nothing.\n"}));
    EXPECT_EQ(crash({"send", "-y"}),
              (CLIResult{1, "", "error: No crash log of Quib's was found.\n"}));
    addLog(kCrashId, now);
    UserDefaults settings = store();
    // Only the id is recorded, with no send time, so the refusal can come from the repeated crash
    // alone and not from the daily limit.
    CrashSends({}, {kCrashId}).write(settings);
    EXPECT_EQ(
        crash({"send"}),
        (CLIResult{1, "", "error: Not sent: this crash was reported from this Mac already.\n"}));
    std::vector<Instant> five;
    // Five sends, one to five hours ago, all fall within the last 24 hours and fill the limit. The
    // refusal has exit code 3, since waiting helps, where the refusals above have 1.
    for (int i = 0; i < 5; ++i) five.push_back(now - seconds(3600 * (i + 1)));
    CrashSends(five, {}).write(settings);
    EXPECT_EQ(crash({"send", "--no-log", "--note", "sixth"}),
              (CLIResult{3, "",
                         "error: Not sent: this Mac has sent 5 reports in the last 24 hours. Try "
                         "again later.\n"}));
    EXPECT_FALSE(asked);
    EXPECT_EQ(posted(), 0u);
}

TEST_F(CrashCommandTest, WithNoOneToAskNothingIsSent) {
    addLog(kCrashId, now);
    // No confirm is set here and -y is missing, so the command must fail rather than take silence
    // for consent.
    EXPECT_EQ(crash({"send"}),
              (CLIResult{1, "",
                         "error: Nothing was sent: stdin is not a terminal, so there is no one to "
                         "ask. Add --yes (-y) or --force to send without being asked.\n"}));
    EXPECT_EQ(posted(), 0u);
}

TEST_F(CrashCommandTest, TheAnswerToTheQuestionDecides) {
    addLog(kCrashId, now);
    std::string question;
    const auto answering = [&](const std::string& typed) {
        // Stands in for a person typing: the text goes into a pipe that becomes stdin. The write
        // end is closed before the run, so an empty answer reads as end of input instead of
        // blocking.
        int pipeEnds[2];
        EXPECT_EQ(::pipe(pipeEnds), 0);
        EXPECT_EQ(::write(pipeEnds[1], typed.data(), typed.size()),
                  static_cast<ssize_t>(typed.size()));
        ::close(pipeEnds[1]);
        // The real stdin is kept and put back after the run. Otherwise later tests in this process
        // would read from the used-up pipe.
        const int savedInput = ::dup(STDIN_FILENO);
        ::dup2(pipeEnds[0], STDIN_FILENO);
        ::close(pipeEnds[0]);
        confirm = [&](const std::string& text) {
            question = text;
            return promptYesNo(text, "/dev/null");
        };
        const CLIResult result = crash({"send"});
        ::dup2(savedInput, STDIN_FILENO);
        ::close(savedInput);
        return result;
    };
    // A no, a bare Enter and end of input all decline: only a clear yes sends.
    for (const char* no : {"n\n", "\n", ""}) {
        EXPECT_EQ(answering(no), (CLIResult{1, "", "error: Nothing was sent.\n"})) << no;
    }
    EXPECT_EQ(posted(), 0u);
    const std::string report = crash({"show"}).standardOutput;
    // The question contains the whole report, so people see exactly what would leave their Mac
    // before they answer. It can be compared with show because the report id of a log is stable.
    EXPECT_EQ(question,
              report + "\nSend this report to " + std::string(CrashReport::mailbox) + "? [y/N] ");
    // Capitals, surrounding spaces and a missing newline are all accepted.
    for (const char* yes : {"Y\n", " yes \n", "yes"}) {
        // Each answer sends once; the record is cleared between them.
        store().remove(CrashSends::storeKey);
        EXPECT_EQ(answering(yes), (CLIResult{0, "Sent. Thank you.\n", ""})) << yes;
    }
    EXPECT_EQ(posted(), 3u);
}

TEST_F(CrashCommandTest, SendWithYesPrintsTheReportThenThanksAndListMarksItSent) {
    addLog(kCrashId, now);
    const std::string report = crash({"show"}).standardOutput;
    // With --yes no question has shown the report, so it is printed before the thanks. A send that
    // was asked about prints the thanks alone.
    EXPECT_EQ(crash({"send", "--yes"}), (CLIResult{0, report + "\nSent. Thank you.\n", ""}));
    ASSERT_EQ(posted(), 1u);
    EXPECT_EQ(transport->requests[0].url,
              "https://" + std::string(ServiceLinks::productionHost) + "/crash-reports");
    EXPECT_NE(crash({"list"}).standardOutput.find("(SIGSEGV)  sent\n"), std::string::npos);
    // Like --yes, --force only skips the question; a crash already reported is still refused and
    // the count stays at one.
    EXPECT_EQ(crash({"send", "--force"}).exitCode, 1);  // sent already
    EXPECT_EQ(posted(), 1u);
}

TEST_F(CrashCommandTest, EachAnswerHasItsExitCodeAndJsonRecord) {
    // Exit code 1 means the report itself was refused and 3 means a later try may work. The answer
    // word ends at the colon, so "too-often: busy" gives "too-often".
    const struct {
        std::optional<HttpReply> reply;
        int exit;
        const char* word;
        std::string sentence;
    } cases[] = {
        {HttpReply{413, "too-large"}, 1, "too-large", "Not sent: the report was not taken."},
        {HttpReply{400, "not-a-report"}, 1, "not-a-report", "Not sent: the report was not taken."},
        {HttpReply{503, "not-now"}, 3, "not-now",
         "Not sent: the service could not take it now. Try again later."},
        {HttpReply{429, "too-often: busy"}, 3, "too-often",
         "Not sent: too many reports just now. Try again in a minute."},
        {std::nullopt, 3, "no-answer",
         "Not sent: " + std::string(ServiceLinks::productionHost) + " could not be reached."},
    };
    for (const auto& c : cases) {
        transport->reply = c.reply;
        // The loop makes ten failing sends, twice the five allowed in 24 hours. Failed sends must
        // not count, or the later cases would get the limit's message instead of their own.
        const CLIResult text = crash({"send", "--no-log", "--note", "n", "-y"});
        EXPECT_EQ(text.exitCode, c.exit) << c.word;
        EXPECT_EQ(text.standardError, "error: " + c.sentence + "\n");
        const CLIResult json = crash({"send", "--no-log", "--note", "n", "-y", "-j"});
        EXPECT_EQ(json.exitCode, c.exit);
        // With -j the failure is told by the record and the exit code alone.
        EXPECT_EQ(json.standardError, "");
        const Json record = parseJson(json.standardOutput);
        EXPECT_EQ(record["sent"], "not-sent");
        EXPECT_EQ(record["answer"], c.word);
        EXPECT_TRUE(record["report"]["crash"].is_null());
    }
    transport->reply = HttpReply{200, "sent"};
    const Json sent =
        parseJson(crash({"send", "--no-log", "--note", "n", "-y", "-j"}).standardOutput);
    EXPECT_EQ(sent["sent"], "sent");
    EXPECT_EQ(sent["answer"], "sent");
}

TEST_F(CrashCommandTest, ADevelopmentBuildSendsOnlyToANamedHost) {
    // A development build posts nothing until QUIB_CRASH_HOST names a host, which keeps trial
    // crashes away from the production service.
    developmentBuild = true;
    const CLIResult result = crash({"send", "--no-log", "--note", "n", "-y", "-j"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(parseJson(result.standardOutput)["answer"], "debug-build");
    EXPECT_EQ(posted(), 0u);
    // The host goes into the address with its port as given. The transport is the test's own, so
    // no connection is made.
    environment["QUIB_CRASH_HOST"] = "127.0.0.1:9";
    EXPECT_EQ(crash({"send", "--no-log", "--note", "n", "-y"}).exitCode, 0);
    EXPECT_EQ(posted(), 1u);
    EXPECT_EQ(transport->requests[0].url, "https://127.0.0.1:9/crash-reports");
}

TEST_F(CrashCommandTest, AHostThatIsNoBareHostPostsNothing) {
    for (const char* host : {"evil.example/steal?x=", "user@evil.example", "a\x1B[2Jb"}) {
        environment["QUIB_CRASH_HOST"] = host;
        const CLIResult result = crash({"send", "--no-log", "--note", "n", "-y"});
        EXPECT_EQ(result.exitCode, 3) << host;
        // The host is made printable before it is quoted, so its control characters do not reach
        // the terminal.
        EXPECT_EQ(result.standardError,
                  "error: Not sent: " + oneLineText(host) + " could not be reached.\n");
    }
    EXPECT_EQ(posted(), 0u);
}

TEST_F(CrashCommandTest, ACraftedLogTooLargeForAReportIsNeverPosted) {
    // The log is readable, but its 150,000-character version makes the report too large. The
    // message is the one for a report the service refuses; the zero posts show that the decision
    // is made before sending.
    addLog(kCrashId, now, std::string(150'000, '9'));
    EXPECT_EQ(crash({"send", "-y"}),
              (CLIResult{1, "", "error: Not sent: the report was not taken.\n"}));
    EXPECT_EQ(posted(), 0u);
}

TEST_F(CrashCommandTest, TheRealClientPostsToALoopbackServiceItIsToldToTrust) {
    const auto certificate = root / "ca.pem";
    // The server has to exist before the environment is filled in, since its host is known only
    // then.
    quib::testing::TlsTestServer server(certificate);
    environment["QUIB_CRASH_HOST"] = server.host();
    environment["QUIB_CRASH_CA_FILE"] = certificate.string();
    addLog(kCrashId, now);
    RunInputs real = crashInputs({"crash", "send", "-y"});
    // Clearing the test's transport makes run use the real HTTPS client.
    real.httpsPost = nullptr;
    const CLIResult result = QuibCLI::run(real);
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_TRUE(result.standardOutput.ends_with("\nSent. Thank you.\n"));
    const auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].requestLine, "POST /crash-reports HTTP/1.1");
    const Json body = parseJson(received[0].body);
    // The thanks with the newlines around them take 18 characters. Cutting 17 leaves the report
    // plus one newline, which the newline added on the left matches.
    EXPECT_EQ(body["text"].get<std::string>() + "\n",
              result.standardOutput.substr(0, result.standardOutput.size() - 17));
    // Without the bundle the test service's certificate is not trusted.
    environment.erase("QUIB_CRASH_CA_FILE");
    // The first run has marked the crash as sent, so sending it again would stop with exit code 1
    // before connecting. A note without a log gets as far as the failed handshake, which counts as
    // no answer.
    RunInputs untrusted = crashInputs({"crash", "send", "--no-log", "--note", "n", "-y"});
    untrusted.httpsPost = nullptr;
    EXPECT_EQ(QuibCLI::run(untrusted).exitCode, 3);
}

TEST(PipedInputTest, ReadsOneBytePastTheLimitAndRepairsTheText) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // 70,000 bytes can be more than a pipe holds, so the write may block until someone reads. On a
    // single thread the test would hang.
    std::thread writer([fd = ends[1]] {
        const std::string chunk(70'000, 'x');
        (void)::write(fd, chunk.data(), chunk.size());
        ::close(fd);
    });
    const auto read = PipedInput::readDescriptor(ends[0]);
    ASSERT_TRUE(read);
    // One byte more than the 65,536 allowed is enough to tell that the text is too long without
    // reading all of it.
    EXPECT_EQ(read->size(), 65'537u);
    char rest[8];
    // 4,463 of the 70,000 bytes are left over, so this read must find some. It also comes before
    // the join, while the writer may still be finishing.
    EXPECT_GT(::read(ends[0], rest, sizeof rest), 0);  // the rest stayed unread
    writer.join();
    ::close(ends[0]);

    ASSERT_EQ(::pipe(ends), 0);
    (void)::write(ends[1],
                  "a\xFF"
                  "b",
                  3);
    ::close(ends[1]);
    // The byte FF never occurs in UTF-8. It becomes one replacement character, and the letters
    // around it are kept.
    EXPECT_EQ(PipedInput::readDescriptor(ends[0]), "a\uFFFDb");
    ::close(ends[0]);
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[1]);
    // A pipe closed without data gives empty text, while none() gives no value at all. The note
    // option depends on this difference.
    EXPECT_EQ(PipedInput::readDescriptor(ends[0]), "");
    ::close(ends[0]);
    EXPECT_EQ(PipedInput::none()(), std::nullopt);
}

}  // namespace
}  // namespace quib::cli
