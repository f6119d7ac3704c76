#include "cli/commands/man/ManualPage.hpp"

#include <fmt/format.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <string>
#include <utility>

#include "actionlog/AppDatabase.hpp"
#include "agents/ClaudeCode.hpp"
#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/HelpText.hpp"
#include "cli/frame/QuibCLI.hpp"
#include "cli/frame/ToolName.hpp"
#include "database/DeviceKeyFiles.hpp"
#include "export/BrandingLogoStore.hpp"
#include "settings/AppDefaults.hpp"

namespace quib::cli {

namespace {

constexpr int pageColumns = 72;
constexpr int unwrappedColumns = 100000;

std::size_t pageCharacters(std::string_view text) {
    std::size_t n = 0;
    for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

std::string inCapitals(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

struct PageEntry {
    std::string term;
    std::string description;
};

const std::vector<PageEntry>& environmentEntries() {
    static const std::vector<PageEntry> entries = {
        {"QUIB_DATA_DIR", std::string("The folder holding ") + AppDatabase::fileName +
                              ", used when --data-dir is not given. With neither, " + tool +
                              " uses the Quib app's folder (see FILES)."},
        {"QUIB_DEFAULTS_SUITE",
         "The preferences domain the settings are read from and written to, in place of " +
             std::string(AppDefaults::appDomain) +
             ". It is for trying things out and for tests: with it set, `" + tool +
             " config set` leaves your own settings alone. Empty, or the path of a folder, it is "
             "refused (exit 1)."},
        {std::string(ClaudeCode::settingsVariable),
         "Another settings file of Claude Code's for `" + tool +
             " agent install`, `remove` and `list` to use in place of ~/.claude/settings.json (or "
             "the one in $CLAUDE_CONFIG_DIR), as --settings does for one command. The Quib app "
             "reads it too. It is for trying things out and for tests; a value that is empty or "
             "not an absolute path names nothing that can be written."},
        {"TERM, LC_ALL, LC_CTYPE, LANG",
         "A table is drawn in plain columns, not a box, when TERM is \"dumb\" or when the locale "
         "is not UTF-8. The locale is the first of LC_ALL, LC_CTYPE and LANG that is set and not "
         "empty; with none it is not UTF-8. --style boxed or plain overrides this."},
        {"COLUMNS",
         "The width help is wrapped to, and the width of the terminal when the terminal itself "
         "cannot be asked."},
        {"SOURCE_DATE_EPOCH",
         "For `" + tool +
             " man` alone: the day this page is dated, in seconds since 1970 (UTC), so that a "
             "build gives the same page each time. Unset, the page is dated today."},
    };
    return entries;
}

// Where this system keeps its files on Linux: the data folder's default and the settings
// file beside the other configuration.
const std::vector<PageEntry>& fileEntries() {
    static const std::string dataFolder = "~/.local/share/quib/";
    static const std::string database = AppDatabase::fileName;
    static const std::vector<PageEntry> entries = {
        {dataFolder + database,
         "The database, shared with the Quib app, unless --data-dir or QUIB_DATA_DIR names "
         "another folder. While it is in use, " +
             database + "-wal and " + database + "-shm beside it hold the newest changes."},
        {dataFolder + std::string(BrandingLogoStore::fileName),
         "The logo exports are signed with (`" + tool +
             " logo`), in the database's folder wherever that is."},
        {dataFolder + DeviceKeyFiles::keyFileName,
         std::string("This Mac's key, with ") + DeviceKeyFiles::hostFileName +
             " beside it, in the database's folder wherever that is: it marks which Mac started "
             "a timer."},
        {"~/.config/quib/" + std::string(AppDefaults::appDomain) + ".plist",
         "The settings (`" + tool +
             " config`). They belong to this Mac, not to a database, and are read and written "
             "through the preferences system, as `" +
             tool + " config list` shows them."},
    };
    return entries;
}

const std::vector<std::string>& exitStatusLines() {
    static const std::vector<std::string> lines = {
        "  0  ok",
        "  1  the command was wrong or was not carried out: an unknown option, a",
        "     value refused, a name that fits more than one thing, a delete that",
        "     was not confirmed",
        "  2  nothing has that name",
        "  3  the database could not be used; the message says which file and why,",
        "     or that a newer Quib has used it",
    };
    return lines;
}

void addLiteralBlock(std::vector<std::string>& page, const std::vector<std::string>& lines) {
    page.emplace_back(".nf");
    for (const auto& line : lines) page.push_back(ManualPage::escaped(line));
    page.emplace_back(".fi");
}

void addEntries(std::vector<std::string>& page, const std::vector<PageEntry>& entries) {
    for (const auto& entry : entries) {
        page.emplace_back(".TP");
        page.push_back(".B " + ManualPage::escaped(entry.term));
        for (const auto& line : ManualPage::filled(entry.description)) {
            page.push_back(ManualPage::escaped(line));
        }
    }
}

// Depth first, parents before children; a hidden command is left out with all beneath it.
void addCommandSections(std::vector<std::string>& page, const CommandSpec& parent,
                        const std::vector<std::string>& parentPath) {
    for (const auto& child : parent.subcommands) {
        if (child.hidden) continue;
        std::vector<std::string> path = parentPath;
        path.push_back(child.name);
        std::string heading;
        for (std::size_t i = 0; i < path.size(); ++i) heading += (i ? " " : "") + path[i];
        page.push_back(".SH \"" + ManualPage::escaped(inCapitals(heading)) + "\"");
        addLiteralBlock(page, splitLines(ManualPage::helpText(child, path)));
        addCommandSections(page, child, path);
    }
}

}  // namespace

std::string ManualPage::date(const Environment& environment, Instant now, std::string_view zoneId) {
    if (const auto given = environmentValue(environment, "SOURCE_DATE_EPOCH")) {
        bool digits = !given->empty() && given->size() <= 12;
        for (char c : *given) digits = digits && c >= '0' && c <= '9';
        if (digits) {
            const std::int64_t seconds = std::stoll(*given);
            if (seconds <= lastEpochSecond) return wallDateText(fromUnixSeconds(seconds), 0);
        }
    }
    return wallDateText(now, zoneOffsetSeconds(now, zoneId));
}

std::string ManualPage::escaped(std::string_view line) {
    std::string out;
    out.reserve(line.size() + 8);
    // Read as UTF-8, a byte that starts no character becoming U+FFFD.
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(line.data(), static_cast<std::int32_t>(line.size())));
    for (std::int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
        const UChar32 c = text.char32At(i);
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Written as a named code point, so groff reads the page the same in any locale
            // and without a preprocessor.
            out += fmt::format("\\[u{:04X}]", c);
        }
    }
    if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
    return out;
}

std::vector<std::string> ManualPage::filled(std::string_view text, std::size_t width) {
    std::vector<std::string> lines;
    std::string current;
    std::size_t length = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = text.find_first_not_of(' ', at);
        if (start == std::string_view::npos) break;
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view word = text.substr(start, end - start);
        const std::size_t wordLength = pageCharacters(word);
        if (current.empty()) {
            current = word;
            length = wordLength;
        } else if (length + 1 + wordLength <= width) {
            current += ' ';
            current += word;
            length += 1 + wordLength;
        } else {
            lines.push_back(std::move(current));
            current = word;
            length = wordLength;
        }
        at = end;
    }
    if (!current.empty()) lines.push_back(std::move(current));
    return lines;
}

