/*
 * Makes session titles from a first prompt or a transcript's tail, and reads the branch name of a
 * working folder. Prompt text is decoded into a vector of Unicode scalars, cut to its first line
 * with content, stripped of escapes, paste markers and quotes, and only then shortened and given
 * its branch prefix. The transcript and branch paths share the non-blocking file helpers and
 * answer with no value when anything is unreadable or malformed. No state outlives a call except
 * one ICU break iterator per thread.
 */
#include "agents/SessionTitles.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <vector>

#include "support/Utf8Check.hpp"
#include "model/AgentTitle.hpp"
#include "model/QuibFold.hpp"
#include "support/Json.hpp"

namespace quib {

namespace {

using Scalars = std::vector<char32_t>;

// Counts steps on one line rather than characters kept: a whole tag costs one step, so a line made
// of nothing but tags still ends the search.
constexpr std::size_t lineBudget = 2000;
constexpr std::size_t tagBudget = 1000;
// Folders tried on the way up from the working folder, the first one included.
constexpr int walkLimit = 64;

constexpr std::array<std::u32string_view, 22> machineTags{
    U"system-reminder", U"task-notification", U"scheduled-task", U"teammate-message",
    U"cross-session-message", U"background-task", U"command-name", U"command-message",
    U"command-args", U"command-contents", U"local-command-caveat", U"local-command-stdout",
    U"local-command-stderr", U"bash-input", U"bash-stdout", U"bash-stderr", U"pasted_content",
    U"pasted-content", U"user-memory-input", U"ide_opened_file", U"ide_selection",
    U"ide_diagnostics"};

// LF, VT, FF, CR, NEL and the Unicode line and paragraph separators. CR LF counts as two breaks,
// which does no harm because the empty line between them is skipped.
bool isLineBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}
bool isWhite(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }
bool isControl(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR; }
bool isQuote(char32_t c) {
    return c == '"' || c == '\'' || c == '`' || c == 0x201C || c == 0x201D || c == 0x2018 ||
           c == 0x2019;
}
bool isApostrophe(char32_t c) { return c == '\'' || c == 0x2019; }
bool isLetter(char32_t c) { return u_isalpha(static_cast<UChar32>(c)) != 0; }
bool isAsciiLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char32_t c) { return c >= '0' && c <= '9'; }
char32_t asciiLower(char32_t c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// Quotes count as nothing here because `rebuilt` drops them; a line such as `"""` would otherwise
// be chosen and then leave no title.
bool hasContent(const Scalars& line) {
    return std::any_of(line.begin(), line.end(),
                       [](char32_t c) { return !isWhite(c) && !isQuote(c); });
}

struct Tag {
    std::u32string name;  // lower case
    bool closing = false;
    bool selfClosing = false;
    std::size_t end = 0;  // just after ">"
};

// `sawEnd` is set when the tag ran into the end of the scalars, so a caller that holds only the
// start of a text knows the answer may change with more of it.
std::optional<Tag> readTag(const Scalars& s, std::size_t at, bool& sawEnd) {
    // `at` is the index of the "<". The result is none for anything not shaped like a tag, and the
    // caller then keeps the "<" as ordinary text.
    Tag tag;
    std::size_t i = at + 1;
    if (i < s.size() && s[i] == '/') {
        tag.closing = true;
        ++i;
    }
    // A text that stops right after "<" or "</" could still become a tag, so it is reported as
    // undecided.
    if (i >= s.size()) sawEnd = true;
    if (i >= s.size() || !isAsciiLetter(s[i])) return std::nullopt;
    while (i < s.size() && (isAsciiLetter(s[i]) || isAsciiDigit(s[i]) || s[i] == '-' ||
                            s[i] == '_' || s[i] == ':')) {
        tag.name.push_back(asciiLower(s[i]));
        ++i;
    }
    if (i >= s.size()) {
        sawEnd = true;
        return std::nullopt;
    }
    const std::size_t innerStart = i;
    while (i < s.size() && s[i] != '>') {
        const char32_t c = s[i];
        // A tag must close on its own line and within the budget, so a stray "<" in prose cannot
        // swallow what follows.
        if (c == '<' || isLineBreak(c) || i - innerStart >= tagBudget) return std::nullopt;
        // Only white space, "/" or ">" may follow the name. `<foo.txt>` reads the name "foo",
        // meets "." and stays text.
        if (i == innerStart && !isWhite(c) && c != '/') return std::nullopt;
        if (tag.closing && !isWhite(c)) return std::nullopt;
        ++i;
    }
    if (i >= s.size()) {
        sawEnd = true;
        return std::nullopt;
    }
    // `s[i - 1]` is in range since at least "<" and one letter come before `i`. `<br/>` is
    // self-closing and so never starts a block to be skipped.
    tag.selfClosing = !tag.closing && s[i - 1] == '/';
    tag.end = i + 1;
    return tag;
}

bool isMachineTag(const std::u32string& name) {
    return std::find(machineTags.begin(), machineTags.end(), name) != machineTags.end();
}

// Where the closing tag of `name` ends, searching from `from` without regard to case.
std::optional<std::size_t> closingTagEnd(const Scalars& s, std::size_t from,
                                         const std::u32string& name) {
    // The three extra scalars are "<", "/" and ">": for "bash-input" the length is 13. The loop
    // bound keeps each index below inside the text. `name` must already be lower case, as
    // `readTag` leaves it, because only the text's side is folded.
    const std::size_t length = name.size() + 3;
    for (std::size_t i = from; i + length <= s.size(); ++i) {
        if (s[i] != '<' || s[i + 1] != '/') continue;
        bool same = true;
        for (std::size_t k = 0; same && k < name.size(); ++k) {
            same = asciiLower(s[i + 2 + k]) == name[k];
        }
        if (same && s[i + 2 + name.size()] == '>') return i + length;
    }
    return std::nullopt;
}

// Collects one line at a time and returns the first with content, with tags replaced by spaces and
// machine blocks removed along with their contents. `sawEnd` is set when the result depended on
// reaching the end of `s`; it is never cleared here, so the caller starts it at false.
std::optional<Scalars> firstMeaningfulLine(const Scalars& s, bool& sawEnd) {
    Scalars line;
    std::size_t budget = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        const char32_t c = s[i];
        if (isLineBreak(c)) {
            // Leaves `i` on the line break, before the end of the scalars, so finishing a line
            // this way does not set `sawEnd` below.
            if (hasContent(line)) break;
            line.clear();
            budget = 0;
            ++i;
            continue;
        }
        // An overlong line is cut here and judged by what was gathered so far; later lines are not
        // tried.
        if (budget >= lineBudget) break;
        ++budget;
        if (c != '<') {
            line.push_back(c);
            ++i;
            continue;
        }
        const std::optional<Tag> tag = readTag(s, i, sawEnd);
        if (!tag) {
            line.push_back(c);
            ++i;
            continue;
        }
        i = tag->end;
        if (!tag->closing && !tag->selfClosing && isMachineTag(tag->name)) {
            // The block may run over many lines, and its first matching closing tag ends it;
            // nesting is not counted.
            const auto after = closingTagEnd(s, i, tag->name);
            // An unclosed block takes the rest of the text with it. Jumping to the end also sets
            // `sawEnd`, so a search of only the first part is repeated on the whole prompt, where
            // the closing tag may be found.
            if (!after) {
                i = s.size();
                break;
            }
            i = *after;
        }
        // The space keeps neighbouring words apart: `fix<br>this` becomes "fix this". Runs of
        // spaces are merged later by `rebuilt`.
        line.push_back(' ');
    }
    if (i >= s.size()) sawEnd = true;
    if (line.size() > lineBudget) line.resize(lineBudget);
    if (!hasContent(line)) return std::nullopt;
    return line;
}

