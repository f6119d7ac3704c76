// Crash logs from the crash-log folders, which any program may write: bytes are refused or
// read; what is read can be redacted and composed into a report, whose header lines stay one
// line each whatever the log holds, and whose log part, when there is one, is JSON again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "crash/CrashLog.hpp"
#include "crash/CrashRedaction.hpp"
#include "crash/CrashReport.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto log = quib::CrashLog::fromData(bytes, "/Users/al/quib-cli-fuzz.ips");
    if (!log) return 0;
    (void)log->time();
    (void)log->exception();
    static const quib::CrashRedaction redaction(
        "/Users/al", {{"al", "USER"}, {"Al Tester", "USER"}, {"almac", "MAC"}});
    if (const auto text = redaction.text(*log, false, true, 32)) {
        const auto lineEnd = text->find('\n');
        if (lineEnd == std::string::npos) std::abort();
        quib::parseJson(text->substr(0, lineEnd));
        quib::parseJson(text->substr(lineEnd + 1));
    }
    const quib::CrashReport::Facts facts{"1.0.0", "104", "Linux (6.1.0)", "unknown"};
    const auto report = quib::CrashReport::compose(&*log, "", "", redaction, facts, "salt");
    // The header lines: up to the empty line before the log, or to the notice that left it out.
    std::string_view head = report.text;
    if (const auto blank = head.find("\n\n"); blank != std::string_view::npos) {
        head = head.substr(0, blank + 1);
    }
    std::size_t lines = 0;
    for (const char c : head) {
        if (c == '\n') ++lines;
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F) std::abort();
    }
    // Two title lines, "Quib: ", "macOS: ", "Mac: ", "Crash: " and perhaps the notice.
    if (lines < 6 || lines > 7) std::abort();
    if (report.incident != log->incident()) std::abort();
    return 0;
}
