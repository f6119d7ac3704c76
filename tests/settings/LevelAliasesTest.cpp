#include <gtest/gtest.h>

#include "settings/LevelNames.hpp"

namespace quib {
namespace {

using Level = LevelNames::Level;
using Args = std::vector<std::string>;

// The words are taken by value and moved into the custom preset. A level left out of the map gets
// no alias of its own.
LevelNames customNames(std::map<Level, LevelNames::Words> words) {
    return LevelNames{LevelNames::Preset::custom, std::move(words)};
}

LevelNames clientJobTask() {
    return customNames({{Level::company, {"Client", "Clients"}},
                        {Level::project, {"Job", "Jobs"}},
                        {Level::todo, {"Task", "Tasks"}}});
}

struct RewriteCase {
    Args in;
    Args out;
};

TEST(LevelAliases, RewritesTheUsersWordsBeforeParsing) {
    // In {"report", "--JOB", "Website"} the option matches whatever its letter case and comes out
    // as --project, while its value stays as typed. In {"--data-dir", "client", "list"} the option
    // takes "client" as its value, so the command is "list" and nothing changes.
    const RewriteCase cases[] = {
        {{"client", "list"}, {"company", "list"}},
        {{"client", "add", "Acme"}, {"company", "add", "Acme"}},
        {{"--json", "Clients", "list"}, {"--json", "company", "list"}},
        {{"report", "--job", "Website", "--from", "2024-01-01"},
         {"report", "--project", "Website", "--from", "2024-01-01"}},
        {{"report", "--job=Website"}, {"report", "--project=Website"}},
        {{"report", "--JOB", "Website"}, {"report", "--project", "Website"}},
        // An option's value and a later word are never commands.
        {{"entry", "add", "--note", "job"}, {"entry", "add", "--note", "job"}},
        {{"start", "Task"}, {"start", "Task"}},
        {{"help", "client"}, {"help", "company"}},
        {{"--data-dir", "client", "list"}, {"--data-dir", "client", "list"}},
        {{"-j", "client", "list"}, {"-j", "company", "list"}},
        // Nothing after "--" is touched.
        {{"company", "add", "--", "--job"}, {"company", "add", "--", "--job"}},
        {{"--", "client"}, {"--", "client"}},
        // A switch takes no value, so the next word is the command.
        {{"--json", "job", "list"}, {"--json", "project", "list"}},
        // A value given with "=" leaves the next word free.
        {{"--data-dir=/x", "client"}, {"--data-dir=/x", "company"}},
        {{"-2d", "task"}, {"-2d", "todo"}},
        {{}, {}},
    };
    const LevelNames names = clientJobTask();
    for (const auto& c : cases) {
        Args got = names.rewritingCLIArguments(c.in);
        EXPECT_EQ(got, c.out) << ::testing::PrintToString(c.in);
        // Rewriting replaces words one for one and never splits or joins them: "--job=Website"
        // stays a single argument. This line also catches a table row whose two sides differ in
        // length.
        EXPECT_EQ(got.size(), c.in.size());
    }
}

TEST(LevelAliases, DefaultWordsRewriteNothing) {
    // "client" and "--job" would be rewritten under the client, job and task names, so leaving
    // them alone shows that no alias is active.
    const Args args{"client", "list", "--job", "x", "company", "--todo"};
    const LevelNames unchanged[] = {
        LevelNames::freelancer(),
        customNames(
            {{Level::company, {"COMPANY", "companies"}}, {Level::todo, {"to-DOS", "To-do"}}}),
        // Custom words are ignored while another preset is chosen.
        LevelNames{LevelNames::Preset::freelancer, {{Level::company, {"Client", "Clients"}}}},
    };
    for (const auto& names : unchanged) {
        EXPECT_TRUE(names.cliAliases().empty());
        EXPECT_EQ(names.rewritingCLIArguments(args), args);
        // Without aliases the summary is nullopt, not an empty string.
        EXPECT_EQ(names.cliAliasSummary(), std::nullopt);
    }
}

// The aliases are compared as a vector, so their order counts: command words by level, singular
// before plural, then the options. Only the singular yields an option, which is why there is
// --channel but no --channels.
TEST(LevelAliases, AliasesOfPresetsAndClashes) {
    struct Case {
        LevelNames names;
        std::vector<CLIAlias> aliases;
    };
    // The personal preset has no row for project, since only renamed levels give aliases. "2nd
    // Brain" starts with a digit and "Café" has a letter outside ASCII, so neither has a slug and
    // the last list is empty.
    const Case cases[] = {
        {LevelNames{LevelNames::Preset::creator, {}},
         {{"channel", "company"},
          {"channels", "company"},
          {"video", "project"},
          {"videos", "project"},
          {"task", "todo"},
          {"tasks", "todo"},
          {"--channel", "--company"},
          {"--video", "--project"},
          {"--task", "--todo"}}},
        {LevelNames{LevelNames::Preset::personal, {}},
         {{"area", "company"},
          {"areas", "company"},
          {"task", "todo"},
          {"tasks", "todo"},
          {"--area", "--company"},
          {"--task", "--todo"}}},
        // Both slugs are command words; "entry" is free as an option.
        {customNames({{Level::company, {"Entry", "Entries"}}}), {{"--entry", "--company"}}},
        // The first level to claim a slug keeps it.
        {customNames(
             {{Level::company, {"Client", "Clients"}}, {Level::project, {"client", "clients"}}}),
         {{"client", "company"}, {"clients", "company"}, {"--client", "--company"}}},
        {customNames({{Level::company, {"Design Work", "Design Works"}}}),
         {{"design-work", "company"}, {"design-works", "company"}, {"--design-work", "--company"}}},
        {customNames({{Level::company, {"2nd Brain", "Café"}}}), {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.names.cliAliases(), c.aliases) << c.names.summary();
    }
}

TEST(LevelAliases, Slugs) {
    // Outer blanks are dropped and an inner run of them becomes one hyphen, so "  Big \t Job "
    // gives "big-job". A typed hyphen is kept beside those from the blanks: "To - do" gives
    // "to---do". A leading digit, a trailing hyphen or an underscore means no slug, while "R2" is
    // fine because its digit follows a letter.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"Client", "client"},   {"Design Work", "design-work"}, {"  Big \t Job ", "big-job"},
        {"Café", std::nullopt}, {"3D", std::nullopt},           {"To - do", "to---do"},
        {"", std::nullopt},     {"job-", std::nullopt},         {"a_b", std::nullopt},
        {"R2", "r2"},
    };
    for (const auto& [word, slug] : cases) EXPECT_EQ(LevelNames::cliSlug(word), slug) << word;
}

TEST(LevelAliases, SummaryAndSettingsNote) {
    const LevelNames creator{LevelNames::Preset::creator, {}};
    EXPECT_EQ(creator.cliAliasSummary(),
              "channel → company, channels → company, video → project, videos → project, "
              "task → todo, tasks → todo, --channel → --company, --video → --project, "
              "--task → --todo");
    // The note lists the same aliases in the same order as the summary, with "quib-cli" before
    // command words and options left bare.
    EXPECT_EQ(creator.cliSettingsNote(),
              "In Terminal, the quib-cli command also takes these names: quib-cli channel, "
              "quib-cli channels, quib-cli video, quib-cli videos, quib-cli task, quib-cli tasks, "
              "--channel, --video, --task; quib-cli company, project and todo, with --company, "
              "--project and --todo always work.");
    EXPECT_EQ(LevelNames::freelancer().cliSettingsNote(),
              "In Terminal, the quib-cli command uses quib-cli company, project and todo, with "
              "--company, --project and --todo.");
}

TEST(LevelAliases, VocabularySizes) {
    // The counts pin the vocabulary that aliases are checked against. Adding a command or flag
    // fails here, a reminder that the new word may now clash with a user's name, as "entry" does
    // above.
    EXPECT_EQ(LevelNames::cliCommands().size(), 37u);
    EXPECT_EQ(LevelNames::cliFlags().size(), 76u);
    EXPECT_EQ(LevelNames::cliSwitches().size(), 39u);
}

}  // namespace
}  // namespace quib
