/*
 * Composes a problem report as text and packs it into the JSON request that carries it. compose()
 * checks the note and the reply address first and throws a Problem if either fails, then writes
 * the report's own lines, and gives logPiece() the room that is left. The id comes after that,
 * because makeId() hashes the finished body: the same body and salt give the same id. The two
 * title lines that show the id go in front last, and request() packs the result without changing
 * its text.
 */
#include "crash/CrashReport.hpp"

#include <unicode/utf8.h>

#include <cstdint>
#include <vector>

#include "crash/CrashText.hpp"
#include "model/GraphemeCount.hpp"
#include "settings/AppVersion.hpp"
#include "support/Crypto.hpp"
#include "support/Json.hpp"
#include "support/Utf8.hpp"

namespace quib {

namespace {

struct LogForm {
    bool otherThreads;
    bool images;
    std::optional<std::size_t> frameLimit;
    const char* notice;
};

// Tried from top to bottom until one fits, so the order is the order of preference. A whole stack
// without images comes before a stack cut to 256 frames with them: the list of images is given up
// before any frame of the crashed thread. The first form has no notice because nothing was
// shortened.
constexpr LogForm kLogForms[] = {
    {true, true, std::nullopt, nullptr},
    {false, true, std::nullopt,
     "Shortened: only the crashed thread is kept, to fit the report's 128 KB."},
    {false, false, std::nullopt,
     "Shortened: only the crashed thread is kept, without the list of images, to fit the "
     "report's 128 KB."},
    {false, true, 256,
     "Shortened: only the crashed thread is kept, its top 256 frames, to fit the report's "
     "128 KB."},
    {false, false, 256,
     "Shortened: only the crashed thread is kept, its top 256 frames, without the list of "
     "images, to fit the report's 128 KB."},
    {false, false, 32,
     "Shortened: only the crashed thread is kept, its top 32 frames, without the list of "
     "images, to fit the report's 128 KB."},
};

constexpr std::string_view kLeftOut =
    "Shortened: the crash log is too long for a report and is left out.\n";

// The two title lines: "Quib problem report\n", "Report: ", the id's 36 characters, "\n".
constexpr std::size_t kTitleBytes = 65;

// The room is signed because a long note can use up more than there is; it is then negative, no
// form fits, and the notice that the log is left out is returned. The forms share one cache, as
// they blank largely the same texts with the same rules.
std::string logPiece(const CrashLog& log, const CrashRedaction& redaction, std::int64_t room) {
    CrashRedaction::Cache cache;
    for (const auto& form : kLogForms) {
        const auto text =
            redaction.text(log, form.otherThreads, form.images, form.frameLimit, &cache);
        // A form that cannot be written does not end the search: the text at fault may sit in a
        // thread or an image that a later form drops.
        if (!text) continue;
        std::string piece;
        if (form.notice) {
            piece += form.notice;
            piece += '\n';
        }
        piece += '\n';
        piece += *text;
        piece += '\n';
        if (static_cast<std::int64_t>(piece.size()) <= room) return piece;
    }
    return std::string(kLeftOut);
}

bool isAddressCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '%' || c == '+' || c == '-';
}

bool isHostCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-';
}

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// "^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}$" over the whole text. The host's last
// part holds letters only, so it is what follows the host's last dot.
bool matchesAddressPattern(std::string_view text) {
    // Splits at the first "@"; a second one falls into the host, where it is not an allowed
    // character. Bytes outside ASCII fail both character tests.
    const auto at = text.find('@');
    if (at == std::string_view::npos || at == 0) return false;
    for (std::size_t i = 0; i < at; ++i) {
        if (!isAddressCharacter(text[i])) return false;
    }
    const std::string_view host = text.substr(at + 1);
    for (const char c : host) {
        if (!isHostCharacter(c)) return false;
    }
    const auto dot = host.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view last = host.substr(dot + 1);
    if (last.size() < 2) return false;
    for (const char c : last) {
        if (!isLetter(c)) return false;
    }
    return true;
}

std::string versionLine(const std::string& version, const std::optional<std::string>& build) {
    std::string line = CrashText::oneLine(version);
    if (build) line += " (" + CrashText::oneLine(*build) + ")";
    return line;
}

}  // namespace

