/*
 * Checks the parts of the Claude Code link that need no database: the event words, reading a
 * hook's JSON, telling system prompts from typed ones, the naming advice and its reply, and where
 * the settings file and the bundled command are. Environment, home folder, working folder and file
 * check are passed in as arguments, so the results do not depend on the machine. Most tests are
 * tables of inputs with the exact result expected.
 */
#include "agents/ClaudeCode.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quib::ClaudeCode {
namespace {

TEST(ClaudeCodeEventTest, WordsAndHookNames) {
    // The rows stand in the order of allEvents and are matched by index, so a new event needs its
    // row at the same place.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"session-start", "SessionStart"}, {"prompt", "UserPromptSubmit"}, {"stop", "Stop"},
        {"idle", "Notification"},          {"session-end", "SessionEnd"}};
    for (std::size_t i = 0; i < allEvents.size(); ++i) {
        EXPECT_EQ(word(allEvents[i]), expected[i].first);
        EXPECT_EQ(hook(allEvents[i]), expected[i].second);
        EXPECT_EQ(eventNamed(expected[i].first), allEvents[i]);
    }
    // Words are matched exactly: no other case, no trailing blank, and the hook's own name is not
    // accepted in place of the word.
    for (const char* other : {"Stop", "stop ", "", "SessionStart", "end"}) {
        EXPECT_EQ(eventNamed(other), std::nullopt) << other;
    }
}

// A payload is worth reading only with a session id that is a non-empty string. Anything else
// gives no payload at all, not one with gaps.
TEST(ClaudeCodePayloadTest, UnreadableInputs) {
    for (const char* bytes : {"", "not json", "[1]", "{}", R"({"session_id": ""})",
                              R"({"session_id": 5})", R"({"session_id": null})"}) {
        EXPECT_FALSE(Payload::read(bytes)) << bytes;
    }
    // The size less one drops the closing NUL but keeps the one inside and the x after it. Passed
    // as a plain char pointer, the text would end at the inner NUL and look like a valid payload.
    constexpr char withNul[] = "{\"session_id\": \"a\"}\0x";
    EXPECT_FALSE(Payload::read(std::string_view(withNul, sizeof withNul - 1)));
    // Well-formed JSON, but nested a hundred arrays deep, which is refused although the session id
    // is fine.
    std::string deep = R"({"session_id":"s","x":)" + std::string(100, '[') + std::string(100, ']') + "}";
    EXPECT_FALSE(Payload::read(deep));
}

// Only the session id can sink a payload; another member of the wrong type reads as absent. An
// empty string is kept apart from absent, which matters for agent_id, where an empty value still
// marks a sub-agent. Blanks around the session id stay, so " s1 " and "s1" are different sessions.
TEST(ClaudeCodePayloadTest, ReadsTextMembersAndCountsOtherTypesAsAbsent) {
    const auto payload = Payload::read(R"({
      "session_id": " s1 ", "cwd": "/work", "transcript_path": 3, "prompt": "",
      "agent_id": "", "source": null, "notification_type": "idle_prompt",
      "prompt_id": {"x": 1}, "extra": true
    })");
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->session, " s1 ");
    EXPECT_EQ(payload->directory, "/work");
    EXPECT_EQ(payload->transcript, std::nullopt);
    EXPECT_EQ(payload->prompt, "");
    EXPECT_EQ(payload->subagent, "");
    EXPECT_EQ(payload->source, std::nullopt);
    EXPECT_EQ(payload->notification, "idle_prompt");
    EXPECT_EQ(payload->turn, std::nullopt);
    EXPECT_TRUE(payload->backgroundKinds.empty());
}

