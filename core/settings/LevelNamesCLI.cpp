// The command line's own level words and the user's words that stand in for them.
#include <algorithm>
#include <set>
#include <unordered_map>

#include "settings/LevelNames.hpp"

namespace quib {

using Level = LevelNames::Level;

// Words that cliAliases may not hand out as command aliases, so a user's level word cannot take
// over one of these commands. A command added to the tool but not here could be shadowed by a
// custom word.
const std::vector<std::string>& LevelNames::cliCommands() {
    static const std::vector<std::string> words{
        "status",     "start",     "stop",      "resume",   "todo",      "todos",
        "company",    "companies", "project",   "projects", "entry",     "entries",
        "report",     "export",    "logo",      "agent",    "agents",    "config",
        "crash",      "update",    "about",     "idle",     "sync",      "logsync",
        "log",        "machine",   "conflict",  "notice",   "data",      "app",
        "completion", "man",       "add-entry", "install",  "uninstall", "seed-sample-data",
        "help"};
    return words;
}

// Option names without their dashes, because cliAliases compares them with bare slugs before it
// adds "--". They are kept apart from the commands: "note" is reserved here but not there, so a
// project word "Note" yields the command alias "note" and no "--note".
const std::vector<std::string>& LevelNames::cliFlags() {
    static const std::vector<std::string> names{"json",
                                                "data-dir",
                                                "style",
                                                "all",
                                                "ids",
                                                "csv",
                                                "company",
                                                "project",
                                                "todo",
                                                "no-todo",
                                                "start",
                                                "end",
                                                "note",
                                                "from",
                                                "to",
                                                "search",
                                                "breakdown",
                                                "progress",
                                                "version",
                                                "help",
                                                "zone",
                                                "last",
                                                "any-mac",
                                                "continue",
                                                "move",
                                                "both",
                                                "yes",
                                                "no-log",
                                                "reply-to",
                                                "wait",
                                                "record",
                                                "machine",
                                                "duration",
                                                "allow-over-24h",
                                                "at",
                                                "name",
                                                "color",
                                                "colour",
                                                "currency",
                                                "header",
                                                "force",
                                                "billing",
                                                "rate",
                                                "amount",
                                                "cap-resets",
                                                "prepaid-hours",
                                                "company-color",
                                                "format",
                                                "preset",
                                                "color-by",
                                                "colour-by",
                                                "money",
                                                "no-money",
                                                "entries",
                                                "no-entries",
                                                "todos",
                                                "no-todos",
                                                "include-short-entries",
                                                "replace-names",
                                                "hide-todo-titles",
                                                "bom",
                                                "level-headers",
                                                "output",
                                                "overwrite",
                                                "settings",
                                                "session",
                                                "parallel",
                                                "extend",
                                                "row",
                                                "dry-run",
                                                "agent-time",
                                                "no-agent-time",
                                                "mark-copies",
                                                "notices",
                                                "dir",
                                                "show"};
    return names;
}

// Options that take no value, spelled with their dashes because rewritingCLIArguments compares
// them with whole argument names. An option absent from this list is assumed to consume the next
// argument. A new switch therefore belongs both here and in cliFlags; left out here, it would make
// a command word after it pass as its value, without being rewritten.
const std::vector<std::string>& LevelNames::cliSwitches() {
    static const std::vector<std::string> names{"--json",
                                                "--all",
                                                "--ids",
                                                "--no-todo",
                                                "--breakdown",
                                                "--progress",
                                                "--version",
                                                "--help",
                                                "--last",
                                                "--any-mac",
                                                "--continue",
                                                "--move",
                                                "--both",
                                                "--yes",
                                                "--no-log",
                                                "--allow-over-24h",
                                                "--force",
                                                "--company-color",
                                                "--money",
                                                "--no-money",
                                                "--entries",
                                                "--no-entries",
                                                "--todos",
                                                "--no-todos",
                                                "--include-short-entries",
                                                "--replace-names",
                                                "--hide-todo-titles",
                                                "--bom",
                                                "--level-headers",
                                                "--overwrite",
                                                "--parallel",
                                                "--extend",
                                                "--row",
                                                "--dry-run",
                                                "--agent-time",
                                                "--no-agent-time",
                                                "--mark-copies",
                                                "--notices",
                                                "--show"};
    return names;
}

namespace {

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool contains(const std::vector<std::string>& words, const std::string& word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

bool isDefaultWord(Level level, const std::string& word) {
    LevelNames::Words defaults = LevelNames::presetWords(LevelNames::Preset::freelancer, level);
    return leveltext::equalIgnoringCase(word, defaults.singular) ||
           leveltext::equalIgnoringCase(word, defaults.plural);
}

}  // namespace

// Builds a lowercase ASCII name that can be typed as one argument: "My Client" becomes
// "my-client". Words that would need transliteration, such as "Société", give nothing rather than
// an altered spelling, and so do words that start with a digit, such as "3D Job".
std::optional<std::string> LevelNames::cliSlug(std::string_view word) {
    std::string joined;
    for (const std::string& piece :
         leveltext::splitAtWhitespace(leveltext::lowercased(leveltext::trimmedWhitespace(word)))) {
        if (!joined.empty()) joined += '-';
        joined += piece;
    }
    // The empty test must come first, since front() and back() need at least one character.
    // Requiring a leading letter also keeps a slug from starting with a dash, which is how
    // rewritingCLIArguments tells option aliases from command aliases.
    if (joined.empty() || !isAsciiLetter(joined.front()) || joined.back() == '-') {
        return std::nullopt;
    }
    for (char c : joined) {
        // The bytes of a non-ASCII UTF-8 character fall outside these ranges, so one such
        // character refuses the whole word.
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return std::nullopt;
    }
    return joined;
}

// Command aliases are collected first, from singulars and plurals, then option aliases from
// singulars alone. With the creator preset, "channel" and "channels" both stand for "company", and
// "--channel" stands for "--company". A custom preset with no usable words falls back to the
// default words and ends with an empty list.
std::vector<CLIAlias> LevelNames::cliAliases() const {
    // The default words are the commands themselves; every run asks this before anything
    // else, so the common case skips the folding below.
    if (preset == Preset::freelancer) return {};
    std::vector<CLIAlias> commands;
    std::set<std::string> taken(cliCommands().begin(), cliCommands().end());
    for (Level level : allLevels()) {
        Words w = words(level);
        for (const std::string* word : {&w.singular, &w.plural}) {
            if (isDefaultWord(level, *word)) continue;
            auto slug = cliSlug(*word);
            // The set also holds the aliases given so far, so the first claim wins. If company and
            // project are both "Job", "job" means company and the project word gets no command
            // alias. A word whose singular and plural are the same is likewise added once.
            if (!slug || taken.count(*slug)) continue;
            taken.insert(*slug);
            // A plural also maps to the singular command: "videos" becomes "project", not
            // "projects".
            commands.push_back({*slug, std::string(rawValue(level))});
        }
    }
    // Options start from a set of their own, so a slug already used as a command alias can still
    // become an option alias.
    std::set<std::string> takenFlags(cliFlags().begin(), cliFlags().end());
    for (Level level : allLevels()) {
        std::string word = words(level).singular;
        if (isDefaultWord(level, word)) continue;
        auto slug = cliSlug(word);
        if (!slug || takenFlags.count(*slug)) continue;
        takenFlags.insert(*slug);
        commands.push_back({"--" + *slug, "--" + std::string(rawValue(level))});
    }
    return commands;
}

// Replaces the user's level words where the command line expects a command or an option name, and
// leaves values and later words alone. With the creator preset, "video add Channel --channel Acme"
// becomes "project add Channel --company Acme": the first bare word and the option are translated,
// while "Channel" and "Acme" pass through. Each argument yields exactly one output argument, so
// positions are kept.
std::vector<std::string> LevelNames::rewritingCLIArguments(
    const std::vector<std::string>& args) const {
    std::vector<CLIAlias> aliases = cliAliases();
    if (aliases.empty()) return args;
    std::unordered_map<std::string, std::string> commandAliases;
    std::unordered_map<std::string, std::string> optionAliases;
    // Slugs begin with a letter, so a leading dash marks an option alias without doubt.
    for (const auto& a : aliases) {
        (a.alias.starts_with("-") ? optionAliases : commandAliases)[a.alias] = a.canonical;
    }

    std::vector<std::string> out;
    out.reserve(args.size());
    bool afterDoubleDash = false;
    bool expectingValue = false;
    bool commandSeen = false;
    for (const std::string& x : args) {
        // After a bare "--" the rest is copied as it stands, even where it matches an alias.
        if (afterDoubleDash) {
            out.push_back(x);
            continue;
        }
        // The argument after a value-taking option is data, so "--note video" keeps "video" and
        // does not count it as the command. An argument that starts with a dash is not taken as
        // the value and is handled as an option below.
        if (expectingValue && !x.starts_with("-")) {
            out.push_back(x);
            expectingValue = false;
            continue;
        }
        expectingValue = false;
        // This test has to precede the next one, because "--" also starts with "--" and would be
        // read as an option with an empty name that awaits a value.
        if (x == "--") {
            out.push_back(x);
            afterDoubleDash = true;
        } else if (x.starts_with("--")) {
            // Only the part before the first "=" is looked up; the rest, with its "=", is put back
            // untouched. "--channel=A=B" becomes "--company=A=B".
            auto eq = x.find('=');
            std::string name = eq == std::string::npos ? x : x.substr(0, eq);
            std::string rest = eq == std::string::npos ? std::string() : x.substr(eq);
            // Aliases are stored in lowercase, so the lookup ignores the case the user typed. A
            // name without an alias keeps its own spelling.
            auto found = optionAliases.find(leveltext::lowercased(name));
            if (found != optionAliases.end()) name = found->second;
            out.push_back(name + rest);
            // The check uses the translated name, since cliSwitches lists the tool's own names.
            // With "--channel=" the rest is "=", not empty, so the next argument is not mistaken
            // for a value.
            if (rest.empty() && !contains(cliSwitches(), name)) expectingValue = true;
        } else if (!x.starts_with("-")) {
            if (commandSeen) {
                out.push_back(x);
            } else {
                // Only the first bare word can be a command alias; later ones may be names or
                // titles that happen to match.
                auto found = commandAliases.find(leveltext::lowercased(x));
                out.push_back(found != commandAliases.end() ? found->second : x);
                // "help" does not use up the command position, so "help video" becomes "help
                // project". The comparison is exact: "Help" does count as the command.
                if (x != "help") commandSeen = true;
            }
        } else {
            // Arguments with a single dash pass through and await no value, so a bare word after
            // one can still be the command.
            out.push_back(x);
        }
    }
    return out;
}

// Joins the pairs in the order cliAliases gives them, commands before options. Nothing, rather
// than an empty text, tells the caller that there are no aliases.
std::optional<std::string> LevelNames::cliAliasSummary() const {
    std::vector<CLIAlias> aliases = cliAliases();
    if (aliases.empty()) return std::nullopt;
    std::string text;
    for (const auto& a : aliases) {
        if (!text.empty()) text += ", ";
        text += a.alias + " \u2192 " + a.canonical;
    }
    return text;
}

std::string LevelNames::cliSettingsNote() const {
    const std::string tool = "quib-cli";
    const std::string base =
        tool + " company, project and todo, with --company, --project and --todo";
    std::vector<CLIAlias> aliases = cliAliases();
    if (aliases.empty()) return "In Terminal, the " + tool + " command uses " + base + ".";
    std::string names;
    for (const auto& a : aliases) {
        if (!names.empty()) names += ", ";
        // Command aliases are shown with the tool's name, as in "quib-cli channel", and option
        // aliases alone, as in "--channel".
        names += a.alias.starts_with("-") ? a.alias : tool + " " + a.alias;
    }
    // The closing claim rests on cliAliases, which skips reserved names: the built-in words are
    // not alias keys, so rewriting leaves them as typed.
    return "In Terminal, the " + tool + " command also takes these names: " + names + "; " + base +
           " always work.";
}

}  // namespace quib