// A pasted log can make a prompt long while its first line is near the start: the line is
// looked for in the first part of the text, and in all of it only when the search ran into
// the end of that part.
std::optional<Scalars> firstMeaningfulLine(std::string_view prompt) {
    constexpr std::size_t window = 16384;
    if (prompt.size() > window) {
        // Moves the cut back over UTF-8 continuation bytes so that no character is split.
        // `prompt[cut]` is in range because the prompt is longer than the window.
        std::size_t cut = window;
        while (cut > 0 && (static_cast<unsigned char>(prompt[cut]) & 0xC0) == 0x80) --cut;
        bool sawEnd = false;
        std::optional<Scalars> line = firstMeaningfulLine(QuibFold::scalars(prompt.substr(0, cut)), sawEnd);
        // Without `sawEnd` more text could not change the answer, so it is final even when it is
        // none.
        if (!sawEnd) return line;
    }
    bool sawEnd = false;
    return firstMeaningfulLine(QuibFold::scalars(prompt), sawEnd);
}

// Tells a command from a path by its first word: "/review-pr 12" is a command, while "/usr/bin is
// missing" is not, because of the second slash. A lone "/" is not one either.
bool isSlashCommand(const Scalars& line) {
    std::size_t i = 0;
    while (i < line.size() && isWhite(line[i])) ++i;
    if (i >= line.size() || line[i] != '/') return false;
    ++i;
    const std::size_t start = i;
    while (i < line.size() && !isWhite(line[i])) {
        const char32_t c = line[i];
        if (!(isAsciiLetter(c) || isAsciiDigit(c) || c == ':' || c == '_' || c == '.' || c == '-')) {
            return false;
        }
        ++i;
    }
    return i > start && (isAsciiLetter(line[start]) || isAsciiDigit(line[start]));
}

