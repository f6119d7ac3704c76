/*
 * Renders help pages and parse failures, and picks the exit code and stream for them.
 * renderParseOutcome leads: it renders the outcome twice, at the terminal's width and practically
 * unwrapped, puts the unwrapped example lines back into the wrapped page, and moves the repeat
 * dots. Help then gains the root epilogue and the user's level names. A failure is first offered
 * to Routing, then to invalidValueError, and falls back to the parser's own message. Several steps
 * recognise parts of a page by their literal headings, such as "USAGE: ", "OVERVIEW: " and
 * "EXAMPLES:", so those strings must change together.
 */
#include "cli/frame/HelpText.hpp"

#include <algorithm>
#include <cctype>
#include <regex>
#include <sstream>
#include <string_view>

#include "cli/frame/FailureText.hpp"
#include "cli/frame/QuibCommand.hpp"
#include "cli/frame/Routing.hpp"
#include "cli/frame/ToolName.hpp"
#include "cli/output/JSONText.hpp"

namespace quib::cli {

// The result has at least one element: empty text gives one empty line, and "a\n" gives "a" and
// "". joinLines reverses it exactly.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', start)) {
        lines.emplace_back(text, start, at - start);
        start = at + 1;
    }
    lines.emplace_back(text, start);
    return lines;
}

namespace {

using ArgumentKind = ArgumentSpec::Kind;

constexpr int defaultWidth = 80;
// Wide enough that an example line stays in one piece; outcomeText still wraps by the same code,
// so both renderings have the same blocks.
constexpr int unwrappedWidth = 100000;
// Help text starts after this many characters, counting the two spaces before the names.
constexpr std::size_t nameColumn = 26;

std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += "\n";
        out += lines[i];
    }
    return out;
}

