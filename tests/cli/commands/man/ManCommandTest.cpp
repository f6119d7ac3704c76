#include "cli/commands/man/ManualPage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/CommandFixture.hpp"
#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/OptionGroups.hpp"

namespace quib::cli {
namespace {

std::vector<std::string> linesOf(const std::string& page) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at = page.find('\n'); at != std::string::npos; at = page.find('\n', start)) {
        lines.emplace_back(page, start, at - start);
        start = at + 1;
    }
    return lines;
}

std::vector<std::string> headings(const std::string& page) {
    std::vector<std::string> found;
    for (const auto& line : linesOf(page)) {
        if (line.starts_with(".SH ")) found.push_back(line);
    }
    return found;
}

// The lines from `first` up to, not including, `last` (or the end).
std::vector<std::string> section(const std::string& page, const std::string& first,
                                 const std::string& last = {}) {
    const auto lines = linesOf(page);
    auto from = std::find(lines.begin(), lines.end(), first);
    auto to = last.empty() ? lines.end() : std::find(from, lines.end(), last);
    return {from, to};
}

class ManCommand : public testing::CommandTest {
protected:
    std::string page(const std::string& epoch) {
        environment["SOURCE_DATE_EPOCH"] = epoch;
        const CLIResult result = run({"man"});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.standardError, "");
        return result.standardOutput;
    }
    std::string titleLine(const std::string& epoch) { return linesOf(page(epoch)).at(1); }
};

TEST_F(ManCommand, OpensWithTheCommentAndTitleLines) {
    const auto lines = linesOf(page("0"));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], ".\\\" Written by `quib\\-cli man` from the help text; do not edit.");
    EXPECT_EQ(lines[1], ".TH QUIB-CLI 1 \"1970-01-01\" \"quib-cli 1.0.0\" \"Quib\"");
    EXPECT_EQ(
        std::vector<std::string>(lines.begin() + 2, lines.begin() + 10),
        (std::vector<std::string>{
            ".SH NAME",
            "quib\\-cli \\- Track time from the command line, on the same data as the Quib "
            "app.",
            ".SH SYNOPSIS", ".B quib\\-cli", "<command> [<options>]", ".SH DESCRIPTION", ".nf",
            "OVERVIEW: Track time from the command line, on the same data as the Quib"}));
}

TEST_F(ManCommand, IsDatedByTheEpochWhenItIsUsableElseTodayInTheRunsZone) {
    zone = "Pacific/Honolulu";  // 2024-05-01 07:00 UTC is still April 30th there
    struct Case {
        std::string epoch, date;
    };
    const std::vector<Case> cases = {
        {"0", "1970-01-01"},
        {"86400", "1970-01-02"},
        {"253402300799", "9999-12-31"},
        {"253402300800", "2024-04-30"},
        {"-1", "2024-04-30"},
        {"1.5", "2024-04-30"},
        {"1e3", "2024-04-30"},
        {" 1", "2024-04-30"},
        {"", "2024-04-30"},
        {"1000000000000", "2024-04-30"},
        {"000000000001", "1970-01-01"},
        {"86400\n", "2024-04-30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("SOURCE_DATE_EPOCH=" + c.epoch);
        EXPECT_EQ(titleLine(c.epoch),
                  ".TH QUIB-CLI 1 \"" + c.date + "\" \"quib-cli 1.0.0\" \"Quib\"");
    }
    environment.erase("SOURCE_DATE_EPOCH");
    EXPECT_EQ(linesOf(run({"man"}).standardOutput).at(1),
              ".TH QUIB-CLI 1 \"2024-04-30\" \"quib-cli 1.0.0\" \"Quib\"");
}

TEST_F(ManCommand, TwoRunsGiveTheSameBytesAndJSONHoldsExactlyTheText) {
    const std::string first = page("1700000000");
    EXPECT_EQ(page("1700000000"), first);
    EXPECT_TRUE(first.ends_with(".fi\n") || first.back() == '\n');
    const CLIResult json = run({"man", "-j"});
    EXPECT_EQ(json.exitCode, 0);
    EXPECT_EQ(json.standardError, "");
    const Json parsed = parseJson(json.standardOutput);
    EXPECT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed["page"], first);
}

