/*
 * Prepares the fixed parts of a crash log at start-up and, when a fatal signal arrives, completes
 * and writes the log from inside the handler. Installing formats the header and process fields
 * into static buffers, then registers the handler on its own stack. The handler takes the time and
 * the stack frames, joins them with the prepared text in one static buffer, and creates a new file
 * in the reports folder. It then raises the signal again under the default action. Whatever the
 * handler reaches must work without allocating, which is why text goes through a bounded appender.
 */
#include "platform/CrashLogWriter.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <unwind.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "support/CivilDay.hpp"
#include "support/Json.hpp"
#include "support/Uuid.hpp"

// The linker's marks of where the executable's image begins and ends: frames in the tool
// itself are written as offsets into it.
extern "C" char __executable_start;
extern "C" char _end;

namespace quib {

namespace {

// The same list decides which signals are handled and which are blocked while the handler runs.
constexpr int kWriterSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
// Deeper stacks are cut here: the frames nearest the crash are kept and the outermost are lost.
constexpr std::size_t kMostFrames = 128;

// Everything the handler needs, made before any crash: plain bytes in static storage.
struct PreparedCrash {
    char home[PATH_MAX];
    // The header up to the time stamp's value, and the body's members that never change.
    char headerStart[1024];
    char procFields[PATH_MAX * 2 + 256];  // "procLaunch", "procName", "procPath", the images
    // The image covers the addresses from imageBase up to, but not including, imageEnd.
    std::uintptr_t imageBase;
    std::uintptr_t imageEnd;
};

// constinit guarantees that these objects need no code run at start-up, so the handler never meets
// one half constructed.
constinit PreparedCrash prepared{};
constinit std::atomic<bool> installed{false};
// The handler's own stack: a fault from running out of the normal stack still gets a log.
alignas(16) constinit char handlerStack[256 * 1024]{};
// The log is put together here, then written in a few calls.
constinit char logText[64 * 1024]{};
constinit void* frames[kMostFrames]{};

// Bounded appends into a fixed buffer; what does not fit is cut, never overrun.
struct Appender {
    char* out;
    std::size_t capacity;
    // Counts the bytes without the closing NUL. It stays below capacity, so there is room for that
    // NUL.
    std::size_t used = 0;