// Removes the two terminal sequences that carry readable text: operating system commands (ESC ])
// and control sequences (ESC [ or the single scalar 0x9B). Any other ESC is copied and later
// becomes a space in `rebuilt`.
Scalars withoutEscapes(const Scalars& s) {
    Scalars out;
    std::size_t i = 0;
    while (i < s.size()) {
        const char32_t c = s[i];
        if (c == 0x1B && i + 1 < s.size() && s[i + 1] == ']') {
            std::size_t k = i + 2;
            while (k < s.size() && s[k] != 0x07 && !(s[k] == 0x1B && k + 1 < s.size() && s[k + 1] == '\\')) ++k;
            // A command without its terminator drops the rest of the line, since its end is
            // unknown.
            if (k >= s.size()) return out;
            // BEL is one scalar, while the other terminator, ESC and a backslash, is two.
            i = s[k] == 0x07 ? k + 1 : k + 2;
            continue;
        }
        if ((c == 0x1B && i + 1 < s.size() && s[i + 1] == '[') || c == 0x9B) {
            std::size_t k = i + (c == 0x9B ? 1 : 2);
            while (k < s.size() && s[k] >= 0x20 && s[k] <= 0x3F) ++k;
            if (k >= s.size()) return out;
            // Parameters run up to a final scalar from 0x40 to 0x7E, which goes too: ESC "[31mred"
            // leaves "red". A scalar outside that range is not part of the sequence and stays.
            if (s[k] >= 0x40 && s[k] <= 0x7E) ++k;
            i = k;
            continue;
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

// Replaces each marker up to its "]" with a space, so "see [Image #1] here" keeps its words apart.
// A marker with no "]" after it stays as text. The loop ends because every round makes the text
// shorter.
Scalars withoutPasteMarkers(Scalars s) {
    for (std::u32string_view marker : {std::u32string_view(U"[Pasted text #"),
                                       std::u32string_view(U"[Image #")}) {
        while (true) {
            const auto found = std::search(s.begin(), s.end(), marker.begin(), marker.end());
            if (found == s.end()) break;
            const auto close = std::find(found + static_cast<std::ptrdiff_t>(marker.size()), s.end(), U']');
            if (close == s.end()) break;
            // Erasing invalidates the iterators from that point on, so the insertion uses the one
            // `erase` returned and the next round searches afresh.
            const auto at = s.erase(found, close + 1);
            s.insert(at, U' ');
        }
    }
    return s;
}

// Drops quotes and turns each run of white space and control characters into one space, with none
// at either end.
Scalars rebuilt(const Scalars& s) {
    Scalars out;
    bool pending = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char32_t c = s[i];
        if (isQuote(c)) {
            // An apostrophe between two letters belongs to the word: "don't" keeps it, while the
            // quotes in "'fix' it" go.
            const bool between = isApostrophe(c) && i > 0 && i + 1 < s.size() &&
                                 isLetter(s[i - 1]) && isLetter(s[i + 1]);
            if (!between) continue;
        } else if (isWhite(c) || isControl(c)) {
            pending = true;
            continue;
        }
        // The space is written only once a kept character follows, which is why leading and
        // trailing runs leave nothing.
        if (pending && !out.empty()) out.push_back(' ');
        pending = false;
        out.push_back(c);
    }
    return out;
}

// Escapes must go first: `rebuilt` would turn the ESC into a space and leave "[31m" behind as
// text.
std::string cleaned(const Scalars& line) {
    Scalars s = line;
    if (std::any_of(s.begin(), s.end(), [](char32_t c) { return c == 0x1B || c == 0x9B; })) {
        s = withoutEscapes(s);
    }
    return QuibFold::string(rebuilt(withoutPasteMarkers(std::move(s))));
}

// Splits into what a reader sees as characters, so an accent or a joined emoji is not cut from its
// base. The iterator is created once per thread and given new text on each call.
std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> out;
    UErrorCode status = U_ZERO_ERROR;
    static thread_local std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    // Without ICU's iterator each scalar counts as a character, so a title can still be made.
    if (!breaks) {
        for (char32_t c : QuibFold::scalars(text)) out.push_back(QuibFold::string({c}));
        return out;
    }
    // The iterator refers to `unicode` rather than owning a copy, so that string must live through
    // the loop. Its positions are UTF-16 units and index `unicode`, not the UTF-8 bytes of `text`.
    breaks->setText(unicode);
    int32_t start = breaks->first();
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; end = breaks->next()) {
        std::string piece;
        unicode.tempSubStringBetween(start, end).toUTF8String(piece);
        out.push_back(std::move(piece));
        start = end;
    }
    return out;
}

