/*
 * Resolves the words of a command line to a node of the command tree and explains, as an error,
 * the words and options that do not fit it. `route` walks the tree and gives the node with the
 * index where that command's own arguments start; the checks before and after parsing look up the
 * options from that index on. What they cannot place goes to the error builders, which use
 * `suggestions` for near names and `shellQuoted` for examples that can be pasted. `wantsJSON`,
 * `expandingClusters` and `preScan` work on the raw arguments and route only when the text alone
 * does not settle the answer. A "--" ends the part in which options are looked for.
 */
#include "cli/frame/Routing.hpp"

#include <unicode/uchar.h>

#include <algorithm>

#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/QuibCommand.hpp"
#include "cli/frame/ToolName.hpp"

namespace quib::cli {

namespace {

using Arguments = Routing::Arguments;

// Turns UTF-8 into code points so that names are compared by character and not by byte. The lead
// byte gives the length and the first bits, and each further byte adds six: C3 A9 is (0x03 << 6) |
// 0x29 = 0xE9, "é". The bytes are not validated.
std::u32string decode(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t length = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
        // A character cut off by the end of the text is taken as a single byte, so the loop below
        // never reads beyond the text.
        if (i + length > text.size()) length = 1;
        char32_t value = length == 1   ? b
                         : length == 2 ? (b & 0x1F)
                         : length == 3 ? (b & 0x0F)
                                       : (b & 0x07);
        for (std::size_t k = 1; k < length; ++k) {
            value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        out.push_back(value);
        i += length;
    }
    return out;
}

bool isLetterOrDigit(char32_t c) {
    return u_isalnum(static_cast<UChar32>(c)) != 0;
}
bool isLetter(char32_t c) {
    return u_isalpha(static_cast<UChar32>(c)) != 0;
}

// `substr` shortens its count to what the text holds, so a text shorter than the prefix compares
// unequal and needs no length check.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// A lone "-" is not counted, because nothing follows the dash. A negative number such as "-5" is,
// and the callers have to tell it from an option.
bool isSingleDash(std::string_view text) {
    return text.size() >= 2 && text[0] == '-' && !startsWith(text, "--");
}

// The letters of a single-dash text: its characters after the dash.
std::vector<std::string> lettersOf(std::string_view text) {
    // Each entry is a whole UTF-8 character, kept as a string: "-jé" gives "j" and "é", so
    // counting the entries counts letters and not bytes.
    std::vector<std::string> letters;
    std::size_t i = 1;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t length = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
        length = std::min(length, text.size() - i);
        letters.emplace_back(text.substr(i, length));
        i += length;
    }
    return letters;
}

// A quick test that counts bytes, so a dash with one two-byte letter passes too. `splitCluster`
// counts the real letters before it takes anything apart.
bool isShortCluster(std::string_view text) {
    return isSingleDash(text) && text.size() >= 3;
}

// The arguments before the first "--".
std::size_t separatorIndex(const Arguments& args, std::size_t from = 0) {
    // Gives the index of the first "--" at or after `from`, or the size when there is none.
    // Callers can loop up to it in both cases, and a result below the size tells them that a
    // separator was typed.
    for (std::size_t i = from; i < args.size(); ++i) {
        if (args[i] == "--") return i;
    }
    return args.size();
}

// The text must start with its two dashes, which are cut off unchecked. A value joined with = is
// dropped: "--rate=-5" gives "rate".
std::string longNameOf(std::string_view text) {
    std::string_view name = text.substr(2);
    const std::size_t equals = name.find('=');
    if (equals != std::string_view::npos) name = name.substr(0, equals);
    return std::string(name);
}

std::string routingJoined(const std::vector<std::string>& items, const std::string& separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += separator;
        out += items[i];
    }
    return out;
}

std::string pathText(const std::vector<std::string>& path) {
    return routingJoined(path, " ");
}

// The parser answers -h and --help for every command, after the command's own arguments.
const ArgumentSpec& parsersHelpFlag() {
    // Static because lookups hand out its address: the pointer has to outlive the call, as those
    // into the command tree do.
    static const ArgumentSpec flag = [] {
        ArgumentSpec help;
        help.kind = ArgumentSpec::Kind::flag;
        help.key = "help";
        help.longNames = {"help"};
        help.shortNames = {'h'};
        return help;
    }();
    return flag;
}

// The parser's hidden flag that prints the tree: known to every command, so never unknown.
const ArgumentSpec& parsersTreeFlag() {
    // It carries no names, so the name search cannot find it; `argumentByLong` compares the typed
    // text itself and returns this. As a flag it never claims the argument after it as a value.
    static const ArgumentSpec flag = [] {
        ArgumentSpec tree;
        tree.kind = ArgumentSpec::Kind::flag;
        return tree;
    }();
    return flag;
}