std::string ManualPage::helpText(const CommandSpec& command, const std::vector<std::string>& path) {
    ParseOutcome help;
    help.kind = ParseOutcome::Kind::help;
    help.subject = &command;
    help.subjectPath = path;
    return moveRepeatDots(
        restoreExampleBlocks(outcomeText(help, pageColumns), outcomeText(help, unwrappedColumns)));
}

std::string ManualPage::text(const CommandSpec& root, const std::string& date) {
    const std::string name = tool;
    std::vector<std::string> page;
    page.push_back(".\\\" Written by `" + escaped(name) + " man` from the help text; do not edit.");
    page.push_back(".TH " + inCapitals(name) + " 1 \"" + date + "\" \"" + name + " " +
                   QuibCLI::version + "\" \"Quib\"");
    page.emplace_back(".SH NAME");
    page.push_back(escaped(name) + " \\- " + escaped(root.abstract));
    page.emplace_back(".SH SYNOPSIS");
    page.push_back(".B " + escaped(name));
    page.emplace_back("<command> [<options>]");
    page.emplace_back(".SH DESCRIPTION");
    const std::vector<std::string> rootPath = {name};
    addLiteralBlock(page, splitLines(helpText(root, rootPath) + "\n\n" + rootOptionsSection() +
                                     "\n\n" + rootCompletionSection()));
    addCommandSections(page, root, rootPath);
    page.emplace_back(".SH \"EXIT STATUS\"");
    addLiteralBlock(page, exitStatusLines());
    page.emplace_back(".SH ENVIRONMENT");
    addEntries(page, environmentEntries());
    page.emplace_back(".SH FILES");
    addEntries(page, fileEntries());
    std::string out;
    for (const auto& line : page) {
        out += line;
        out += '\n';
    }
    return out;
}

}  // namespace quib::cli
