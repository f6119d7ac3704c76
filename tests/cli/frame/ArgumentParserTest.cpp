/*
 * Checks how the parser turns typed words into a ParseOutcome: a command with its values, a
 * failure message, a help subject or a dump of the tree. The parser tests share one small command
 * tree, in which `item` has the verbs list, add, set and secret. They pass in the words after the
 * program's name and compare keys, paths or exact messages. A last test covers PeriodArgument, the
 * word with a step that `list` takes, on its own.
 */
#include "cli/frame/ArgumentParser.hpp"

#include <gtest/gtest.h>

#include "cli/frame/OptionGroups.hpp"
#include "support/Json.hpp"

namespace quib::cli {
namespace {

using OutcomeKind = ParseOutcome::Kind;

// A small tree that holds every kind of declaration the parser knows.
const CommandSpec& fixtureTree() {
    // Built on first use and kept until the process ends, so references into the tree stay good
    // after a parse.
    static const CommandSpec root = [] {
        CommandSpec tool;
        tool.name = "tool";
        tool.arguments = {flag("version", {"version"}, {'V'}, "Show the version.")};

        CommandSpec add;
        add.name = "add";
        add.kind = CommandSpec::Kind::database;
        // The key `words` looks the values up, while messages show the value name, as in "Missing
        // expected argument '<title>'". With both switches on, at least one word is needed and
        // several may follow.
        auto words = positional("words", "Title words.", true, true);
        words.valueName = "title";
        auto style = option("style", {"style"}, {}, "Style.");
        style.allValues = {"auto", "boxed", "plain"};
        style.caseInsensitive = true;
        auto colour = option("color", {"color", "colour"}, {}, "Colour.");
        auto tag = option("tag", {"tag"}, {'t'}, "Tag.");
        tag.repeating = true;
        add.arguments = {std::move(words),
                         option("project", {"project"}, {'p'}, "Project."),
                         std::move(style),
                         std::move(colour),
                         std::move(tag),
                         flag("yes", {"yes"}, {'y'}, "Yes."),
                         flag("json", {"json"}, {'j'}, "JSON.")};
        for (auto& a : agentTimeOptions()) add.arguments.push_back(std::move(a));

        CommandSpec list;
        list.name = "list";
        list.kind = CommandSpec::Kind::database;
        list.arguments = periodOptions();

        CommandSpec set;
        set.name = "set";
        set.kind = CommandSpec::Kind::database;
        auto to = option("to", {"to"}, {}, "Target.");
        to.required = true;
        set.arguments = {std::move(to)};

        CommandSpec secret;
        secret.name = "secret";
        secret.hidden = true;
        secret.kind = CommandSpec::Kind::database;

        CommandSpec items;
        items.name = "item";
        items.aliases = {"items"};
        // The order matters, here and in add's arguments: the dump test reads add at index 1,
        // secret at 3 and style as argument 2, and another test takes list from index 0.
        items.subcommands = {list, add, set, secret};
        // With no verb typed, or a word that is no verb, `item` goes on as `item list`, so `items
        // week-1` reads week-1 as the period.
        items.defaultSubcommand = "list";
        tool.subcommands = {items};
        return tool;
    }();
    return root;
}

ParseOutcome parse(std::vector<std::string> args) {
    return parseArguments(fixtureTree(), args);
}

TEST(ArgumentParser, ReadsEveryKindOfDeclaration) {
    struct Case {
        std::vector<std::string> args;
        std::string key;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        // positional words with options before, between and after them
        {{"item", "add", "-p", "Web", "fix", "the", "--style", "plain", "bug"},
         "words",
         {"fix", "the", "bug"}},
        {{"item", "add", "fix", "-p", "Web"}, "project", {"Web"}},
        // an attached short value
        {{"item", "add", "x", "-pWebsite"}, "project", {"Website"}},
        // a long option with its value joined by =
        {{"item", "add", "x", "--project=Web site"}, "project", {"Web site"}},
        // two long names of one option
        {{"item", "add", "x", "--colour", "red"}, "color", {"red"}},
        // a single-value option given twice: the last one wins
        {{"item", "add", "x", "-p", "A", "-p", "B"}, "project", {"B"}},
        // a repeatable option keeps every value in order, short and long alike
        {{"item", "add", "x", "-t", "a", "--tag", "b", "-tc"}, "tag", {"a", "b", "c"}},
        // fixed values are read in any case and kept in their listed spelling
        {{"item", "add", "x", "--style", "BOXED"}, "style", {"boxed"}},
        // after -- every argument is a word
        {{"item", "add", "--", "-5", "--yes"}, "words", {"-5", "--yes"}},
        // an alias reaches the same command; the default verb takes a period word
        {{"items", "week-1"}, "period", {"week-1"}},
        {{"item", "--from", "2024-01-01"}, "from", {"2024-01-01"}},
    };
    for (const auto& c : cases) {
        const auto outcome = parse(c.args);
        // Stops the test on a failed parse before its values are read. list() gives a single value
        // as a list of one.
        ASSERT_EQ(outcome.kind, OutcomeKind::command) << outcome.message;
        EXPECT_EQ(outcome.parsed.list(c.key), c.expected) << c.args.back();
    }
}

TEST(ArgumentParser, FlagsGroupAndPairsTakeTheLastOneTyped) {
    // -jy reads as -j and -y because both are flags; in -pWebsite the rest of the word is the
    // value of p.
    auto outcome = parse({"item", "add", "x", "-jy"});
    ASSERT_EQ(outcome.kind, OutcomeKind::command);
    EXPECT_TRUE(outcome.parsed.flag("json"));
    EXPECT_TRUE(outcome.parsed.flag("yes"));

    // A pair has three states: not given, on and off. Given both ways, the later word wins.
    EXPECT_EQ(parse({"item", "add", "x"}).parsed.flagPair("agentTime"), std::nullopt);
    EXPECT_EQ(
        parse({"item", "add", "x", "--no-agent-time", "--agent-time"}).parsed.flagPair("agentTime"),
        true);
    EXPECT_EQ(
        parse({"item", "add", "x", "--agent-time", "--no-agent-time"}).parsed.flagPair("agentTime"),
        false);
}

TEST(ArgumentParser, PathsHoldCanonicalNamesAndHiddenCommandsStillRun) {
    auto outcome = parse({"items"});
    ASSERT_EQ(outcome.kind, OutcomeKind::command);
    // The alias `items` is turned back into `item` and the default verb is added, with the root's
    // name in front.
    EXPECT_EQ(outcome.parsed.path, (std::vector<std::string>{"tool", "item", "list"}));
    outcome = parse({"item", "secret"});
    ASSERT_EQ(outcome.kind, OutcomeKind::command);
    EXPECT_EQ(outcome.parsed.command->name, "secret");
}

TEST(ArgumentParser, RefusalsNameWhatWasWrong) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // An option that wants a value does not take a word beginning with a dash, so `-p -5` misses
    // its value, whereas -5 after the separator passes as a title word. A known option is named by
    // its long form even when the short one was typed.
    const std::vector<Case> cases = {
        {{"item", "add", "x", "--frob"}, "Unknown option '--frob'"},
        {{"item", "add", "x", "-z"}, "Unknown option '-z'"},
        {{"item", "add", "x", "-p"}, "Missing value for '--project <project>'"},
        {{"item", "add", "x", "-p", "-5"}, "Missing value for '--project <project>'"},
        {{"item", "add", "x", "--style", "box"},
         "The value 'box' is invalid for '--style <style>'"},
        {{"item", "add"}, "Missing expected argument '<title>'"},
        {{"item", "set"}, "Missing expected argument '--to <to>'"},
        {{"item", "list", "fortnight"}, "The value 'fortnight' is invalid for '<period>'"},
        {{"item", "list", "week", "extra"}, "Unexpected argument 'extra'"},
        {{"item", "add", "x", "--yes=1"}, "The flag '--yes' does not take a value"},
    };
    for (const auto& c : cases) {
        const auto outcome = parse(c.args);
        EXPECT_EQ(outcome.kind, OutcomeKind::failure) << c.message;
        EXPECT_EQ(outcome.message, c.message);
    }
}

TEST(ArgumentParser, HelpIsAskedForAnywhereBeforeTheSeparator) {
    // `item add -jh` lacks the required title and still gives help, so a missing argument does not
    // get in the way. It also shows h working inside a group of flags.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"item", "add", "x", "--help"},
          {"item", "add", "-jh"},
          {"help", "item", "add"}}) {
        const auto outcome = parse(args);
        ASSERT_EQ(outcome.kind, OutcomeKind::help);
        EXPECT_EQ(outcome.subject->name, "add");
    }
    // The default verb is not applied when help is asked for: the subject is `item`, not `list`.
    EXPECT_EQ(parse({"item", "--help"}).subject->name, "item");
    // Past the separator, --help is a plain word and fills the required title.
    EXPECT_EQ(parse({"item", "add", "--", "--help"}).kind, OutcomeKind::command);
}

