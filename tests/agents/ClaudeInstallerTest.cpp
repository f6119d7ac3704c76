/*
 * Runs Installer against a settings file in a temporary folder and compares the file afterwards,
 * mostly byte for byte. A test puts some starting text (or none), installs or removes, then reads
 * the file back. Each call to installer() builds a new object, so a later check works from what is
 * on disk and not from an object kept since the install. The tests cover three concerns: merging
 * with content the installer does not own, refusals that must leave the file as it was, and the
 * exact command lines and permission rules.
 */
#include "agents/ClaudeInstaller.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "settings/TempFolder.hpp"
#include "support/Files.hpp"

namespace quib::ClaudeCode {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Made of characters that shellWord leaves alone, so it stands unquoted in the expected text. No
// test creates a program here, so installing cannot depend on one being present.
constexpr const char* tool = "/opt/quib/bin/quib-cli";

// The exact file expected after installing into settings that hold nothing else. The command is
// pasted in raw, so the caller passes it in shell form, with quotes if it needs them. The text
// ends with a line feed, so it does not match an install into a file that had none.
std::string installedText(const std::string& command) {
    // Error output is dropped and "|| true" turns a failing exit status into 0, so a program that
    // is gone or fails does not make the hook fail.
    const auto hookLine = [&](const char* word) {
        return command + " agent event " + word + " 2>/dev/null || true";
    };
    // An event entry with neither "matcher" nor "async". Stop and Notification have extra members
    // and are spelled out below. The result carries no trailing comma or line feed; the caller
    // adds the separators.
    const auto plain = [&](const char* name, const char* word) {
        return std::string("    \"") + name + "\": [\n"
               "      {\n"
               "        \"hooks\": [\n"
               "          {\n"
               "            \"type\": \"command\",\n"
               "            \"command\": \"" + hookLine(word) + "\",\n"
               "            \"timeout\": 10\n"
               "          }\n"
               "        ]\n"
               "      }\n"
               "    ]";
    };
    // The order is part of the expectation: five events in this sequence, and "permissions" after
    // "hooks". Reordering what the installer writes breaks each comparison with this text.
    return "{\n"
           "  \"hooks\": {\n" +
           plain("SessionStart", "session-start") + ",\n" + plain("UserPromptSubmit", "prompt") +
           ",\n"
           "    \"Stop\": [\n"
           "      {\n"
           "        \"hooks\": [\n"
           "          {\n"
           "            \"type\": \"command\",\n"
           "            \"command\": \"" + hookLine("stop") + "\",\n"
           "            \"async\": true,\n"
           "            \"timeout\": 10\n"
           "          }\n"
           "        ]\n"
           "      }\n"
           "    ],\n"
           "    \"Notification\": [\n"
           "      {\n"
           "        \"matcher\": \"idle_prompt\",\n"
           "        \"hooks\": [\n"
           "          {\n"
           "            \"type\": \"command\",\n"
           "            \"command\": \"" + hookLine("idle") + "\",\n"
           "            \"async\": true,\n"
           "            \"timeout\": 10\n"
           "          }\n"
           "        ]\n"
           "      }\n"
           "    ],\n" +
           plain("SessionEnd", "session-end") +
           "\n"
           "  },\n"
           "  \"permissions\": {\n"
           "    \"allow\": [\n"
           "      \"Bash(" + command + " agent todo:*)\"\n"
           "    ]\n"
           "  }\n"
           "}\n";
}

class ClaudeInstallerTest : public ::testing::Test {
protected:
    // Builds the path and creates nothing, so a test that does not call put() starts without a
    // settings file.
    fs::path settings() const { return folder / "settings.json"; }
    Installer installer(std::string command = tool) const { return Installer(settings(), command); }
    void put(const std::string& text) const { TempFolder::write(settings(), text); }
    std::string text() const { return readFile(settings()); }

    // Returns the error by value so that a test can check several of its properties. An exception
    // of another type is not caught here and fails the test through GoogleTest.
    InstallError installFailure(const Installer& made) const {
        try {
            made.install();
        } catch (const InstallError& error) {
            return error;
        }
        // ADD_FAILURE marks the test failed without leaving the function, so some error still has
        // to be returned for the caller to go on with.
        ADD_FAILURE() << "installed";
        return InstallError::notAnObject("");
    }

