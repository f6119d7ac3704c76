#pragma once
// What a crash command runs in and gives back. A crash command opens no database and needs
// no data folder, so it works when the database is what broke: it gets the crash-report
// service, the service's address, the time, whom to ask and what was piped in.
#include <cstdint>
#include <optional>
#include <string>

#include "cli/frame/PipedInput.hpp"
#include "cli/frame/Terminal.hpp"
#include "crash/CrashReportService.hpp"
#include "crash/ServiceLinks.hpp"
#include "support/Instant.hpp"
#include "support/Json.hpp"

namespace quib::cli {

struct CrashScene {
    CrashReportService service;
    ServiceLinks links;
    Instant now;
    ConfirmFunction confirm;  // empty when nobody can be asked
    PipedInput input;
};

struct CrashOutput {
    std::string text;
    std::optional<Json> json;
    std::int32_t exitCode = 0;
    // A failure while output is still given (a report that was not sent): stderr, text mode.
    std::optional<std::string> error;
    // A line for stderr, text mode only.
    std::optional<std::string> note;
};

}  // namespace quib::cli