// Counts UTF-8 code points by skipping continuation bytes, so a two-byte "é" counts as 1. Byte
// lengths would wrap accented text too early.
std::size_t displayLength(std::string_view text) {
    std::size_t n = 0;
    for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

// Wraps one line at spaces, keeping the spacing between words where it does not break;
// continuation lines get the indent.
std::vector<std::string> wrapLine(const std::string& line, std::size_t width,
                                  const std::string& indent) {
    std::vector<std::string> out;
    // Leading spaces belong to the first output line and count towards its width.
    std::size_t lead = 0;
    while (lead < line.size() && line[lead] == ' ') ++lead;
    std::string current = line.substr(0, lead);
    std::size_t currentLength = lead;
    const std::size_t indentLength = displayLength(indent);
    // True until the first word is placed. That word is put down whatever its length, so no line
    // holding only the lead is pushed out before it.
    bool fresh = true;
    std::size_t at = lead;
    while (at < line.size()) {
        std::size_t wordStart = line.find_first_not_of(' ', at);
        // Only spaces are left, and they are dropped.
        if (wordStart == std::string::npos) break;
        const std::string_view gap(line.data() + at, wordStart - at);
        std::size_t wordEnd = line.find(' ', wordStart);
        if (wordEnd == std::string::npos) wordEnd = line.size();
        const std::string_view word(line.data() + wordStart, wordEnd - wordStart);
        const std::size_t wordLength = displayLength(word);
        // A line may fill the width exactly. At width 10, "aaa bbb  ccc" reaches 7 after bbb; 7 +
        // 2 + 3 = 12 is too long, so ccc starts a new line and the two spaces vanish. A word
        // longer than the width is never split and sticks out.
        if (!fresh && currentLength + gap.size() + wordLength > width) {
            out.push_back(std::move(current));
            current = indent;
            current += word;
            currentLength = indentLength + wordLength;
        } else {
            if (!fresh) {
                current += gap;
                currentLength += gap.size();
            }
            current += word;
            currentLength += wordLength;
        }
        fresh = false;
        at = wordEnd;
    }
    out.push_back(current);
    return out;
}

// Each newline in the text starts a line with its own leading spaces; the indent goes only on
// lines made by wrapping.
void appendWrapped(std::vector<std::string>& lines, const std::string& text, std::size_t width,
                   const std::string& indent) {
    for (const auto& line : splitLines(text)) {
        if (line.empty()) {
            lines.emplace_back();
            continue;
        }
        for (auto& piece : wrapLine(line, width, indent)) lines.push_back(std::move(piece));
    }
}

std::string valueText(const ArgumentSpec& spec) {
    return "<" + spec.shownValueName() + ">";
}

// Usage elements never break inside: their inner spaces are held together until wrapped.
constexpr char heldSpace = '\x01';

// wrapLine breaks only at ' ', so "[--company <company>]" passes through it as one word. The held
// character still counts as one, which keeps the width right.
std::string held(std::string text) {
    for (char& c : text) {
        if (c == ' ') c = heldSpace;
    }
    return text;
}

// Must run after wrapping and before moveRepeatDots, which looks for real spaces.
std::string released(std::string text) {
    for (char& c : text) {
        if (c == heldSpace) c = ' ';
    }
    return text;
}

// Brackets mean optional. A flag is bracketed whatever its required field says, and a flag pair
// shows as "[--on|--off]".
std::string usageOf(const ArgumentSpec& spec) {
    if (spec.kind == ArgumentKind::positional) {
        std::string text = valueText(spec) + (spec.repeating ? " ..." : "");
        return spec.required ? text : "[" + text + "]";
    }
    // Flags and options need at least one long or short name: front() on an empty list is
    // undefined, and singleDashLongNames are not looked at here.
    std::string name = !spec.longNames.empty() ? "--" + spec.longNames.front()
                                               : std::string("-") + spec.shortNames.front();
    if (spec.kind == ArgumentKind::flag) {
        if (!spec.inverseLongName.empty()) name += "|--" + spec.inverseLongName;
        return "[" + name + "]";
    }
    std::string text = name + " " + valueText(spec) + (spec.repeating ? " ..." : "");
    return spec.required ? text : "[" + text + "]";
}

// A usage written in the declaration wins and is not held together, so it may wrap at any space. A
// command with subcommands shows only the placeholder, not its own arguments.
std::string usageLine(const CommandSpec& command, const std::vector<std::string>& path) {
    if (!command.usage.empty()) return command.usage;
    std::string text;
    for (std::size_t i = 0; i < path.size(); ++i) text += (i ? " " : "") + path[i];
    if (command.hasSubcommands()) return text + " <subcommand>";
    for (const auto& spec : command.arguments) {
        if (!spec.hidden) text += " " + held(usageOf(spec));
    }
    return text;
}

// Gives the left column of a list, such as "-j, --json" or "--agent-time/--no-agent-time". Only
// options add their value name.
std::string namesOf(const ArgumentSpec& spec) {
    if (spec.kind == ArgumentKind::positional) return valueText(spec);
    std::string text;
    for (char s : spec.shortNames) text += (text.empty() ? "" : ", ") + std::string("-") + s;
    for (const auto& n : spec.singleDashLongNames) text += (text.empty() ? "" : ", ") + ("-" + n);
    for (const auto& n : spec.longNames) text += (text.empty() ? "" : ", ") + ("--" + n);
    if (!spec.inverseLongName.empty()) text += "/--" + spec.inverseLongName;
    if (spec.kind == ArgumentKind::option) text += " " + valueText(spec);
    return text;
}

// One entry of a list: its names, then its help from the name column on; further
// paragraphs of the help start in that column too.
void appendEntry(std::vector<std::string>& lines, const std::string& names, const std::string& help,
                 std::size_t width) {
    const std::string indent(nameColumn, ' ');
    const std::string head = "  " + names;
    const auto paragraphs = splitLines(help);
    std::size_t first = 0;
    // At least two spaces must part names and help, so a head longer than 24 characters gets its
    // own line and all of its help goes below. A shorter one is padded: "  -j, --json" is 12 long
    // and gets 14 spaces to reach column 26.
    if (displayLength(head) + 2 > nameColumn || help.empty()) {
        lines.push_back(head);
    } else {
        appendWrapped(lines,
                      head + std::string(nameColumn - displayLength(head), ' ') + paragraphs[0],
                      width, indent);
        // The first paragraph already stands beside the names, so the loop below starts at the
        // second.
        first = 1;
    }
    if (help.empty()) return;
    for (std::size_t i = first; i < paragraphs.size(); ++i) {
        appendWrapped(lines, indent + paragraphs[i], width, indent);
    }
}

std::string helpOf(const CommandSpec& command, const std::vector<std::string>& path, int width) {
    // Widths under 20, including zero and negative ones, are raised to 20. Testing before the cast
    // keeps a negative width from becoming a huge unsigned one.
    const auto w = static_cast<std::size_t>(width > 20 ? width : 20);
    std::vector<std::string> lines;
    appendWrapped(lines, "OVERVIEW: " + command.abstract, w, "");
    if (!command.discussion.empty()) {
        lines.emplace_back();
        appendWrapped(lines, command.discussion, w, "");
    }
    lines.emplace_back();
    std::vector<std::string> usage;
    // Wrapped into a list of its own so the held spaces can be released line by line. The indent
    // is as long as "USAGE: ", which lines continuations up under the command path.
    appendWrapped(usage, "USAGE: " + usageLine(command, path), w, "       ");
    for (auto& line : usage) lines.push_back(released(std::move(line)));

    std::vector<std::string> arguments;
    std::vector<std::string> options;
    for (const auto& spec : command.arguments) {
        if (spec.hidden) continue;
        std::string help = spec.help;
        // The newline makes the discussion a paragraph of its own in appendEntry, starting at the
        // name column.
        if (!spec.discussion.empty()) help += "\n" + spec.discussion;
        appendEntry(spec.kind == ArgumentKind::positional ? arguments : options, namesOf(spec),
                    help, w);
    }
    // Added here, so no declaration has to list it, and the OPTIONS section is never empty.
    appendEntry(options, "-h, --help", "Show help information.", w);
    if (!arguments.empty()) {
        lines.emplace_back();
        lines.emplace_back("ARGUMENTS:");
        for (auto& l : arguments) lines.push_back(std::move(l));
    }
    lines.emplace_back();
    lines.emplace_back("OPTIONS:");
    for (auto& l : options) lines.push_back(std::move(l));
    if (command.hasSubcommands()) {
        lines.emplace_back();
        lines.emplace_back("SUBCOMMANDS:");
        for (const auto& child : command.subcommands) {
            if (child.hidden) continue;
            const std::string name =
                child.name + (child.name == command.defaultSubcommand ? " (default)" : "");
            appendEntry(lines, name, child.abstract, w);
        }
        lines.emplace_back();
        lines.emplace_back("  See '" + tool + " help <subcommand>' for detailed help.");
    }
    return joinLines(lines);
}

// Not wrapped at any width. The "Error: " prefix is matched again in renderParseOutcome, which
// rewrites that line. Without a subject there is no usage to show.
std::string failureOf(const ParseOutcome& outcome) {
    std::string text = "Error: " + outcome.message;
    if (outcome.subject) {
        std::string path;
        for (std::size_t i = 0; i < outcome.subjectPath.size(); ++i) {
            path += (i ? " " : "") + outcome.subjectPath[i];
        }
        text += "\nUsage: " + released(usageLine(*outcome.subject, outcome.subjectPath));
        text += "\n  See '" + path + " --help' for more information.";
    }
    return text;
}

// rfind with position 0 tests only the start of the text, so a page that merely quotes this line
// does not count.
bool isRootHelp(const std::string& text) {
    return text.rfind(std::string("OVERVIEW: ") + rootAbstract, 0) == 0;
}

bool isBlankLine(const std::string& line) {
    return line.find_first_not_of(" \t") == std::string::npos;
}

struct Block {
    std::size_t start;  // first line after "EXAMPLES:"
    std::size_t end;    // one past the last
};

// The heading must be the whole line, as examples writes it. A block runs to the next blank line
// or the end of the text, and is empty when a blank line follows at once.
std::vector<Block> exampleBlocks(const std::vector<std::string>& lines) {
    std::vector<Block> blocks;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != "EXAMPLES:") continue;
        std::size_t end = i + 1;
        while (end < lines.size() && !isBlankLine(lines[end])) ++end;
        blocks.push_back({i + 1, end});
    }
    return blocks;
}

}  // namespace

