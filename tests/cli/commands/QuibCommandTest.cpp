/*
 * Compares the full command tree of quibCommand() with the one-branch trees that quibCommandFor()
 * gives for a top-level name. Two helpers do the comparing: expectSameCommand checks a command's
 * own fields, passes its arguments to expectSameArgument and then calls itself for the
 * subcommands. Object addresses matter as much as contents, since they show whether a tree is the
 * shared whole one or one built for a name.
 */
#include "cli/frame/QuibCommand.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quib::cli {
namespace {

// Every field a parser, help text or runner reads, the whole subtree down.
void expectSameArgument(const ArgumentSpec& one, const ArgumentSpec& other,
                        const std::string& where) {
    SCOPED_TRACE(where + " " + one.key);
    EXPECT_EQ(one.kind, other.kind);
    EXPECT_EQ(one.key, other.key);
    EXPECT_EQ(one.longNames, other.longNames);
    EXPECT_EQ(one.shortNames, other.shortNames);
    EXPECT_EQ(one.singleDashLongNames, other.singleDashLongNames);
    EXPECT_EQ(one.inverseLongName, other.inverseLongName);
    EXPECT_EQ(one.valueName, other.valueName);
    EXPECT_EQ(one.allValues, other.allValues);
    EXPECT_EQ(one.caseInsensitive, other.caseInsensitive);
    // Compares only whether both sides have a check, not what the checks accept.
    EXPECT_EQ(static_cast<bool>(one.accepts), static_cast<bool>(other.accepts));
    EXPECT_EQ(one.repeating, other.repeating);
    EXPECT_EQ(one.required, other.required);
    EXPECT_EQ(one.help, other.help);
    EXPECT_EQ(one.discussion, other.discussion);
    EXPECT_EQ(one.hidden, other.hidden);
}

void expectSameCommand(const CommandSpec& one, const CommandSpec& other, const std::string& where) {
    // The path grows by one name per level, so a mismatch deep in the tree is reported with all
    // its parents.
    const std::string path = where + " " + one.name;
    SCOPED_TRACE(path);
    EXPECT_EQ(one.name, other.name);
    EXPECT_EQ(one.aliases, other.aliases);
    EXPECT_EQ(one.abstract, other.abstract);
    EXPECT_EQ(one.discussion, other.discussion);
    EXPECT_EQ(one.usage, other.usage);
    EXPECT_EQ(one.hidden, other.hidden);
    EXPECT_EQ(one.kind, other.kind);
    EXPECT_EQ(one.switches.skipsCompaction, other.switches.skipsCompaction);
    EXPECT_EQ(one.switches.writes, other.switches.writes);
    EXPECT_EQ(one.switches.createsDatabase, other.switches.createsDatabase);
    EXPECT_EQ(one.switches.migrates, other.switches.migrates);
    EXPECT_EQ(one.switches.readOnlyWhenDryRun, other.switches.readOnlyWhenDryRun);
    EXPECT_EQ(one.defaultSubcommand, other.defaultSubcommand);
    // A differing size ends this call before the loop could index past the shorter list.
    ASSERT_EQ(one.arguments.size(), other.arguments.size());
    for (std::size_t i = 0; i < one.arguments.size(); ++i) {
        expectSameArgument(one.arguments[i], other.arguments[i], path);
    }
    ASSERT_EQ(one.subcommands.size(), other.subcommands.size());
    for (std::size_t i = 0; i < one.subcommands.size(); ++i) {
        expectSameCommand(one.subcommands[i], other.subcommands[i], path);
    }
}

TEST(QuibCommandFor, EachTopLevelCommandIsBuiltAloneAsInTheWholeTree) {
    const CommandSpec& whole = quibCommand();
    // Keeps the loop below from passing on an empty or nearly empty tree.
    ASSERT_GT(whole.subcommands.size(), 20u);
    for (const CommandSpec& child : whole.subcommands) {
        const CommandSpec& alone = quibCommandFor(child.name);
        // The whole tree is also the answer for a word that is no top-level name, so the same
        // address here would mean the name was not recognised.
        ASSERT_NE(&alone, &whole) << child.name;
        ASSERT_EQ(alone.subcommands.size(), 1u) << child.name;
        expectSameCommand(alone.subcommands.front(), child, "");
        // The roots differ in their number of children, 1 against more than 20, so both are copied
        // and emptied before their own fields are compared. The shared trees stay as they are.
        CommandSpec rootOnly = alone;
        CommandSpec wholeRootOnly = whole;
        rootOnly.subcommands.clear();
        wholeRootOnly.subcommands.clear();
        expectSameCommand(rootOnly, wholeRootOnly, "");
        // Made once: the commands parsed from it stay where they are.
        EXPECT_EQ(&quibCommandFor(child.name), &alone);
    }
}

TEST(QuibCommandFor, AnythingButATopLevelNameGetsTheWholeTree) {
    // `list` is a command only below the top level, as in `entry list`, so it does not pick a
    // branch.
    for (const std::string word : {"companies", "statsu", "", "--json", "list"}) {
        EXPECT_EQ(&quibCommandFor(word), &quibCommand()) << word;
    }
}

}  // namespace
}  // namespace quib::cli
