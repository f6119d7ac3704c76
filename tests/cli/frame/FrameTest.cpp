/*
 * Pins how the command frame shapes text: a command's output becomes an exit code and two streams,
 * the locale decides on boxes, wrapped help gets its example lines back, and a help page is
 * matched with the user's level words. Each test builds its inputs in place and shares no state
 * with the others.
 */
#include <gtest/gtest.h>

#include "cli/commands/about/About.hpp"
#include "cli/frame/HelpText.hpp"
#include "cli/frame/OutputText.hpp"
#include "cli/frame/Terminal.hpp"

namespace quib::cli {
namespace {

TEST(CommandOutputRendering, FollowsTheRunnersRules) {
    struct Case {
        CommandOutput output;
        bool json;
        OutputRules rules;
        CLIResult expected;
    };
    CommandOutput withJSON;
    withJSON.text = "text";
    withJSON.json = jsonOutput(Json{{"a", 1}});
    CommandOutput noted;
    noted.text = "done";
    noted.note = "a hint";
    // Copied once the note is set, so the two outputs differ only in the flag.
    CommandOutput notedUnderJSON = noted;
    notedUnderJSON.noteUnderJSON = true;
    CommandOutput verbatim;
    verbatim.text = "no break";
    verbatim.verbatim = true;
    CommandOutput ended;
    ended.text = "ended\n";

    // Expected results read exit code, standard output, standard error. Under the database rules a
    // note goes to standard error, and with --json only if its flag is set; the standalone rules
    // drop even that one and end verbatim text with a line break.
    const std::vector<Case> cases = {
        {CommandOutput{}, false, OutputRules::database, {0, "", ""}},  // nothing, not an empty line
        {ended, false, OutputRules::database, {0, "ended\n", ""}},
        {verbatim, false, OutputRules::database, {0, "no break", ""}},
        {verbatim, false, OutputRules::standalone, {0, "no break\n", ""}},
        {withJSON, true, OutputRules::database, {0, "{\n  \"a\": 1\n}\n", ""}},
        {withJSON, false, OutputRules::database, {0, "text\n", ""}},
        {noted, true, OutputRules::database, {0, "done\n", ""}},  // --json without a JSON value
        {noted, false, OutputRules::database, {0, "done\n", "a hint\n"}},
        {notedUnderJSON, true, OutputRules::database, {0, "done\n", "a hint\n"}},
        {notedUnderJSON, true, OutputRules::standalone, {0, "done\n", ""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(renderCommandOutput(c.output, c.json, "UTC", c.rules), c.expected)
            << c.output.text;
    }
}

TEST(Terminal, DrawsBoxesOnlyInAUTF8LocaleThatIsNotDumb) {
    struct Case {
        Environment environment;
        bool expected;
    };
    // An empty LC_ALL counts as unset, so LANG decides; LC_ALL=C is set and outranks a UTF-8 LANG.
    // A dumb terminal gets no boxes whatever its locale.
    const std::vector<Case> cases = {
        {{{"TERM", "dumb"}, {"LANG", "en_US.UTF-8"}}, false},
        {{{"LC_ALL", ""}, {"LANG", "en_US.UTF-8"}}, true},
        {{{"LC_ALL", "C"}, {"LANG", "en_US.UTF-8"}}, false},
        {{{"LC_CTYPE", "de_DE.utf8"}}, true},
        {{{"LANG", "en_GB.UTF8"}}, true},
        {{}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(Terminal::showsBoxes(c.environment), c.expected);
}

TEST(HelpText, KeepsExampleBlocksWhole) {
    // The first block ends at a blank line and the second at the end of the text, so both ways a
    // block can stop are covered, and each must get its own lines back.
    const std::string wrapped =
        "Intro\nEXAMPLES:\n  tool a very\nlong line\n\nMore text\nEXAMPLES:\n  tool b\nwrapped\n";
    const std::string unwrapped =
        "Intro\nEXAMPLES:\n  tool a very long line\n\nMore text\nEXAMPLES:\n  tool b wrapped\n";
    EXPECT_EQ(
        restoreExampleBlocks(wrapped, unwrapped),
        "Intro\nEXAMPLES:\n  tool a very long line\n\nMore text\nEXAMPLES:\n  tool b wrapped\n");
}

TEST(HelpText, NotesOnlyTheLevelWordsAHelpShows) {
    LevelWordsHelp levels;
    levels.presetName = "Custom";
    levels.aliases = {{"client", "company"},
                      {"--client", "--company"},
                      {"job", "project"},
                      {"--job", "--project"}};
    levels.summary = "client → company, job → project";
    const std::string projectAdd =
        "OVERVIEW: Add a project.\n\nUSAGE: quib-cli project add <name> [--company <company>]\n";
    // The plain client pair stays out although <company> stands in the usage, and --job stays out
    // because the help has no --project.
    EXPECT_EQ(levelWordsNote(projectAdd, levels), "--client \u2192 --company, job \u2192 project");
    // A longer option that merely begins with --company is no match.
    EXPECT_EQ(levelWordsNote("USAGE: quib-cli status [--company-id <x>]\n", levels), std::nullopt);
    // The summary is still set here; without aliases it brings no note by itself.
    levels.aliases.clear();
    EXPECT_EQ(levelWordsNote(projectAdd, levels), std::nullopt);
}

TEST(About, SummaryFollowsBillingAndTheLevelWords) {
    EXPECT_EQ(
        About::summary("Client \u203A Job \u203A Task", false),
        "Quib is a time tracker that lives in the menu bar. Organise your work as Client \u203A "
        "Job \u203A Task, start a timer in one click, and export the week as CSV or PDF. Your "
        "data stays on this Mac, or in your own private iCloud.");
    // With billing on, only the added phrase and its place before the export are checked.
    EXPECT_NE(About::summary("a", true).find(", see what you've earned today, and export"),
              std::string::npos);
    EXPECT_EQ(About::address(About::Page::privacy), "https://" + About::pagesHost + "/privacy");
}

}  // namespace
}  // namespace quib::cli