    TempFolder folder;
};

TEST_F(ClaudeInstallerTest, InstallsIntoAFolderWithoutSettingsAndAgainGivesTheSameBytes) {
    installer().install();
    EXPECT_EQ(text(), installedText(tool));
    EXPECT_TRUE(installer().isInstalled());
    // The program alone is read back from the hook line, without " agent event ..." and the
    // redirection.
    EXPECT_EQ(installer().hookCommand(), tool);

    // The second run has to recognise its own entries; appending them again would double each list
    // and change the bytes.
    installer().install();
    EXPECT_EQ(text(), installedText(tool));
}

TEST_F(ClaudeInstallerTest, InstallingIntoAnEmptyObjectTwiceMatchesOnce) {
    put("{}");
    installer().install();
    // installedText() ends with a line feed and cannot serve here, so the first result is the
    // reference for the second.
    const std::string once = text();
    installer().install();
    EXPECT_EQ(text(), once);
    EXPECT_EQ(once.back(), '}');  // the file had no final line feed, so it keeps none
}

TEST_F(ClaudeInstallerTest, MissingFolderIsNotInstalled) {
    // The folder itself is absent, not just the file. The error names that folder, while a missing
    // file in an existing folder is an ordinary first install.
    const Installer nowhere(folder / "absent" / "settings.json", tool);
    const InstallError error = installFailure(nowhere);
    EXPECT_EQ(error, InstallError::notInstalled((folder / "absent").string()));
    EXPECT_EQ(error.errorDescription(), "Claude Code's settings folder was not found at " +
                                            (folder / "absent").string() +
                                            ". Run Claude Code once, then try again.");
}

TEST_F(ClaudeInstallerTest, KeepsForeignMembersAndRemoveLeavesOnlyThem) {
    // "Stop" already holds another program's hook, and 1.0 is a number that would print
    // differently if it were converted to a floating-point value and back.
    const std::string original =
        R"j({"z":1.0,"hooks":{"Stop":[{"hooks":[{"type":"command","command":"other"}]}]}})j";
    put(original);
    installer().install();
    const OrderedJSON installed = OrderedJSON::parse(text());
    EXPECT_EQ(installed.members()->front().key, "z");
    EXPECT_EQ(*installed.get("z")->numberText(), "1.0");
    // The foreign entry keeps index 0 and the installed one is appended after it, giving two.
    const auto& stop = *installed.get("hooks")->get("Stop")->arrayValue();
    ASSERT_EQ(stop.size(), 2u);
    EXPECT_EQ(*(*stop[0].get("hooks")->arrayValue())[0].get("command")->stringValue(), "other");

    EXPECT_TRUE(installer().remove());
    // Compared as parsed values, because the original is on one line and the install reprints it
    // in the two-space layout. Equality respects member order, so this also shows that the added
    // events and "permissions" are gone and nothing moved.
    EXPECT_EQ(OrderedJSON::parse(text()), OrderedJSON::parse(original));
    EXPECT_FALSE(installer().isInstalled());
}

TEST_F(ClaudeInstallerTest, RemovingWithoutOwnEntriesLeavesTheFileByteForByte) {
    // The double space, 2.50 and the uneven line breaks would not all survive a reprint, so equal
    // bytes show that a removal with nothing to remove does not reformat the file.
    const std::string original = "{\"a\":  [1, 2.50],\n\"b\": {}}";
    put(original);
    EXPECT_FALSE(installer().remove());
    EXPECT_EQ(text(), original);
    // A missing file counts as nothing to remove: the answer is false, with no error and no file
    // created.
    EXPECT_FALSE(Installer(folder / "none.json", tool).remove());
    EXPECT_FALSE(fs::exists(folder / "none.json"));
}

TEST_F(ClaudeInstallerTest, RemovingTheOnlyEntriesRemovesHooksAndPermissions) {
    put(R"j({"keep":true})j");
    installer().install();
    EXPECT_TRUE(installer().remove());
    // Lists emptied by the removal go, and so do the "hooks" and "permissions" objects around
    // them. The layout stays the printed one, and there is no final line feed because the input
    // had none.
    EXPECT_EQ(text(), "{\n  \"keep\": true\n}");
}

TEST_F(ClaudeInstallerTest, UnreadableSettingsChangeNothing) {
    const std::string path = settings().string();
    struct Case {
        std::string text;
        std::string description;
    };
    // Offsets count from 0: in {"a" 1} the brace is 0, the key takes 1 to 3, the space is 4, and
    // the 1 found in place of a colon is 5. With 2000 brackets the first 512 (0 to 511) are
    // accepted and the one at 512 is refused. In the "PreToolUse" row the empty list is fine, and
    // the message names "Stop", the member that install would have to add to.
    const Case cases[] = {
        {"[1]", "Claude Code's settings at " + path + " are not a JSON object. Nothing was changed."},
        {"{\"a\" 1}", "Claude Code's settings at " + path +
                          " could not be read (not valid JSON at character 5: expected \":\"). "
                          "Nothing was changed."},
        // A member install adds to is named when it holds something else.
        {"{\"hooks\": \"x\"}", "In Claude Code's settings at " + path +
                                 ", \"hooks\" is a text, not a JSON object. Nothing was changed."},
        {"{\"hooks\": []}", "In Claude Code's settings at " + path +
                               ", \"hooks\" is a list, not a JSON object. Nothing was changed."},
        {"{\"hooks\": {\"PreToolUse\": [], \"Stop\": {}}}",
         "In Claude Code's settings at " + path +
             ", \"Stop\" in \"hooks\" is a JSON object, not a list. Nothing was changed."},
        {"{\"hooks\": {\"Notification\": null}}",
         "In Claude Code's settings at " + path +
             ", \"Notification\" in \"hooks\" is null, not a list. Nothing was changed."},
        {"{\"permissions\": 3}",
         "In Claude Code's settings at " + path +
             ", \"permissions\" is a number, not a JSON object. Nothing was changed."},
        {"{\"permissions\": {\"allow\": \"Bash(ls)\"}}",
         "In Claude Code's settings at " + path +
             ", \"allow\" in \"permissions\" is a text, not a list. Nothing was changed."},
        {std::string(2000, '['), "Claude Code's settings at " + path +
                                     " could not be read (not valid JSON at character 512: the "
                                     "value nests too deeply). Nothing was changed."},
    };
    for (const Case& c : cases) {
        put(c.text);
        EXPECT_EQ(installFailure(installer()).errorDescription(), c.description) << c.text;
        // A refusal has to come before any write, so the text must be exactly what was put there.
        EXPECT_EQ(text(), c.text);
        // isInstalled() answers false for settings it cannot use, where install() throws.
        EXPECT_FALSE(installer().isInstalled());
    }
    // remove() throws on such a file too; its false is kept for settings that were read and hold
    // no own entries.
    put("[1]");
    EXPECT_THROW(installer().remove(), InstallError);
}

// Nested to the given depth in the printer's layout from the given level, a lone surrogate
// escape at the bottom.
std::string nested(int level, int depth) {
    // The doubled backslash puts the six characters of the escape into the file, not a decoded
    // character.
    if (depth == 0) return "\"bottom \\ud800\"";
    // Elements sit one level deeper than the closing bracket. For nested(1, 60) the first element
    // is indented by 4 spaces and its closing bracket by 2; the opening bracket gets no indent
    // because it follows its key. The bottom string ends up behind 122 spaces.
    const std::string inner(static_cast<std::size_t>(level + 1) * 2, ' ');
    const std::string outer(static_cast<std::size_t>(level) * 2, ' ');
    return "[\n" + inner + nested(level + 1, depth - 1) + "\n" + outer + "]";
}

TEST_F(ClaudeInstallerTest, InstallThenRemoveGivesBackTheSameBytes) {
    // Written in the layout the agent itself writes; every escape, number text, unknown
    // member and foreign hook is kept as it stands.
    const std::string original =
        "{\n"
        "  \"model\": \"opus\",\n"
        "  \"env\": {\n"
        "    \"LONE\": \"\\ud800\",\n"
        "    \"LOW\": \"x\\udfffy\",\n"
        "    \"PAIR\": \"\\ud83d\\ude00\",\n"
        "    \"ESCAPES\": \"\\u00e9\\/\\u001B\\\"\\\\\\u2028\",\n"
        "    \"k\\u0065y\": \"tab\\there\"\n"
        "  },\n"
        "  \"numbers\": [\n"
        "    1.0,\n"
        "    -0,\n"
        "    1E+02\n"
        "  ],\n"
        "  \"deep\": " + nested(1, 60) + ",\n"
        "  \"hooks\": {\n"
        "    \"PreToolUse\": [\n"
        "      {\n"
        "        \"matcher\": \"Bash\",\n"
        "        \"hooks\": [\n"
        "          {\n"
        "            \"type\": \"command\",\n"
        "            \"command\": \"echo \\u0022hi\\u0022\"\n"
        "          }\n"
        "        ]\n"
        "      }\n"
        "    ],\n"
        "    \"St\\u006fp\": [\n"
        "      {\n"
        "        \"hooks\": [\n"
        "          {\n"
        "            \"type\": \"command\",\n"
        "            \"command\": \"say \\ud800done\"\n"
        "          }\n"
        "        ]\n"
        "      }\n"
        "    ]\n"
        "  },\n"
        "  \"permissions\": {\n"
        "    \"allow\": [\n"
        "      \"Bash(ls:*)\"\n"
        "    ],\n"
        "    \"deny\": []\n"
        "  },\n"
        "  \"empty\": {}\n"
        "}\n";
    put(original);
    installer().install();
    const std::string installed = text();
    EXPECT_TRUE(installer().isInstalled());
    // What the install did not own stands in the file exactly as it was written.
    for (const std::string part :
         {"\"LONE\": \"\\ud800\"", "\"k\\u0065y\": \"tab\\there\"", "1E+02",
          "\"command\": \"echo \\u0022hi\\u0022\"", "\"St\\u006fp\": [", "\"bottom \\ud800\""}) {
        EXPECT_NE(installed.find(part), std::string::npos) << part;
    }
    EXPECT_TRUE(installer().remove());
    // Removal may prune just what it emptied itself: "deny" and "empty" were empty from the start
    // and have to stay.
    EXPECT_EQ(text(), original);
    EXPECT_FALSE(installer().remove());
}

TEST_F(ClaudeInstallerTest, BlankFileIsAnEmptyObject) {
    // OrderedJSON::parse fails on white space alone with "the text ends early", so the installer
    // has to treat a blank file separately.
    put(" \n\t\n");
    installer().install();
    EXPECT_EQ(text(), installedText(tool));
}

TEST_F(ClaudeInstallerTest, ReadOnlyFileIsRefusedAndKept) {
    put("{}");
    // POSIX lets a file without write permission be replaced by a rename in a writable folder. A
    // writer that works that way gets no error from the system, so the mode has to be checked.
    fs::permissions(settings(), fs::perms::owner_read | fs::perms::group_read);
    const InstallError error = installFailure(installer());
    EXPECT_EQ(error, InstallError::unwritable(settings().string(), "the file is read-only"));
    EXPECT_EQ(text(), "{}");
}

TEST_F(ClaudeInstallerTest, WritesThroughALinkAndKeepsThePermissions) {
    TempFolder::write(folder / "real" / "settings.json", "{}\n");
    fs::permissions(folder / "real" / "settings.json", fs::perms::owner_read | fs::perms::owner_write);
    // settings() is now a link. Replacing the link with a regular file would leave the real
    // settings unchanged and cut the connection, which the next two checks would catch.
    fs::create_symlink(folder / "real" / "settings.json", settings());
    installer().install();
    EXPECT_TRUE(fs::is_symlink(settings()));
    EXPECT_EQ(readFile(folder / "real" / "settings.json"), installedText(tool));
    // fs::status follows links and reports the target's mode. A newly created file takes its mode
    // from the umask, so an install that swaps files must carry 0600 over.
    EXPECT_EQ(fs::status(folder / "real" / "settings.json").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ClaudeInstallerTest, AFifoIsNoSettingsFile) {
    // Opening a FIFO for reading normally blocks until a writer appears, so the file type has to
    // be checked first or this test would hang.
    ASSERT_EQ(::mkfifo(settings().c_str(), 0600), 0);
    const InstallError error = installFailure(installer());
    EXPECT_EQ(error.kind(), InstallError::Case::unreadable);
    EXPECT_EQ(error.reason(), "not a regular file");
}

TEST_F(ClaudeInstallerTest, HandWrittenAssignmentsSurviveAReinstall) {
    // Both lines name a bare quib-cli behind an environment assignment, and they must still be
    // recognised as own entries.
    put(R"j({"hooks":{"Stop":[{"hooks":[{"type":"command",)j"
        R"j("command":"QUIB_DATA_DIR=/tmp/other quib-cli agent event stop"}]}]},)j"
        R"j("permissions":{"allow":["Bash(QUIB_DATA_DIR=/tmp/other quib-cli agent todo:*)"]}})j");
    installer().install();
    const OrderedJSON installed = OrderedJSON::parse(text());
    const auto& stop = *installed.get("hooks")->get("Stop")->arrayValue();
    // One entry means that the line was updated in place. The program becomes the new path and the
    // redirection is added, while the assignment in front stays.
    ASSERT_EQ(stop.size(), 1u);
    EXPECT_EQ(*(*stop[0].get("hooks")->arrayValue())[0].get("command")->stringValue(),
              std::string("QUIB_DATA_DIR=/tmp/other ") + tool + " agent event stop 2>/dev/null || true");
    // An assignment belongs to the line it was written on and does not spread to events added now.
    const auto& start = *installed.get("hooks")->get("SessionStart")->arrayValue();
    EXPECT_EQ(*(*start[0].get("hooks")->arrayValue())[0].get("command")->stringValue(),
              std::string(tool) + " agent event session-start 2>/dev/null || true");
    EXPECT_EQ(*(*installed.get("permissions")->get("allow")->arrayValue())[0].stringValue(),
              std::string("Bash(QUIB_DATA_DIR=/tmp/other ") + tool + " agent todo:*)");
}

TEST_F(ClaudeInstallerTest, CommandWithASpaceIsQuotedEverywhere) {
    const std::string command = "/opt/My Tools/quib-cli";
    installer(command).install();
    // The quoted form is expected in the hook lines and inside the Bash(...) rule alike.
    EXPECT_EQ(text(), installedText("'/opt/My Tools/quib-cli'"));
    EXPECT_TRUE(installer(command).isInstalled());
    // Reading back undoes the quoting, so the result is the plain path and can be compared with a
    // file name.
    EXPECT_EQ(installer(command).hookCommand(), command);
}

TEST_F(ClaudeInstallerTest, ATranslocatedCommandIsRefusedBeforeReading) {
    // These settings would give the "not a JSON object" error, so getting the other message shows
    // that the command is judged before the file.
    put("[1]");
    const std::string command = "/private/var/folders/x/AppTranslocation/Q/quib-cli";
    EXPECT_EQ(installFailure(installer(command)).errorDescription(),
              command + " is a copy macOS runs from a temporary place, gone after a restart. Move "
                        "Quib to Applications, open it from there, then try again. Nothing was "
                        "changed.");
}

TEST_F(ClaudeInstallerTest, MissingProgram) {
    // The existence check is passed in, so both answers can be tried without a real program on
    // disk.
    const auto never = [](const std::string&) { return false; };
    const auto always = [](const std::string&) { return true; };
    EXPECT_FALSE(installer().hookCommandIsMissing(never));  // nothing installed
    installer().install();
    EXPECT_TRUE(installer().hookCommandIsMissing(never));
    EXPECT_FALSE(installer().hookCommandIsMissing(always));
    // Installing with another command replaces the program in the existing entries. The shell
    // looks a bare name up in PATH, so there is no path to test.
    installer("quib-cli").install();
    EXPECT_FALSE(installer().hookCommandIsMissing(never));  // a bare name is never missing
}

TEST_F(ClaudeInstallerTest, InstalledNeedsEveryEventUnderItsOwnName) {
    // One event out of five is not a full install, yet hookCommand() still finds the program in
    // it.
    put(R"j({"hooks":{"Stop":[{"hooks":[{"type":"command","command":"quib-cli agent event stop"}]}]}})j");
    EXPECT_FALSE(installer().isInstalled());
    EXPECT_EQ(installer().hookCommand(), "quib-cli");
    // The same line under an event name the installer does not use is ignored, so no command is
    // found.
    put(R"j({"hooks":{"Other":[{"hooks":[{"type":"command","command":"quib-cli agent event stop"}]}]}})j");
    EXPECT_EQ(installer().hookCommand(), std::nullopt);
}

TEST(InstallerLineTest, LinesRulesAndShellWords) {
    const Installer made("/x/settings.json", "/usr/bin/quib-cli");
    EXPECT_EQ(made.line(Event::idle, {}), "/usr/bin/quib-cli agent event idle 2>/dev/null || true");
    // Assignments are given in shell form and joined with spaces in front of the program, so the
    // quotes around x y are passed through and not doubled.
    EXPECT_EQ(made.line(Event::sessionEnd, {"A=1", "B='x y'"}),
              "A=1 B='x y' /usr/bin/quib-cli agent event session-end 2>/dev/null || true");
    EXPECT_EQ(made.permissionRule(), "Bash(/usr/bin/quib-cli agent todo:*)");
    EXPECT_EQ(made.permissionRule({"A=1"}), "Bash(A=1 /usr/bin/quib-cli agent todo:*)");

    EXPECT_EQ(Installer::shellWord("/usr/local/bin/quib-cli+x@y"), "/usr/local/bin/quib-cli+x@y");
    // Without the quotes an empty word would vanish from the command line.
    EXPECT_EQ(Installer::shellWord(""), "''");
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped ' is added,
    // and a new quote is opened: 'it' then \' then 's'.
    EXPECT_EQ(Installer::shellWord("it's"), "'it'\\''s'");
    EXPECT_EQ(Installer::shellWord("x; rm -rf ~"), "'x; rm -rf ~'");
    // Letters outside ASCII cause quoting, but their bytes are left as they are.
    EXPECT_EQ(Installer::shellWord("caf\u00e9"), "'caf\u00e9'");
}

}  // namespace
}  // namespace quib::ClaudeCode
