/*
 * Turns a command tree into a completion script for one of three shells. The tree is first
 * flattened into paths, and from these come two lookup tables: which word leads from one path to
 * the next, and which options have fixed values. Each script replays the words already typed
 * through the first table to find the current path, then offers what belongs there. The tree is
 * read only while the script is being built, so the finished text holds no pointers into it.
 */
#include "cli/commands/completion/Completion.hpp"

#include <functional>

#include "cli/frame/QuibCommand.hpp"

namespace quib::cli {

namespace {

using ArgumentKind = ArgumentSpec::Kind;

// The pointer refers into the tree that was walked, so that tree must outlive the list of visits.
struct Visit {
    const CommandSpec* command;
    std::string path;  // names from the root down, joined by spaces
};

// Every command with its path, depth first in declared order.
std::vector<Visit> walk(const CommandSpec& root) {
    std::vector<Visit> out;
    // A std::function, because the lambda has to call itself by name. Hidden commands are visited
    // too: they are not offered, but once typed in full their own words still complete.
    std::function<void(const CommandSpec&, const std::string&)> visit =
        [&](const CommandSpec& command, const std::string& path) {
            out.push_back({&command, path});
            for (const auto& child : command.subcommands) visit(child, path + " " + child.name);
        };
    visit(root, root.name);
    return out;
}

// The words offered where a new word starts: verbs, fixed positional values, options.
std::vector<std::string> offeredWords(const CommandSpec& command) {
    std::vector<std::string> words;
    for (const auto& child : command.subcommands) {
        if (!child.hidden) words.push_back(child.name);
    }
    // A group with a default child also offers that child's arguments, since they can be typed
    // without the child's name. Without one, leaf is the command itself.
    const CommandSpec* leaf = command.defaultChild() ? command.defaultChild() : &command;
    for (const auto* source : {&command, leaf}) {
        for (const auto& spec : source->arguments) {
            if (spec.hidden) continue;
            if (spec.kind == ArgumentKind::positional) {
                for (const auto& value : spec.allValues) {
                    // The words are later joined by spaces and split again by the shell, so a
                    // value such as "a b" would come out as two words. It is left out instead.
                    if (value.find(' ') == std::string::npos) words.push_back(value);
                }
                continue;
            }
            for (const auto& n : spec.longNames) words.push_back("--" + n);
            if (!spec.inverseLongName.empty()) words.push_back("--" + spec.inverseLongName);
            for (char s : spec.shortNames) words.push_back(std::string("-") + s);
        }
        // Ends after the first pass when leaf is the command itself, which would otherwise list
        // its arguments twice.
        if (source == leaf) break;
    }
    words.push_back("--help");
    return words;
}

// Joins with single spaces and none at the ends: {"a", "b"} gives "a b", and an empty list gives
// an empty string.
std::string spaced(const std::vector<std::string>& words) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) out += (i ? " " : "") + words[i];
    return out;
}

// Each way a word leads from one path to the next: "path:word" → next path.
std::vector<std::pair<std::string, std::string>> transitions(const std::vector<Visit>& visits) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& visit : visits) {
        for (const auto& child : visit.command->subcommands) {
            const std::string next = visit.path + " " + child.name;
            // With a root named quib, "quib:app" leads to "quib app", and "quib app:open" leads on
            // to "quib app open". A word with no entry, such as an option, leaves the path where
            // it is.
            out.emplace_back(visit.path + ":" + child.name, next);
            // An alias leads to the path of the real name, so no other table needs entries for
            // aliases.
            for (const auto& alias : child.aliases)
                out.emplace_back(visit.path + ":" + alias, next);
        }
    }
    return out;
}

// Options with fixed values: "path:--option" → the values.
std::vector<std::pair<std::string, std::string>> optionValues(const std::vector<Visit>& visits) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& visit : visits) {
        // The default child is listed under the group's own path, because its name may not have
        // been typed. The command comes first, so if both declare the same option, its entry is
        // the one a shell's case reaches first.
        std::vector<std::pair<std::string, const CommandSpec*>> sources = {
            {visit.path, visit.command}};
        if (const CommandSpec* leaf = visit.command->defaultChild())
            sources.push_back({visit.path, leaf});
        for (const auto& [path, command] : sources) {
            for (const auto& spec : command->arguments) {
                // Hidden options are kept here: their names are not offered, but their values
                // complete once the name is typed.
                if (spec.kind != ArgumentKind::option || spec.allValues.empty()) continue;
                for (const auto& n : spec.longNames) {
                    out.emplace_back(path + ":--" + n, spaced(spec.allValues));
                }
                for (char s : spec.shortNames) {
                    out.emplace_back(path + ":-" + std::string(1, s), spaced(spec.allValues));
                }
            }
        }
    }
    return out;
}

