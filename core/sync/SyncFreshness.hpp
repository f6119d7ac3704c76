#pragma once
// Whether this Mac has gone too long without receiving from the shared log,
// since when and why, with the two places' wordings. Pure: the caller brings
// the settings, the path state, the flags and the time.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "actionlog/PathState.hpp"
#include "settings/SyncConfig.hpp"
#include "support/Instant.hpp"

namespace quib {

struct SyncFreshness {
    enum class Reason {
        failing,        // a pass ran after the last receive
        stalled,        // no pass since, while the app runs
        appNotRunning,  // no pass since, and the app is not running
    };

    std::optional<Instant> offlineSince;
    std::optional<Reason> reason;  // present exactly when offlineSince is
    SyncConfig::Path path = SyncConfig::Path::icloud;

    static constexpr std::chrono::seconds minimumWait{300};
    static constexpr std::int64_t intervals = 3;

    static SyncFreshness make(const SyncConfig& config, const PathState& state, bool joined,
                              bool appRunning, bool firstRunDone, Instant now);

    // How long without a receive counts as offline: 300 s, or three intervals when longer.
    static std::chrono::seconds threshold(std::int64_t intervalSeconds);
    // How long the app waits for its first pass before judging: 60 s or the interval.
    static std::chrono::seconds firstRunGrace(std::int64_t intervalSeconds);

    bool isOffline() const { return offlineSince.has_value(); }

    // `time` is the caller's text for offlineSince.
    std::optional<std::string> statusLine(std::string_view time) const;
    std::optional<std::string> popoverLine(std::string_view time) const;

    static std::string_view rawValue(Reason reason);
    static std::optional<Reason> reasonFromRawValue(std::string_view raw);

    friend bool operator==(const SyncFreshness&, const SyncFreshness&) = default;
};

}  // namespace quib
