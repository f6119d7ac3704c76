/*
 * Turns the typed words into a ParseOutcome: a parsed command, a help request, a dump of the
 * command tree, or a failure with its message. parseArguments walks the words down the tree to one
 * command, then LeafParser reads the remaining words against that command's arguments. Inside
 * LeafParser, a refusal is thrown as Failure and turned into an outcome in one place. Outcomes
 * point into the CommandSpec tree instead of copying it, so the tree has to outlive them.
 */
#include "cli/frame/ArgumentParser.hpp"

#include "support/Json.hpp"

namespace quib::cli {

// A flag that was not typed and one switched off by its inverse name both give false; flagPair
// tells the two apart.
bool ParsedCommand::flag(const std::string& key) const {
    auto found = flags.find(key);
    return found != flags.end() && found->second;
}

std::optional<bool> ParsedCommand::flagPair(const std::string& key) const {
    auto found = flags.find(key);
    if (found == flags.end()) return std::nullopt;
    return found->second;
}

// The last value typed counts, which for a repeating argument drops the earlier ones; list gives
// them all.
std::optional<std::string> ParsedCommand::value(const std::string& key) const {
    auto found = values.find(key);
    if (found == values.end() || found->second.empty()) return std::nullopt;
    return found->second.back();
}

std::vector<std::string> ParsedCommand::list(const std::string& key) const {
    auto found = values.find(key);
    if (found == values.end()) return {};
    return found->second;
}

namespace {

using ArgumentKind = ArgumentSpec::Kind;

// True for a lone "-" as well; callers that read "-" as an ordinary word test for it themselves.
bool startsWithDash(const std::string& text) {
    return !text.empty() && text[0] == '-';
}

// Changes only A to Z, without regard to locale; other bytes pass through, so accented letters
// still differ by case.
std::string lowerArgument(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// How the usage names an argument in a refusal: --style <style>, or <shell>.
std::string refusalName(const ArgumentSpec& spec) {
    const std::string value = "<" + spec.shownValueName() + ">";
    if (spec.kind == ArgumentKind::positional) return value;
    if (!spec.longNames.empty()) return "--" + spec.longNames.front() + " " + value;
    if (!spec.shortNames.empty()) return std::string("-") + spec.shortNames.front() + " " + value;
    return value;
}

// Carries a refusal from any depth of LeafParser up to parse, which adds the command and its path.
struct Failure {
    std::string message;
};

// Thrown when a help request settles the outcome in the middle of a cluster.
struct Settled {};

// Checks a typed value against the argument's fixed values or its own test, and gives
// the value to keep: the listed spelling when the list is read in any case.
std::optional<std::string> acceptedValue(const ArgumentSpec& spec, const std::string& typed) {
    // An argument with its own test is judged by that alone; its allValues are not consulted.
    if (spec.accepts) {
        if (!spec.accepts(typed)) return std::nullopt;
        return typed;
    }
    if (spec.allValues.empty()) return typed;
    // With "dark" listed and caseInsensitive set, a typed "DARK" is kept as "dark", so later code
    // can compare with the listed spelling.
    for (const auto& allowed : spec.allValues) {
        if (allowed == typed) return allowed;
        if (spec.caseInsensitive && lowerArgument(allowed) == lowerArgument(typed)) return allowed;
    }
    return std::nullopt;
}

// Reads the words of one command into outcome_, which fills up as it goes, so each parser is meant
// for a single parse.
class LeafParser {
public:
    LeafParser(const CommandSpec& command, std::vector<std::string> path) : command_(command) {
        outcome_.parsed.command = &command;
        outcome_.parsed.path = std::move(path);
    }

    // Ends in one of three ways: settled early with the kind already set, run to the end as a
    // command, or refused by a Failure. Settled is caught inside and Failure outside, so a refusal
    // from anywhere in run reaches the outer handler.
    ParseOutcome parse(const std::vector<std::string>& args, std::size_t from) {
        try {
            try {
                if (run(args, from)) return outcome_;
            } catch (const Settled&) {
                return outcome_;
            }
            outcome_.kind = ParseOutcome::Kind::command;
            return outcome_;
        } catch (const Failure& failure) {
            // A fresh outcome, so values read before the refusal do not travel with it; only the
            // path is carried over.
            ParseOutcome failed;
            failed.kind = ParseOutcome::Kind::failure;
            failed.subject = &command_;
            failed.subjectPath = outcome_.parsed.path;
            failed.message = failure.message;
            return failed;
        }
    }

private:
    // True when the outcome was settled early (help or the description).
    bool run(const std::vector<std::string>& args, std::size_t from) {
        // Positionals are gathered here and matched after the loop, so options may stand between
        // them: "a -p X b" leaves the words a and b.
        std::vector<std::string> words;
        bool afterSeparator = false;
        for (std::size_t i = from; i < args.size(); ++i) {
            const std::string& arg = args[i];
            // After "--" each argument is a word even with a dash in front, so "-- -x" gives the
            // word "-x".
            if (afterSeparator || !startsWithDash(arg) || arg == "-") {
                words.push_back(arg);
                continue;
            }
            if (arg == "--") {
                afterSeparator = true;
                continue;
            }
            // Settles before positionals and required options are checked, so help works on a
            // command typed without them. A bad option earlier in the line is still refused first,
            // since words are read in order.
            if (arg == "--help" || arg == "-h") {
                outcome_.kind = ParseOutcome::Kind::help;
                outcome_.subject = &command_;
                outcome_.subjectPath = outcome_.parsed.path;
                return true;
            }
            if (arg.rfind("--", 0) == 0) {
                if (longOption(args, i)) return true;
                continue;
            }
            // Tried before the cluster of short letters: when "ab" is a single-dash name, "-ab"
            // means that name and not the letters a and b.
            if (const ArgumentSpec* spec = bySingleDashLongName(arg.substr(1))) {
                take(*spec, arg, args, i, std::nullopt);
                continue;
            }
            shortOptions(args, i);
        }
        assignPositionals(words);
        // Positionals were checked when they were assigned. A required flag is not looked for
        // here; only options are.
        for (const auto& spec : command_.arguments) {
            if (spec.kind == ArgumentKind::option && spec.required &&
                !outcome_.parsed.values.count(spec.key)) {
                throw Failure{"Missing expected argument '" + refusalName(spec) + "'"};
            }
        }
        return false;
    }

    // Returns true only for the dump request. The index is passed by reference so that take can
    // step over a value held in the next argument.
    bool longOption(const std::vector<std::string>& args, std::size_t& i) {
        const std::string& arg = args[i];
        // Splits at the first "=" only: in "--note=a=b" it is at 6, so the name is the 4
        // characters from 2, "note", and the value is "a=b".
        const std::size_t equals = arg.find('=');
        const std::string name =
            arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        std::optional<std::string> attached;
        if (equals != std::string::npos) attached = arg.substr(equals + 1);
        for (const auto& spec : command_.arguments) {
            if (spec.kind == ArgumentKind::positional) continue;
            // Writes false under the same key that the plain name sets to true, so when both are
            // typed the later one wins.
            if (spec.kind == ArgumentKind::flag && !spec.inverseLongName.empty() &&
                spec.inverseLongName == name) {
                if (attached) throw Failure{"The flag '--" + name + "' does not take a value"};
                outcome_.parsed.flags[spec.key] = false;
                return false;
            }
            for (const auto& longName : spec.longNames) {
                if (longName == name) {
                    take(spec, "--" + name, args, i, attached);
                    return false;
                }
            }
        }
        // Tested after the command's own names, which therefore come first. Only the kind is set
        // here: the text needs the root of the tree, which parseArguments has.
        if (name == dumpHelpFlag && !attached) {
            outcome_.kind = ParseOutcome::Kind::dump;
            return true;
        }
        throw Failure{"Unknown option '--" + name + "'"};
    }

    // Reads a cluster letter by letter: flags may be chained, and the first option ends it by
    // taking the rest as its value. With a flag a and an option p, "-apSite" sets a and gives p
    // "Site", while "-ap Site" takes the value from the next argument.
    void shortOptions(const std::vector<std::string>& args, std::size_t& i) {
        const std::string& arg = args[i];
        for (std::size_t k = 1; k < arg.size(); ++k) {
            const char letter = arg[k];
            const ArgumentSpec* spec = byShortName(letter);
            // Inside a cluster a command's own h comes before help; a lone "-h" was already taken
            // as help in run.
            if (!spec && letter == 'h') {
                outcome_.kind = ParseOutcome::Kind::help;
                outcome_.subject = &command_;
                outcome_.subjectPath = outcome_.parsed.path;
                // Thrown because this function returns nothing; parse catches it and gives back
                // the outcome set above.
                throw Settled{};
            }
            if (!spec) throw Failure{std::string("Unknown option '-") + letter + "'"};
            if (spec->kind == ArgumentKind::flag) {
                outcome_.parsed.flags[spec->key] = true;
                continue;
            }
            std::optional<std::string> attached;
            if (k + 1 < arg.size()) attached = arg.substr(k + 1);
            take(*spec, std::string("-") + letter, args, i, attached);
            return;
        }
    }

    // Stores one named argument. When the value is the next argument, i is moved onto it, so the
    // loop in run does not read it again as a word.
    void take(const ArgumentSpec& spec, const std::string& typedName,
              const std::vector<std::string>& args, std::size_t& i,
              std::optional<std::string> attached) {
        if (spec.kind == ArgumentKind::flag) {
            if (attached) throw Failure{"The flag '" + typedName + "' does not take a value"};
            outcome_.parsed.flags[spec.key] = true;
            return;
        }
        std::string value;
        // An attached value counts even when empty or with a leading dash. A separate one may not
        // start with a dash unless it is "-" alone: "--project -x" is refused as missing its
        // value, while "--project=-x" gives "-x".
        if (attached) {
            value = *attached;
        } else if (i + 1 < args.size() && (!startsWithDash(args[i + 1]) || args[i + 1] == "-")) {
            value = args[++i];
        } else {
            throw Failure{"Missing value for '" + refusalName(spec) + "'"};
        }
        const auto accepted = acceptedValue(spec, value);
        if (!accepted) {
            throw Failure{"The value '" + value + "' is invalid for '" + refusalName(spec) + "'"};
        }
        auto& slot = outcome_.parsed.values[spec.key];
        // The last one typed wins unless the argument repeats: "-p A -p B" keeps only B.
        if (!spec.repeating) slot.clear();
        slot.push_back(*accepted);
    }

    // Hands out the words in the order the positionals are declared, each taking up where the one
    // before stopped.
    void assignPositionals(const std::vector<std::string>& words) {
        std::size_t next = 0;
        for (const auto& spec : command_.arguments) {
            if (spec.kind != ArgumentKind::positional) continue;
            auto& slot = outcome_.parsed.values[spec.key];
            // A repeating positional takes all that is left: with 5 words and 2 used it takes 3,
            // so one declared after it gets nothing.
            const std::size_t take =
                spec.repeating ? words.size() - next : (next < words.size() ? 1 : 0);
            if (take == 0 && spec.required) {
                throw Failure{"Missing expected argument '" + refusalName(spec) + "'"};
            }
            for (std::size_t k = 0; k < take; ++k) {
                const std::string& word = words[next++];
                const auto accepted = acceptedValue(spec, word);
                if (!accepted) {
                    throw Failure{"The value '" + word + "' is invalid for '" + refusalName(spec) +
                                  "'"};
                }
                slot.push_back(*accepted);
            }
            // Looking up the slot created the key; it is removed again so that a key in values
            // means at least one value.
            if (slot.empty()) outcome_.parsed.values.erase(spec.key);
        }
        // Words beyond the last positional are refused, and the message names the first of them.
        if (next < words.size()) throw Failure{"Unexpected argument '" + words[next] + "'"};
    }

    // Null means no such letter. The pointer leads into the command's own argument list, and the
    // first argument declared with the letter wins.
    const ArgumentSpec* byShortName(char letter) const {
        for (const auto& spec : command_.arguments) {
            for (char s : spec.shortNames) {
                if (s == letter) return &spec;
            }
        }
        return nullptr;
    }

    const ArgumentSpec* bySingleDashLongName(const std::string& name) const {
        for (const auto& spec : command_.arguments) {
            for (const auto& n : spec.singleDashLongNames) {
                if (n == name) return &spec;
            }
        }
        return nullptr;
    }

    // Held by reference because outcomes hand out its address as the command and the subject.
    const CommandSpec& command_;
    ParseOutcome outcome_;
};

ParseOutcome helpOutcome(const CommandSpec* subject, std::vector<std::string> path) {
    ParseOutcome outcome;
    outcome.kind = ParseOutcome::Kind::help;
    outcome.subject = subject;
    outcome.subjectPath = std::move(path);
    return outcome;
}

ParseOutcome failureOutcome(const CommandSpec* subject, std::vector<std::string> path,
                            std::string message) {
    ParseOutcome outcome;
    outcome.kind = ParseOutcome::Kind::failure;
    outcome.subject = subject;
    outcome.subjectPath = std::move(path);
    outcome.message = std::move(message);
    return outcome;
}

// Describes a command and, by calling itself, the commands below it. Hidden commands and arguments
// are listed too, marked by shouldDisplay, while keys such as aliases are left out when they would
// be empty.
Json describe(const CommandSpec& command) {
    Json object = Json::object();
    object["commandName"] = command.name;
    object["shouldDisplay"] = !command.hidden;
    if (!command.aliases.empty()) object["aliases"] = command.aliases;
    if (!command.defaultSubcommand.empty()) object["defaultSubcommand"] = command.defaultSubcommand;
    Json arguments = Json::array();
    for (const auto& spec : command.arguments) {
        Json argument = Json::object();
        argument["kind"] = spec.kind == ArgumentKind::flag     ? "flag"
                           : spec.kind == ArgumentKind::option ? "option"
                                                               : "positional";
        Json names = Json::array();
        for (const auto& n : spec.longNames) names.push_back({{"kind", "long"}, {"name", n}});
        if (!spec.inverseLongName.empty()) {
            names.push_back({{"kind", "long"}, {"name", spec.inverseLongName}});
        }
        for (char s : spec.shortNames)
            names.push_back({{"kind", "short"}, {"name", std::string(1, s)}});
        for (const auto& n : spec.singleDashLongNames) {
            names.push_back({{"kind", "longWithSingleDash"}, {"name", n}});
        }
        argument["names"] = names;
        // Flags have no value to name, so the key is left out for them.
        if (spec.kind != ArgumentKind::flag) argument["valueName"] = spec.shownValueName();
        if (!spec.allValues.empty()) argument["allValues"] = spec.allValues;
        argument["shouldDisplay"] = !spec.hidden;
        argument["isRepeating"] = spec.repeating;
        argument["isOptional"] = !spec.required;
        arguments.push_back(argument);
    }
    // The parser's own help flag, which every command takes.
    arguments.push_back({{"kind", "flag"},
                         {"names", Json::array({{{"kind", "short"}, {"name", "h"}},
                                                {{"kind", "long"}, {"name", "help"}}})},
                         {"shouldDisplay", true}});
    object["arguments"] = arguments;
    if (!command.subcommands.empty()) {
        Json subcommands = Json::array();
        for (const auto& child : command.subcommands) subcommands.push_back(describe(child));
        object["subcommands"] = subcommands;
    }
    return object;
}

}  // namespace

std::string describeTree(const CommandSpec& root) {
    return writeJson(Json{{"command", describe(root)}});
}

// Handles a leading "help" and a lone dump request first, then walks down the subcommands. The
// path grows with each step, so a failure or help outcome names the command actually reached.
ParseOutcome parseArguments(const CommandSpec& root, const std::vector<std::string>& arguments) {
    std::vector<std::string> path = {root.name};
    if (!arguments.empty() && arguments[0] == "help") {
        const CommandSpec* node = &root;
        for (std::size_t i = 1; i < arguments.size(); ++i) {
            const std::string& word = arguments[i];
            // Options typed after "help" are passed over, so they neither fail nor end the walk.
            if (startsWithDash(word)) continue;
            // "help help" shows the root's own help instead of looking for a subcommand of that
            // name.
            if (node == &root && word == "help") break;
            const CommandSpec* child = node->subcommand(word);
            if (!child) {
                return failureOutcome(node, path, "Unexpected argument '" + word + "'");
            }
            node = child;
            path.push_back(child->name);
        }
        return helpOutcome(node, path);
    }
    if (arguments.size() == 1 && arguments[0] == "--" + std::string(dumpHelpFlag)) {
        ParseOutcome outcome;
        outcome.kind = ParseOutcome::Kind::dump;
        outcome.message = describeTree(root);
        return outcome;
    }
    const CommandSpec* node = &root;
    std::size_t i = 0;
    // Stops at a command without subcommands or at the first word that names none. Here i is the
    // first argument not yet used up.
    while (node->hasSubcommands()) {
        if (i < arguments.size() && !startsWithDash(arguments[i])) {
            if (const CommandSpec* child = node->subcommand(arguments[i])) {
                node = child;
                path.push_back(child->name);
                ++i;
                continue;
            }
            // i is not advanced: the word is no subcommand, so the default child gets it as its
            // own first argument. The walk ends at that child even if it has subcommands.
            if (const CommandSpec* fallback = node->defaultChild()) {
                node = fallback;
                path.push_back(fallback->name);
                break;
            }
            return failureOutcome(node, path, "Unexpected argument '" + arguments[i] + "'");
        }
        const bool asksHelp =
            i < arguments.size() && (arguments[i] == "--help" || arguments[i] == "-h");
        // Answered before the default child is chosen, so the help shown is that of the command
        // typed and not of its default.
        if (asksHelp) return helpOutcome(node, path);
        // With no words left or an option next, the default child takes over; without one, the
        // command itself is parsed as it stands.
        if (const CommandSpec* fallback = node->defaultChild()) {
            node = fallback;
            path.push_back(fallback->name);
        }
        break;
    }
    ParseOutcome outcome = LeafParser(*node, path).parse(arguments, i);
    if (outcome.kind == ParseOutcome::Kind::dump) outcome.message = describeTree(root);
    return outcome;
}

// Runs a full parse and keeps only the kind, so words that ask for help or a dump give false just
// like a refusal. The words start after the command's name.
bool parsesAs(const CommandSpec& command, const std::vector<std::string>& words) {
    return LeafParser(command, {command.name}).parse(words, 0).kind == ParseOutcome::Kind::command;
}

}  // namespace quib::cli