// The sentence is made once, here. The length and the address mean something only for their own
// case and are 0 and empty for the others.
CrashReport::Problem::Problem(Case kind, std::size_t length, std::string address)
    : case_(kind), length_(length), address_(std::move(address)) {
    switch (case_) {
        case Case::noteTooLong:
            description_ = "The note is " + std::to_string(length_) +
                           " characters long; a report takes " + std::to_string(longestNote) +
                           " at most.";
            break;
        case Case::notAnAddress:
            description_ = "That is not an email address a reply can be sent to.";
            break;
        case Case::nothingToSend:
            description_ =
                "A report with no crash log needs a note: the versions alone tell us nothing.";
            break;
    }
}

CrashReport::Problem CrashReport::Problem::noteTooLong(std::size_t length) {
    return Problem(Case::noteTooLong, length, {});
}

CrashReport::Problem CrashReport::Problem::notAnAddress(std::string address) {
    return Problem(Case::notAnAddress, 0, std::move(address));
}

CrashReport::Problem CrashReport::Problem::nothingToSend() {
    return Problem(Case::nothingToSend, 0, {});
}

CrashReport::Facts CrashReport::Facts::system(const HostFacts& host) {
    Facts facts;
    facts.version = AppVersion::current;
    facts.build = std::to_string(AppVersion::currentBuild);
    // A system without os-release is "Linux", as that file's own rule has it.
    facts.macOS = host.systemName().value_or("Linux");
    if (const auto version = host.systemVersion()) facts.macOS += " " + *version;
    if (const auto kernel = host.kernelRelease()) facts.macOS += " (" + *kernel + ")";
    facts.model = host.model().value_or("unknown");
    return facts;
}

