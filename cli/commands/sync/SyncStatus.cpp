/*
 * Reads the stored row sync state once and renders that one reading twice, as lines of text and as
 * a JSON record, so both forms agree. The state reader is shared with `sync now`, which checks the
 * same switch before asking for a sync.
 */
#include "cli/commands/sync/SyncStatus.hpp"

#include <vector>

#include "cli/frame/ToolName.hpp"
#include "cli/input/DateInput.hpp"
#include "cli/output/JSONText.hpp"
#include "settings/UserDefaults.hpp"

namespace quib::cli {

namespace {

// Only exactly 1 is singular, so 0 gives "0 records".
std::string records(std::int64_t count) {
    return count == 1 ? "1 record" : std::to_string(count) + " records";
}

}  // namespace

SyncStoredState storedRowSyncState(CLIContext& context) {
    // A context without settings gets an in-memory store instead, so the read below has a settings
    // object either way.
    const UserDefaults settings = context.settings ? *context.settings : UserDefaults::inMemory();
    return SyncStoredState::read(settings, context.store, *context.db);
}

Json SyncStatus::Output::toJson(std::string_view zoneId) const {
    Json json{{"enabled", enabled},
              {"pending", pending},
              {"orphans", orphans},
              {"locked", locked},
              {"accountChangeNotice", accountChangeNotice}};
    if (lastSyncAt) json["lastSyncAt"] = jsonDate(*lastSyncAt, zoneId);
    return json;
}

std::string SyncStatus::text(const SyncStoredState& state, const Calendar& calendar) {
    std::vector<std::string> lines;
    lines.push_back(state.enabled ? "iCloud sync: on" : "iCloud sync: off");
    lines.push_back("Last synced: " +
                    (state.lastSyncAt ? dateTimeText(*state.lastSyncAt, calendar) : "never"));
    // The count is the same pending number in both cases; with sync off nothing is uploading, so
    // the label speaks of later.
    lines.push_back((state.enabled ? "Waiting to upload: " : "To upload once sync is on: ") +
                    records(state.counts.pending));
    // Orphans and locked records get a line only above zero, while the JSON carries both counts
    // even at 0.
    if (state.counts.orphans > 0) {
        lines.push_back("Waiting for a parent record: " + records(state.counts.orphans));
    }
    if (state.counts.locked > 0) {
        lines.push_back(
            "Locked: " +
            SyncCounts::lockedClause(state.counts.locked,
                                     [](std::int64_t count) { return std::to_string(count); }) +
            ".");
    }
    if (state.accountChangeNotice) {
        lines.push_back(
            "The iCloud account on this Mac changed; the app is waiting for OK on that.");
    }
    lines.push_back(
        state.enabled
            ? "Whether it is syncing or failed right now, only the running Quib app shows."
            : "Turn sync on with `" + tool + " config set sync.enabled on`.");
    std::string text;
    // The break goes before each line but the first, which works because the first line is never
    // empty.
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

CommandOutput SyncStatus::run(CLIContext& context) {
    const SyncStoredState state = storedRowSyncState(context);
    CommandOutput output;
    output.text = text(state, context.calendar);
    // The lambda owns a copy of the values, since it is called with the zone after this function
    // and its state are gone.
    output.json = [record = Output{state.enabled, state.lastSyncAt, state.counts.pending,
                                   state.counts.orphans, state.counts.locked,
                                   state.accountChangeNotice}](std::string_view zoneId) {
        return record.toJson(zoneId);
    };
    return output;
}

}  // namespace quib::cli