// Calls `visit` with each argument the parser takes for the command, in its order, until
// `visit` answers true; gives the argument it stopped at.
template <class Visit>
const ArgumentSpec* firstArgument(const CommandSpec& command, Visit visit) {
    // The command's own arguments are visited before the help flag, so a command that declares the
    // same name itself wins. The pointer leads into the command spec and is valid as long as that
    // spec; null means that no visit answered true.
    for (const auto& argument : command.arguments) {
        if (visit(argument)) return &argument;
    }
    return visit(parsersHelpFlag()) ? &parsersHelpFlag() : nullptr;
}

// Short names are single bytes, so a letter of more than one byte matches nothing and counts as
// unknown.
bool hasShortName(const ArgumentSpec& argument, std::string_view letter) {
    return letter.size() == 1 && std::find(argument.shortNames.begin(), argument.shortNames.end(),
                                           letter[0]) != argument.shortNames.end();
}

// The visitor always answers false, which makes `firstArgument` a plain walk over all the
// arguments, the help flag included. Subcommands are then gathered the same way, at any depth.
void gatherShortFlags(const CommandSpec& command, std::set<std::string>& into) {
    firstArgument(command, [&](const ArgumentSpec& argument) {
        if (argument.kind == ArgumentSpec::Kind::flag) {
            for (char name : argument.shortNames) into.insert(std::string(1, name));
        }
        return false;
    });
    for (const auto& child : command.subcommands) gatherShortFlags(child, into);
}

}  // namespace

// ---- a command's arguments ----

const ArgumentSpec* Routing::argumentByShort(std::string_view text, const CommandSpec& command) {
    return firstArgument(
        command, [&](const ArgumentSpec& argument) { return hasShortName(argument, text); });
}

const ArgumentSpec* Routing::argumentByLong(std::string_view text, const CommandSpec& command) {
    if (text == dumpHelpFlag) return &parsersTreeFlag();
    // The inverse name of a flag finds the same argument as its long name, and the caller is not
    // told which of the two was typed.
    return firstArgument(command, [&](const ArgumentSpec& argument) {
        return std::find(argument.longNames.begin(), argument.longNames.end(), text) !=
                   argument.longNames.end() ||
               (!argument.inverseLongName.empty() && argument.inverseLongName == text);
    });
}

std::vector<const ArgumentSpec*> Routing::positionals(const CommandSpec& command) {
    std::vector<const ArgumentSpec*> found;
    for (const auto& argument : command.arguments) {
        if (argument.kind == ArgumentSpec::Kind::positional) found.push_back(&argument);
    }
    return found;
}

// Long names with their dashes, in declared order and with `help` last. Hidden arguments are left
// out, so the lists and suggestions built from this do not reveal them; an argument with only
// short names adds nothing.
std::vector<std::string> Routing::optionNames(const CommandSpec& command) {
    std::vector<std::string> names;
    firstArgument(command, [&](const ArgumentSpec& argument) {
        if (argument.hidden) return false;
        for (const auto& name : argument.longNames) names.push_back("--" + name);
        if (!argument.inverseLongName.empty()) names.push_back("--" + argument.inverseLongName);
        return false;
    });
    return names;
}

// The union over the whole tree, gathered on the first call and then kept. `wantsJSON` falls back
// on it when the line leads to no command whose own flags could be asked.
const std::set<std::string>& Routing::shortFlagNames() {
    static const std::set<std::string> names = [] {
        std::set<std::string> gathered;
        gatherShortFlags(quibCommand(), gathered);
        return gathered;
    }();
    return names;
}

// ---- the live tree ----

Routing::Node Routing::rootNode() {
    // The path starts with the tool's name, so a path of size 1 means the root. `checkHelpPath`
    // and `unknownOption` rely on this.
    return Node{&quibCommand(), {tool}};
}

std::optional<Routing::Node> Routing::subcommand(std::string_view word, const Node& node) {
    const CommandSpec* child = node.type->subcommand(word);
    if (!child) return std::nullopt;
    Node found{child, node.path};
    // The path takes the declared name and not the typed word, so a command reached by another
    // word still shows under its own name in messages.
    found.path.push_back(child->name);
    return found;
}

// The path gains the default's name although nobody typed it, so errors and examples name the
// command that really reads the arguments.
std::optional<Routing::Node> Routing::defaultSubcommand(const Node& node) {
    const CommandSpec* child = node.type->defaultChild();
    if (!child) return std::nullopt;
    Node found{child, node.path};
    found.path.push_back(child->name);
    return found;
}