// A repeatable option shows its dots after the bracket: [--company <company>]...
// Scanned by hand: compiling a regular expression cost more than the rest of a help run.
std::string moveRepeatDots(const std::string& text) {
    const auto isNameChar = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '-';
    };
    // The length of "--name <value>" at `at`, or 0 when the text there is not one.
    const auto optionAt = [&](std::size_t at) -> std::size_t {
        // compare accepts a position equal to the size and throws only beyond it, so a '[' as the
        // last character is handled here.
        if (text.compare(at, 2, "--") != 0) return 0;
        std::size_t i = at + 2;
        const std::size_t nameStart = i;
        while (i < text.size() && isNameChar(text[i])) ++i;
        // A bare "--" has no name, and a flag such as "[--json]" has no " <" after it; both give
        // 0.
        if (i == nameStart || text.compare(i, 2, " <") != 0) return 0;
        i += 2;
        const std::size_t valueStart = i;
        while (i < text.size() && text[i] != '>') ++i;
        if (i == valueStart || i == text.size()) return 0;
        return i + 1 - at;
    };
    static constexpr std::string_view dots = " ...]";
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '[') {
            const std::size_t length = optionAt(i + 1);
            // For "[--company <company> ...]" the length is 19, so 1 + 19 + 5 = 25 characters are
            // read and the bracket closes before the dots. A positional "[<word> ...]" does not
            // start with "--" and is copied as it is.
            if (length > 0 && text.compare(i + 1 + length, dots.size(), dots) == 0) {
                out += '[';
                out.append(text, i + 1, length);
                out += "]...";
                i += 1 + length + dots.size();
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

// Wrapped by hand and joined to the page after wrapping, so its line breaks are the same at every
// terminal width.
const std::string& rootOptionsSection() {
    static const std::string text =
        "GLOBAL OPTIONS (on every command, before or after it):\n"
        "  -j, --json              Print JSON instead of text. An error is JSON too, on\n"
        "                          stderr: {\"error\", \"code\", \"candidates\"}.\n"
        "  --data-dir <data-dir>   Folder holding quib.sqlite (default: $QUIB_DATA_DIR,\n"
        "                          then the app's). `" +
        tool +
        " config` and\n"
        "                          `" +
        tool +
        " completion` do not take it: neither reads\n"
        "                          a database.\n"
        "\n"
        "NAMES AND IDS:\n"
        "  A company, project or to-do is named by its name in any case, by a part of\n"
        "  the name that only one has, or by its id or the first 8 characters of it\n"
        "  (`--ids` on a list shows them). `delete` takes the whole name. A value that\n"
        "  starts with a dash goes after `--`.";
    return text;
}

// Written by hand, so a change to what an exit code means has to be made here as well.
const std::string& rootExitCodesSection() {
    static const std::string text =
        "EXIT CODES:\n"
        "  0  ok\n"
        "  1  the command was wrong or was not carried out: an unknown option, a\n"
        "     value refused, a name that fits more than one thing, a delete that\n"
        "     was not confirmed\n"
        "  2  nothing has that name\n"
        "  3  the database could not be used; the message says which file and why,\n"
        "     or that a newer Quib has used it";
    return text;
}

const std::string& rootCompletionSection() {
    static const std::string text =
        "SHELL COMPLETION AND MANUAL:\n"
        "  `" +
        tool +
        " completion zsh` (or bash, fish) prints a completion "
        "script, and\n"
        "  `" +
        tool + " help completion` says where to put it. `man " + tool + "` is the manual.";
    return text;
}

// The sections are parted by blank lines, with none at either end; the caller adds the gap before
// it.
const std::string& rootEpilogue() {
    static const std::string text =
        rootOptionsSection() + "\n\n" + rootExitCodesSection() + "\n\n" + rootCompletionSection();
    return text;
}

// Only help pages use the width. A dump is given as it came, and a failure keeps its long lines.
std::string outcomeText(const ParseOutcome& outcome, std::optional<int> width) {
    const int columns = width.value_or(defaultWidth);
    switch (outcome.kind) {
        case ParseOutcome::Kind::help:
            return helpOf(*outcome.subject, outcome.subjectPath, columns);
        case ParseOutcome::Kind::dump:
            return outcome.message;
        // A parsed command is rendered as its own help page, from the parsed command and path and
        // not from subject.
        case ParseOutcome::Kind::command:
            return helpOf(*outcome.parsed.command, outcome.parsed.path, columns);
        case ParseOutcome::Kind::failure:
            return failureOf(outcome);
    }
    return {};
}

// Example lines are commands to copy, and wrapping would break them. Blocks are paired by
// position, and each wrapped body is replaced by its unwrapped one.
std::string restoreExampleBlocks(const std::string& rendered, const std::string& unwrapped) {
    auto lines = splitLines(rendered);
    const auto source = splitLines(unwrapped);
    const auto renderedBlocks = exampleBlocks(lines);
    const auto sourceBlocks = exampleBlocks(source);
    const std::size_t pairs = std::min(renderedBlocks.size(), sourceBlocks.size());
    // Runs from the last block to the first, because replacing 3 wrapped lines with 2 shifts every
    // line after them. Earlier blocks keep the indexes found above.
    for (std::size_t k = pairs; k-- > 0;) {
        const Block& target = renderedBlocks[k];
        const Block& from = sourceBlocks[k];
        lines.erase(lines.begin() + static_cast<long>(target.start),
                    lines.begin() + static_cast<long>(target.end));
        lines.insert(lines.begin() + static_cast<long>(target.start),
                     source.begin() + static_cast<long>(from.start),
                     source.begin() + static_cast<long>(from.end));
    }
    return joinLines(lines);
}

// Picks the level aliases that matter to this page. The root page gets the summary of them all,
// other pages only those whose canonical word they use, and nothing is returned when none applies.
std::optional<std::string> levelWordsNote(const std::string& help, const LevelWordsHelp& levels) {
    if (levels.aliases.empty()) return std::nullopt;
    if (isRootHelp(help)) return levels.summary;
    std::vector<std::string> commandPath;
    bool found = false;
    for (const auto& line : splitLines(help)) {
        if (line.rfind("USAGE: ", 0) != 0) continue;
        std::istringstream pieces(line.substr(7));
        std::string piece;
        while (pieces >> piece) {
            // The command path ends at the first placeholder, so "USAGE: tool project add <name>"
            // gives tool, project and add.
            if (piece[0] == '<' || piece[0] == '[') break;
            commandPath.push_back(piece);
        }
        found = true;
        break;
    }
    // Without a usage line there is no command path to match against.
    if (!found) return std::nullopt;
    std::vector<std::string> kept;
    for (const auto& [alias, canonical] : levels.aliases) {
        bool talksAbout = false;
        // An alias for an option is looked for in the whole page, since options can appear
        // anywhere in it; an alias for a command word must match a word of the path.
        if (alias.rfind("--", 0) == 0) {
            for (std::size_t at = help.find(canonical); at != std::string::npos;
                 at = help.find(canonical, at + 1)) {
                const std::size_t end = at + canonical.size();
                // Keeps "--project" from matching inside "--projects" or "--project-id". The
                // unsigned char cast is needed because isalnum is undefined for negative values.
                const bool boundary =
                    end >= help.size() ||
                    !(std::isalnum(static_cast<unsigned char>(help[end])) || help[end] == '-');
                if (boundary) {
                    talksAbout = true;
                    break;
                }
            }
        } else {
            talksAbout =
                std::find(commandPath.begin(), commandPath.end(), canonical) != commandPath.end();
        }
        if (talksAbout) kept.push_back(alias + " \u2192 " + canonical);
    }
    if (kept.empty()) return std::nullopt;
    std::string note;
    for (std::size_t i = 0; i < kept.size(); ++i) note += (i ? ", " : "") + kept[i];
    return note;
}

// Turns the parser's refusal of a value into an error that names the values allowed. Returns
// nothing when the message has another form or Routing knows no fixed values, and the caller then
// uses the parser's text.
std::optional<CLIError> invalidValueError(const std::string& message,
                                          const std::vector<std::string>& arguments) {
    // Static, so the costly compile happens once and only when a failure gets this far. [\s\S]
    // lets the refused value hold newlines. In "The value 'x' is invalid for '--sort <order>'" the
    // groups are x, --sort and order; a positional leaves the second unmatched.
    static const std::regex refusal(
        R"(^The value '([\s\S]*)' is invalid for '(?:(--[A-Za-z0-9_-]+) )?<([^>]+)>')");
    std::smatch match;
    if (!std::regex_search(message, match, refusal)) return std::nullopt;
    const std::string value = match[1].str();
    std::optional<std::string> option;
    if (match[2].matched) option = match[2].str();
    const std::string valueName = match[3].str();
    const auto allowed = Routing::allowedValues(arguments, option, valueName);
    if (!allowed) return std::nullopt;
    const std::string sentence =
        "\"" + value + "\" is not a value for " + (option ? *option : "<" + valueName + ">");
    const auto near = Routing::suggestions(value, *allowed);
    // A near match leads to a suggestion with the full list after it. Otherwise the message ends
    // in a colon, the form the failure texts follow with the candidates.
    if (!near.empty()) {
        std::string listing = "It takes one of: ";
        for (std::size_t i = 0; i < allowed->size(); ++i)
            listing += (i ? ", " : "") + (*allowed)[i];
        return CLIError::unknownWord(sentence + ".", near, *allowed, listing + ".");
    }
    return CLIError::invalid(sentence + "; it takes one of:", *allowed);
}

CLIResult renderParseOutcome(const ParseOutcome& outcome, const std::vector<std::string>& arguments,
                             bool json, const LevelWordsHelp& levels,
                             const std::vector<std::pair<std::string, std::string>>& pairs,
                             std::optional<int> width) {
    const std::string wrapped = outcomeText(outcome, width);
    const std::string unwrapped = outcomeText(outcome, unwrappedWidth);
    // The blocks are restored first, so that the lines put back also pass through moveRepeatDots.
    const std::string text = moveRepeatDots(restoreExampleBlocks(wrapped, unwrapped));

    if (outcome.isSuccess() || outcome.kind == ParseOutcome::Kind::command) {
        std::string help = text;
        // A dump gets neither the epilogue nor the level names, which would spoil it for a program
        // reading it.
        if (outcome.kind != ParseOutcome::Kind::dump) {
            if (isRootHelp(help)) help += "\n\n" + rootEpilogue();
            if (auto note = levelWordsNote(text, levels)) {
                help += "\n\nYOUR LEVEL NAMES (" + levels.presetName + ") ALSO WORK:\n  " + *note;
            }
        }
        return {ExitStatus::ok, help + "\n", ""};
    }

    // The order sets which explanation wins: Routing's check, then the refused value, then the
    // parser's own words.
    std::optional<CLIError> error = Routing::checkAfterParseFailure(arguments);
    if (!error) error = invalidValueError(outcome.message, arguments);
    if (error) {
        return {error->exitCode(), "", renderCLIError(error->relabelled(pairs), json)};
    }
    if (json) {
        // JSON carries the bare message, without the usage lines that text mode shows.
        return {ExitStatus::usage, "",
                renderFailure(relabelMessage(outcome.message, pairs), 1, {}, true)};
    }
    auto lines = splitLines(text);
    if (!lines.empty() && lines[0].rfind("Error: ", 0) == 0) {
        // Drops the 7 characters of "Error: " and writes the lower-case prefix that renderFailure
        // uses. Only this line is relabelled; the usage lines stay as rendered.
        lines[0] = "error: " + relabelMessage(lines[0].substr(7), pairs);
    }
    return {ExitStatus::usage, "", joinLines(lines) + "\n"};
}

}  // namespace quib::cli