std::string CrashReport::cleanNote(std::string_view note) {
    std::string lines;
    lines.reserve(note.size());
    // Line endings are settled before any character is dropped, so "a\r\nb\rc" becomes "a\nb\nc".
    // The line feed of a pair is skipped, or each such ending would add an empty line.
    for (std::size_t i = 0; i < note.size(); ++i) {
        if (note[i] == '\r') {
            if (i + 1 < note.size() && note[i + 1] == '\n') ++i;
            lines += '\n';
        } else {
            lines += note[i];
        }
    }
    std::string kept;
    kept.reserve(lines.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(lines.data());
    const auto length = static_cast<std::int32_t>(lines.size());
    std::int32_t at = 0;
    while (at < length) {
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        const char32_t scalar = c < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(c);
        if (!CrashText::isDropped(scalar)) appendUtf8(kept, scalar);
    }
    // Trimmed last, so that white space laid bare by dropped characters goes too.
    return CrashText::trimmed(kept);
}

bool CrashReport::isReplyAddress(std::string_view text) {
    if (graphemeCount(text) > longestReplyTo) return false;
    if (text.find("..") != std::string_view::npos) return false;
    if (!matchesAddressPattern(text)) return false;
    const auto at = text.find('@');
    const std::string_view name = text.substr(0, at);
    // The pattern test above has to come first: it makes sure there is an "@" with at least one
    // character before it, without which front() and back() would be undefined.
    if (graphemeCount(name) > longestAddressName || name.front() == '.' || name.back() == '.') {
        return false;
    }
    std::string_view host = text.substr(at + 1);
    // Takes the host apart at its dots. An empty part is refused before its first and last
    // characters are read, and the last part, which has no dot after it, is checked before the
    // loop ends.
    for (;;) {
        const auto dot = host.find('.');
        const std::string_view part = host.substr(0, dot);
        if (part.empty() || graphemeCount(part) > longestHostPart || part.front() == '-' ||
            part.back() == '-') {
            return false;
        }
        if (dot == std::string_view::npos) break;
        host.remove_prefix(dot + 1);
    }
    return true;
}

// The id is built from the first 16 of the digest's 32 bytes. Any change to the opening line or to
// the layout of the hashed text changes the id of every report.
Uuid CrashReport::makeId(std::string_view body, std::string_view salt) {
    std::string input = "quib-crash-report-v1\n";
    if (!salt.empty()) {
        input += "salt: ";
        input += salt;
        input += '\n';
    }
    input += body;
    const Sha256Digest digest = sha256(input);
    Uuid::Bytes bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = digest[i];
    // Sets the version digit to 8, the UUID version for an application's own scheme, and then the
    // standard variant bits. Byte 6 goes from 0x3C to 0x8C, and byte 8 from 0xFF to 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x80);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return Uuid(bytes);
}

CrashReport CrashReport::compose(const CrashLog* log, std::string_view note,
                                 std::string_view replyTo, const CrashRedaction& redaction,
                                 const Facts& facts, std::string_view salt) {
    const std::string cleaned = cleanNote(note);
    // The limit applies to the cleaned note and counts characters as a reader sees them, not
    // bytes.
    if (const std::size_t characters = graphemeCount(cleaned); characters > longestNote) {
        throw Problem::noteTooLong(characters);
    }
    const std::string address = CrashText::trimmed(replyTo);
    if (!address.empty() && !isReplyAddress(address)) throw Problem::notAnAddress(address);

    // Every text a log brings is outside text on a line of its own: made one line first.
    std::vector<std::string> lines;
    if (!log) {
        lines.push_back("Quib: " + versionLine(facts.version, facts.build));
        lines.push_back("macOS: " + CrashText::oneLine(facts.macOS));
        lines.push_back("Mac: " + CrashText::oneLine(facts.model));
    } else {
        // The versions come from the log where it has them, since the copy that crashed need not
        // be the one running now. Without a version in the log, this copy's is given but named as
        // such.
        if (const auto version = log->version()) {
            lines.push_back("Quib: " + versionLine(*version, log->build()));
        } else {
            lines.push_back("Quib: unknown; this copy is " +
                            versionLine(facts.version, facts.build));
        }
        lines.push_back("macOS: " + CrashText::oneLine(log->osVersion().value_or(facts.macOS)));
        lines.push_back("Mac: " + CrashText::oneLine(log->model().value_or(facts.model)));
        std::string crash = "Crash: ";
        if (const auto time = log->time()) {
            // Nineteen characters are what a date and a time to the second take: 10, a separator
            // and 8.
            crash += CrashLog::utcText(*time).substr(0, 19) + " UTC";
        } else {
            crash += "unknown time";
        }
        if (const std::string app = CrashText::oneLine(log->appName());
            !app.empty() && app != "Quib") {
            crash += ", " + app;
        }
        if (const auto exception = log->exception()) {
            if (std::string shown = CrashText::oneLine(*exception); !shown.empty()) {
                crash += ", " + shown;
            }
        }
        lines.push_back(std::move(crash));
    }
    if (!address.empty()) lines.push_back("Reply to: " + address);
    if (!cleaned.empty()) {
        lines.emplace_back("Note:");
        std::string_view rest = cleaned;
        for (;;) {
            const auto end = rest.find('\n');
            // Two spaces in front keep a note line such as "Mac: x" from reading as one of the
            // report's own lines. Empty lines inside the note are kept, as two spaces.
            lines.push_back("  " + std::string(rest.substr(0, end)));
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
    }
    std::string body;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) body += '\n';
        body += lines[i];
    }
    body += '\n';
    if (log) {
        // The title is not written yet, so its 65 bytes are set aside here. With 400 bytes of
        // lines the log gets mostTextBytes less 465.
        const auto room = static_cast<std::int64_t>(mostTextBytes) -
                          static_cast<std::int64_t>(kTitleBytes) -
                          static_cast<std::int64_t>(body.size());
        body += logPiece(*log, redaction, room);
    }

    CrashReport report;
    // With a log the salt is ignored, so composing the same report again gives the same id.
    // Without one it can tell apart two reports with the same words.
    report.id = makeId(body, log ? std::string_view() : salt);
    report.text = "Quib problem report\nReport: " + report.id.text() + "\n" + body;
    if (!address.empty()) report.replyTo = address;
    if (log) report.incident = log->incident();
    report.hasNote = !cleaned.empty();
    return report;
}

HttpRequest CrashReport::request(const ServiceLinks& links, double seconds) const {
    HttpRequest request;
    request.url = links.url();
    request.headers = {{"Content-Type", "application/json"},
                       {"User-Agent", "Quib"},
                       {"Accept", "text/plain"},
                       {"Accept-Language", "*"},
                       {"Accept-Encoding", "identity"}};
    request.timeoutSeconds = seconds;
    // The extra certificate file is handed over only for a named service; otherwise the request
    // keeps its default.
    if (links.named) request.extraCAFile = links.caFile;
    Json body = Json::object();
    body["id"] = id.text();
    // Without an address the member is left out altogether rather than sent as null or empty.
    if (replyTo) body["replyTo"] = *replyTo;
    body["text"] = text;
    try {
        request.body = writeJson(body);
    } catch (const std::exception&) {
        // Left without a body, which the service refuses.
    }
    return request;
}

}  // namespace quib