std::vector<std::string> Routing::visibleSubcommandNames(const Node& node) {
    std::vector<std::string> names;
    for (const auto& child : node.type->subcommands) {
        if (!child.hidden) names.push_back(child.name);
    }
    return names;
}

// ---- tests on typed texts ----

bool Routing::takesValue(std::string_view text, const CommandSpec& command) {
    // True only when the next argument would be the value. "--rate=5" already holds its value and
    // "-r5" has two letters, so both answer false; with `r` and `rate` naming an option, "-r" and
    // "--rate" answer true.
    if (isSingleDash(text) && lettersOf(text).size() == 1) {
        const ArgumentSpec* argument = argumentByShort(lettersOf(text)[0], command);
        return argument && argument->kind == ArgumentSpec::Kind::option;
    }
    if (startsWith(text, "--") && text.find('=') == std::string_view::npos) {
        const ArgumentSpec* argument = argumentByLong(text.substr(2), command);
        return argument && argument->kind == ArgumentSpec::Kind::option;
    }
    return false;
}

// Tells "-r5" from a group of short names. The first letter must be an option and at least one
// letter unknown; when all the letters are known, as in "-rj" with both declared, the text is not
// counted as a value here.
bool Routing::readsAsAttachedValue(std::string_view text, const CommandSpec& command) {
    if (!isSingleDash(text)) return false;
    const auto letters = lettersOf(text);
    if (letters.size() < 2) return false;
    const bool someUnknown = std::any_of(letters.begin(), letters.end(), [&](const auto& letter) {
        return argumentByShort(letter, command) == nullptr;
    });
    const ArgumentSpec* first = argumentByShort(letters[0], command);
    return someUnknown && first && first->kind == ArgumentSpec::Kind::option;
}

// A single-dash text fits the command in three ways: as a long name written with one dash, as
// known short letters throughout, or as an option with its value attached.
bool Routing::isAccepted(std::string_view text, const CommandSpec& command) {
    if (!isSingleDash(text)) return false;
    const std::string_view joinedLetters = text.substr(1);
    for (const auto& argument : command.arguments) {
        for (const auto& name : argument.singleDashLongNames) {
            if (name == joinedLetters) return true;
        }
    }
    const auto letters = lettersOf(text);
    const bool allShort = std::all_of(letters.begin(), letters.end(), [&](const auto& letter) {
        return argumentByShort(letter, command) != nullptr;
    });
    return allShort || readsAsAttachedValue(text, command);
}

// Separates a mistyped option from free text that happens to start with dashes: "no-color" could
// be a name, while "what now?" cannot because of its spaces and its question mark. An empty name
// is not one either.
bool Routing::isNameLike(std::string_view text) {
    if (text.empty()) return false;
    for (char32_t c : decode(text)) {
        if (!isLetterOrDigit(c) && c != U'-' && c != U'_') return false;
    }
    return true;
}

// ---- routing ----

std::variant<Routing::Route, CLIError> Routing::route(const Arguments& args) {
    // Without a leading command word the options belong to the root, and they start at index 0.
    if (args.empty() || startsWith(args[0], "-")) return Route{rootNode(), 0};
    auto first = subcommand(args[0], rootNode());
    if (!first) return unknownCommand(args[0]);
    Node node = *first;
    std::size_t rest = 1;
    // Goes down one level for each word that names a subcommand, with `rest` at the first word not
    // yet used. For a group and its verb followed by "-j" it ends at the verb with `rest` = 2. The
    // loop ends because each further turn uses up an argument.
    while (true) {
        if (!node.type->hasSubcommands()) return Route{node, rest};
        // No verb follows, so the group's default subcommand takes the rest. A group without a
        // default is itself the target.
        if (rest >= args.size() || startsWith(args[rest], "-")) {
            if (auto fallback = defaultSubcommand(node)) return Route{*fallback, rest};
            return Route{node, rest};
        }
        if (auto child = subcommand(args[rest], node)) {
            node = *child;
            ++rest;
            continue;
        }
        // A word that is no verb may still be the first argument of the default subcommand. It is
        // tried there alone, and `rest` stays on it because the default has yet to read it.
        if (auto fallback = defaultSubcommand(node)) {
            if (parsesAs(*fallback->type, {args[rest]})) return Route{*fallback, rest};
        }
        return unknownVerb(args[rest], node);
    }
}

