#pragma once
// `stop`: end every timer this Mac started, or one to-do's, project's or company's, maybe only
// the newest; another Mac's timers in scope are listed, and stopped only when asked.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/frame/CLIContext.hpp"
#include "cli/output/CommandOutput.hpp"
#include "cli/output/OutputRecords.hpp"
#include "support/Json.hpp"

namespace quib::cli {

// The input of a stop, as the parser or `todo stop` fills it. (`--json` and `--data-dir` are
// the frame's and reach the body through the context.)
struct StopCommand {
    std::vector<std::string> words;
    std::optional<std::string> project;
    std::optional<std::string> company;
    bool last = false;
    bool anyMac = false;

    struct Output {
        // A stopped entry: the entry's record with whether anything was recorded.
        struct Stopped {
            EntryDTO entry;
            bool recorded = true;

            Json toJson(std::string_view zoneId) const;
        };
        std::vector<Stopped> stopped;
        std::optional<std::vector<EntryDTO>> runningOnAnotherMac;

        Json toJson(std::string_view zoneId) const;
    };

    // The words joined by single spaces as typed; none without words.
    std::optional<std::string> title() const;

    CommandOutput run(CLIContext& context) const;
};

}  // namespace quib::cli
