/*
 * Checks the wording that agent settings show: texts built from the user's words for company,
 * project and to-do, the status line, the warnings and the label of a copy target. Small builders
 * make the inputs, namely a LevelNames for the words and an AgentSwitchState for the switch, its
 * company and its hook command. The checks compare whole sentences, so a changed word in the copy
 * must be changed here too. The repositories footnote is the exception, checked by its opening and
 * its ending.
 */
#include "agents/AgentSettingsCopy.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quib {
namespace {

using Level = LevelNames::Level;
using Preset = LevelNames::Preset;

// Sets the preset and leaves custom as LevelNames builds it, so the sentences have to take their
// words from the preset.
LevelNames preset(Preset p) {
    LevelNames names;
    names.preset = p;
    return names;
}

// Gives each of the three levels both a singular and a plural, since a half-filled pair is not
// used. The capitals in Studio and Gig and the small c in chore are deliberate: they show that the
// user's spelling is kept as typed.
LevelNames customWords() {
    LevelNames names;
    names.preset = Preset::custom;
    names.custom[Level::company] = {"Studio", "Studios"};
    names.custom[Level::project] = {"Gig", "Gigs"};
    names.custom[Level::todo] = {"chore", "chores"};
    return names;
}

// The agent field holds the same "claude" that Agent::claude() gives as its id, which marks the
// company as that agent's own.
Company company(std::string name, bool archived) {
    Company c;
    c.name = std::move(name);
    c.isArchived = archived;
    c.agent = "claude";
    return c;
}

// A switch that is turned on. With no arguments it has no company, no known hook command and
// nothing missing, so a test passes just the part it is about. The order of the braces must follow
// AgentSwitchState: agent, switch, company, command, missing.
AgentSwitchState on(std::optional<Company> c = {}, std::optional<std::string> command = {},
                    bool missing = false) {
    return AgentSwitchState{Agent::claude(), true, std::move(c), std::move(command), missing};
}

// One set of words and the sentences expected from it. The footnote has just its tail here because
// its long opening has no level word in it and is the same for each row.
struct WordsCase {
    LevelNames names;
    std::string subtitle;
    std::string help;
    std::string titlesNote;
    std::string countHelp;
    std::string footnoteTail;
};

TEST(AgentSettingsCopy, TextsUseTheLevelWords) {
    const std::vector<WordsCase> cases{
        {preset(Preset::freelancer),
         "Agents such as Claude Code can record their own time entries. Agent time is kept "
         "under the agent's own company, and becomes yours when you copy it onto a project.",
         "Its time lands in the company \u201CClaude\u201D, with one project per repository. The "
         "same from the command line: quib-cli agent install claude, and remove to undo it.",
         "To-do titles come from what you type to an agent, and sync with the rest of your Quib "
         "data.",
         "Off: agent time is shown in its own band in Reports and left out of Tracked time, the "
         "popover and exports. A copy on a project always counts; with this on, the same hour "
         "counts in both places.",
         "under the agent's company. Nothing is recorded in an ignored one. Also quib-cli agent "
         "link."},
        {preset(Preset::creator),
         "Agents such as Claude Code can record their own time entries. Agent time is kept "
         "under the agent's own channel, and becomes yours when you copy it onto a video.",
         "Its time lands in the channel \u201CClaude\u201D, with one video per repository. The "
         "same from the command line: quib-cli agent install claude, and remove to undo it.",
         "Task titles come from what you type to an agent, and sync with the rest of your Quib "
         "data.",
         "Off: agent time is shown in its own band in Reports and left out of Tracked time, the "
         "popover and exports. A copy on a video always counts; with this on, the same hour "
         "counts in both places.",
         "under the agent's channel. Nothing is recorded in an ignored one. Also quib-cli agent "
         "link."},
        {preset(Preset::personal),
         "Agents such as Claude Code can record their own time entries. Agent time is kept "
         "under the agent's own area, and becomes yours when you copy it onto a project.",
         "Its time lands in the area \u201CClaude\u201D, with one project per repository. The "
         "same from the command line: quib-cli agent install claude, and remove to undo it.",
         "Task titles come from what you type to an agent, and sync with the rest of your Quib "
         "data.",
         "Off: agent time is shown in its own band in Reports and left out of Tracked time, the "
         "popover and exports. A copy on a project always counts; with this on, the same hour "
         "counts in both places.",
         "under the agent's area. Nothing is recorded in an ignored one. Also quib-cli agent "
         "link."},
        {customWords(),
         "Agents such as Claude Code can record their own time entries. Agent time is kept "
         "under the agent's own Studio, and becomes yours when you copy it onto a Gig.",
         "Its time lands in the Studio \u201CClaude\u201D, with one Gig per repository. The "
         "same from the command line: quib-cli agent install claude, and remove to undo it.",
         "chore titles come from what you type to an agent, and sync with the rest of your Quib "
         "data.",
         "Off: agent time is shown in its own band in Reports and left out of Tracked time, the "
         "popover and exports. A copy on a Gig always counts; with this on, the same hour "
         "counts in both places.",
         "under the agent's Studio. Nothing is recorded in an ignored one. Also quib-cli agent "
         "link."},
    };
    for (const auto& c : cases) {
        // The subtitle names the failing row. Freelancer and personal differ there by "company"
        // against "area", so no two rows share a trace.
        SCOPED_TRACE(c.subtitle);
        EXPECT_EQ(AgentSettingsCopy::subtitle(c.names), c.subtitle);
        // on() carries no company, so the help has to fall back to the agent's name, Claude, as
        // the company where the time will land.
        EXPECT_EQ(AgentSettingsCopy::help(on(), c.names), c.help);
        EXPECT_EQ(AgentSettingsCopy::titlesNote(c.names), c.titlesNote);
        EXPECT_EQ(AgentSettingsCopy::countHelp(c.names), c.countHelp);
        // Checked in two halves: the fixed opening, then the tail that holds the word for company.
        // Text added between the two would not fail this test.
        const std::string footnote = AgentSettingsCopy::repositoriesFootnote(c.names);
        EXPECT_TRUE(footnote.starts_with(
            "A repository is known by its remote address, so worktrees and other clones follow "
            "the same repository link; one with no remote is known by its folder. A linked "
            "repository still keeps its full record "))
            << footnote;
        EXPECT_TRUE(footnote.ends_with(c.footnoteTail)) << footnote;
    }
}

// A custom word pair counts only when both forms are filled in. The project has "Gig" but no
// plural, and the subtitle needs just the singular, yet it must still say "project". The to-do
// level is not set at all and falls back in the titles note.
TEST(AgentSettingsCopy, CustomWordsLeftEmptyFallBackToTheFreelancerWords) {
    LevelNames names;
    names.preset = Preset::custom;
    names.custom[Level::company] = {"", "Studios"};
    names.custom[Level::project] = {"Gig", ""};
    EXPECT_EQ(AgentSettingsCopy::subtitle(names), AgentSettingsCopy::subtitle(LevelNames{}));
    EXPECT_EQ(AgentSettingsCopy::titlesNote(names), AgentSettingsCopy::titlesNote(LevelNames{}));
}

// Once a company exists its real name is shown, so "Claude (agent)" replaces the plain "Claude"
// that is used when there is none.
TEST(AgentSettingsCopy, HelpNamesTheCompanyWhenThereIsOne) {
    EXPECT_EQ(AgentSettingsCopy::help(on(company("Claude (agent)", false)), LevelNames{}),
              "Its time lands in the company \u201CClaude (agent)\u201D, with one project per "
              "repository. The same from the command line: quib-cli agent install claude, and "
              "remove to undo it.");
    // The command shown stays the tool's own, whatever the hooks run.
    EXPECT_EQ(AgentSettingsCopy::help(on({}, "/opt/q/quib", true), LevelNames{}),
              AgentSettingsCopy::help(on(), LevelNames{}));
}

// The status text and isRecording() answer different questions. The text reports the switch, while
// isRecording() also needs the hook command to be there, so a missing command still reads
// "Recording on this Mac" although isRecording() is false. The warnings tell the user about that
// gap.
TEST(AgentSettingsCopy, StatusFollowsTheSwitchAlone) {
    // The members left out of the braces take their defaults: the switch is off and there is no
    // company or command.
    AgentSwitchState off{Agent::claude(), false};
    EXPECT_EQ(AgentSettingsCopy::status(off), "Off");
    EXPECT_EQ(AgentSettingsCopy::status(on()), "Recording on this Mac");
    const auto missing = on({}, "/opt/q/quib", true);
    EXPECT_EQ(AgentSettingsCopy::status(missing), "Recording on this Mac");
    EXPECT_FALSE(missing.isRecording());
    EXPECT_TRUE(on().isRecording());
    EXPECT_EQ(on().id(), "claude");
}

// Warnings come as a list because two can hold at once. The order is part of the check: the
// missing hook command first, then the archived company.
TEST(AgentSettingsCopy, Warnings) {
    const std::string hook =
        "Its hooks run /opt/q/quib, which is not there, so nothing is recorded. Turn it off and "
        "on to repair.";
    const std::string archived =
        "Claude is archived, so nothing is recorded until it is unarchived.";
    struct Case {
        AgentSwitchState state;
        std::vector<std::string> expected;
    };
    // An archived company alone would warn, but with the switch off nothing is meant to be
    // recorded, so the list must be empty.
    AgentSwitchState offArchived{Agent::claude(), false, company("Claude", true)};
    // The command and the missing flag have to come together for the hook warning: a command that
    // is present gives none, and a missing one with no known path gives none, as the sentence
    // would have no path to name.
    const std::vector<Case> cases{
        {offArchived, {}},
        {on(company("Claude", false), "/opt/q/quib", false), {}},
        {on({}, std::nullopt, true), {}},  // missing without a known command: no hook warning
        {on({}, "/opt/q/quib", true), {hook}},
        {on(company("Claude", true)), {archived}},
        {on(company("Claude", true), "/opt/q/quib", true), {hook, archived}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(AgentSettingsCopy::warnings(cases[i].state), cases[i].expected);
    }
}

// The project comes before the company in the initialiser, but the label turns them round: "Site"
// and "Acme" become "Acme / Site".
TEST(AgentSettingsCopy, LabelNotesAnArchivedChoice) {
    // The parse results are dereferenced without a check, so both literals must stay well-formed
    // UUIDs. They differ in the last digit so that the id check below can tell the project from
    // the company.
    AgentLinkChoice choice{*Uuid::parse("00000000-0000-4000-8000-000000000001"), "Site",
                           *Uuid::parse("00000000-0000-4000-8000-000000000002"), "Acme"};
    EXPECT_EQ(choice.label(), "Acme / Site");
    EXPECT_EQ(choice.id(), choice.projectId);
    EXPECT_EQ(AgentSettingsCopy::label(choice), "Acme / Site");
    // The same choice is used again, so the flag alone accounts for the added note. The first
    // check also shows that a choice counts as not archived until it is told otherwise.
    choice.isArchived = true;
    EXPECT_EQ(AgentSettingsCopy::label(choice), "Acme / Site (archived: nothing is copied)");
}

// These texts are plain constants that take no LevelNames, so they read the same whichever words
// the user picked.
TEST(AgentSettingsCopy, FixedTexts) {
    EXPECT_EQ(AgentSettingsCopy::openSessionsNote,
              "Sessions already open go on reporting until they are closed.");
    EXPECT_EQ(AgentSettingsCopy::noRepositories, "No agent has recorded time yet.");
    EXPECT_EQ(AgentSettingsCopy::targetHeader, "Agent time is copied to");
}

}  // namespace
}  // namespace quib
