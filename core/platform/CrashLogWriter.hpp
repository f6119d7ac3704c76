#pragma once
// Leaves a crash log when the tool itself crashes, where the crash-log reader looks for it:
// no service on Linux writes one. Everything is prepared when the writer is installed; the
// handler then makes only async-signal-safe calls (open, write, mkdir and their relatives,
// clock_gettime, getpid, sigaction, raise) plus the unwinder already linked in, allocates
// nothing and takes no lock, and ends by letting the signal kill the process as it would have.
#include <filesystem>
#include <string_view>

namespace quib {

struct CrashLogWriter {
    // Installs the handlers of SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT and SIGTRAP, on an
    // alternate stack, for logs under `home`/Library/Logs/DiagnosticReports. Once per process:
    // later calls do nothing and return false, as does a home path too long to prepare. Not
    // for sanitizer builds, whose runtimes keep their own handlers.
    static bool install(const std::filesystem::path& home, std::string_view version,
                        std::string_view build);

    // The type a crash log names for a signal ("EXC_BAD_ACCESS" for SIGSEGV and SIGBUS,
    // "EXC_CRASH" for SIGABRT, …), and the signal's name; empty for other signals.
    static const char* exceptionType(int signal);
    static const char* signalName(int signal);
};

}  // namespace quib