// For `quib app o` the loop reads only `app`, as it stops before the word being typed. The path
// becomes "quib app", and compgen keeps those of its words that start with "o".
std::string bashScript(const CommandSpec& root) {
    const auto visits = walk(root);
    const std::string fn = "_quib_cli";
    std::string s = "# bash completion for " + root.name + "\n";
    s += fn + "() {\n";
    s += "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n";
    s += "    local path=\"" + root.name + "\" i word words=\"\"\n";
    s += "    for ((i = 1; i < COMP_CWORD; i++)); do\n";
    s += "        word=\"${COMP_WORDS[i]}\"\n";
    s += "        case \"$path:$word\" in\n";
    for (const auto& [from, to] : transitions(visits)) {
        s += "            \"" + from + "\") path=\"" + to + "\" ;;\n";
    }
    s += "        esac\n    done\n";
    // Comes before the word lists and returns, so after an option with fixed values only those
    // values are offered.
    s += "    case \"$path:$prev\" in\n";
    for (const auto& [key, values] : optionValues(visits)) {
        s += "        \"" + key + "\") COMPREPLY=($(compgen -W \"" + values +
             "\" -- \"$cur\")); return ;;\n";
    }
    s += "    esac\n";
    s += "    case \"$path\" in\n";
    for (const auto& visit : visits) {
        s += "        \"" + visit.path + "\") words=\"" + spaced(offeredWords(*visit.command)) +
             "\" ;;\n";
    }
    s += "    esac\n";
    s += "    COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n";
    s += "}\n";
    // With -o default, bash falls back to file names when the function finds no match.
    s += "complete -o default -F " + fn + " " + root.name + "\n";
    return s;
}

// Follows the same steps as bashScript, with zsh's own rules: words counts from 1, so the loop
// starts at 2 to skip the command name, and compadd does the prefix matching itself.
std::string zshScript(const CommandSpec& root) {
    const auto visits = walk(root);
    const std::string fn = "_quib_cli";
    // compinit looks for the #compdef tag on the first line, so nothing may be written before it.
    std::string s = "#compdef " + root.name + "\n\n";
    s += fn + "() {\n";
    // The variable is not called path, because zsh ties that name to PATH and a local one would
    // disturb command lookup.
    s += "    local current_path=\"" + root.name + "\" word i\n";
    s += "    for ((i = 2; i < CURRENT; i++)); do\n";
    s += "        word=\"${words[i]}\"\n";
    s += "        case \"$current_path:$word\" in\n";
    for (const auto& [from, to] : transitions(visits)) {
        s += "            \"" + from + "\") current_path=\"" + to + "\" ;;\n";
    }
    s += "        esac\n    done\n";
    s += "    local previous=\"${words[CURRENT-1]}\"\n";
    s += "    case \"$current_path:$previous\" in\n";
    for (const auto& [key, values] : optionValues(visits)) {
        s += "        \"" + key + "\") compadd -- " + values + "; return ;;\n";
    }
    s += "    esac\n";
    s += "    case \"$current_path\" in\n";
    for (const auto& visit : visits) {
        // The -- keeps compadd from taking offered words such as --help as its own options.
        s += "        \"" + visit.path + "\") compadd -- " + spaced(offeredWords(*visit.command)) +
             " ;;\n";
    }
    s += "    esac\n";
    // File names are added to the words of the path. The fixed values of an option return earlier
    // and so come without them.
    s += "    _files\n";
    s += "}\n\n";
    s += fn + " \"$@\"\n";
    return s;
}

// Inside single quotes fish treats only the quote and the backslash as escapable, so these two get
// a backslash: it's becomes 'it\'s'.
std::string fishQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

