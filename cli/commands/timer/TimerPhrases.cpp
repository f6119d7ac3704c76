/*
 * Turns times, names, ids and runs on other Macs into the wording that the timer commands share.
 * The free functions work from their arguments and the context's clock and calendar alone.
 * ElsewhereWords instead fixes the sync state when it is built and uses it for each sentence and
 * record it makes, so they agree with one another. It holds the context by reference, so the
 * context must outlive it.
 */
#include "cli/commands/timer/TimerPhrases.hpp"

#include <algorithm>
#include <chrono>

#include "cli/frame/Routing.hpp"
#include "cli/frame/ToolName.hpp"
#include "cli/lookup/ContextSyncFreshness.hpp"
#include "cli/input/DateInput.hpp"
#include "model/CaseMapping.hpp"
#include "model/DayKey.hpp"
#include "model/TimeStamp.hpp"
#include "settings/SyncConfig.hpp"
#include "support/Uuid.hpp"

namespace quib::cli {

namespace {

const std::string anotherMac = "another Mac";

// Plain comparisons accept any char value, also a negative one, which the standard isxdigit does
// not.
bool isPhraseHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

// Nothing is trimmed: a word typed in quotes keeps its inner spaces, and an empty word still adds
// its separating space.
std::optional<std::string> titleOf(const std::vector<std::string>& words) {
    if (words.empty()) return std::nullopt;
    std::string title = words.front();
    for (std::size_t i = 1; i < words.size(); ++i) title += " " + words[i];
    return title;
}

// Compares calendar days, not elapsed hours. At 00:10, a time of 23:50 the evening before is shown
// with its date.
std::string whenText(Instant date, const CLIContext& context) {
    if (DayKey(date, context.calendar) == DayKey(context.now, context.calendar)) {
        return clockText(date, context.calendar);
    }
    return dateTimeText(date, context.calendar);
}

// A start equal to now doesn't count as ahead.
bool startsAhead(Instant startedAt, Instant now) {
    return startedAt > now;
}

// The first eight characters of a UUID's text are its first group, so the shortened id holds no
// hyphen.
std::string entryEditCommand(const Uuid& id) {
    return "`" + std::string(toolName) + " entry edit " + id.text().substr(0, 8) + "`";
}

std::string joinedWithAnd(const std::vector<std::string>& texts) {
    if (texts.empty()) return {};
    std::string joined = texts.front();
    for (std::size_t i = 1; i < texts.size(); ++i) {
        // For three texts, the second is added with ", " and the third, being the last, with " and
        // ". Two texts go straight to " and ".
        joined += (i + 1 == texts.size() ? " and " : ", ") + texts[i];
    }
    return joined;
}

// The linear search keeps the order of first appearance, which a sorted set would lose.
std::vector<std::optional<std::string>> distinctNames(
    const std::vector<std::optional<std::string>>& names) {
    std::vector<std::optional<std::string>> kept;
    for (const auto& name : names) {
        if (std::find(kept.begin(), kept.end(), name) == kept.end()) kept.push_back(name);
    }
    return kept;
}

std::string shellQuoted(std::string_view text, bool onlyWhenNeeded) {
    // Every character a shell reads inside an unquoted word, not only those a name is likely
    // to hold: names come from the database, where any Mac of the sync may have put them.
    constexpr std::string_view read = " \t\r\n&*$;'\"`\\()|<>";
    // An empty text counts as not plain, so it is quoted even with onlyWhenNeeded; bare, it would
    // vanish from the pasted command.
    const bool plain = !text.empty() && text.find_first_of(read) == std::string_view::npos;
    if (onlyWhenNeeded && plain) return std::string(text);
    return Routing::doubleQuoted(text);
}

// "1a2b-3c4d" passes with eight digits and letters among them, "20240115" fails for want of a
// letter, and "cafe" is too short. A word made up of such letters, like "deadbeef", passes too.
bool looksLikeId(std::string_view text) {
    const std::string trimmed = casemapping::trimWhitespaceAndNewlines(text);
    if (Uuid::parse(trimmed)) return true;
    std::string digits;
    for (char c : trimmed) {
        if (c != '-') digits += c;
    }
    if (digits.size() < 8) return false;
    if (!std::all_of(digits.begin(), digits.end(), isPhraseHexDigit)) return false;
    // Only hexadecimal digits are left at this point, so anything above '9' is a letter.
    return std::any_of(digits.begin(), digits.end(), [](char c) { return c > '9'; });
}

// With ends at 11:40 and 12:04 the line says "2 timers" and 12:04. An entry without an end is
// counted but doesn't affect the time, and if none has an end the time is now.
std::string recoveryLine(const std::vector<TimeEntry>& entries, const CLIContext& context) {
    std::optional<Instant> latest;
    for (const TimeEntry& entry : entries) {
        if (entry.endedAt && (!latest || *entry.endedAt > *latest)) latest = entry.endedAt;
    }
    const std::string count =
        entries.size() == 1 ? "1 timer" : std::to_string(entries.size()) + " timers";
    return "Quib is not running and did not quit cleanly. " + count + " will stop at " +
           TimeStamp::clock(latest.value_or(context.now), context.now, context.calendar) +
           ", the last time it was running, at the next command that writes or when Quib opens.";
}

std::string remoteEntryText(const RemoteRun& run, const CLIContext& context) {
    return run.machineName.value_or(anotherMac) + "'s entry from " +
           whenText(run.entry.startedAt, context) + " at " +
           whenText(run.entry.endedAt.value_or(context.now), context);
}

// The settings are read once and serve both the row sync flag and the freshness check. Without
// settings the flag is off, and the check gets an empty config.
ElsewhereWords::ElsewhereWords(const CLIContext& context) : ctx(context) {
    std::optional<SyncConfig> config;
    if (context.settings) config = SyncConfig::stored(*context.settings);
    rowSync = config && config->rowSyncOn;
    // Since when this Mac has heard nothing from the others: their timers are shown as of then.
    if (const auto fresh = syncFreshness(context, config)) asOf = fresh->offlineSince;
}

// For a caller that already knows the sync state; it reads nothing.
ElsewhereWords::ElsewhereWords(const CLIContext& context, std::optional<Instant> offlineSince,
                               bool underRowSync)
    : ctx(context), asOf(offlineSince), rowSync(underRowSync) {}

bool ElsewhereWords::rowSyncOn(const CLIContext& context) {
    return context.settings && SyncConfig::stored(*context.settings).rowSyncOn;
}

std::optional<Instant> ElsewhereWords::shownLastChange(const RemoteRun& run, bool underRowSync) {
    if (underRowSync || !run.lastChange) return std::nullopt;
    // With a start at 09:12:00, a change at 09:12:59 is hidden and one at 09:13:00 is shown. A
    // change dated before the start gives a negative difference and is hidden too.
    if (*run.lastChange - run.entry.startedAt < std::chrono::seconds(60)) return std::nullopt;
    return run.lastChange;
}

// The start is always among the parts, so the parentheses are never empty; the other two parts
// drop out when absent.
std::string ElsewhereWords::describe(const RemoteRun& run) const {
    const std::string machine = run.machineName.value_or(anotherMac);
    std::vector<std::string> parts = {"started " + whenText(run.entry.startedAt, ctx)};
    if (const auto change = shownLastChange(run, rowSync)) {
        parts.push_back(machine + "'s last change " + whenText(*change, ctx));
    }
    if (asOf) parts.push_back("as of " + whenText(*asOf, ctx));
    std::string joined;
    for (const std::string& part : parts) joined += (joined.empty() ? "" : ", ") + part;
    return machine + " (" + joined + ")";
}

std::string ElsewhereWords::describeAll(const std::vector<RemoteRun>& runs) const {
    std::vector<std::string> lines;
    for (const RemoteRun& run : runs) lines.push_back(describe(run));
    return joinedWithAnd(lines);
}

// Uses the same rule for the last change as describe, so a record never shows a change that the
// sentence leaves out. An unknown machine name stays absent here and isn't replaced by the
// fallback words.
std::vector<ElsewhereRun> ElsewhereWords::runs(const std::vector<RemoteRun>& runs) const {
    std::vector<ElsewhereRun> records;
    for (const RemoteRun& run : runs) {
        ElsewhereRun record;
        record.entryId = run.entry.id.text();
        record.machineKey = run.machineKey;
        record.machine = run.machineName;
        record.startedAt = run.entry.startedAt;
        record.lastChange = shownLastChange(run, rowSync);
        record.asOf = asOf;
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace quib::cli
