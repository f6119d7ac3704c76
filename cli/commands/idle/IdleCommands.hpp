#pragma once
// The idle commands: show the question the app left waiting about time a timer ran while
// nobody was at the Mac, and answer it (keep the time, or cut it off and maybe carry on),
// once, under the lock the app answers under too.
#include <string>
#include <string_view>
#include <vector>

#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CommandTree.hpp"
#include "cli/lookup/DaySnapshot.hpp"
#include "cli/output/CommandOutput.hpp"
#include "cli/output/OutputRecords.hpp"
#include "settings/IdleResponse.hpp"
#include "support/Instant.hpp"
#include "support/Json.hpp"
#include "timers/TimerService.hpp"

namespace quib::cli {

// `idle`, with `show` (the default), `keep` and `discard [--continue]`.
CommandSpec idleGroup();

struct IdleShow {
    static CommandOutput run(CLIContext& context);
};

struct IdleAnswer {
    struct Output {
        std::string answer;  // the answer's name
        Instant idleSince{};
        std::vector<EntryDTO> entries;  // as the answer left them; removed ones are missing
        std::vector<EntryDTO> resumed;
        std::vector<EntryDTO> notRestarted;  // left out when empty

        Json toJson(std::string_view zoneId) const;
    };

    static CommandOutput run(IdleResponse response, CLIContext& context);
    // One line per to-do (or per project, for work without one) that another Mac's run kept
    // from starting again, naming every Mac that runs it.
    static std::vector<std::string> notRestartedLines(const std::vector<RemoteRun>& runs,
                                                      const DaySnapshot& snapshot);
};

CommandOutput idleShowBody(CLIContext& context, const ParsedCommand& command);
CommandOutput idleKeepBody(CLIContext& context, const ParsedCommand& command);
CommandOutput idleDiscardBody(CLIContext& context, const ParsedCommand& command);

}  // namespace quib::cli