// Text of up to 60 characters is returned unchanged; longer text is cut, preferably between words,
// and gets an ellipsis that is not counted in the 60.
std::string shortened(const std::string& text) {
    std::vector<std::string> chars = characters(text);
    if (chars.size() <= SessionTitles::maxLength) return text;
    std::size_t keep = SessionTitles::maxLength;
    // `chars[60]` exists because the text is longer than 60. If it is a space, the first 60
    // already end on a whole word.
    if (chars[keep] != " ") {
        for (std::size_t i = keep; i-- > 0;) {
            if (chars[i] == " ") {
                // Cuts at the last space unless that would leave under 20 characters: a space at
                // index 45 keeps 45, but one at 12 is ignored and the word is split at 60.
                if (i >= 20) keep = i;
                break;
            }
        }
    }
    chars.resize(keep);
    // Separators and white space before the cut are dropped, so "fix login," ends as "fix login…".
    const auto trailing = [](const std::string& c) {
        if (c == "," || c == ";" || c == ":" || c == "-" || c == "\u2013" || c == "\u2014") {
            return true;
        }
        const Scalars scalars = QuibFold::scalars(c);
        return !scalars.empty() && std::all_of(scalars.begin(), scalars.end(), isWhite);
    };
    while (!chars.empty() && trailing(chars.back())) chars.pop_back();
    std::string out;
    for (const std::string& c : chars) out += c;
    return out + "\u2026";
}

Scalars trimmedScalars(const Scalars& s) {
    std::size_t from = 0;
    std::size_t to = s.size();
    const auto blank = [](char32_t c) { return isWhite(c) || isLineBreak(c); };
    while (from < to && blank(s[from])) ++from;
    while (to > from && blank(s[to - 1])) --to;
    return Scalars(s.begin() + static_cast<std::ptrdiff_t>(from),
                   s.begin() + static_cast<std::ptrdiff_t>(to));
}

std::string trimmedText(std::string_view text) {
    return QuibFold::string(trimmedScalars(QuibFold::scalars(text)));
}