TEST(ArgumentParser, DescribesTheTreeForTheRouting) {
    const auto outcome = parse({"--experimental-dump-help"});
    ASSERT_EQ(outcome.kind, OutcomeKind::dump);
    const Json tree = Json::parse(outcome.message);
    const Json& item = tree["command"]["subcommands"][0];
    EXPECT_EQ(item["commandName"], "item");
    const Json& add = item["subcommands"][1];
    EXPECT_EQ(add["arguments"][0]["kind"], "positional");
    EXPECT_EQ(add["arguments"][0]["valueName"], "title");
    EXPECT_EQ(add["arguments"][2]["allValues"], Json({"auto", "boxed", "plain"}));
    // A hidden command stays in the dump and is marked there instead of being left out.
    EXPECT_EQ(item["subcommands"][3]["shouldDisplay"], false);
}

TEST(ArgumentParser, ParsesWordsAsOneCommand) {
    const CommandSpec& list = fixtureTree().subcommands[0].subcommands[0];
    EXPECT_TRUE(parsesAs(list, {"week"}));
    EXPECT_FALSE(parsesAs(list, {"weak"}));
}

TEST(PeriodArgument, ReadsAWordAndItsStep) {
    struct Case {
        std::string typed;
        std::optional<PeriodArgument> expected;
    };
    // A period is a known name, then an optional sign with digits. Names may hold a dash
    // themselves, so `last-week-1` is lastWeek with step -1. Blanks around the text are dropped
    // but not inside it, and leading zeros are fine: 007 gives -7. A sign without digits, a step
    // without a name and a number too large for 64 bits give no value.
    const std::vector<Case> cases = {
        {"week-1", PeriodArgument{PeriodName::week, -1}},
        {"week+1", PeriodArgument{PeriodName::week, 1}},
        {" WEEK-1\t", PeriodArgument{PeriodName::week, -1}},
        {"last-week", PeriodArgument{PeriodName::lastWeek, 0}},
        {"last-week-1", PeriodArgument{PeriodName::lastWeek, -1}},
        {"last-month+2", PeriodArgument{PeriodName::lastMonth, 2}},
        {"today-007", PeriodArgument{PeriodName::today, -7}},
        {"today+0", PeriodArgument{PeriodName::today, 0}},
        {"month-", std::nullopt},
        {"-3", std::nullopt},
        {"week-1x", std::nullopt},
        {"week--1", std::nullopt},
        {"week- 1", std::nullopt},
        {"last week", std::nullopt},
        {"week-99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(PeriodArgument::parse(c.typed), c.expected) << c.typed;
}

}  // namespace
}  // namespace quib::cli
