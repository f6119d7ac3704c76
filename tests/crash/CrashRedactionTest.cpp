/*
 * Checks how private text is taken out of a crash log: the home folder becomes ~ and given names
 * become labels such as USER or MAC. The work has two stages, which are tested apart and then
 * together. Selecting the header and body fields leaves their values unblanked, and the final text
 * is where the replacements are applied to the selected JSON. A deliberately untidy log feeds most
 * of the selecting tests, so that unknown fields and values of the wrong type are covered too.
 */
#include "crash/CrashRedaction.hpp"

#include <gtest/gtest.h>

#include "crash/CrashFixtures.hpp"

namespace quib {
namespace {

using Names = std::vector<CrashRedaction::Name>;

// The two-letter name has no effect by itself, as the table below shows for al; the full name and
// the home folder do the replacing in these tests.
CrashRedaction alsRedaction() {
    return CrashRedaction("/Users/al/", {{"al", "USER"}, {"Al Tester", "USER"}});
}

TEST(CrashRedactionTest, BlanksTheHomeFolderAndNamesWhereTheyStandAlone) {
    struct Case {
        const char* home;
        Names names;
        const char* text;
        const char* blanked;
    };
    // A trailing slash on the home folder is ignored, and a home of / or nothing replaces nothing.
    // The folder must end at a real boundary: /Users/alice, /Users/al.old and /Users/al-2 stay.
    // For names the dot, hyphen and slash do count as boundaries, while letters, digits and
    // underscores don't, so bob.bob is replaced and bob2 is not. A name of two characters after
    // trimming is left alone; one of three is used. Listing bob before Bob Tester still gives one
    // USER, so the longer name is matched first.
    const Case cases[] = {
        {"/Users/al/", {}, "/Users/al/Library/x", "~/Library/x"},
        {"/Users/al/", {}, "/Users/alice/Library", "/Users/alice/Library"},
        {"/Users/al/", {}, "x/Users/al/Library", "x/Users/al/Library"},
        {"/Users/al/", {}, "(/Users/al)", "(~)"},
        {"/Users/al/", {}, "at /Users/al", "at ~"},
        {"/Users/al/",
         {},
         "\"/Users/al\", '/Users/al'; /Users/al: [/Users/al] {/Users/al}",
         "\"~\", '~'; ~: [~] {~}"},
        {"/Users/al", {}, "/Users/al.old /Users/al-2", "/Users/al.old /Users/al-2"},
        {"/", {}, "/Users/al", "/Users/al"},
        {"", {}, "/Users/al", "/Users/al"},
        {"", {{"al", "USER"}}, "al was here", "al was here"},
        {"", {{" al \n", "USER"}}, "al was here", "al was here"},
        {"", {{"bob", "USER"}}, "bob was here", "USER was here"},
        {"", {{"bob", "USER"}}, "BOB's and Bob's", "USER's and USER's"},
        {"", {{"bob", "USER"}}, "bobby _bob bob_ 1bob bob2 ébob", "bobby _bob bob_ 1bob bob2 ébob"},
        {"", {{"bob", "USER"}}, "bob.bob-bob/bob", "USER.USER-USER/USER"},
        {"", {{"bob", "USER"}, {"Bob Tester", "USER"}}, "Bob Tester wrote", "USER wrote"},
        {"", {{"mymac", "MAC"}, {"mymac.local", "MAC"}}, "mymac.local and mymac", "MAC and MAC"},
        {"", {{"bob", "$1\\0"}}, "hi bob", "hi $1\\0"},
        {"", {{"Émile", "USER"}}, "ÉMILE émile", "USER USER"},
        {"", {{"a.b*c", "USER"}}, "a.b*c axbbc", "USER axbbc"},
    };
    for (const auto& c : cases) {
        // Names and labels are both taken literally: the dot and star in a.b*c match just
        // themselves, and $1 in a label is not read as a group reference.
        const CrashRedaction redaction(c.home, c.names);
        EXPECT_EQ(redaction.replacingNames(c.text), c.blanked) << c.home << " | " << c.text;
    }
}

TEST(CrashRedactionTest, ANameWithAQuoteIsFoundInJsonTextToo) {
    const CrashRedaction redaction("", {{"Al \"Ace\" Tester", "USER"}});
    // One name makes two rules here, the plain spelling and the one with its quotes escaped as
    // JSON writes them. With the plain rule alone the name would survive inside JSON strings.
    EXPECT_EQ(redaction.ruleCount(), 2u);
    EXPECT_EQ(redaction.replacingNames(R"j({"n":"Al \"Ace\" Tester"} Al "Ace" Tester)j"),
              R"j({"n":"USER"} USER)j");
    const CrashRedaction home("/Users/a\"b", {});
    // The home folder gets the same two spellings when it contains a quote.
    EXPECT_EQ(home.replacingNames(R"j("/Users/a\"b/x" /Users/a"b/y)j"), R"j("~/x" ~/y)j");
}

TEST(CrashRedactionTest, ChangingAFieldBuildsTheRulesAgain) {
    CrashRedaction redaction("", {});
    EXPECT_EQ(redaction.ruleCount(), 0u);
    redaction.setNames({{"bob", "USER"}});
    EXPECT_EQ(redaction.replacingNames("bob"), "USER");
    redaction.setHome("/home/bob");
    // The home folder is replaced before the name inside it can be: the result is ~/x and not
    // /home/USER/x.
    EXPECT_EQ(redaction.replacingNames("/home/bob/x bob"), "~/x USER");
    redaction.setNames({});
    // Clearing the names leaves the home rule in force, so bob now stays but the path is still
    // shortened.
    EXPECT_EQ(redaction.replacingNames("/home/bob/x bob"), "~/x bob");
    EXPECT_EQ(redaction.home(), "/home/bob");
}

// Mixes good values with ones to be dropped: unknown keys, a launch time that is no date, a
// termination that is a string, and a number or string where an object belongs in a list. The
// capture time is an hour ahead of UTC, so 10:23:45 +0100 has to come out as 09:23:45 +0000.
CrashLog fixtureLog() {
    Json header = testing::crashHeader();
    header["foreign"] = "Al Tester";
    header["slice_uuid"] = "/Users/al/x";
    Json body = Json::parse(R"j({
        "pid": 1,
        "procPath": "/Users/al/Apps/quib-cli",
        "captureTime": "2024-01-15 10:23:45.00 +0100",
        "procLaunch": "soon",
        "exception": {"type": "EXC_BAD_ACCESS", "signal": "SIGSEGV", "extra": "x"},
        "termination": "killed",
        "threads": [
            {"id": 1, "name": "Al Tester's thread", "extra": 1,
             "frames": [{"imageIndex": 0, "symbol": "f", "junk": 1}, {"imageIndex": 1}, 3]},
            {"id": 2, "triggered": true,
             "frames": [{"imageIndex": 0}, {"imageIndex": 1}, {"imageIndex": 2}]},
            "not a thread"
        ],
        "usedImages": [{"name": "quib-cli", "path": "/Users/al/bin/quib-cli", "foo": 1}, 5],
        "asi": {"Al Tester": ["Al Tester was here"]},
        "lastExceptionBacktrace": [{"imageIndex": 3}, {"x": 1}, 7],
        "bundleInfo": {"CFBundleIdentifier": "com.dravilon.quib", "x": 1}
    })j");
    return testing::parsedLog(header, body);
}