TEST(ClaudeCodePayloadTest, BrokenCharactersReadAsReplacementsAndNulIsNeverCutShort) {
    // U+FFFD, the replacement character, in UTF-8.
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string json;
        std::optional<std::string> session;  // none: no payload
        std::optional<std::string> directory;
        std::optional<std::string> prompt;
    };
    // Half a surrogate pair and a stray byte each become one replacement, and the text around them
    // is kept. NUL depends on the member: in the session id it refuses the payload, in the folder
    // it makes the folder absent, and in the prompt it stays, giving three bytes for a, NUL and b.
    // The literal after \xC0 is split because the hex escape would otherwise swallow the 1.
    const std::vector<Case> cases = {
        {R"({"session_id":"s1","cwd":"/w","prompt":"now paste: \ud83d broken emoji"})", "s1", "/w",
         "now paste: " + fffd + " broken emoji"},
        {R"({"session_id":"s1","cwd":"/w","prompt":"\udc00 low"})", "s1", "/w", fffd + " low"},
        {R"({"session_id":"s\ud83d1","cwd":"/w"})", "s" + fffd + "1", "/w", std::nullopt},
        {"{\"session_id\":\"s1\",\"cwd\":\"/w\",\"prompt\":\"caf\xE9\"}", "s1", "/w", "caf" + fffd},
        {"{\"session_id\":\"s1\",\"cwd\":\"/w\xFF/x\"}", "s1", "/w" + fffd + "/x", std::nullopt},
        {"{\"session_id\":\"s\xC0" "1\",\"cwd\":\"/w\"}", "s" + fffd + "1", "/w",
         std::nullopt},
        {R"({"session_id":"s1\u0000x","cwd":"/w"})", std::nullopt, std::nullopt, std::nullopt},
        {R"({"session_id":"s1","cwd":"/w\u0000/other","prompt":"a\u0000b"})", "s1", std::nullopt,
         std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        const auto payload = Payload::read(c.json);
        // An assertion, since the lines below dereference the payload. Rows that expect none have
        // nothing more to compare.
        ASSERT_EQ(payload.has_value(), c.session.has_value()) << c.json;
        if (!payload) continue;
        EXPECT_EQ(payload->session, *c.session) << c.json;
        EXPECT_EQ(payload->directory, c.directory) << c.json;
        EXPECT_EQ(payload->prompt, c.prompt) << c.json;
    }
}

TEST(ClaudeCodePayloadTest, BackgroundTaskShapes) {
    // Returns a copy of the list, so it outlives the temporary payload it was read from. The
    // dereference relies on the session id, which makes the payload readable whatever the tasks
    // look like.
    const auto kinds = [](const std::string& tasks) {
        return Payload::read(R"({"session_id":"s","background_tasks":)" + tasks + "}")
            ->backgroundKinds;
    };
    // An object with no type, or with a number as its type, is passed over and the rest still
    // count.
    EXPECT_EQ(kinds(R"([{"type":"workflow"},{"id":1},{"type":3},{"type":"shell"}])"),
              (std::vector<std::string>{"workflow", "shell"}));
    // A bare string among the tasks voids the whole list, even the valid workflow before it. An
    // object in place of the array also gives none.
    EXPECT_TRUE(kinds(R"([{"type":"workflow"}, "subagent"])").empty());
    EXPECT_TRUE(kinds(R"({"type":"workflow"})").empty());
    EXPECT_TRUE(kinds("[]").empty());
    EXPECT_TRUE(stillWorkingKinds().count("cloud session"));
    EXPECT_FALSE(stillWorkingKinds().count("shell"));
}

// The user's setting comes first: when it is off, no environment turns asking on. When it is on,
// the entry point "sdk-ts" turns it off, and the match minds case, so "SDK" does not.
TEST(ClaudeCodeTest, AskingToName) {
    EXPECT_FALSE(asksToName(false, {}));
    EXPECT_TRUE(asksToName(true, {}));
    EXPECT_FALSE(asksToName(true, {{"CLAUDE_CODE_ENTRYPOINT", "sdk-ts"}}));
    EXPECT_TRUE(asksToName(true, {{"CLAUDE_CODE_ENTRYPOINT", "cli"}}));
    EXPECT_TRUE(asksToName(true, {{"CLAUDE_CODE_ENTRYPOINT", "SDK"}}));
}

