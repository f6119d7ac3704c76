#pragma once
// `logsync now`: one sync now. With a Quib app on this database it asks the app; through a
// folder with no app it runs the pass itself and tells what it did, keeping the timers it cut
// as notices for the app.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/frame/CLIContext.hpp"
#include "cli/output/CommandOutput.hpp"
#include "platform/Environment.hpp"
#include "settings/UserDefaults.hpp"
#include "support/Json.hpp"
#include "sync/PathSyncOutcome.hpp"
#include "sync/PathSyncStatus.hpp"

namespace quib::cli {

struct LogSyncNow {
    using Clocks = std::vector<PathSyncStatus::ClockAhead>;

    // A pass's outcome as JSON; absent optional keys are left out, never null. `clocks` are
    // the outcome's Macs whose actions wait for their time, named.
    static Json outputJson(const PathSync::Outcome& outcome, std::string_view zoneId,
                           const Clocks& clocks = {});
    // The outcome in sentences, then one notice line per cut.
    static std::vector<std::string> lines(const PathSync::Outcome& outcome,
                                          const Clocks& clocks = {});
    // Of what the pass wrote to the folder, the actions no other Mac takes, so that they stay
    // on this Mac until it rejoins: all of them once another Mac forgot this one or the
    // others' snapshot moved on without it.
    static std::int64_t staysHere(const PathSync::Outcome& outcome);
    // Whether the frame must treat the pass as a change of the database.
    static bool wrote(const PathSync::Outcome& outcome);

    // Whether a pass would run here with these settings, so that a Mac with no database yet
    // can join the others' folder: the database is then made empty, as a first write makes it.
    static bool joinsFromNothing(const UserDefaults& settings, const Environment& environment);

    static CommandOutput run(CLIContext& context);
};

}  // namespace quib::cli
