/*
 * Checks the steps that work on raw argument words before a command runs: near-name suggestions,
 * shell quoting, the early scan for a version request, JSON detection, cluster splitting, alias
 * routing, and the rewriting of global options and dash-led values. Each test hands a word list
 * straight to one function and compares the result, so the cases share no state. Many cases pin
 * where a scan has to stop: at `--`, at the value of an option, or at an option the command does
 * not know.
 */
#include "cli/frame/Routing.hpp"

#include <gtest/gtest.h>

#include "cli/frame/QuibCLI.hpp"

namespace quib::cli {
namespace {

using Args = std::vector<std::string>;

TEST(Routing, SuggestsNearNames) {
    struct Case {
        std::string typed;
        Args candidates;
        Args expected;
    };
    // `sto` is one letter short of `stop` but three edits from `start`, so one name comes back.
    // `x` is just as close to `x1` and still gets nothing: a single letter is too short for a
    // suggestion.
    const std::vector<Case> cases = {
        {"statsu", {"status", "start", "stop"}, {"status"}},  // one swap away
        {"Status", {"status"}, {"status"}},                   // case does not count
        {"status", {"status"}, {}},                           // the word itself is never offered
        {"st", {"status", "stop"}, {}},                       // two letters: only distance 1
        {"sto", {"stop", "start"}, {"stop"}},
        {"stat", {"status"}, {"status"}},                // a prefix stands at the limit
        {"--styl", {"--style", "--json"}, {"--style"}},  // dashes never count
        {"x", {"x1"}, {}},
        {"lst", {"list", "last", "lost"}, {"list", "last"}},  // at most two, in list order
    };
    for (const auto& c : cases)
        EXPECT_EQ(Routing::suggestions(c.typed, c.candidates), c.expected) << c.typed;
}

TEST(Routing, QuotesTextForTheShell) {
    EXPECT_EQ(Routing::shellQuoted("Website"), "Website");
    EXPECT_EQ(Routing::shellQuoted("-5m"), "-5m");
    EXPECT_EQ(Routing::shellQuoted("--rate=-5"), "--rate=-5");
    EXPECT_EQ(Routing::shellQuoted("a b"), "\"a b\"");
    // Without the quotes an empty argument would vanish from the pasted line.
    EXPECT_EQ(Routing::shellQuoted(""), "\"\"");
    EXPECT_EQ(Routing::shellQuoted("a\\b c"), "\"a\\\\b c\"");
    // Pasting a suggested example never runs what the user typed.
    EXPECT_EQ(Routing::shellQuoted("$(rm -rf ~)`x`"), "\"\\$(rm -rf ~)\\`x\\`\"");
}

TEST(Routing, AnswersTheVersionRequestBeforeParsing) {
    struct Case {
        Args args;
        bool expected;
    };
    // The scan has to know which options take a value: `-j` is a flag, so the `-V` after it
    // counts, while `-p` swallows the word that follows it.
    const std::vector<Case> cases = {
        {{"--version"}, true},
        {{"-V"}, true},
        {{"status", "-v"}, true},
        {{"--json", "--version"}, true},
        {{"status", "-j", "-V"}, true},
        {{"status", "--", "--version"}, false},
        {{"start", "-p", "--version"}, false},       // the value of -p
        {{"status", "--style", "-V"}, false},        // the value of --style
        {{"status", "--frob", "--version"}, false},  // after an option status does not know
        {{"status"}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Routing::preScan(c.args), c.expected) << c.args.back();
    }
}

TEST(Routing, TellsWhetherFailuresAreJSON) {
    EXPECT_TRUE(Routing::wantsJSON({"status", "--json"}));
    EXPECT_TRUE(Routing::wantsJSON({"-j", "statsu"}));
    EXPECT_FALSE(Routing::wantsJSON({"status", "--", "-j"}));
    EXPECT_TRUE(Routing::wantsJSON({"todo", "delete", "-yj"}));
    EXPECT_FALSE(Routing::wantsJSON({"start", "-jx"}));  // x is no short name of start
    EXPECT_TRUE(Routing::wantsJSON({"frob", "-yj"}));    // no command: the whole tree's flags
}

TEST(Routing, SplitsClustersThatEndInAnOption) {
    // `j` is a flag and `p` takes a value, so `-jp5` opens into `-j` and `-p5`, with the 5 staying
    // joined to its option.
    EXPECT_EQ(Routing::expandingClusters({"start", "x", "-jp5"}),
              (Args{"start", "x", "-j", "-p5"}));
    EXPECT_EQ(Routing::expandingClusters({"start", "-p5"}), (Args{"start", "-p5"}));
    EXPECT_EQ(Routing::expandingClusters({"todo", "delete", "-jy"}),
              (Args{"todo", "delete", "-jy"}));
    // Here `-jp5` is the value of the `-p` before it, so it must stay whole.
    EXPECT_EQ(Routing::expandingClusters({"start", "-p", "-jp5"}), (Args{"start", "-p", "-jp5"}));
    EXPECT_EQ(Routing::expandingClusters({"start", "--", "-jp5"}), (Args{"start", "--", "-jp5"}));
}

TEST(Routing, RoutesAliasesToCanonicalPaths) {
    auto routed = Routing::route({"todos", "add"});
    ASSERT_TRUE(std::holds_alternative<Routing::Route>(routed));
    EXPECT_EQ(std::get<Routing::Route>(routed).node.path, (Args{"quib-cli", "todo", "add"}));
    routed = Routing::route({"entries", "week"});
    ASSERT_TRUE(std::holds_alternative<Routing::Route>(routed));
    EXPECT_EQ(std::get<Routing::Route>(routed).node.path, (Args{"quib-cli", "entry", "list"}));
    // `week` is no verb of `entry`, so the route falls to the default verb `list`; one word was
    // used up, and the arguments begin at index 1 with `week` itself.
    EXPECT_EQ(std::get<Routing::Route>(routed).restStart, 1u);
    EXPECT_TRUE(Routing::subcommand("seed-sample-data", Routing::rootNode()).has_value());
    const auto visible = Routing::visibleSubcommandNames(Routing::rootNode());
    EXPECT_EQ(std::count(visible.begin(), visible.end(), "seed-sample-data"), 0);
}

TEST(GlobalOptions, MoveBehindTheCommandWords) {
    struct Case {
        Args typed;
        Args expected;
    };
    // Moved options land ahead of `--`, since behind it they would be read as plain words. An
    // unknown option in front of the command leaves the line as typed, and so does a `--data-dir`
    // that has no value.
    const std::vector<Case> cases = {
        {{"--json", "status"}, {"status", "--json"}},
        {{"todo", "--json", "list", "x"}, {"todo", "list", "x", "--json"}},
        {{"--data-dir", "/tmp/d", "entry", "list", "--", "a", "b"},
         {"entry", "list", "--data-dir", "/tmp/d", "--", "a", "b"}},
        {{"-x", "--json", "status"}, {"-x", "--json", "status"}},
        {{"--data-dir"}, {"--data-dir"}},
        {{"status", "--data-dir"}, {"status", "--data-dir"}},
    };
    for (const auto& c : cases) EXPECT_EQ(movingGlobalOptions(c.typed), c.expected) << c.typed[0];
}

TEST(GlobalOptions, NegativeValuesAndDayOffsetsJoinTheirOption) {
    struct Case {
        Args typed;
        Args expected;
    };
    // A value is joined when it is a negative number or a day offset, alone or followed by a space
    // and a time. `-2d9` has neither form and stays apart, where it can still be read as options.
    const std::vector<Case> cases = {
        {{"--rate", "-5"}, {"--rate=-5"}},
        {{"--amount", "-.5"}, {"--amount=-.5"}},
        {{"--rate", "-x"}, {"--rate", "-x"}},
        {{"--start", "-2d"}, {"--start=-2d"}},
        {{"--start", "-2d 09:00"}, {"--start=-2d 09:00"}},
        {{"--start", "-12345d 09:00"}, {"--start=-12345d 09:00"}},
        {{"--start", "-2d9"}, {"--start", "-2d9"}},
        {{"--rate=5"}, {"--rate=5"}},
        {{"--", "--rate", "-5"}, {"--", "--rate", "-5"}},
    };
    for (const auto& c : cases) EXPECT_EQ(joiningDashValues(c.typed), c.expected) << c.typed[0];
}

}  // namespace
}  // namespace quib::cli