std::optional<CLIError> Routing::checkBeforeParsing(const Arguments& args) {
    if (!args.empty() && args[0] == "help") {
        return checkHelpPath(Arguments(args.begin() + 1, args.end()));
    }
    // Comes before routing, since `route` may accept a mistyped verb as an argument of the default
    // subcommand and the typing error would go unnoticed.
    if (auto error = checkSecondWord(args)) return error;
    if (args.empty() || args[0] == "--") return std::nullopt;
    bool cluster = false;
    bool help = false;
    const std::size_t end = separatorIndex(args);
    for (std::size_t i = 0; i < end; ++i) {
        cluster = cluster || isShortCluster(args[i]);
        help = help || args[i] == "--help" || args[i] == "-h";
    }
    // Without a letter group or a help request there is nothing more to check here. Leaving now
    // also avoids `route`, which builds the whole command tree.
    if (!cluster && !help) return std::nullopt;
    auto routed = route(args);
    if (auto* error = std::get_if<CLIError>(&routed)) return *error;
    const Route& found = std::get<Route>(routed);
    // Long options go first, so an unknown long name is reported even when a bad short text stands
    // before it.
    if (auto error = checkLongOptions(args, found)) return error;
    if (cluster) return checkShortOptions(args, found);
    return std::nullopt;
}

std::optional<CLIError> Routing::checkAfterParseFailure(const Arguments& args) {
    if (!args.empty() && args[0] == "help") return std::nullopt;
    auto routed = route(args);
    if (auto* error = std::get_if<CLIError>(&routed)) return *error;
    const Route& found = std::get<Route>(routed);
    if (auto error = checkLongOptions(args, found)) return error;
    return checkShortOptions(args, found);
}

std::optional<CLIError> Routing::checkHelpPath(const Arguments& words) {
    Node node = rootNode();
    for (const auto& word : words) {
        if (startsWith(word, "-")) continue;
        if (node.path.size() == 1) {
            if (word == "help") return std::nullopt;
            auto child = subcommand(word, node);
            if (!child) return unknownCommand(word);
            node = *child;
            continue;
        }
        if (!node.type->hasSubcommands()) {
            // The tool's name is dropped from the path because the message places it before "help"
            // itself.
            const std::vector<std::string> subpath(node.path.begin() + 1, node.path.end());
            return CLIError::usage("`" + pathText(node.path) + "` takes no verb; `" + tool +
                                   " help " + pathText(subpath) + "` is its help.");
        }
        if (auto child = subcommand(word, node)) {
            node = *child;
            continue;
        }
        const auto candidates = visibleSubcommandNames(node);
        const auto near = suggestions(word, candidates);
        const std::string path = pathText(node.path);
        return CLIError::unknownWord(
            "`" + word + "` is not a verb of `" + path + "`" + (near.empty() ? "; it takes:" : "."),
            near, candidates, "Run `" + path + " --help` for the list.");
    }
    return std::nullopt;
}

std::optional<CLIError> Routing::checkSecondWord(const Arguments& args) {
    if (args.size() < 2) return std::nullopt;
    // Starts from the tree that holds just the typed top-level command: this check runs on
    // ordinary command lines too, and building the rest for them would be wasted.
    auto first = subcommand(args[0], Node{&quibCommandFor(args[0]), {tool}});
    if (!first || !first->type->hasSubcommands()) return std::nullopt;
    if (startsWith(args[1], "-") || subcommand(args[1], *first)) return std::nullopt;
    // Only a word close to a verb is an error at this point. Any other is left alone, as it may be
    // a proper argument of the default subcommand.
    if (suggestions(args[1], visibleSubcommandNames(*first)).empty()) return std::nullopt;
    return unknownVerb(args[1], *first);
}

std::optional<CLIError> Routing::checkLongOptions(const Arguments& args, const Route& found) {
    const CommandSpec& command = *found.node.type;
    const std::size_t end = separatorIndex(args, found.restStart);
    std::optional<std::string> dashText;
    for (std::size_t i = found.restStart; i < end; ++i) {
        const std::string& arg = args[i];
        if (!startsWith(arg, "--")) continue;
        const std::string name = longNameOf(arg);
        const ArgumentSpec* argument = argumentByLong(name, command);
        if (!argument) {
            // A text that could be a name is reported at once. One that could not, such as a
            // sentence after two dashes, is remembered instead and reported after the loop, so a
            // plainly unknown option further on takes precedence.
            if (isNameLike(name)) return unknownOption("--" + name, found);
            if (!dashText) dashText = arg;
            continue;
        }
        if (argument->kind == ArgumentSpec::Kind::option && arg.find('=') == std::string::npos &&
            i + 1 < args.size() && !startsWith(args[i + 1], "-")) {
            ++i;
        }
    }
    if (dashText) return dashedValue(*dashText, args, found);
    return std::nullopt;
}