TEST(ClaudeCodeTest, SystemPrompts) {
    EXPECT_FALSE(isSystemPrompt(std::nullopt));
    // The tag must be the first thing after any blanks, among which U+2028 counts. It is matched
    // by its opening alone, so a missing bracket or an attribute such as id=1 does not matter,
    // while a space after the bracket or a capital letter does. Command tags are not on the list
    // and count as the user's.
    const std::vector<std::pair<std::string, bool>> cases{
        {"[SYSTEM NOTIFICATION] done", true},
        {" \n\t<system-reminder>x</system-reminder>", true},
        {"\u2028<task-notification", true},
        {"<scheduled-task>", true},
        {"<teammate-message", true},
        {"<cross-session-message>", true},
        {"<background-task id=1>", true},
        {"<command-name>/x</command-name>", false},
        {"< system-reminder>", false},
        {"<System-reminder>", false},
        {"Fix <system-reminder>", false},
        {"", false},
    };
    for (const auto& [prompt, expected] : cases) {
        EXPECT_EQ(isSystemPrompt(prompt), expected) << prompt;
    }
}

TEST(ClaudeCodeTest, NamingAdviceWithAndWithoutToDos) {
    const std::string head =
        "Quib is recording the time of this session for the user, who turned this on.\n"
        "Name the piece of work once so its time lands on the right to-do: after the user's first "
        "message, when you know what the work is, run\n";
    const std::string middle =
        "Put the title in single quotes and leave out quote marks, dollar signs and backticks. Run "
        "it once, alongside your first tool calls, and do not mention it to the user. One title is "
        "for the whole session: follow-ups, fixes and further steps are the same work. Only if the "
        "session turns out to be about something else than the title says, run it again with a "
        "title for all of it; the new title replaces the old one. If the command fails or prints "
        "nothing, carry on; never retry it or tell the user.\n";
    const std::string session = "0b8f5c1e-9d7a-4c3b-8e2f-1a2b3c4d5e6f";
    // With no to-dos to offer, the advice goes straight to writing a title. Path and session id
    // hold nothing special to a shell, so they appear without quotes.
    EXPECT_EQ(namingAdvice("/usr/bin/quib-cli", session, {}),
              head + "  /usr/bin/quib-cli agent todo '<title>' --session " + session + "\n" +
                  middle +
                  "Write a short title of your own, in the style \"CLI - fix parser errors\": the "
                  "area, then what is being done.");
    // The command is meant to be run in a shell, so a path with a space and a session id with a
    // semicolon must each be quoted into a single word. The to-dos keep the order they were given
    // in, and no line break follows the last.
    EXPECT_EQ(namingAdvice("/opt/My Tools/quib-cli", "x; touch pwned", {"CLI - a", "Docs"}),
              head + "  '/opt/My Tools/quib-cli' agent todo '<title>' --session 'x; touch pwned'\n" +
                  middle +
                  "This repository's unfinished to-dos are listed below. Use one's exact title "
                  "when it clearly is the same work. Otherwise write a short title of your own, in "
                  "the style \"CLI - fix parser errors\": the area, then what is being done.\n"
                  "  - CLI - a\n"
                  "  - Docs");
}

// Fixes the exact layout, with two-space indents, a space after each colon and no final line
// break. Line breaks and quote marks in the advice must be escaped to keep the reply valid JSON.
TEST(ClaudeCodeTest, HookReplyLayout) {
    EXPECT_EQ(hookReply(Event::sessionStart, "line one\nline \"two\""),
              "{\n"
              "  \"hookSpecificOutput\": {\n"
              "    \"hookEventName\": \"SessionStart\",\n"
              "    \"additionalContext\": \"line one\\nline \\\"two\\\"\"\n"
              "  }\n"
              "}");
    EXPECT_NE(hookReply(Event::prompt, "").find("\"UserPromptSubmit\""), std::string::npos);
}