// Opens a file named by outside input without ever blocking on it; only a regular file is
// kept open.
int openRegular(const std::string& path, struct stat& info) {
    // Opening a FIFO for reading would otherwise wait for a writer, and O_NOCTTY keeps a terminal
    // from becoming the controlling one. The caller closes the descriptor.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    // The type is checked on the open descriptor, not the path, so it holds for the very file that
    // is read even if the path changes meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads `length` bytes from `offset`, or fewer when the file ends sooner.
std::optional<std::string> readRange(int fd, off_t offset, std::size_t length) {
    std::string bytes(length, '\0');
    std::size_t got = 0;
    // One `pread` may return less than was asked, so reading goes on until the length is reached
    // or the file ends. An interrupted call is repeated; any other error discards what was read.
    while (got < length) {
        const ssize_t n = ::pread(fd, bytes.data() + got, length - got,
                                  offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

// The non-empty lines of a regular file of at most the small-file limit, as UTF-8 text.
std::optional<std::vector<std::string>> smallFileLines(const std::string& path) {
    struct stat info {};
    const int fd = openRegular(path, info);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> bytes;
    if (static_cast<std::size_t>(info.st_size) <= SessionTitles::smallFileLimit) {
        // Asks for one byte above the limit, so a file that grew after `fstat` is noticed and
        // refused below instead of being cut.
        bytes = readRange(fd, 0, SessionTitles::smallFileLimit + 1);
    }
    ::close(fd);
    if (!bytes || bytes->size() > SessionTitles::smallFileLimit) return std::nullopt;
    // Invalid UTF-8 gives no value, whereas an empty file gives an empty list; callers have to
    // check for both before using `front()`.
    if (!isValidUtf8(*bytes)) return std::nullopt;
    const Scalars scalars = QuibFold::scalars(*bytes);
    std::vector<std::string> lines;
    Scalars line;
    for (char32_t c : scalars) {
        if (isLineBreak(c)) {
            if (!line.empty()) lines.push_back(QuibFold::string(line));
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    if (!line.empty()) lines.push_back(QuibFold::string(line));
    return lines;
}

std::string trimmedSpacesAndTabs(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return std::string(text);
}

bool isPlainBranch(std::string_view branch) { return branch == "main" || branch == "master"; }

// None for a value that is not a string or is blank once trimmed, so the transcript search can go
// on to an older title.
std::optional<std::string> titleText(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    const std::string text = trimmedText(QuibFold::string(AgentTitle::pieces(value.get<std::string>())));
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace

std::optional<std::string> SessionTitles::fromPrompt(std::string_view prompt,
                                                     const std::optional<std::string>& branch) {
    const std::optional<Scalars> line = firstMeaningfulLine(prompt);
    if (!line || isSlashCommand(*line)) return std::nullopt;
    const std::string text = cleaned(*line);
    // A line can have content and still clean to nothing, as one holding only "[Image #1]" does.
    if (text.empty()) return std::nullopt;
    const std::string title = shortened(text);
    if (branch) {
        const std::string name = trimmedText(*branch);
        // The branch is added after shortening and does not count towards the limit: "feature/x"
        // gives "feature/x: fix login".
        if (!name.empty() && !isPlainBranch(name)) return name + ": " + title;
    }
    return title;
}

std::optional<std::string> SessionTitles::fromTranscript(const std::string& path,
                                                         std::string_view session) {
    if (session.empty()) return std::nullopt;
    struct stat info {};
    const int fd = openRegular(path, info);
    if (fd < 0) return std::nullopt;
    const auto size = static_cast<std::size_t>(std::max<off_t>(info.st_size, 0));
    const std::size_t from = size > transcriptTail ? size - transcriptTail : 0;
    // The lines below are views into this string, so it has to outlive the search.
    const std::optional<std::string> tail =
        readRange(fd, static_cast<off_t>(from), std::min(size, transcriptTail));
    ::close(fd);
    if (!tail || tail->empty()) return std::nullopt;

    std::vector<std::string_view> lines;
    std::string_view rest = *tail;
    while (true) {
        const std::size_t end = rest.find('\n');
        lines.push_back(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    // A tail that starts inside the file most likely begins in the middle of a line, so its first
    // piece is dropped. When the whole file was read, that piece is a full line and stays.
    if (size > transcriptTail && !lines.empty()) lines.erase(lines.begin());

    std::optional<std::string> candidate;
    // Goes from the last line to the first, so the first usable title met is the newest.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const std::string_view line = *it;
        // A plain text search picks the few lines worth parsing. It only preselects: the words may
        // stand anywhere in the line, so the parsed "type" decides below.
        const bool custom = line.find("\"custom-title\"") != std::string_view::npos;
        const bool generated = !candidate && line.find("\"ai-title\"") != std::string_view::npos;
        if (!custom && !generated) continue;
        Json value;
        try {
            value = parseJson(line);
        } catch (const JsonParseError&) {
            continue;
        }
        if (!value.is_object()) continue;
        const auto id = value.find("sessionId");
        // Lines of other sessions are passed over, as are those without a session id.
        if (id == value.end() || !id->is_string() || id->get<std::string>() != session) continue;
        const auto type = value.find("type");
        if (type == value.end() || !type->is_string()) continue;
        if (*type == "custom-title") {
            if (const auto title = value.find("customTitle"); title != value.end()) {
                // A title set by the user ends the search at once, even when a newer generated one
                // is already held. A blank one does not, and older lines are tried.
                if (auto text = titleText(*title)) return text;
            }
        } else if (*type == "ai-title" && !candidate) {
            if (const auto title = value.find("aiTitle"); title != value.end()) {
                candidate = titleText(*title);
            }
        }
    }
    // Reached only when no usable custom title was in the tail.
    return candidate;
}

std::optional<std::string> SessionTitles::branch(std::string_view folderText,
                                                 const Environment& environment) {
    namespace fs = std::filesystem;
    const std::string trimmed = trimmedText(folderText);
    if (trimmed.empty()) return std::nullopt;
    fs::path folder = fs::path(expandTilde(trimmed, environment)).lexically_normal();
    // The nearest ".git" decides: once one is found, a malformed file or a detached head gives
    // none rather than a look further up.
    for (int step = 0; step < walkLimit; ++step) {
        const fs::path dotGit = folder / ".git";
        struct stat info {};
        if (::stat(dotGit.c_str(), &info) == 0) {
            fs::path gitFolder;
            if (S_ISDIR(info.st_mode)) {
                gitFolder = dotGit;
            } else {
                // In linked worktrees and submodules ".git" is a file naming the real folder in a
                // "gitdir:" line.
                const auto lines = smallFileLines(dotGit.string());
                if (!lines || lines->empty() || lines->front().rfind("gitdir:", 0) != 0) {
                    return std::nullopt;
                }
                const std::string target = trimmedSpacesAndTabs(lines->front().substr(7));
                if (target.empty()) return std::nullopt;
                // A relative target starts from the folder holding the ".git" file: in /src/app,
                // "../main/.git/worktrees/app" leads to /src/main/.git/worktrees/app.
                gitFolder = (target.front() == '/' ? fs::path(target) : folder / target)
                                .lexically_normal();
            }
            const auto head = smallFileLines((gitFolder / "HEAD").string());
            constexpr std::string_view prefix = "ref: refs/heads/";
            // A detached head holds a commit id instead of a ref. Only the prefix is cut off, so
            // "ref: refs/heads/feature/login" gives "feature/login".
            if (!head || head->empty() || head->front().rfind(prefix, 0) != 0) return std::nullopt;
            std::string name = trimmedSpacesAndTabs(head->front().substr(prefix.size()));
            if (name.empty() || isPlainBranch(name)) return std::nullopt;
            return name;
        }
        const fs::path parent = folder.parent_path();
        // The root is its own parent, and a relative path runs out to an empty one; either ends
        // the walk.
        if (parent == folder || parent.empty()) return std::nullopt;
        folder = parent;
    }
    return std::nullopt;
}

}  // namespace quib
