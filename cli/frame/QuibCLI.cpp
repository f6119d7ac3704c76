/*
 * Takes a command line from raw arguments to an exit status and the texts for stdout and stderr.
 * The arguments pass through stages whose order matters: level words are rewritten, leading global
 * options move behind the command, dash values are joined and clusters expanded, and only then do
 * the checks and the parser see them. A parsed command goes to the runner for its kind, while help
 * and refusals become results directly. The settings store opened on the way is handed back to
 * run(), which may put a warning about its damage ahead of the result's stderr.
 */
#include "cli/frame/QuibCLI.hpp"

#include <algorithm>
#include <regex>

#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/FailureText.hpp"
#include "cli/frame/HelpText.hpp"
#include "cli/frame/OptionGroups.hpp"
#include "cli/frame/OutputText.hpp"
#include "cli/frame/QuibCommand.hpp"
#include "cli/frame/Routing.hpp"
#include "cli/frame/Runners.hpp"
#include "cli/frame/ToolName.hpp"
#include "cli/output/JSONText.hpp"
#include "settings/AppDefaults.hpp"
#include "settings/LevelNames.hpp"
#include "settings/UserDefaults.hpp"
#include "support/Json.hpp"

namespace quib::cli {

namespace {

using Arguments = std::vector<std::string>;

bool startsWithPrefix(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

CLIResult failure(const CLIError& error, bool json) {
    return {error.exitCode(), "", renderCLIError(error, json)};
}

// The user's level words as the help names them.
LevelWordsHelp levelWordsHelp(const LevelNames& names) {
    LevelWordsHelp help;
    help.presetName = std::string(LevelNames::title(names.preset));
    for (const auto& alias : names.cliAliases())
        help.aliases.emplace_back(alias.alias, alias.canonical);
    help.summary = names.cliAliasSummary().value_or("");
    return help;
}

std::string beforeEquals(const std::string& text) {
    // Without an "=" find gives npos, and substr then returns the whole text.
    return text.substr(0, text.find('='));
}

// (canonical, as typed) for each argument the level words rewrote, options cut at "=".
std::vector<std::pair<std::string, std::string>> relabellingPairs(const Arguments& rewritten,
                                                                  const Arguments& typed) {
    std::vector<std::pair<std::string, std::string>> pairs;
    // Pairs are matched by position. "--x=5" typed as "--y=5" gives ("--x", "--y"): the value is
    // cut off, so only the names are related.
    for (std::size_t i = 0; i < rewritten.size() && i < typed.size(); ++i) {
        if (rewritten[i] != typed[i]) {
            pairs.emplace_back(beforeEquals(rewritten[i]), beforeEquals(typed[i]));
        }
    }
    return pairs;
}

// Any count of digits: a count the form does not take is the date parser's to refuse, and
// advice to join it by hand would only lead there.
const std::regex& dayOffsetPattern() {
    // Takes "-2d" and "-2d 09:00" but not "-2days", since a blank or the end must follow the d.
    // Compiled once, at the first use.
    static const std::regex pattern("^-[0-9]+d( |$)");
    return pattern;
}

bool isSignedNumberOption(const std::string& arg) {
    const auto& words = moneyOptions;
    return std::find(words.begin(), words.end(), arg) != words.end();
}

bool isDayOffsetOption(const std::string& arg) {
    return arg == "--start" || arg == "--end" || arg == "--at";
}

}  // namespace

// Moves --json, -j and --data-dir from the front of one list to the end of the other and stops at
// the first argument that is anything else. A --data-dir with no value after it stays where it is,
// for later steps to deal with. The two lists must be different objects.
void takeLeadingGlobalOptions(Arguments& arguments, Arguments& into) {
    while (!arguments.empty()) {
        const std::string& first = arguments.front();
        if (first == "--json" || first == "-j" || startsWithPrefix(first, "--data-dir=")) {
            // The reference points into the list, so the copy has to be made before the erase.
            into.push_back(first);
            arguments.erase(arguments.begin());
        } else if (first == "--data-dir" && arguments.size() >= 2) {
            into.push_back(arguments[0]);
            into.push_back(arguments[1]);
            arguments.erase(arguments.begin(), arguments.begin() + 2);
        } else {
            return;
        }
    }
}

bool isGroupCommand(const std::string& word) {
    for (const auto& child : quibCommandFor(word).subcommands) {
        bool matches = child.name == word;
        // An alias counts like the name, so a group typed by its alias is recognised too.
        for (const auto& alias : child.aliases) matches = matches || alias == word;
        if (matches && child.hasSubcommands()) return true;
    }
    return false;
}

// Puts global options typed ahead of the command, or between a group and its verb, behind the
// command words. If a is a group, "--data-dir /d a --json b -- x" becomes "a b --data-dir /d
// --json -- x". Their order among themselves is kept.
Arguments movingGlobalOptions(const Arguments& arguments) {
    Arguments moved;
    Arguments left = arguments;
    takeLeadingGlobalOptions(left, moved);
    // With no command word to move behind, as in "--json" alone or "--json --help", the arguments
    // stay as typed.
    if (left.empty() || startsWithPrefix(left.front(), "-")) return arguments;
    Arguments head = {left.front()};
    left.erase(left.begin());
    if (isGroupCommand(head.front())) {
        takeLeadingGlobalOptions(left, moved);
        // Only a plain word is taken as the verb; an option that follows the group stays among the
        // remaining arguments.
        if (!left.empty() && !startsWithPrefix(left.front(), "-")) {
            head.push_back(left.front());
            left.erase(left.begin());
        }
    }
    if (moved.empty()) return arguments;
    Arguments result = head;
    // What follows "--" is no longer read as options, so the moved ones go in before it. Without a
    // "--" this is the end of the list and the last insert adds nothing.
    auto separator = std::find(left.begin(), left.end(), "--");
    result.insert(result.end(), left.begin(), separator);
    result.insert(result.end(), moved.begin(), moved.end());
    result.insert(result.end(), separator, left.end());
    return result;
}

// Joins an option and a following value that starts with a dash into one argument: "--rate -5"
// becomes "--rate=-5", "--rate -.5" becomes "--rate=-.5" and "--start -2d" becomes "--start=-2d".
// A next argument of another form, such as "-x", is left alone, so a forgotten value does not
// swallow the option after it. Options already written with "=" match no name here and pass
// unchanged.
Arguments joiningDashValues(const Arguments& arguments) {
    Arguments out;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        if (arg == "--") {
            out.insert(out.end(), arguments.begin() + static_cast<long>(i), arguments.end());
            return out;
        }
        if (i + 1 < arguments.size()) {
            const std::string& next = arguments[i + 1];
            const bool signedNumber = isSignedNumberOption(arg) && next.size() >= 2 &&
                                      next[0] == '-' &&
                                      ((next[1] >= '0' && next[1] <= '9') || next[1] == '.');
            const bool dayOffset =
                isDayOffsetOption(arg) && std::regex_search(next, dayOffsetPattern());
            if (signedNumber || dayOffset) {
                out.push_back(arg + "=" + next);
                // The value is now part of the joined argument and must not be copied again.
                ++i;
                continue;
            }
        }
        out.push_back(arg);
    }
    return out;
}

CLILinkService standardLinkService(const std::filesystem::path& executable,
                                   std::vector<std::string> path, std::filesystem::path home) {
    return CLILinkService(executable, std::move(path), std::move(home),
                          CLILinkService::standardCandidates(), CLILinkService::standardFallback);
}

namespace {

// Whether a failure already names the store's damage (a `config set` refused over it), as
// text or inside a JSON failure.
bool namesDamage(const std::string& standardError, const std::string& damage) {
    if (standardError.find(damage) != std::string::npos) return true;
    // Quotes and backslashes in the damage text are escaped inside a JSON failure, so the plain
    // search can miss it. The encoded form is searched without its outer quotes, because it may be
    // only part of a longer string.
    const std::string encoded = encodeJSON(Json(damage));
    return standardError.find(encoded.substr(1, encoded.size() - 2)) != std::string::npos;
}

// The command line's result. `store` is the settings store it read; `silent` is set for a
// command that must print nothing but its own output (a hook's).
CLIResult runCommandLine(const RunInputs& inputs, std::optional<UserDefaults>& store,
                         bool& silent) {
    try {
        const quib::Environment& environment = inputs.environment;
        try {
            // Called for its refusal alone, before the store is opened. No argument has been
            // rewritten yet, so whether to answer in JSON is read from the raw ones.
            AppDefaults::suite(environment);
        } catch (const AppDefaults::SuiteRefusal& refusal) {
            return {ExitStatus::usage, "",
                    renderFailure(refusal.message, ExitStatus::usage, {},
                                  Routing::wantsJSON(inputs.arguments))};
        }

        // Only the level words are read here: the rest of the settings waits for a command
        // that uses it.
        store = AppDefaults::sharedStore(environment);
        const LevelNames names = LevelNames::read(*store);
        const Arguments rewritten = names.rewritingCLIArguments(inputs.arguments);
        // Has to be taken here, while both lists still line up; the steps below move, join and
        // split arguments.
        const auto pairs = relabellingPairs(rewritten, inputs.arguments);
        const LevelWordsHelp levels = levelWordsHelp(names);

        Arguments args = movingGlobalOptions(rewritten);
        // Joining comes before the clusters are expanded, so the "-5" of "--rate -5" is no longer
        // an argument of its own that starts with a dash.
        args = joiningDashValues(args);
        args = Routing::expandingClusters(args);
        const bool json = Routing::wantsJSON(args);

        if (Routing::preScan(args)) {
            return {ExitStatus::ok, tool + " " + QuibCLI::version + "\n", ""};
        }

        const auto isDataDir = [](const std::string& a) {
            return a == "--data-dir" || startsWithPrefix(a, "--data-dir=");
        };
        // The command is first even for "--data-dir /d config", because the option has already
        // been moved behind it.
        if (!args.empty() && args[0] == "config" &&
            std::any_of(args.begin(), args.end(), isDataDir)) {
            return failure(CLIError::usage("Settings are per Mac, not per database; `" + tool +
                                           " config` takes no --data-dir."),
                           json);
        }
        const auto separator = std::find(args.begin(), args.end(), "--");
        // Both spellings count together, so "--data-dir /a --data-dir=/b" is refused. Arguments
        // after "--" are not counted.
        if (std::count_if(args.begin(), separator, isDataDir) >= 2) {
            return failure(CLIError::usage("--data-dir was given more than once; give one folder."),
                           json);
        }

        if (auto error = Routing::checkBeforeParsing(args)) {
            // The check worked on the canonical words; the pairs carry what the user typed, for
            // the wording of the refusal.
            return failure(error->relabelled(pairs), json);
        }

        // A command line that names a command needs only that command's part of the tree;
        // help and every failure are answered from the whole tree.
        const ParseOutcome outcome =
            parseArguments(args.empty() ? quibCommand() : quibCommandFor(args.front()), args);
        if (outcome.kind != ParseOutcome::Kind::command) {
            // The first outcome is dropped and the same arguments are parsed again, so only help
            // and failures pay for building the whole tree.
            return renderParseOutcome(parseArguments(quibCommand(), args), args, json, levels,
                                      pairs, inputs.terminalColumns);
        }
        const ParsedCommand& parsed = outcome.parsed;
        switch (parsed.command->kind) {
            case CommandSpec::Kind::settings:
                return runSettingsCommand(parsed, inputs);
            case CommandSpec::Kind::folder:
                return runFolderCommand(parsed, inputs);
            case CommandSpec::Kind::standalone:
                return runStandaloneCommand(parsed, inputs);
            case CommandSpec::Kind::update:
                return runUpdateCommand(parsed, inputs);
            case CommandSpec::Kind::crash:
                return runCrashCommand(parsed, inputs);
            case CommandSpec::Kind::database:
                // Set before the dispatch, so run() leaves out the damage warning even when the
                // command throws.
                silent = parsed.command->switches.skipsCompaction;
                return dispatchSubcommand(parsed, inputs);
            case CommandSpec::Kind::group:
                break;
        }
        // A group named alone, with no verb to run by default, shows its help.
        ParseOutcome help;
        // The outcome is put together by hand, as the parser reported a command here and not a
        // request for help. There is no failure to word, so the arguments and pairs are passed
        // empty.
        help.kind = ParseOutcome::Kind::help;
        help.subject = parsed.command;
        help.subjectPath = parsed.path;
        return renderParseOutcome(help, {}, json, levels, {}, inputs.terminalColumns);
    } catch (const std::exception& error) {
        // The answer to --json is local to the try block, so an exception that gets this far is
        // written as plain text.
        return {ExitStatus::usage, "", renderFailure(error.what(), 1, {}, false)};
    } catch (...) {
        return {ExitStatus::usage, "",
                renderFailure("Something unexpected went wrong.", 1, {}, false)};
    }
}

}  // namespace

CLIResult QuibCLI::run(const RunInputs& inputs) {
    std::optional<UserDefaults> store;
    bool silent = false;
    CLIResult result = runCommandLine(inputs, store, silent);
    // The store is still empty when the suite was refused or opening it threw; there is then
    // nothing to inspect for damage.
    if (!store || silent) return result;
    try {
        // A damaged settings file reads as the defaults: the run says so once, ahead of its
        // own words, so a changed week or lost level words are not taken for the settings.
        const auto warning = AppDefaults::damagedStoreWarning(*store);
        const auto damage = store->damage();
        // A failure that already quotes the damage is left as it is, so the user does not read the
        // same cause twice.
        if (warning && !(damage && namesDamage(result.standardError, *damage))) {
            result.standardError = "warning: " + *warning + "\n" + result.standardError;
        }
    } catch (...) {
        // The result stands without the warning.
    }
    return result;
}

}  // namespace quib::cli