TEST(CrashRedactionTest, TheHeaderKeepsItsFieldsWithTheStampInUtc) {
    // The unknown field is gone, but the path in slice_uuid is still whole, because selecting
    // fields doesn't blank them.
    EXPECT_EQ(alsRedaction().header(fixtureLog()), Json::parse(R"j({
        "app_name": "quib-cli", "app_version": "1.2.0", "build_version": "120",
        "bug_type": "309", "incident_id": "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3",
        "os_version": "macOS 14.2.1 (23C71)", "slice_uuid": "/Users/al/x",
        "timestamp": "2024-01-15 09:23:45.0000 +0000"})j"));
    Json header = testing::crashHeader();
    header["timestamp"] = "yesterday";
    // A stamp that can't be read as a date is left out instead of being passed on as it stands.
    EXPECT_FALSE(alsRedaction()
                     .header(testing::parsedLog(header, testing::crashBody()))
                     .contains("timestamp"));
}

TEST(CrashRedactionTest, TheBodyKeepsWhatTheCallerAsksFor) {
    const CrashLog log = fixtureLog();
    // The first flag keeps all threads, the second the used images, and the last argument limits
    // the frames, with no value meaning no limit. List items that aren't objects vanish, whereas
    // an object with nothing worth keeping stays as {}, which is why the backtrace ends with an
    // empty frame.
    EXPECT_EQ(alsRedaction().body(log, true, true, std::nullopt), Json::parse(R"j({
        "procPath": "/Users/al/Apps/quib-cli",
        "captureTime": "2024-01-15 09:23:45.0000 +0000",
        "exception": {"type": "EXC_BAD_ACCESS", "signal": "SIGSEGV"},
        "threads": [
            {"id": 1, "name": "Al Tester's thread",
             "frames": [{"imageIndex": 0, "symbol": "f"}, {"imageIndex": 1}]},
            {"id": 2, "triggered": true,
             "frames": [{"imageIndex": 0}, {"imageIndex": 1}, {"imageIndex": 2}]}
        ],
        "usedImages": [{"name": "quib-cli", "path": "/Users/al/bin/quib-cli"}],
        "asi": {"Al Tester": ["Al Tester was here"]},
        "lastExceptionBacktrace": [{"imageIndex": 3}, {}],
        "bundleInfo": {"CFBundleIdentifier": "com.dravilon.quib"}
    })j"));
    const Json cut = alsRedaction().body(log, false, false, 2);
    // Thread 1 isn't marked as triggered and goes; thread 2 has three frames and keeps its first
    // two.
    EXPECT_EQ(cut["threads"], Json::parse(R"j([{"id": 2, "triggered": true,
        "frames": [{"imageIndex": 0}, {"imageIndex": 1}]}])j"));
    EXPECT_FALSE(cut.contains("usedImages"));
    EXPECT_EQ(cut["lastExceptionBacktrace"], Json::parse(R"j([{"imageIndex": 3}, {}])j"));
    // A limit of zero empties the frame lists but keeps their keys and the threads around them. A
    // limit of 50 on three frames changes nothing.
    const Json none = alsRedaction().body(log, true, true, 0);
    EXPECT_EQ(none["lastExceptionBacktrace"], Json::array());
    for (const auto& thread : none["threads"]) EXPECT_EQ(thread["frames"], Json::array());
    EXPECT_EQ(alsRedaction().body(log, true, true, 50)["threads"][1]["frames"].size(), 3u);
}