TEST_F(ManCommand, HasASectionForEveryShownCommandInTreeOrder) {
    const auto found = headings(page("0"));
    const auto has = [&](const std::string& heading) {
        return std::find(found.begin(), found.end(), heading) != found.end();
    };
    EXPECT_TRUE(has(".SH \"QUIB\\-CLI MACHINE RENAME\""));
    EXPECT_TRUE(has(".SH \"QUIB\\-CLI INSTALL\""));
    for (const std::string hidden : {"MAN", "ADD\\-ENTRY", "SEED\\-SAMPLE\\-DATA", "AGENT EVENT"}) {
        EXPECT_FALSE(has(".SH \"QUIB\\-CLI " + hidden + "\"")) << hidden;
    }
    // Parents before children, the tree's own order, then the fixed sections.
    const std::vector<std::string> start(found.begin(), found.begin() + 9);
    EXPECT_EQ(start, (std::vector<std::string>{
                         ".SH NAME", ".SH SYNOPSIS", ".SH DESCRIPTION", ".SH \"QUIB\\-CLI STATUS\"",
                         ".SH \"QUIB\\-CLI START\"", ".SH \"QUIB\\-CLI STOP\"",
                         ".SH \"QUIB\\-CLI RESUME\"", ".SH \"QUIB\\-CLI TODO\"",
                         ".SH \"QUIB\\-CLI TODO LIST\""}));
    const std::vector<std::string> end(found.end() - 4, found.end());
    EXPECT_EQ(end, (std::vector<std::string>{".SH \"QUIB\\-CLI COMPLETION\"", ".SH \"EXIT STATUS\"",
                                             ".SH ENVIRONMENT", ".SH FILES"}));
}

TEST_F(ManCommand, DescriptionHoldsTheRootHelpWithTwoOfItsThreeSections) {
    const auto description = section(page("0"), ".SH DESCRIPTION", ".SH \"QUIB\\-CLI STATUS\"");
    const auto holds = [&](const std::string& line) {
        return std::find(description.begin(), description.end(), line) != description.end();
    };
    EXPECT_TRUE(holds("GLOBAL OPTIONS (on every command, before or after it):"));
    EXPECT_TRUE(holds("NAMES AND IDS:"));
    EXPECT_TRUE(holds("SHELL COMPLETION AND MANUAL:"));
    EXPECT_FALSE(holds("EXIT CODES:"));
    EXPECT_TRUE(
        holds("  \\-j, \\-\\-json              Print JSON instead of text. An error is "
              "JSON too, on"));
    EXPECT_EQ(description.back(), ".fi");
}