std::optional<CLIError> Routing::checkShortOptions(const Arguments& args, const Route& found) {
    const std::size_t end = separatorIndex(args, found.restStart);
    bool any = false;
    for (std::size_t i = found.restStart; i < end; ++i) {
        // A first pass without lookups: when "-h" is the only single-dash text, the option names
        // need not be gathered.
        any = any || (isSingleDash(args[i]) && args[i] != "-h");
    }
    if (!any) return std::nullopt;
    const CommandSpec& command = *found.node.type;
    const auto names = optionNames(command);
    for (std::size_t i = found.restStart; i < end; ++i) {
        const std::string& text = args[i];
        if (!isSingleDash(text)) continue;
        if (!isAccepted(text, command)) return dashedValue(text, args, found);
        // Catches a long name typed with one dash. With `r` an option and "--rate" declared,
        // "-rate" would be read as -r with the value "ate"; the error suggests "--rate" and shows
        // "-r ate" for whoever meant the value.
        if (readsAsAttachedValue(text, command) &&
            std::find(names.begin(), names.end(), "-" + text) != names.end()) {
            const std::string first = text.substr(0, 2);
            const std::string value = shellQuoted(text.substr(2));
            return CLIError::unknownWord("Unknown option '" + text + "'.", {"-" + text}, names,
                                         "To give " + first + " the value " + value +
                                             ", write it apart: " + first + " " + value + ".");
        }
    }
    return std::nullopt;
}

CLIError Routing::unknownCommand(const std::string& word) {
    auto candidates = visibleSubcommandNames(rootNode());
    // Added by hand so that "help", which `checkBeforeParsing` handles as a word of its own, can
    // be listed and suggested like the commands.
    candidates.push_back("help");
    const auto near = suggestions(word, candidates);
    return CLIError::unknownWord("`" + word + "` is not a " + tool + " command" +
                                     (near.empty() ? "; the commands are:" : "."),
                                 near, candidates, "Run `" + tool + " --help` for the commands.");
}

CLIError Routing::unknownVerb(const std::string& word, const Node& node) {
    auto candidates = visibleSubcommandNames(node);
    std::string clause;
    // The word could also have been meant for the default subcommand, so the message names its
    // first positional, and that argument's fixed values join the candidates for suggestions.
    if (auto fallback = defaultSubcommand(node)) {
        const auto found = positionals(*fallback->type);
        if (!found.empty()) {
            clause =
                ", nor a " + found[0]->shownValueName() + " for `" + pathText(fallback->path) + "`";
            for (const auto& value : found[0]->allValues) candidates.push_back(value);
        }
    }
    const auto near = suggestions(word, candidates);
    const std::string path = pathText(node.path);
    return CLIError::unknownWord("`" + word + "` is not a verb of `" + path + "`" + clause +
                                     (near.empty() ? "; it takes:" : "."),
                                 near, candidates, "Run `" + path + " --help` for the list.");
}

CLIError Routing::unknownOption(const std::string& text, const Route& found) {
    const std::string path = pathText(found.node.path);
    // At the root these options are known words in the wrong place, so the answer shows where they
    // go and does not call them unknown.
    if (found.node.path.size() == 1 && (text == "--json" || text == "-j" || text == "--data-dir")) {
        const std::string example = text == "--data-dir" ? "--data-dir <folder>" : text;
        return CLIError::usage(text + " goes with a command, as in `" + tool + " status " +
                               example + "`. Run `" + tool + " --help` for the commands.");
    }
    const auto names = optionNames(*found.node.type);
    const auto near = suggestions(text, names);
    const std::string listing = "Run `" + path + " --help` for its options.";
    if (startsWith(text, "--") || !near.empty()) {
        return CLIError::unknownWord(
            "Unknown option '" + text + "'" + (near.empty() ? "; `" + path + "` takes:" : "."),
            near, names, listing);
    }
    return CLIError::unknownWord("Unknown option '" + text + "'.", {}, names, listing);
}

