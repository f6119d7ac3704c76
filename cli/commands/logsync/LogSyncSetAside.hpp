#pragma once
// `logsync set-aside`: moves a file the status lists as skipped or unverified out of the way,
// so the sync goes on past it. Through a folder it moves the file itself; through iCloud it
// asks the running app.
#include <string>

#include "cli/frame/CLIContext.hpp"
#include "cli/output/CommandOutput.hpp"
#include "support/Json.hpp"

namespace quib::cli {

struct LogSyncSetAside {
    struct Moved {
        std::string setAside;

        Json toJson() const { return Json{{"setAside", setAside}}; }
    };

    static CommandOutput run(CLIContext& context, const std::string& argument, bool yes);
};

}  // namespace quib::cli
