/*
 * Gathers the state of the log sync into one Shown value and renders it twice: as sentences at
 * once, and as JSON later, when the caller supplies a time zone. The base is PathSyncStatus::read;
 * for iCloud the stored path note and an availability answer are added, while a joined folder is
 * opened and read live. The sentences have to be built before the JSON closure takes the value
 * over by move.
 */
#include "cli/commands/logsync/LogSyncStatus.hpp"

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "cli/frame/ToolName.hpp"
#include "cli/input/DateInput.hpp"
#include "cli/output/JSONText.hpp"
#include "settings/ICloudAvailability.hpp"
#include "settings/SyncConfig.hpp"
#include "settings/UserDefaults.hpp"
#include "sync/FolderPath.hpp"
#include "sync/PathSyncBlocking.hpp"
#include "sync/PathSyncStatus.hpp"
#include "sync/PathSyncStatusLines.hpp"
#include "sync/SyncPathMaker.hpp"

namespace quib::cli {

namespace {

Json textOrNull(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

Json dateOrNull(const std::optional<Instant>& date, std::string_view zoneId) {
    return date ? Json(jsonDate(*date, zoneId)) : Json(nullptr);
}

// Turns a note's seconds into an Instant in whole milliseconds, so 2.0006 becomes 2001 ms. NaN and
// infinity count as no date, because llround has no defined result for them.
std::optional<Instant> noteDate(const std::optional<double>& seconds) {
    if (!seconds || !std::isfinite(*seconds)) return std::nullopt;
    return Instant{std::chrono::milliseconds{std::llround(*seconds * 1000.0)}};
}

// Everything the JSON needs, taken before the body returns.
struct Shown {
    PathSyncStatus status;
    // From the path note for iCloud, from the folder view otherwise. Empty means not known, which
    // is different from 0, and then the JSON has no such key.
    std::optional<std::int64_t> toSend;
    // Set only for a joined folder that could be opened and did not read as emptied.
    std::optional<PathSyncStatus::FolderView> view;
    std::optional<ICloudAvailability::Answer> iCloud;
};

// Absent values take two forms here: most keys stay and hold null, while `name`, `seenTo`,
// `since`, `key`, `toSend` and `stampsAheadMs` are left out. Scripts may depend on either form, so
// keep a key in the one it has.
Json outputJson(const Shown& shown, std::string_view zoneId) {
    const PathSyncStatus& status = shown.status;
    const PathState& state = status.state;
    const SyncConfig& config = status.config;
    const bool icloud = config.path == SyncConfig::Path::icloud;

    Json clockAhead = Json::array();
    for (const auto& clock : status.clockAhead) {
        Json entry{
            {"machine", clock.machine}, {"aheadMs", clock.aheadMs}, {"atWall", clock.atWall}};
        if (clock.name) entry["name"] = *clock.name;
        clockAhead.push_back(std::move(entry));
    }
    Json refused = Json::array();
    for (const auto& entry : status.refused) {
        refused.push_back(Json{{"machine", entry.machine}, {"seq", entry.seq}});
    }
    Json skipped = Json::array();
    for (const auto& file : state.skipped) skipped.push_back(LogSyncStatus::skippedJson(file));
    Json behind = Json::array();  // the map keeps its keys in ascending order
    for (const auto& [key, entry] : state.behind) {
        behind.push_back(Json{{"key", key}, {"from", entry.from}, {"path", entry.path}});
    }
    // Other Macs' work this Mac can see it lacks, beside this Mac's own in `behind`.
    Json missing = Json::array();
    // The view is passed on as an optional, so with iCloud or before joining the gaps are worked
    // out without one.
    for (const PathSyncStatus::Gap& gap : PathSyncStatus::gaps(status, shown.view)) {
        Json entry{{"key", gap.key},
                   {"from", gap.from},
                   {"cause", std::string(PathSyncStatus::Gap::rawValue(gap.cause))}};
        if (gap.seenTo) entry["seenTo"] = *gap.seenTo;
        if (const auto name = status.names.find(gap.key); name != status.names.end()) {
            entry["name"] = name->second;
        }
        missing.push_back(std::move(entry));
    }
    Json unverified = Json::array();
    for (const auto& entry : state.unverified) unverified.push_back(entry.first);

    // A live folder view wins; the stored note is used only for iCloud. With neither, the array is
    // empty rather than null.
    Json offChain = Json::array();
    if (shown.view) {
        for (const auto& id : shown.view->offChain) offChain.push_back(id);
    } else if (icloud && state.pathNote) {
        for (const auto& id : state.pathNote->offChain) offChain.push_back(id);
    }

    // `since` sits inside the object, so a date without a refused snapshot is not shown.
    Json refusedAdoption = nullptr;
    if (state.refusedSnapshot) {
        refusedAdoption = Json{{"snapshot", *state.refusedSnapshot}};
        if (state.refusedSince) refusedAdoption["since"] = jsonDate(*state.refusedSince, zoneId);
    }

    Json iCloudJson = nullptr;
    if (icloud) {
        const ICloudAvailability::Answer answer =
            shown.iCloud.value_or(ICloudAvailability::Answer{});
        // An empty note stands in when none is stored, so the object has the same keys before and
        // after the first note.
        const PathNote note = state.pathNote.value_or(PathNote{});
        iCloudJson = Json{{"available", answer.available},
                          {"reason", textOrNull(answer.reason)},
                          {"environment", textOrNull(note.environment)},
                          {"account", textOrNull(note.account)},
                          {"retryAfter", dateOrNull(noteDate(note.retryAfter), zoneId)},
                          {"quotaExceeded", note.quotaExceeded},
                          {"relisted", dateOrNull(noteDate(note.relisted), zoneId)},
                          {"asOf", dateOrNull(noteDate(note.asOf), zoneId)}};
    }

    const auto waitingToJoin = status.waitingToJoin();
    Json json{
        {"enabled", config.enabled},
        {"path", std::string(SyncConfig::rawValue(config.path))},
        {"folder", !icloud && config.folder ? Json(config.folder->string()) : Json(nullptr)},
        {"pathId", textOrNull(state.pathId)},
        {"from", state.pathFrom},
        {"joined", status.joined},
        {"joinedAt", dateOrNull(status.joinedAt, zoneId)},
        {"waitingToJoin",
         waitingToJoin ? Json(std::string(PathSync::rawValue(*waitingToJoin))) : Json(nullptr)},
        {"lastRunAt", dateOrNull(state.lastRunAt, zoneId)},
        {"lastReceiveAt", dateOrNull(state.lastReceiveAt, zoneId)},
        {"lastFoldAt", dateOrNull(state.lastFoldAt, zoneId)},
        {"lastSendAt", dateOrNull(state.lastSendAt, zoneId)},
        {"lastError", textOrNull(state.lastError)},
        {"waiting", status.waiting},
        {"clockAhead", std::move(clockAhead)},
        {"unreadable", status.unreadable},
        {"refused", std::move(refused)},
        {"skipped", std::move(skipped)},
        {"needsRejoin", status.needsRejoin
                            ? Json(std::string(Rejoin::rawValue(*status.needsRejoin)))
                            : Json(nullptr)},
        {"refusedAdoption", std::move(refusedAdoption)},
        {"behind", std::move(behind)},
        {"missing", std::move(missing)},
        {"unverified", std::move(unverified)},
        {"offChain", std::move(offChain)},
        {"icloud", std::move(iCloudJson)},
        {"otherPathUnseen",
         std::string(SyncConfig::rawValue(PathSyncStatusLines::other(config.path)))},
        {"heldByRowSync", config.heldByRowSync()}};
    if (shown.toSend) json["toSend"] = *shown.toSend;
    if (status.stampsAheadMs) json["stampsAheadMs"] = *status.stampsAheadMs;
    return json;
}

}  // namespace

Json LogSyncStatus::skippedJson(const Skipped& file) {
    Json json{{"name", file.name}, {"why", std::string(Skipped::rawValue(file.why))}};
    if (file.key) json["key"] = *file.key;
    return json;
}

// Both paths go through normalFolder first, so that they are compared in the same form.
std::string LogSyncStatus::shownFolder(const std::filesystem::path& folder,
                                       const std::optional<std::filesystem::path>& home) {
    const std::string path = SyncConfig::normalFolder(folder).string();
    if (!home) return path;
    const std::string homePath = SyncConfig::normalFolder(*home).string();
    // An empty home would match the start of every path and turn "/data" into "~/data"; a home of
    // "/" would show the root itself as "~".
    if (homePath.empty() || homePath == "/") return path;
    if (path == homePath) return "~";
    // The character after the prefix must be a slash. With home "/home/me", "/home/me/Sync"
    // becomes "~/Sync", but "/home/media" has a "d" at index 8 and stays as it is.
    if (path.size() > homePath.size() && path.compare(0, homePath.size(), homePath) == 0 &&
        path[homePath.size()] == '/') {
        return "~" + path.substr(homePath.size());
    }
    return path;
}

CommandOutput LogSyncStatus::run(CLIContext& context) {
    const UserDefaults settings = context.settings ? *context.settings : UserDefaults::inMemory();
    const SyncConfig config = SyncConfig::stored(settings);

    // The last three members start empty and are filled below according to the path; what stays
    // empty tells both outputs that it was not looked up.
    Shown shown{PathSyncStatus::read(*context.db, config, context.now), {}, {}, {}};
    if (config.path == SyncConfig::Path::icloud) {
        // Through iCloud the count is the one last noted, not one taken now.
        if (shown.status.state.pathNote) shown.toSend = shown.status.state.pathNote->toSend;
        shown.iCloud = ICloudAvailability::answer(std::nullopt, context.environment);
    } else if (shown.status.joined) {
        // The folder is read only once this Mac is in it: before, there is nothing to count.
        if (std::unique_ptr<ActionPath> path = makePath(config, context.environment)) {
            // A folder that is not mounted or not synced yet reads as empty: the next pass
            // refuses it, so the status says so now rather than count against nothing.
            auto* folder = dynamic_cast<FolderPath*>(path.get());
            // The cast gives null for a path that is not a FolderPath; such a path skips this test
            // and goes straight to the view.
            if (const auto emptied = folder ? folder->emptiedFolder() : std::nullopt) {
                // Replaces the last error in this copy of the state only, so both outputs show it.
                // The view and the count stay empty.
                shown.status.state.lastError = emptied->what();
            } else {
                shown.view = PathSync::blocking(
                    [&] { return PathSyncStatus::folderView(*context.db, *path,
                                                            shown.status.state); });
                if (shown.view) shown.toSend = shown.view->toSend;
            }
        }
    }

    const Calendar& calendar = context.calendar;
    const auto home = homeFolder(context.environment);
    PathSyncStatusLines::Shown words;
    // This function and the next hold references to locals of run, so `words` must not be kept
    // beyond this call.
    words.date = [&calendar](Instant date) { return dateTimeText(date, calendar); };
    words.folder = [&home](const std::filesystem::path& folder) {
        return shownFolder(folder, home);
    };
    // Copied rather than moved, because the JSON closure still needs these values in `shown`.
    words.toSend = shown.toSend;
    words.view = shown.view;
    words.iCloud = shown.iCloud;
    words.now = context.now;

    std::vector<std::string> lines = PathSyncStatusLines::lines(shown.status, words);
    if (!config.enabled) {
        lines.push_back("Turn sync on with `" + tool + " config set logsync.enabled on`.");
    }
    lines.emplace_back(PathSyncStatusLines::otherSentence(config.path));

    CommandOutput output;
    for (const std::string& line : lines) output.text += (output.text.empty() ? "" : "\n") + line;
    // The closure owns the whole value, since it may be called after run has returned. `shown` is
    // moved from here on and must not be read below.
    output.json = [shown = std::move(shown)](std::string_view zoneId) {
        return outputJson(shown, zoneId);
    };
    return output;
}

}  // namespace quib::cli
