#pragma once
// `sync status`: the row sync's switch, its last sync and what waits, from what this Mac saved.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/frame/CLIContext.hpp"
#include "cli/output/CommandOutput.hpp"
#include "support/Instant.hpp"
#include "support/Json.hpp"
#include "sync/SyncStoredState.hpp"

namespace quib::cli {

struct SyncStatus {
    struct Output {
        bool enabled = false;
        std::optional<Instant> lastSyncAt;  // left out when absent
        std::int64_t pending = 0;
        std::int64_t orphans = 0;
        std::int64_t locked = 0;
        bool accountChangeNotice = false;

        Json toJson(std::string_view zoneId) const;
    };

    static CommandOutput run(CLIContext& context);
    static std::string text(const SyncStoredState& state, const Calendar& calendar);
};

// What this Mac saved of the row sync, read from the context's stores and database.
SyncStoredState storedRowSyncState(CLIContext& context);

}  // namespace quib::cli
