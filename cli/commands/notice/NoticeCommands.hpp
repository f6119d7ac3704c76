#pragma once
// The notice commands: list the lines of the notice Quib keeps in the shared preferences
// until it is dismissed, and dismiss them, here and in a running app. They read and clear
// the preferences only; no table is touched.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CommandTree.hpp"
#include "cli/output/CommandOutput.hpp"
#include "support/Instant.hpp"
#include "support/Json.hpp"
#include "support/Uuid.hpp"

namespace quib::cli {

// `notice`, with `list` (the default) and `dismiss`.
CommandSpec noticeGroup();

struct NoticeList {
    // One entry of another Mac's edit that dropped time from this Mac's entries.
    struct Entry {
        Uuid entryId;
        std::string title;
        std::int64_t secondsLost = 0;
        std::string kind;
        std::string text;

        Json toJson() const;
    };
    struct Line {
        std::string text;   // as stored
        std::string shown;  // with the day it was written in front, once that day has passed
        std::optional<Instant> writtenAt;
        // Only for a line that stands for another Mac's edit.
        std::optional<std::string> machine;
        std::optional<std::string> machineKey;
        std::vector<Entry> entries;

        Json toJson(std::string_view zoneId) const;
    };
    struct Output {
        std::vector<Line> notices;

        Json toJson(std::string_view zoneId) const;
    };

    static CommandOutput run(CLIContext& context);
};

struct NoticeDismiss {
    struct Output {
        std::int64_t dismissed = 0;

        Json toJson() const;
    };

    static CommandOutput run(CLIContext& context);
};

CommandOutput noticeListBody(CLIContext& context, const ParsedCommand& command);
CommandOutput noticeDismissBody(CLIContext& context, const ParsedCommand& command);

}  // namespace quib::cli
