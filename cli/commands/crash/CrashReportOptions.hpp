#pragma once
// The options `crash show` and `crash send` share: which crash log (or none), the note (also
// piped in) and the reply address; and the one way both build their report from them, so
// `show` prints exactly what `send` would send.
#include <exception>
#include <optional>
#include <string>

#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CLIError.hpp"
#include "cli/frame/CrashScene.hpp"
#include "crash/CrashLog.hpp"
#include "crash/CrashReport.hpp"

namespace quib::cli {

struct CrashReportOptions {
    std::optional<std::string> id;
    bool noLog = false;
    std::optional<std::string> note;
    std::optional<std::string> replyTo;

    static CrashReportOptions of(const ParsedCommand& command);

    // The note: as typed, or what was piped in for "-"; throws CLIError.
    std::optional<std::string> noteIn(const CrashScene& scene) const;

    struct Built {
        CrashReport report;
        std::optional<CrashLog> log;
    };
    // Throws CLIError.
    Built report(const CrashScene& scene) const;
};

// A failure of finding a crash log or composing a report as the command line words it.
CLIError crashCLIError(std::exception_ptr failure);

// The JSON record of a report's crash log, its flags read from the service as they stand.
Json crashRecordNow(const CrashScene& scene, const CrashLog& log);

}  // namespace quib::cli
