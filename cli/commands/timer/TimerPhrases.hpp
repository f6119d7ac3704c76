#pragma once
// The sentence pieces the timer commands share, and with them every command that names
// another Mac's timer, a time of day, or a to-do title the user should type in full.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CLIError.hpp"
#include "model/TimeEntry.hpp"
#include "support/Instant.hpp"
#include "timers/TimerService.hpp"

namespace quib::cli {

// The title typed as words: joined by single spaces, kept as typed; none without words (one
// empty word is an empty title, which is there).
std::optional<std::string> titleOf(const std::vector<std::string>& words);

// "HH:mm" on the context's day, else "yyyy-MM-dd HH:mm", in the context's calendar.
std::string whenText(Instant date, const CLIContext& context);

// Whether a timer's start lies ahead of the clock, as on a machine whose clock was ahead when
// it started: it has no time yet, and a stop ends it at its start.
bool startsAhead(Instant startedAt, Instant now);

// "`quib-cli entry edit 1A2B3C4D`": the command that gives an entry its real times.
std::string entryEditCommand(const Uuid& id);

// "a", "a and b", "a, b and c"; empty for none.
std::string joinedWithAnd(const std::vector<std::string>& texts);

// Each name at its first occurrence only; two absent names are one name.
std::vector<std::optional<std::string>> distinctNames(
    const std::vector<std::optional<std::string>>& names);

// A word to paste after a command in a shell. A text with anything the shell reads (a space,
// a quote, & * $ ; ` \ ( ) | < > or a line break) goes inside double quotes with \ " $ and `
// escaped, so pasting it never runs anything; with `onlyWhenNeeded` false it is quoted always.
std::string shellQuoted(std::string_view text, bool onlyWhenNeeded);

// Whether a typed title reads as an id: a whole UUID, or, without its hyphens, at least 8
// hexadecimal digits with at least one letter among them (digits alone stay a title).
bool looksLikeId(std::string_view text);

// The line about timers an app that did not quit cleanly left running, each entry carrying
// the end it will get; it names the latest of those ends.
std::string recoveryLine(const std::vector<TimeEntry>& entries, const CLIContext& context);

// "devbox's entry from 09:12 at 11:40": another Mac's run as a move stopped it (its end, or
// now when it has none).
std::string remoteEntryText(const RemoteRun& run, const CLIContext& context);

// The words about timers that run on another Mac.
class ElsewhereWords {
public:
    // Reads whether the older row sync is on, and since when this Mac has heard nothing
    // from the sync. Throws what the database read throws.
    explicit ElsewhereWords(const CLIContext& context);
    ElsewhereWords(const CLIContext& context, std::optional<Instant> offlineSince,
                   bool underRowSync);

    // Whether the stored sync settings switch the older row sync on; off without settings.
    static bool rowSyncOn(const CLIContext& context);
    // The run's last change when it is worth showing: never under the row sync, and only
    // from a minute after the entry's start on.
    static std::optional<Instant> shownLastChange(const RemoteRun& run, bool underRowSync);

    // "devbox (started 09:12, devbox's last change 11:40, as of 12:04)".
    std::string describe(const RemoteRun& run) const;
    // The runs described, joined with "and".
    std::string describeAll(const std::vector<RemoteRun>& runs) const;
    // The records a failure about these runs carries.
    std::vector<ElsewhereRun> runs(const std::vector<RemoteRun>& runs) const;

    const CLIContext& ctx;
    std::optional<Instant> asOf;
    bool rowSync = false;
};

}  // namespace quib::cli