    void text(const char* piece) {
        while (*piece && used + 1 < capacity) out[used++] = *piece++;
        out[used] = '\0';
    }
    // The digits come out lowest first, are padded with zeros and then copied backwards: 7 with
    // width 2 is held as "70" and written as "07". The do loop makes zero come out as "0".
    void digits(std::uint64_t value, int width = 1) {
        char reversed[24];
        int count = 0;
        do {
            reversed[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0 && count < 24);
        while (count < width && count < 24) reversed[count++] = '0';
        while (count > 0 && used + 1 < capacity) out[used++] = reversed[--count];
        out[used] = '\0';
    }
    void hex(std::uintptr_t value) {
        text("\"0x");
        char reversed[20];
        int count = 0;
        do {
            reversed[count++] = "0123456789abcdef"[value & 0xF];
            value >>= 4;
        } while (value != 0 && count < 20);
        while (count > 0 && used + 1 < capacity) out[used++] = reversed[--count];
        out[used] = '\0';
        text("\"");
    }
};

// "yyyy-MM-dd HH:mm:ss.ffffff +0000" of a real-time clock reading, by plain arithmetic.
void appendStamp(Appender& out, const timespec& now, bool forFileName) {
    const std::int64_t seconds = now.tv_sec;
    std::int64_t days = seconds / 86400;
    std::int64_t secondOfDay = seconds % 86400;
    // Division rounds towards zero, so times before 1970 need a step back: -1 second gives day 0
    // and second -1, corrected to day -1 and second 86399.
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    const CivilDay civil = CivilDay::of(days);
    const std::int64_t year = civil.year;
    const std::int64_t month = civil.month;
    const std::int64_t day = civil.day;
    // A negative value would turn into a huge number in the cast, so it is written as zero.
    const auto field = [&out](std::int64_t value, int width) {
        out.digits(static_cast<std::uint64_t>(value < 0 ? 0 : value), width);
    };
    field(year, 4);
    out.text("-");
    field(month, 2);
    out.text("-");
    field(day, 2);
    // The file name form drops the colons and stops at the seconds: 3661 seconds after the epoch
    // gives "1970-01-01-010101", against "1970-01-01 01:01:01.000000 +0000" in the log.
    out.text(forFileName ? "-" : " ");
    field(secondOfDay / 3600, 2);
    if (!forFileName) out.text(":");
    field(secondOfDay / 60 % 60, 2);
    if (!forFileName) out.text(":");
    field(secondOfDay % 60, 2);
    if (forFileName) return;
    out.text(".");
    // Nanoseconds are cut to microseconds and padded: 1234567 becomes 1234 and is written
    // "001234".
    field(now.tv_nsec / 1000, 6);
    out.text(" +0000");
}

// Called by the unwinder once for each frame. Any result but _URC_NO_REASON stops the walk, which
// keeps the index inside the frames array.
_Unwind_Reason_Code collectFrame(_Unwind_Context* context, void* count) {
    auto& taken = *static_cast<std::size_t*>(count);
    if (taken >= kMostFrames) return _URC_END_OF_STACK;
    frames[taken++] = reinterpret_cast<void*>(_Unwind_GetIP(context));
    return _URC_NO_REASON;
}

// The folder under the home folder, each step made (0700) when missing and opened without
// following a link, so a link planted on the way leads nowhere.
int openReportsFolder() {
    // The home folder itself may be reached through a link; the refusal to follow links begins
    // with the steps below it.
    int folder = ::open(prepared.home, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const char* step : {"Library", "Logs", "DiagnosticReports"}) {
        if (folder < 0) return -1;
        if (::mkdirat(folder, step, 0700) != 0 && errno != EEXIST) {
            ::close(folder);
            return -1;
        }
        // mkdirat also reports EEXIST for a file or a link of that name. O_DIRECTORY and
        // O_NOFOLLOW make the open fail for those.
        const int next = ::openat(folder, step, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(folder);
        // A failed open leaves -1 here, which the next round or the final return passes to the
        // caller.
        folder = next;
    }
    return folder;
}

// O_EXCL means an existing log is never overwritten. A second crash within the same second gets
// "-1" before ".ips", and so on up to "-99"; an error other than a taken name ends the attempts at
// once.
int createLogFile(int folder, const timespec& now) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[96];
        Appender out{name, sizeof name};
        out.text("quib-cli-");
        appendStamp(out, now, true);
        if (attempt > 0) {
            out.text("-");
            out.digits(static_cast<std::uint64_t>(attempt));
        }
        out.text(".ips");
        const int file = ::openat(
            folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        if (file >= 0 || errno != EEXIST) return file;
    }
    return -1;
}

// write may take only part of the bytes, so the loop carries on from where it stopped. An error
// leaves the log cut short, as the handler has nobody to report it to.
void writeAll(int file, const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t wrote = ::write(file, bytes, count);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return;
        bytes += wrote;
        count -= static_cast<std::size_t>(wrote);
    }
}

void writeCrashLog(int signal) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::size_t frameCount = 0;
    _Unwind_Backtrace(collectFrame, &frameCount);

    Appender out{logText, sizeof logText};
    out.text(prepared.headerStart);
    // The prepared header stops just inside the quotes of its time stamp. This fills in the value,
    // and the next piece closes the header's line and opens the body. The same reading of the
    // clock also names the file, so all three agree.
    appendStamp(out, now, false);
    out.text("\"}\n{\"captureTime\":\"");
    appendStamp(out, now, false);
    out.text("\",\"exception\":{\"signal\":\"");
    out.text(CrashLogWriter::signalName(signal));
    out.text("\",\"type\":\"");
    out.text(CrashLogWriter::exceptionType(signal));
    out.text("\"},\"pid\":");
    out.digits(static_cast<std::uint64_t>(::getpid()));
    out.text(",");
    // These members carry no braces of their own, so the commas before and after must come from
    // here.
    out.text(prepared.procFields);
    out.text(",\"threads\":[{\"frames\":[");
    for (std::size_t i = 0; i < frameCount; ++i) {
        const auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
        out.text(i == 0 ? "{" : ",{");
        // With an image base of 0x400000, a frame at 0x401136 is written as offset 4406 of image
        // 0. Offsets stay comparable between runs that load the tool at different addresses.
        if (address >= prepared.imageBase && address < prepared.imageEnd) {
            out.text("\"imageIndex\":0,\"imageOffset\":");
            out.digits(address - prepared.imageBase);
        } else {
            // Frames outside the tool have no imageIndex, and their number is the absolute
            // address.
            out.text("\"imageOffset\":");
            out.digits(address);
        }
        out.text("}");
    }
    out.text("],\"id\":");
    out.digits(static_cast<std::uint64_t>(::gettid()));
    out.text(",\"triggered\":true}]}\n");