// Unlike the other two scripts, this one writes a separate `complete` line for each offer. Each
// carries a condition that runs the path function and compares its output with the path the offer
// belongs to.
std::string fishScript(const CommandSpec& root) {
    const auto visits = walk(root);
    const std::string fn = "__quib_cli_path";
    std::string s = "# fish completion for " + root.name + "\n";
    s += "function " + fn + "\n";
    s += "    set -l current_path '" + root.name + "'\n";
    s += "    for word in (commandline -opc)[2..-1]\n";
    s += "        switch \"$current_path:$word\"\n";
    for (const auto& [from, to] : transitions(visits)) {
        s += "            case " + fishQuoted(from) + "\n                set current_path " +
             fishQuoted(to) + "\n";
    }
    s += "        end\n    end\n    echo $current_path\nend\n\n";
    // Turns file names off for the whole command; the lines below add the offers.
    s += "complete -c " + root.name + " -f\n";
    for (const auto& visit : visits) {
        // fish splits command output at line breaks, not spaces, so a path like "quib app" reaches
        // test as one argument.
        const std::string when = "-n " + fishQuoted("test (" + fn + ") = \"" + visit.path + "\"");
        for (const auto& child : visit.command->subcommands) {
            if (child.hidden) continue;
            s += "complete -c " + root.name + " " + when + " -a " + fishQuoted(child.name) +
                 " -d " + fishQuoted(child.abstract) + "\n";
        }
        const CommandSpec* leaf = visit.command->defaultChild();
        for (const auto* command : {visit.command, leaf}) {
            // leaf is null when there is no default child.
            if (!command) continue;
            for (const auto& spec : command->arguments) {
                if (spec.hidden) continue;
                if (spec.kind == ArgumentKind::positional) {
                    for (const auto& value : spec.allValues) {
                        if (value.find(' ') != std::string::npos) continue;
                        s += "complete -c " + root.name + " " + when + " -a " + fishQuoted(value) +
                             "\n";
                    }
                    continue;
                }
                std::string line = "complete -c " + root.name + " " + when;
                for (const auto& n : spec.longNames) line += " -l " + n;
                for (char c : spec.shortNames) line += " -s " + std::string(1, c);
                if (spec.kind == ArgumentKind::option) {
                    // -r only says that a value must follow, while -x also rules out file names,
                    // leaving the fixed values from -a.
                    line += spec.allValues.empty() ? " -r"
                                                   : " -x -a " + fishQuoted(spaced(spec.allValues));
                }
                line += " -d " + fishQuoted(spec.help);
                s += line + "\n";
                // The inverse is a switch of its own, so it needs its own line under the same
                // condition.
                if (!spec.inverseLongName.empty()) {
                    s += "complete -c " + root.name + " " + when + " -l " + spec.inverseLongName +
                         "\n";
                }
            }
        }
        s +=
            "complete -c " + root.name + " " + when + " -s h -l help -d 'Show help information.'\n";
    }
    return s;
}

}  // namespace

// Only A to Z are lowered, so the locale plays no part. "ZSH" gives zsh; an empty word or one with
// extra spaces gives nullopt.
std::optional<CompletionShell> completionShell(std::string_view typed) {
    std::string word(typed);
    for (char& c : word) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (word == "zsh") return CompletionShell::zsh;
    if (word == "bash") return CompletionShell::bash;
    if (word == "fish") return CompletionShell::fish;
    return std::nullopt;
}

std::string_view shellWord(CompletionShell shell) {
    switch (shell) {
        case CompletionShell::zsh:
            return "zsh";
        case CompletionShell::bash:
            return "bash";
        case CompletionShell::fish:
            return "fish";
    }
    // Reached only by a value outside the three enumerators.
    return "bash";
}

std::string completionScript(const CommandSpec& root, CompletionShell shell) {
    switch (shell) {
        case CompletionShell::zsh:
            return zshScript(root);
        case CompletionShell::bash:
            return bashScript(root);
        case CompletionShell::fish:
            return fishScript(root);
    }
    return {};
}

CommandOutput completionOutput(CompletionShell shell) {
    const std::string script = completionScript(quibCommand(), shell);
    CommandOutput output;
    output.text = script;
    // The shell is written as the same word that completionShell accepts.
    output.json = jsonOutput(Json{{"shell", std::string(shellWord(shell))}, {"script", script}});
    return output;
}

}  // namespace quib::cli