TEST_F(ManCommand, EndsWithTheExitStatusEnvironmentAndFiles) {
    const std::vector<std::string> expected = {
        ".SH \"EXIT STATUS\"",
        ".nf",
        "  0  ok",
        "  1  the command was wrong or was not carried out: an unknown option, a",
        "     value refused, a name that fits more than one thing, a delete that",
        "     was not confirmed",
        "  2  nothing has that name",
        "  3  the database could not be used; the message says which file and why,",
        "     or that a newer Quib has used it",
        ".fi",
        ".SH ENVIRONMENT",
        ".TP",
        ".B QUIB_DATA_DIR",
        "The folder holding quib.sqlite, used when \\-\\-data\\-dir is not given. With",
        "neither, quib\\-cli uses the Quib app's folder (see FILES).",
        ".TP",
        ".B QUIB_DEFAULTS_SUITE",
        "The preferences domain the settings are read from and written to, in",
        "place of com.dravilon.quib. It is for trying things out and for tests:",
        "with it set, `quib\\-cli config set` leaves your own settings alone.",
        "Empty, or the path of a folder, it is refused (exit 1).",
        ".TP",
        ".B QUIB_CLAUDE_SETTINGS",
        "Another settings file of Claude Code's for `quib\\-cli agent install`,",
        "`remove` and `list` to use in place of ~/.claude/settings.json (or the",
        "one in $CLAUDE_CONFIG_DIR), as \\-\\-settings does for one command. The Quib",
        "app reads it too. It is for trying things out and for tests; a value",
        "that is empty or not an absolute path names nothing that can be written.",
        ".TP",
        ".B TERM, LC_ALL, LC_CTYPE, LANG",
        "A table is drawn in plain columns, not a box, when TERM is \"dumb\" or",
        "when the locale is not UTF\\-8. The locale is the first of LC_ALL,",
        "LC_CTYPE and LANG that is set and not empty; with none it is not UTF\\-8.",
        "\\-\\-style boxed or plain overrides this.",
        ".TP",
        ".B COLUMNS",
        "The width help is wrapped to, and the width of the terminal when the",
        "terminal itself cannot be asked.",
        ".TP",
        ".B SOURCE_DATE_EPOCH",
        "For `quib\\-cli man` alone: the day this page is dated, in seconds since",
        "1970 (UTC), so that a build gives the same page each time. Unset, the",
        "page is dated today.",
        ".SH FILES",
        ".TP",
        ".B ~/.local/share/quib/quib.sqlite",
        "The database, shared with the Quib app, unless \\-\\-data\\-dir or",
        "QUIB_DATA_DIR names another folder. While it is in use, quib.sqlite\\-wal",
        "and quib.sqlite\\-shm beside it hold the newest changes.",
        ".TP",
        ".B ~/.local/share/quib/branding\\-logo.png",
        "The logo exports are signed with (`quib\\-cli logo`), in the database's",
        "folder wherever that is.",
        ".TP",
        ".B ~/.local/share/quib/device\\-key",
        "This Mac's key, with device\\-key\\-host beside it, in the database's folder",
        "wherever that is: it marks which Mac started a timer.",
        ".TP",
        ".B ~/.config/quib/com.dravilon.quib.plist",
        "The settings (`quib\\-cli config`). They belong to this Mac, not to a",
        "database, and are read and written through the preferences system, as",
        "`quib\\-cli config list` shows them.",
    };
    EXPECT_EQ(section(page("0"), ".SH \"EXIT STATUS\""), expected);
}

TEST_F(ManCommand, HelpTextsStandAsLiteralBlocksWithTheirExamplesWholeAndDotsMoved) {
    const std::string text = page("0");
    const auto report = section(text, ".SH \"QUIB\\-CLI REPORT\"", ".SH \"QUIB\\-CLI EXPORT\"");
    ASSERT_GE(report.size(), 3u);
    EXPECT_EQ(report[1], ".nf");
    EXPECT_EQ(report.back(), ".fi");
    std::size_t longest = 0;
    bool sawDots = false;
    bool inExamples = false;
    for (const auto& line : report) {
        EXPECT_EQ(line.find(" ...]"), std::string::npos) << line;
        if (line.find("[\\-\\-company <company>]...") != std::string::npos) sawDots = true;
        if (line == "EXAMPLES:") inExamples = true;
        if (line.empty()) inExamples = false;
        // Characters of the help line as it was before escaping.
        std::size_t characters = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line.compare(i, 2, "\\-") == 0) continue;
            characters += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80 ? 1 : 0;
        }
        if (!inExamples) longest = std::max(longest, characters);
    }
    EXPECT_TRUE(sawDots);
    EXPECT_LE(longest, 72u);
    EXPECT_NE(std::find(report.begin(), report.end(), ""), report.end())
        << "the help's empty lines stay";
}

TEST_F(ManCommand, IsPlainASCIISoGroffNeedsNoPreprocessor) {
    const std::string text = page("0");
    const auto outside = std::find_if(text.begin(), text.end(),
                                      [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    EXPECT_EQ(outside, text.end()) << text.substr(
        static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, outside - text.begin() - 60)), 120);
    // The help holds characters outside ASCII; the page writes them as escapes.
    EXPECT_NE(text.find("The side: a, b, \\[u2026], its head action"), std::string::npos);
}

TEST_F(ManCommand, ACustomLevelNamesSettingLeavesThePageUnchanged) {
    const std::string before = page("0");
    ASSERT_EQ(run({"config", "set", "names.preset", "creator"}).exitCode, 0);
    EXPECT_EQ(page("0"), before);
}