// Picks the first of four explanations that fits a text starting with a dash. The order matters: a
// text right after an option is most directly its value, and the last case takes whatever is left.
// The examples are rebuilt from the user's own arguments, so nothing typed is lost.
CLIError Routing::dashedValue(const std::string& text, const Arguments& args, const Route& found) {
    const CommandSpec& command = *found.node.type;
    const std::size_t end = separatorIndex(args, found.restStart);
    const std::string path = pathText(found.node.path);
    const auto quotedAll = [](auto begin, auto finish) {
        std::vector<std::string> out;
        for (auto it = begin; it != finish; ++it) out.push_back(shellQuoted(*it));
        return out;
    };
    std::vector<std::string> afterSeparator;
    // Skips the "--" itself. Without a separator `end` is the size, and one more would lie beyond
    // the end, hence the test.
    if (end < args.size())
        afterSeparator = quotedAll(args.begin() + static_cast<long>(end) + 1, args.end());

    // 1. The value of the option before it.
    for (std::size_t i = found.restStart; i < end; ++i) {
        if (args[i] != text) continue;
        // The bound keeps the look backwards within the command's own arguments, so that a command
        // word is never taken for an option.
        if (i > found.restStart && takesValue(args[i - 1], command)) {
            std::string option = args[i - 1];
            if (isSingleDash(option)) {
                // The advice is to join with =, so a short option is replaced by its first long
                // name where it has one: "-r -5" becomes "--rate=-5".
                const ArgumentSpec* argument = argumentByShort(lettersOf(option)[0], command);
                if (argument && !argument->longNames.empty()) {
                    option = "--" + argument->longNames.front();
                }
            }
            std::vector<std::string> pieces = {path};
            // Copies the arguments in order, leaves out the option and puts the joined form where
            // its value stood.
            for (std::size_t k = found.restStart; k < end; ++k) {
                if (k == i - 1) continue;
                if (k == i) {
                    pieces.push_back(shellQuoted(option + "=" + text));
                } else {
                    pieces.push_back(shellQuoted(args[k]));
                }
            }
            if (end < args.size()) {
                pieces.push_back("--");
                for (auto& a : afterSeparator) pieces.push_back(a);
            }
            return CLIError::usage(shellQuoted(text) +
                                   " starts with a dash, so it is read as an option; join it to " +
                                   option + " with =, as in: " + routingJoined(pieces, " "));
        }
        break;
    }

    // 2. Two letters of which one is known: the other is the unknown one.
    if (isSingleDash(text) && lettersOf(text).size() == 2) {
        const auto letters = lettersOf(text);
        const bool firstKnown = argumentByShort(letters[0], command) != nullptr;
        const bool secondKnown = argumentByShort(letters[1], command) != nullptr;
        // With `j` known and `x` not, "-jx" is reported as "-x". When both or neither are known,
        // no single letter is to blame and the next case decides.
        if (firstKnown != secondKnown) {
            return unknownOption("-" + (firstKnown ? letters[1] : letters[0]), found);
        }
    }

    // 3. A command that takes free words: the dash texts go after "--".
    const auto free = positionals(command);
    // A positional with a fixed set of values takes no free text, so "--" would not help there.
    const bool takesFreeWords = std::any_of(
        free.begin(), free.end(), [](const auto* argument) { return argument->allValues.empty(); });
    if (takesFreeWords) {
        if (isSingleDash(text)) {
            const auto letters = lettersOf(text);
            const bool oneLetter = letters.size() == 1 && !decode(letters[0]).empty() &&
                                   isLetter(decode(letters[0])[0]);
            // Two shapes are still more likely a mistyped option than free text: one letter, as in
            // "-x", and letters near a long option, as "-jsno" is to "--json". "-5" is neither,
            // since a digit is no letter.
            if (oneLetter ||
                (letters.size() >= 2 && !suggestions(text, optionNames(command)).empty())) {
                return unknownOption(text, found);
            }
        }
        std::vector<std::string> kept;
        std::vector<std::string> moved;
        // Sorts the arguments into those that stay before "--" and those that must follow it,
        // keeping the order within each group. "-5% --json" becomes "--json -- -5%" when `5` is no
        // short name of the command.
        for (std::size_t k = found.restStart; k < end; ++k) {
            const std::string& arg = args[k];
            const bool movedShort = isSingleDash(arg) && !isAccepted(arg, command);
            const bool movedLong = startsWith(arg, "--") && !isNameLike(longNameOf(arg));
            (movedShort || movedLong ? moved : kept).push_back(shellQuoted(arg));
        }
        std::vector<std::string> pieces = {path};
        for (auto& k : kept) pieces.push_back(k);
        pieces.push_back("--");
        for (auto& m : moved) pieces.push_back(m);
        for (auto& a : afterSeparator) pieces.push_back(a);
        return CLIError::usage(shellQuoted(text) +
                               " starts with a dash, so it is read as options; put it after --, "
                               "as in: " +
                               routingJoined(pieces, " "));
    }

    // 4. Otherwise it is an option nobody knows.
    return unknownOption(text, found);
}

