#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/frame/CommandTree.hpp"

namespace quib::cli {

// The hidden flag that prints the command tree's description as JSON.
inline constexpr std::string_view dumpHelpFlag = "experimental-dump-help";

// The values of one parsed command line, read by the argument keys of the tree.
struct ParsedCommand {
    const CommandSpec* command = nullptr;
    std::vector<std::string> path;  // canonical names, from the tool's name down
    std::map<std::string, std::vector<std::string>> values;
    std::map<std::string, bool> flags;

    bool flag(const std::string& key) const;
    // A flag pair: true, false, or none when neither was typed.
    std::optional<bool> flagPair(const std::string& key) const;
    std::optional<std::string> value(const std::string& key) const;  // the last one given
    std::vector<std::string> list(const std::string& key) const;
};

// What parsing gives: a command to run, a help request, the tree's description, or a failure.
struct ParseOutcome {
    enum class Kind { command, help, dump, failure };

    Kind kind = Kind::failure;
    ParsedCommand parsed;  // for command
    // For help and failure: the command the help or the usage lines are of.
    const CommandSpec* subject = nullptr;
    std::vector<std::string> subjectPath;
    std::string message;  // for failure: one line; for dump: the JSON text

    // Whether the parser counts it as a success (help and the description).
    bool isSuccess() const { return kind == Kind::help || kind == Kind::dump; }
};

// Parses an argument list (without the program path) against the root of a tree.
ParseOutcome parseArguments(const CommandSpec& root, const std::vector<std::string>& arguments);

// Parses words as one given command; only whether they parse matters to the caller.
bool parsesAs(const CommandSpec& command, const std::vector<std::string>& words);

// The tree's description: every command with its arguments (kind, names, value name,
// fixed values, whether help shows it), as JSON text.
std::string describeTree(const CommandSpec& root);

}  // namespace quib::cli