TEST(CrashRedactionTest, NoTriggeredThreadLeavesAnEmptyList) {
    Json body = testing::crashBody();
    // Only the boolean true marks a thread as triggered; the string "yes" doesn't count.
    body["threads"] = Json::parse(R"j([{"id": 1}, {"id": 2, "triggered": "yes"}])j");
    const CrashLog log = testing::parsedLog(testing::crashHeader(), body);
    EXPECT_EQ(alsRedaction().body(log, false, true, std::nullopt)["threads"], Json::array());
    // A value that is no list can't be filtered by thread and passes through unchanged.
    body["threads"] = "not a list";
    EXPECT_EQ(alsRedaction().body(testing::parsedLog(testing::crashHeader(), body), false, true,
                                  std::nullopt)["threads"],
              "not a list");
}

TEST(CrashRedactionTest, TheTextIsBlankedSortedJsonWithPlainSlashes) {
    const auto text = alsRedaction().text(fixtureLog(), true, true, std::nullopt);
    ASSERT_TRUE(text);
    const auto lineEnd = text->find('\n');
    ASSERT_NE(lineEnd, std::string::npos);
    const std::string header = text->substr(0, lineEnd);
    // The header is one compact line with sorted keys, and here the path in slice_uuid has become
    // ~/x.
    EXPECT_EQ(
        header,
        R"j({"app_name":"quib-cli","app_version":"1.2.0","bug_type":"309","build_version":"120",)j"
        R"j("incident_id":"0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3","os_version":"macOS 14.2.1 (23C71)",)j"
        R"j("slice_uuid":"~/x","timestamp":"2024-01-15 09:23:45.0000 +0000"})j");
    const std::string bodyText = text->substr(lineEnd + 1);
    EXPECT_NE(bodyText.back(), '\n');
    const Json body = Json::parse(bodyText);
    // Parsing the body and writing it again must give the same bytes, which fixes the key order
    // and layout and proves that the replacements left valid JSON.
    EXPECT_EQ(writeJsonPretty(body), bodyText);
    EXPECT_EQ(body["procPath"], "~/Apps/quib-cli");
    // Keys are blanked as well as values: the name is the key here and also stands in the message
    // under it.
    EXPECT_EQ(body["asi"], Json::parse(R"j({"USER": ["USER was here"]})j"));
    EXPECT_EQ(body["threads"][0]["name"], "USER's thread");
    EXPECT_EQ(body["usedImages"][0]["path"], "~/bin/quib-cli");
    // This also gives the last check its force: with slashes escaped, a leftover home path would
    // not be found by a search for /Users/al.
    EXPECT_EQ(bodyText.find("\\/"), std::string::npos);
    EXPECT_EQ(text->find("Al Tester"), std::string::npos);
    EXPECT_EQ(text->find("/Users/al"), std::string::npos);
}

