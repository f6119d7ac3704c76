/*
 * Decides whether syncing has been quiet for too long, and words the outcome. make measures the
 * time since the last receive against threshold and, once that is reached, sets offlineSince and
 * reason together. statusLine and popoverLine go by reason and give nothing while it is unset.
 */
#include "sync/SyncFreshness.hpp"

#include <algorithm>

#include "settings/CLILinkService.hpp"

namespace quib {

std::chrono::seconds SyncFreshness::threshold(std::int64_t intervalSeconds) {
    // Saturate rather than overflow on an interval no stored setting can hold.
    const std::int64_t limit = INT64_MAX / intervals;
    // Comparing with the limit before multiplying matters, because signed overflow is undefined in
    // C++.
    const std::int64_t scaled = intervalSeconds > limit ? INT64_MAX : intervalSeconds * intervals;
    return std::max(minimumWait, std::chrono::seconds(scaled));
}

std::chrono::seconds SyncFreshness::firstRunGrace(std::int64_t intervalSeconds) {
    // An interval of 30 gives 60 seconds, one of 300 gives 300.
    return std::chrono::seconds(std::max<std::int64_t>(60, intervalSeconds));
}

SyncFreshness SyncFreshness::make(const SyncConfig& config, const PathState& state, bool joined,
                                  bool appRunning, bool firstRunDone, Instant now) {
    SyncFreshness freshness;
    freshness.path = config.path;
    // Until a first receive is known there is no moment to count from, so the result carries no
    // reason.
    if (!joined || !firstRunDone || !config.isReady() || !state.lastReceiveAt) return freshness;
    const Instant received = *state.lastReceiveAt;
    // A gap exactly equal to the threshold already counts as late.
    if (now - received < threshold(config.interval)) return freshness;
    freshness.offlineSince = received;
    // A run later than the last receive means syncing was tried and brought nothing in, so this
    // wins over whether the app is running. Otherwise nothing has run since, and appRunning
    // decides.
    if (state.lastRunAt && *state.lastRunAt > received) {
        freshness.reason = Reason::failing;
    } else {
        freshness.reason = appRunning ? Reason::stalled : Reason::appNotRunning;
    }
    return freshness;
}

std::optional<std::string> SyncFreshness::statusLine(std::string_view time) const {
    if (!reason) return std::nullopt;
    const std::string tool = CLICommand::name;
    const std::string at(time);
    switch (*reason) {
        case Reason::failing:
            return "Offline since " + at + ": syncing has failed since then (" + tool +
                   " logsync status says why).";
        case Reason::stalled:
            return "Not synced since " + at + ".";
        case Reason::appNotRunning:
            // The logsync command is not suggested here, since over iCloud only the app can sync.
            if (path == SyncConfig::Path::icloud) {
                return "Not synced since " + at +
                       ": only the Quib app syncs through iCloud, and it is not running.";
            }
            return "Not synced since " + at + ": run " + tool + " logsync now, or open Quib.";
    }
    return std::nullopt;
}

std::optional<std::string> SyncFreshness::popoverLine(std::string_view time) const {
    if (!reason) return std::nullopt;
    switch (*reason) {
        case Reason::failing:
            return "Offline since " + std::string(time);
        case Reason::stalled:
            return "Not synced since " + std::string(time);
        case Reason::appNotRunning:
            // This reason gives no popover line, although statusLine has one for it.
            return std::nullopt;
    }
    return std::nullopt;
}

std::string_view SyncFreshness::rawValue(Reason reason) {
    switch (reason) {
        case Reason::failing:
            return "failing";
        case Reason::stalled:
            return "stalled";
        case Reason::appNotRunning:
            return "appNotRunning";
    }
    return "";
}

std::optional<SyncFreshness::Reason> SyncFreshness::reasonFromRawValue(std::string_view raw) {
    // Searching through rawValue keeps both directions in step, but a new reason must also join
    // this list or its text will not be recognised. The match is exact, including case.
    for (Reason reason : {Reason::failing, Reason::stalled, Reason::appNotRunning}) {
        if (rawValue(reason) == raw) return reason;
    }
    return std::nullopt;
}

}  // namespace quib
