#pragma once
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/frame/CLIError.hpp"
#include "cli/frame/CommandTree.hpp"

namespace quib::cli {

// Judges an argument list before, and after, the argument parser has its say: routes
// the leading words down the command tree and answers unknown commands, verbs and
// options, and values that start with a dash, with usage errors that name the right
// form. Also answers the questions asked before parsing (JSON wish, short-flag
// clusters, version request).
class Routing {
public:
    using Arguments = std::vector<std::string>;

    struct Node {
        const CommandSpec* type = nullptr;
        std::vector<std::string> path;  // canonical names, from the tool's name down
    };

    struct Route {
        Node node;
        std::size_t restStart = 0;  // the rest is the arguments from here on
    };

    // The live tree.
    static Node rootNode();
    static std::optional<Node> subcommand(std::string_view word, const Node& node);
    static std::optional<Node> defaultSubcommand(const Node& node);
    static std::vector<std::string> visibleSubcommandNames(const Node& node);

    // A command's arguments, with the -h/--help flag the parser gives every command last.
    static const ArgumentSpec* argumentByShort(std::string_view text, const CommandSpec& command);
    // A long name, an inverse flag's included; the parser's hidden tree flag answers as a flag.
    static const ArgumentSpec* argumentByLong(std::string_view text, const CommandSpec& command);
    static std::vector<const ArgumentSpec*> positionals(const CommandSpec& command);
    // "--" and each long name of every argument help shows, in order.
    static std::vector<std::string> optionNames(const CommandSpec& command);
    // The short names of every flag of every command of the tree.
    static const std::set<std::string>& shortFlagNames();

    // Tests on a typed text.
    static bool takesValue(std::string_view text, const CommandSpec& command);
    static bool readsAsAttachedValue(std::string_view text, const CommandSpec& command);
    static bool isAccepted(std::string_view text, const CommandSpec& command);
    static bool isNameLike(std::string_view text);

    // Routing and usage errors.
    static std::variant<Route, CLIError> route(const Arguments& args);
    static std::optional<CLIError> checkBeforeParsing(const Arguments& args);
    static std::optional<CLIError> checkAfterParseFailure(const Arguments& args);
    static std::optional<CLIError> checkHelpPath(const Arguments& words);
    static std::optional<CLIError> checkSecondWord(const Arguments& args);
    static std::optional<CLIError> checkLongOptions(const Arguments& args, const Route& route);
    static std::optional<CLIError> checkShortOptions(const Arguments& args, const Route& route);
    static CLIError unknownCommand(const std::string& word);
    static CLIError unknownVerb(const std::string& word, const Node& node);
    static CLIError unknownOption(const std::string& text, const Route& route);
    static CLIError dashedValue(const std::string& text, const Arguments& args, const Route& route);

    static std::optional<std::vector<std::string>> allowedValues(
        const Arguments& args, const std::optional<std::string>& option,
        const std::string& valueName);
    static std::vector<std::string> suggestions(std::string_view typed,
                                                const std::vector<std::string>& candidates);
    static std::size_t editDistance(const std::u32string& a, const std::u32string& b);
    static std::string shellQuoted(std::string_view text);
    // The text inside double quotes with \ " $ and ` escaped: inert when pasted into a shell.
    static std::string doubleQuoted(std::string_view text);

    // Before parsing.
    static bool wantsJSON(const Arguments& args);
    static Arguments expandingClusters(const Arguments& args);
    static std::optional<Arguments> splitCluster(std::string_view text, const CommandSpec& command);
    static bool preScan(const Arguments& args);
};

}  // namespace quib::cli