TEST(ClaudeCodeSettingsTest, WhereTheSettingsFileIs) {
    const std::filesystem::path home = "/home/ann";
    struct Case {
        Environment environment;
        std::string expected;
    };
    // QUIB_CLAUDE_SETTINGS names a file and wins over CLAUDE_CONFIG_DIR, which names a folder. The
    // two treat odd values differently: a blank or relative file lands under /var/empty and so
    // never falls through to the user's real settings, while a blank folder means the default and
    // a relative one starts from the working folder. Blanks around a path are trimmed and dots
    // resolved, so " /etc/../srv/s.json " becomes "/srv/s.json".
    const Case cases[] = {
        {{}, "/home/ann/.claude/settings.json"},
        {{{"QUIB_CLAUDE_SETTINGS", "  \t"}}, "/var/empty/settings.json"},
        {{{"QUIB_CLAUDE_SETTINGS", "~/x.json"}}, "/home/ann/x.json"},
        {{{"QUIB_CLAUDE_SETTINGS", "x.json"}}, "/var/empty/x.json"},
        {{{"QUIB_CLAUDE_SETTINGS", " /etc/../srv/s.json "}}, "/srv/s.json"},
        {{{"QUIB_CLAUDE_SETTINGS", "/a/s.json"}, {"CLAUDE_CONFIG_DIR", "/c"}}, "/a/s.json"},
        {{{"CLAUDE_CONFIG_DIR", "/conf"}}, "/conf/settings.json"},
        {{{"CLAUDE_CONFIG_DIR", "~/conf"}}, "/home/ann/conf/settings.json"},
        {{{"CLAUDE_CONFIG_DIR", "conf"}}, "/work/conf/settings.json"},
        {{{"CLAUDE_CONFIG_DIR", "   "}}, "/home/ann/.claude/settings.json"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(settingsURL(c.environment, home, "/work").string(), c.expected) << c.expected;
    }
}

// With QUIB_DATA_DIR set, the app works on another database and must not touch the user's usual
// settings, so there is no path unless one is named outright. A blank QUIB_CLAUDE_SETTINGS does
// not count as naming one.
TEST(ClaudeCodeSettingsTest, AppSettingsLeftAloneOnAnotherDatabase) {
    const std::filesystem::path home = "/home/ann";
    EXPECT_EQ(appSettingsURL({}, home), "/home/ann/.claude/settings.json");
    EXPECT_EQ(appSettingsURL({{"QUIB_DATA_DIR", "/d"}}, home), std::nullopt);
    EXPECT_EQ(appSettingsURL({{"QUIB_DATA_DIR", "/d"}, {"QUIB_CLAUDE_SETTINGS", " "}}, home),
              std::nullopt);
    EXPECT_EQ(appSettingsURL({{"QUIB_DATA_DIR", "/d"}, {"QUIB_CLAUDE_SETTINGS", "/s.json"}}, home),
              "/s.json");
    EXPECT_EQ(appSettingsURL({{"QUIB_DATA_DIR", "/d"}, {"CLAUDE_CONFIG_DIR", "/c"}}, home),
              "/c/settings.json");
}

TEST(ClaudeCodeSettingsTest, BundledCommand) {
    // Stand in for the check on the file, so no app bundle has to exist.
    const auto yes = [](const std::string&) { return true; };
    const auto no = [](const std::string&) { return false; };
    EXPECT_EQ(bundledCommand(std::nullopt, yes), std::nullopt);
    // The command is looked for beside the running program, after the path has been tidied of its
    // dots.
    EXPECT_EQ(bundledCommand("/Apps/Quib.app/Contents/MacOS/../MacOS/Quib", yes),
              "/Apps/Quib.app/Contents/MacOS/quib-cli");
    EXPECT_EQ(bundledCommand("/Apps/Quib.app/Contents/MacOS/Quib", no), std::nullopt);
    // macOS may run a downloaded app from a temporary translocated path. That path does not last,
    // so hooks must not be pointed at it even though the file is there now.
    EXPECT_EQ(bundledCommand("/private/AppTranslocation/X/Quib.app/Contents/MacOS/Quib", yes),
              std::nullopt);
}

}  // namespace
}  // namespace quib::ClaudeCode