TEST(CrashRedactionTest, ACacheChangesNoResult) {
    const CrashRedaction redaction = alsRedaction();
    CrashRedaction::Cache cache;
    for (int i = 0; i < 2; ++i) {
        // One cache serves two different requests, all threads first and then the triggered one,
        // so a result stored for the first must not be given out for the second.
        EXPECT_EQ(redaction.text(fixtureLog(), i == 0, true, std::nullopt, &cache),
                  redaction.text(fixtureLog(), i == 0, true, std::nullopt));
    }
    // Without this the test would also pass if the cache were ignored.
    EXPECT_FALSE(cache.empty());
}

TEST(CrashRedactionTest, TheSystemRedactionNamesThisUserAndMachine) {
    HostFacts::Sources sources;
    // The full name ends at the first comma of the account field, so "Al Tester,,," gives Al
    // Tester.
    sources.account = [] { return HostFacts::Account{"altest", "Al Tester,,,"}; };
    sources.hostName = [] { return std::optional<std::string>("almac.example.com"); };
    sources.machineInfo = "/nonexistent/machine-info";
    const auto redaction = CrashRedaction::system({{"HOME", "/home/altest"}}, HostFacts(sources));
    EXPECT_EQ(redaction.home(), "/home/altest");
    // The names are checked from both ends, which lets further ones stand in between; the size
    // check protects the indexing below.
    ASSERT_GE(redaction.names().size(), 4u);
    EXPECT_EQ(redaction.names()[0], (CrashRedaction::Name{"altest", "USER"}));
    EXPECT_EQ(redaction.names()[1], (CrashRedaction::Name{"Al Tester", "USER"}));
    EXPECT_EQ(redaction.names()[redaction.names().size() - 2],
              (CrashRedaction::Name{"almac", "MAC"}));
    // The machine's name is cut at its first dot and added once bare and once with .local:
    // almac.example.com gives almac and almac.local.
    EXPECT_EQ(redaction.names().back(), (CrashRedaction::Name{"almac.local", "MAC"}));
    EXPECT_EQ(redaction.replacingNames("/home/altest/x Al Tester on almac.local"),
              "~/x USER on MAC");
}

}  // namespace
}  // namespace quib