TEST(ManualPage, EscapesEachLineForRoff) {
    struct Case {
        std::string line, escaped;
    };
    const std::vector<Case> cases = {
        {"plain words", "plain words"},
        {"--dry-run", "\\-\\-dry\\-run"},
        {"a\\b", "a\\eb"},
        {".starts with a dot", "\\&.starts with a dot"},
        {"'starts with a quote", "\\&'starts with a quote"},
        {"\\.", "\\e."},
        {"", ""},
        {"a, b, \u2026", "a, b, \\[u2026]"},
        {"9\u201311 \u2014 caf\u00E9", "9\\[u2013]11 \\[u2014] caf\\[u00E9]"},
        {"\U0001F600", "\\[u1F600]"},
        {"bad \xff byte", "bad \\[uFFFD] byte"},
        {".\u2026", "\\&.\\[u2026]"},
    };
    for (const auto& c : cases) EXPECT_EQ(ManualPage::escaped(c.line), c.escaped) << c.line;
}

TEST(ManualPage, FillsWordsIntoLinesBetweenWords) {
    EXPECT_EQ(ManualPage::filled("  one   two  three ", 7),
              (std::vector<std::string>{"one two", "three"}));
    const std::string longWord(80, 'x');
    EXPECT_EQ(ManualPage::filled("a " + longWord + " b"),
              (std::vector<std::string>{"a", longWord, "b"}));
    EXPECT_EQ(ManualPage::filled(""), std::vector<std::string>{});
}

TEST(ManualPage, WalksATreeSkippingHiddenCommandsAndEscapingHelpLines) {
    CommandSpec root;
    root.name = "quib-cli";
    root.abstract = "A tool.";
    root.usage = "quib-cli <command> [<options>]";
    CommandSpec alpha = command("alpha", CommandSpec::Kind::standalone, "First.");
    alpha.discussion = ".dotted line\n'quoted line\nback\\slash";
    auto tag = option("tag", {"tag"}, {}, "A tag.");
    tag.repeating = true;
    alpha.arguments.insert(alpha.arguments.begin(), tag);
    CommandSpec secret = command("secret", CommandSpec::Kind::standalone, "Hidden.");
    secret.hidden = true;
    CommandSpec inner;
    inner.name = "innercommand";
    inner.kind = CommandSpec::Kind::standalone;
    inner.abstract = "Unnamed.";
    CommandSpec beta = group("beta", "Second.", {inner});
    secret.subcommands.push_back(inner);
    root.subcommands = {alpha, secret, beta};

    const std::string page = ManualPage::text(root, "2000-01-02");
    EXPECT_EQ(headings(page),
              (std::vector<std::string>{".SH NAME", ".SH SYNOPSIS", ".SH DESCRIPTION",
                                        ".SH \"QUIB\\-CLI ALPHA\"", ".SH \"QUIB\\-CLI BETA\"",
                                        ".SH \"QUIB\\-CLI BETA INNERCOMMAND\"",
                                        ".SH \"EXIT STATUS\"", ".SH ENVIRONMENT", ".SH FILES"}));
    const auto alphaLines = section(page, ".SH \"QUIB\\-CLI ALPHA\"", ".SH \"QUIB\\-CLI BETA\"");
    EXPECT_EQ(std::vector<std::string>(alphaLines.begin(), alphaLines.begin() + 7),
              (std::vector<std::string>{".SH \"QUIB\\-CLI ALPHA\"", ".nf", "OVERVIEW: First.", "",
                                        "\\&.dotted line", "\\&'quoted line", "back\\eslash"}));
    EXPECT_NE(std::find(alphaLines.begin(), alphaLines.end(),
                        "USAGE: quib\\-cli alpha [\\-\\-tag <tag>]... [\\-\\-json]"),
              alphaLines.end());
    EXPECT_EQ(page.find("Hidden."), std::string::npos);
    EXPECT_NE(page.find("\"2000-01-02\""), std::string::npos);
}

}  // namespace
}  // namespace quib::cli
