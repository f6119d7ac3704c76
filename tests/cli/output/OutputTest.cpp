/*
 * Pins the exact text that failures, JSON values and untrusted-looking words take on the command
 * line, down to each line break. A CLIError carries a message and an exit code, and the render
 * functions turn it into plain text or, when their last argument is true, into one JSON object.
 * Most expectations are whole strings, so a change of wording, key order or indentation fails
 * here. The tests share no state, only the helper that builds candidate lists.
 */
#include <gtest/gtest.h>

#include "cli/frame/CLIError.hpp"
#include "cli/frame/FailureText.hpp"
#include "cli/output/JSONText.hpp"
#include "cli/output/OneLineText.hpp"

namespace quib::cli {
namespace {

TEST(EncodeJSON, WritesThePrintedForm) {
    EXPECT_EQ(encodeJSON(Json::array()), "[]");
    EXPECT_EQ(encodeJSON(Json::object()), "{}");
    // Empty containers stay closed on one line even as members of an indented object, unlike the
    // filled list below, where each element gets its own line.
    EXPECT_EQ(encodeJSON(Json{{"b", Json::array()}, {"a", Json::object()}}),
              "{\n  \"a\": {},\n  \"b\": []\n}");
    // Keys sorted, slashes plain, text inside strings untouched.
    EXPECT_EQ(encodeJSON(Json{{"zeta", "a/b"}, {"alpha", "x : [ ]"}, {"mid", 1}}),
              "{\n  \"alpha\": \"x : [ ]\",\n  \"mid\": 1,\n  \"zeta\": \"a/b\"\n}");
    EXPECT_EQ(encodeJSON(Json{{"list", {1, 2}}}), "{\n  \"list\": [\n    1,\n    2\n  ]\n}");
}

TEST(EncodeJSON, WritesDatesInTheCalendarsZone) {
    // 1 May 2024 07:00 UTC is 09:00 two hours ahead of UTC.
    const Instant instant = fromUnixSeconds(1714546800);
    // The value is a function of the zone, so a date gets its text only at encoding and one value
    // can be written with two offsets. The lambda holds the instant by reference and must not
    // outlive it.
    const JSONOutput value = [&](std::string_view zone) {
        return Json{{"at", jsonDate(instant, zone)}};
    };
    EXPECT_EQ(encodeJSON(value, "Europe/Berlin"), "{\n  \"at\": \"2024-05-01T09:00:00+02:00\"\n}");
    EXPECT_EQ(encodeJSON(value, "UTC"), "{\n  \"at\": \"2024-05-01T07:00:00Z\"\n}");
}

std::vector<std::string> names(int count) {
    std::vector<std::string> out;
    for (int i = 1; i <= count; ++i) out.push_back("name " + std::to_string(i));
    return out;
}

TEST(RenderFailure, TextListsCandidatesAndCutsLongNotFoundLists) {
    EXPECT_EQ(renderFailure("Nothing fits.", 1, {}, false), "error: Nothing fits.\n");
    EXPECT_EQ(renderFailure("No project \"x\"; there are:", 2, names(10), false),
              "error: No project \"x\"; there are:\n  name 1\n  name 2\n  name 3\n  name 4\n"
              "  name 5\n  name 6\n  name 7\n  name 8\n  \u2026 and 2 more\n");
    // Eight is the longest list printed whole. Ten names end in "and 2 more", but eight must not
    // gain such a line.
    const std::string eight = renderFailure("m", 2, names(8), false);
    EXPECT_EQ(eight.find("more"), std::string::npos);
    EXPECT_NE(eight.find("name 8"), std::string::npos);
    // Only a not-found failure is cut.
    EXPECT_NE(renderFailure("m", 1, names(10), false).find("name 10"), std::string::npos);
    // A candidate that holds a line break prints on one line.
    EXPECT_EQ(renderFailure("m", 1, {"two\nlines"}, false), "error: m\n  two\u23CElines\n");
}

TEST(RenderFailure, JSONIsOneObjectWithTheCodeAndError) {
    EXPECT_EQ(renderFailure("Nothing fits.", 1, {}, true),
              "{\n  \"code\": 1,\n  \"error\": \"Nothing fits.\"\n}\n");
    // With no candidates to join on, the colon stays and the object has no candidates key.
    EXPECT_EQ(renderFailure("It takes:", 1, {}, true),
              "{\n  \"code\": 1,\n  \"error\": \"It takes:\"\n}\n");
    // JSON keeps all ten names even under code 2. The error text also joins them after the colon
    // with commas and closes with a full stop, so it reads as a sentence by itself.
    const Json all = Json::parse(renderFailure("No such name; there are:", 2, names(10), true));
    EXPECT_EQ(all["candidates"].size(), 10u);
    EXPECT_EQ(all["error"],
              "No such name; there are: name 1, name 2, name 3, name 4, name 5, "
              "name 6, name 7, name 8, name 9, name 10.");
    EXPECT_EQ(all["code"], 2);
}

TEST(RenderCLIError, UnknownWordsShowSuggestionsOrTheirListing) {
    // The suggestions win over the listing: "start" is in the listing but is not printed, and the
    // hint goes on its own line.
    const auto suggested = CLIError::unknownWord("`statsu` is not a quib-cli command.", {"status"},
                                                 {"status", "start"}, "Run `quib-cli --help`.");
    EXPECT_EQ(renderCLIError(suggested, false),
              "error: `statsu` is not a quib-cli command. Did you mean `status`?\n"
              "Run `quib-cli --help`.\n");
    // Without suggestions, a message ending in a colon is followed by its listing, and the hint
    // "L." is left out.
    const auto listed = CLIError::unknownWord("`zz` is not one; it takes:", {}, {"a", "b"}, "L.");
    EXPECT_EQ(renderCLIError(listed, false), "error: `zz` is not one; it takes:\n  a\n  b\n");
    EXPECT_EQ(Json::parse(renderCLIError(listed, true))["error"],
              "`zz` is not one; it takes: a, b.");
    // This message ends in a full stop, so the listing stays hidden and the hint follows on the
    // same line.
    const auto plain = CLIError::unknownWord("Unknown option '-x'.", {}, {"--json"}, "Run it.");
    EXPECT_EQ(renderCLIError(plain, false), "error: Unknown option '-x'. Run it.\n");
    EXPECT_EQ(suggestionSentence({"a", "b", "c"}), "Did you mean `a` or `b` or `c`?");
}

TEST(CLIError, CasesGiveTheirExitCodes) {
    EXPECT_EQ(CLIError::usage("m").exitCode(), 1);
    EXPECT_EQ(CLIError::notFound("m", {}).exitCode(), 2);
    EXPECT_EQ(CLIError::ambiguous("m", {}).exitCode(), 1);
    EXPECT_EQ(CLIError::invalid("m", {}).exitCode(), 1);
    EXPECT_EQ(CLIError::unknownWord("m", {}, {}, "").exitCode(), 1);
    EXPECT_EQ(CLIError::unavailable("m").exitCode(), 3);
    EXPECT_EQ(CLIError::runningElsewhere("m", {}, "UTC").exitCode(), 1);
}

TEST(FailureJSONLine, CarriesTheRunsOfAnotherMachine) {
    // The fields are filled by position, so reordering the struct's members changes what this run
    // means.
    ElsewhereRun run{"0A1B2C3D-0000-4000-8000-000000000001",
                     "key-1",
                     "devbox",
                     fromUnixSeconds(1714546800),
                     std::nullopt,
                     std::nullopt};
    const Json failure = Json::parse(failureJSONLine("It runs on devbox.", {run}, "UTC"));
    EXPECT_EQ(failure["code"], 1);
    EXPECT_EQ(failure["runningElsewhere"][0]["startedAt"], "2024-05-01T07:00:00Z");
    EXPECT_FALSE(failure["runningElsewhere"][0].contains("asOf"));
    // The copy differs in asOf alone, so equality has to compare that member too.
    ElsewhereRun withAsOf = run;
    withAsOf.asOf = run.startedAt;
    EXPECT_NE(run, withAsOf);
}

TEST(OneLineText, ShowsControlCharactersOnOneLine) {
    EXPECT_EQ(oneLineText("a\tb"), "a\u21E5b");
    // A CR LF pair counts as one break and gives one mark, while two CRs give two.
    EXPECT_EQ(oneLineText("a\r\nb"), "a\u23CEb");
    EXPECT_EQ(oneLineText("a\r\rb"), "a\u23CE\u23CEb");
    EXPECT_EQ(oneLineText("Ac\u202Eme"), "Acme");
    EXPECT_EQ(oneLineText("x\u2028y\u0085z\u000B"), "x\u23CEyz");
    // The joiner and the variation selector survive, though the direction override above is
    // dropped, because emoji sequences need them.
    EXPECT_EQ(oneLineText("keep\u200D\uFE0F"), "keep\u200D\uFE0F");
    EXPECT_EQ(oneLineText(""), "");
}

TEST(RelabelMessage, PutsBackTheUsersWords) {
    const std::vector<std::pair<std::string, std::string>> pairs = {{"company", "client"},
                                                                    {"--company", "--client"}};
    // Only the quoted command changes; the same word in the prose after it stays.
    EXPECT_EQ(relabelMessage("Run `quib-cli company add` to make a company.", pairs),
              "Run `quib-cli client add` to make a company.");
    EXPECT_EQ(relabelMessage("Missing value for '--company <company>'; --company-id stays.", pairs),
              "Missing value for '--client <client>'; --company-id stays.");
    const auto error = CLIError::usage("`quib-cli company` takes no verb.").relabelled(pairs);
    EXPECT_EQ(error.message(), "`quib-cli client` takes no verb.");
}

}  // namespace
}  // namespace quib::cli