// Looks up the fixed values of an option, by its long name, or of a positional, by its shown value
// name. None when the line leads to no command, when nothing matches or when the argument has no
// fixed set.
std::optional<std::vector<std::string>> Routing::allowedValues(
    const Arguments& args, const std::optional<std::string>& option, const std::string& valueName) {
    auto routed = route(args);
    const Route* found = std::get_if<Route>(&routed);
    if (!found) return std::nullopt;
    const CommandSpec& command = *found->node.type;
    std::vector<std::string> values;
    if (option) {
        const ArgumentSpec* argument = argumentByLong(longNameOf(*option), command);
        if (argument) values = argument->allValues;
    } else {
        for (const auto* argument : positionals(command)) {
            if (argument->shownValueName() == valueName) {
                values = argument->allValues;
                break;
            }
        }
    }
    if (values.empty()) return std::nullopt;
    return values;
}

// ---- near names ----

std::size_t Routing::editDistance(const std::u32string& a, const std::u32string& b) {
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    // `d[i][j]` is the cost of turning the first i characters of `a` into the first j of `b`. The
    // edges cost one step for each character, as against an empty text.
    std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1, 0));
    for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Two neighbours in swapped order count as one step and not two, so "satrt" is at
            // distance 1 from "start".
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[n][m];
}

std::vector<std::string> Routing::suggestions(std::string_view typed,
                                              const std::vector<std::string>& candidates) {
    // Compares without leading dashes and in lower case, so "-JSON" and "--json" are at distance
    // 0.
    const auto key = [](std::string_view text) {
        std::size_t start = 0;
        while (start < text.size() && text[start] == '-') ++start;
        std::u32string out;
        for (char32_t c : decode(text.substr(start))) {
            out.push_back(static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
        }
        return out;
    };
    const std::u32string typedKey = key(typed);
    // One character is near almost anything, so nothing is suggested for it. Two to four
    // characters allow one step, longer texts two.
    if (typedKey.size() < 2) return {};
    const std::size_t limit = typedKey.size() < 5 ? 1 : 2;
    struct Near {
        std::size_t distance;
        std::size_t position;
    };
    std::vector<Near> kept;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (candidates[i] == typed) continue;
        const std::u32string candidateKey = key(candidates[i]);
        std::size_t distance = editDistance(typedKey, candidateKey);
        // A shortened or extended name counts as near even when it is too many steps away: "stat"
        // is 2 from "status" with a limit of 1, but it is a prefix and is kept at 1. Two
        // characters are too few for this rule.
        if (distance > limit) {
            if (typedKey.size() == 2) continue;
            const bool prefix =
                candidateKey.starts_with(typedKey) || typedKey.starts_with(candidateKey);
            if (!prefix) continue;
            distance = limit;
        }
        kept.push_back({distance, i});
    }
    if (kept.empty()) return {};
    // Stable, so that among equal distances the order of the candidates, which is the declared
    // one, decides.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Near& a, const Near& b) { return a.distance < b.distance; });
    std::vector<std::string> out;
    for (const auto& near : kept) {
        // Only candidates tied for the best distance are given, and at most two of them.
        if (near.distance != kept.front().distance || out.size() == 2) break;
        out.push_back(candidates[near.position]);
    }
    return out;
}

std::string Routing::shellQuoted(std::string_view text) {
    // An empty text has to be quoted, as it would otherwise vanish from the pasted command line.
    bool plain = !text.empty();
    for (char32_t c : decode(text)) {
        if (!isLetterOrDigit(c) &&
            std::u32string_view(U"-_./:=+,@%").find(c) == std::u32string_view::npos) {
            plain = false;
            break;
        }
    }
    if (plain) return std::string(text);
    return doubleQuoted(text);
}

std::string Routing::doubleQuoted(std::string_view text) {
    // Inside double quotes the shell still expands $ and ` and reads \ and ", so each
    // is escaped: a pasted example can never run what the user typed.
    std::string out = "\"";
    // Going by bytes is enough: in UTF-8 the bytes of a longer character are all 0x80 or above and
    // never equal one of these four.
    for (char c : text) {
        if (c == '\\' || c == '"' || c == '$' || c == '`') out += '\\';
        out += c;
    }
    return out + "\"";
}

// ---- before parsing ----