    const int folder = openReportsFolder();
    // Without a folder there is no log, but the caller still goes on to raise the signal.
    if (folder < 0) return;
    const int file = createLogFile(folder, now);
    ::close(folder);
    if (file < 0) return;
    writeAll(file, logText, out.used);
    ::fsync(file);
    ::close(file);
}

void onCrash(int signal, siginfo_t*, void*) {
    // The handlers were reset on entry (SA_RESETHAND) and every writer signal is blocked
    // while this runs, so a fault in here ends the process by the default action at once.
    const int saved = errno;
    writeCrashLog(signal);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    errno = saved;
    // Pending until the handler returns; then the default action ends the process as the
    // signal would have, core dump and exit status alike. A fault's instruction, run again,
    // faults again the same way.
    ::raise(signal);
}

// The result includes the surrounding quotes, so callers add none.
std::string escapedJson(std::string_view text) {
    std::string quoted;
    appendJsonString(quoted, text);
    return quoted;
}

}  // namespace

// Both lookups return string literals, so the handler can use them without allocating.
const char* CrashLogWriter::exceptionType(int signal) {
    switch (signal) {
        case SIGSEGV:
        case SIGBUS:
            return "EXC_BAD_ACCESS";
        case SIGABRT:
            return "EXC_CRASH";
        case SIGILL:
            return "EXC_BAD_INSTRUCTION";
        case SIGFPE:
            return "EXC_ARITHMETIC";
        case SIGTRAP:
            return "EXC_BREAKPOINT";
        default:
            return "";
    }
}

const char* CrashLogWriter::signalName(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGABRT:
            return "SIGABRT";
        case SIGILL:
            return "SIGILL";
        case SIGFPE:
            return "SIGFPE";
        case SIGTRAP:
            return "SIGTRAP";
        default:
            return "";
    }
}

bool CrashLogWriter::install(const std::filesystem::path& home, std::string_view version,
                             std::string_view build) {
    const std::string homeText = home.string();
    if (homeText.empty() || homeText.size() >= sizeof prepared.home) return false;
    char executable[PATH_MAX]{};
    // readlink adds no NUL and reports the length instead. On failure the path is left empty and
    // the log is still prepared.
    const ssize_t length = ::readlink("/proc/self/exe", executable, sizeof executable - 1);
    const std::string procPath = length > 0 ? std::string(executable, std::size_t(length)) : "";
    timespec launched{};
    ::clock_gettime(CLOCK_REALTIME, &launched);

    std::string header = "{\"app_name\":\"quib-cli\",\"app_version\":" + escapedJson(version) +
                         ",\"bug_type\":\"309\",\"build_version\":" + escapedJson(build) +
                         ",\"incident_id\":\"" + Uuid::random().text() + "\",\"timestamp\":\"";
    char launchText[64];
    Appender launch{launchText, sizeof launchText};
    appendStamp(launch, launched, false);
    std::string fields = "\"procLaunch\":\"" + std::string(launchText) +
                         "\",\"procName\":\"quib-cli\",\"procPath\":" + escapedJson(procPath) +
                         ",\"usedImages\":[{\"base\":" +
                         std::to_string(reinterpret_cast<std::uintptr_t>(&__executable_start)) +
                         ",\"name\":\"quib-cli\",\"path\":" + escapedJson(procPath) + "}]";
    // Text that does not fit, NUL included, is refused rather than cut, since a cut would break
    // the JSON. The check comes before the installed flag is set, so a refused call does not use
    // up the one installation.
    if (header.size() >= sizeof prepared.headerStart ||
        fields.size() >= sizeof prepared.procFields) {
        return false;
    }
    // The exchange lets exactly one caller past, so the static buffers are never filled by two
    // threads at once.
    if (installed.exchange(true)) return false;
    // All prepared data must be in place before the first handler is registered below, because a
    // crash can come at any moment after that.
    std::memcpy(prepared.home, homeText.c_str(), homeText.size() + 1);
    std::memcpy(prepared.headerStart, header.c_str(), header.size() + 1);
    std::memcpy(prepared.procFields, fields.c_str(), fields.size() + 1);
    prepared.imageBase = reinterpret_cast<std::uintptr_t>(&__executable_start);
    prepared.imageEnd = reinterpret_cast<std::uintptr_t>(&_end);

    // The system keeps an alternate stack for each thread; this one is set for the thread that
    // calls install.
    stack_t alternate{};
    alternate.ss_sp = handlerStack;
    alternate.ss_size = sizeof handlerStack;
    ::sigaltstack(&alternate, nullptr);
    struct sigaction action {};
    action.sa_sigaction = onCrash;
    action.sa_flags = static_cast<int>(SA_SIGINFO | SA_ONSTACK | SA_RESETHAND);
    sigemptyset(&action.sa_mask);
    // The mask is completed before any handler is registered, so each of them blocks the whole
    // list.
    for (const int signal : kWriterSignals) sigaddset(&action.sa_mask, signal);
    for (const int signal : kWriterSignals) ::sigaction(signal, &action, nullptr);
    return true;
}

}  // namespace quib
