#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Environment.hpp"

namespace quib {
class UserDefaults;
}

namespace quib::cli {

// One way a command takes input: a flag (or a pair of flags where the last typed wins),
// an option with a value, or a positional word (or a list of them).
struct ArgumentSpec {
    enum class Kind { flag, option, positional };

    Kind kind = Kind::flag;
    // The member the parsed value is read by.
    std::string key;
    std::vector<std::string> longNames;            // without the dashes
    std::vector<char> shortNames;                  // one letter each
    std::vector<std::string> singleDashLongNames;  // a longer name written after one dash
    // A flag pair: the long name that turns the flag off (--no-agent-time).
    std::string inverseLongName;
    std::string valueName;  // empty: the key
    // The only values taken, in help order; read in any case when caseInsensitive.
    std::vector<std::string> allValues;
    bool caseInsensitive = false;
    // A free-form check of a typed value; false refuses it.
    std::function<bool(std::string_view)> accepts;
    // Options: one value per use, repeatable. Positionals: takes every remaining word.
    bool repeating = false;
    // Options: must be given. Positionals: at least one word must be given.
    bool required = false;
    std::string help;
    std::string discussion;
    bool hidden = false;

    std::string shownValueName() const { return valueName.empty() ? key : valueName; }
};

// How the runner opens the database for a database command.
struct DatabaseSwitches {
    bool skipsCompaction = false;
    bool writes = true;
    bool createsDatabase = false;
    // Creates a missing database also when this answers yes for the shared settings and the
    // environment: a command that may make one only in some settings.
    bool (*createsDatabaseWhen)(const UserDefaults& settings,
                                const Environment& environment) = nullptr;
    bool migrates = true;
    // Writes, except when --dry-run was given.
    bool readOnlyWhenDryRun = false;
    // Shows agent time or totals made from it: a read-only run first makes the agent ends
    // that are due (DueAgentEnds).
    bool showsAgentTime = false;
};

// One command or command group of the tool, declared once and read by the parser,
// the help, the routing, the tree description and the completion scripts.
struct CommandSpec {
    enum class Kind { group, database, standalone, folder, settings, crash, update };

    std::string name;
    std::vector<std::string> aliases;
    std::string abstract;
    std::string discussion;
    std::string usage;  // empty: made from the arguments
    bool hidden = false;
    Kind kind = Kind::group;
    DatabaseSwitches switches;
    std::vector<ArgumentSpec> arguments;
    std::vector<CommandSpec> subcommands;
    std::string defaultSubcommand;  // empty: none

    const CommandSpec* subcommand(std::string_view word) const;  // by name, then alias
    const CommandSpec* defaultChild() const;
    bool hasSubcommands() const { return !subcommands.empty(); }
};

}  // namespace quib::cli