bool Routing::wantsJSON(const Arguments& args) {
    const std::size_t end = separatorIndex(args);
    std::vector<std::string> candidates;
    // The two exact spellings settle it without routing. Groups containing a `j` are only
    // collected, because their meaning depends on the command.
    for (std::size_t i = 0; i < end; ++i) {
        if (args[i] == "--json" || args[i] == "-j") return true;
        if (isShortCluster(args[i]) && args[i].find('j') != std::string::npos) {
            candidates.push_back(args[i]);
        }
    }
    if (candidates.empty()) return false;
    auto routed = route(args);
    const Route* found = std::get_if<Route>(&routed);
    const CommandSpec* command = found ? found->node.type : nullptr;
    for (const auto& candidate : candidates) {
        const auto letters = lettersOf(candidate);
        // Every letter must be a flag. In "-rj" with `r` an option, the `j` may be the value of -r
        // and asks for no JSON.
        const bool allFlags = std::all_of(letters.begin(), letters.end(), [&](const auto& letter) {
            if (command) {
                const ArgumentSpec* argument = argumentByShort(letter, *command);
                return argument && argument->kind == ArgumentSpec::Kind::flag;
            }
            return shortFlagNames().count(letter) > 0;
        });
        if (allFlags) return true;
    }
    return false;
}

Arguments Routing::expandingClusters(const Arguments& args) {
    if (!args.empty() && args[0] == "--") return args;
    const std::size_t end = separatorIndex(args);
    bool any = false;
    for (std::size_t i = 0; i < end; ++i) any = any || isShortCluster(args[i]);
    if (!any) return args;
    auto routed = route(args);
    const Route* found = std::get_if<Route>(&routed);
    // A line that leads to no command is returned as typed; which letters are options cannot be
    // known, and the checks report the wrong word.
    if (!found) return args;
    const CommandSpec& command = *found->node.type;
    Arguments out;
    for (std::size_t i = 0; i < end; ++i) {
        // The value of the option before it is copied whole, even if it looks like a group of
        // letters.
        if (i > 0 && takesValue(args[i - 1], command)) {
            out.push_back(args[i]);
            continue;
        }
        if (auto split = splitCluster(args[i], command)) {
            for (auto& piece : *split) out.push_back(std::move(piece));
        } else {
            out.push_back(args[i]);
        }
    }
    for (std::size_t i = end; i < args.size(); ++i) out.push_back(args[i]);
    return out;
}

// Splits only flags followed by an option: with `j` a flag and `r` an option, "-jr5" becomes "-j"
// and "-r5". The letters after the option are its value and are not looked up. A group of flags
// alone, or one that starts with the option, needs no split and gives none.
std::optional<Arguments> Routing::splitCluster(std::string_view text, const CommandSpec& command) {
    if (!isSingleDash(text)) return std::nullopt;
    const auto letters = lettersOf(text);
    if (letters.size() < 2) return std::nullopt;
    for (std::size_t k = 0; k < letters.size(); ++k) {
        const ArgumentSpec* argument = argumentByShort(letters[k], command);
        if (!argument) return std::nullopt;
        if (argument->kind == ArgumentSpec::Kind::flag) continue;
        if (argument->kind != ArgumentSpec::Kind::option || k == 0) return std::nullopt;
        Arguments split;
        for (std::size_t e = 0; e < k; ++e) split.push_back("-" + letters[e]);
        std::string last = "-";
        for (std::size_t e = k; e < letters.size(); ++e) last += letters[e];
        split.push_back(last);
        return split;
    }
    return std::nullopt;
}

// Finds a request for the version anywhere before "--", unless the text is the value of the option
// before it, as "-v" is after an option that takes a text.
bool Routing::preScan(const Arguments& args) {
    const std::size_t end = separatorIndex(args);
    std::optional<std::variant<Route, CLIError>> routed;
    for (std::size_t i = 0; i < end; ++i) {
        const std::string& arg = args[i];
        if (arg != "--version" && arg != "-V" && arg != "-v") continue;
        if (i == 0) return true;
        const std::string& before = args[i - 1];
        if (!startsWith(before, "-") || before == "--json" || before == "-j") return true;
        // Routed at most once, and only when the argument before is some other dash text; the
        // simpler cases above need no command.
        if (!routed) routed = route(args);
        const Route* found = std::get_if<Route>(&*routed);
        if (!found) return true;
        const CommandSpec& command = *found->node.type;
        if (takesValue(before, command)) continue;
        // A known argument that takes no further value leaves the version flag standing for
        // itself. After an unknown one the scan goes on, so that the unknown option can still be
        // reported.
        if (isSingleDash(before) && isAccepted(before, command)) return true;
        if (startsWith(before, "--") && argumentByLong(longNameOf(before), command)) {
            return true;
        }
    }
    return false;
}

}  // namespace quib::cli
