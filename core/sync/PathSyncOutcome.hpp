#pragma once
// What one sync pass did, handed back to whoever asked for the pass, and why a first join
// waits. The steps of a pass add to one Outcome as they go.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actionlog/ActionSyncCut.hpp"
#include "actionlog/ActionSyncReceipt.hpp"
#include "actionlog/Skipped.hpp"
#include "sync/ActionSyncJoin.hpp"

namespace quib::PathSync {

// Stored and shown by its name.
enum class WaitReason { unreadable, snapshot, confirming };
std::string_view rawValue(WaitReason reason);
// Exact; none for any other text.
std::optional<WaitReason> waitReasonNamed(std::string_view raw);

struct Outcome {
    std::optional<ActionSync::Joined::Way> joined;
    std::optional<WaitReason> waitingToJoin;
    std::int64_t received = 0;
    std::int64_t duplicates = 0;
    std::vector<ActionSync::Refusal> refused;
    std::int64_t keptOwn = 0;
    std::int64_t waiting = 0;
    std::int64_t joinWritten = 0;
    std::int64_t sent = 0;
    std::int64_t files = 0;
    std::int64_t setAside = 0;
    std::int64_t pruned = 0;
    std::vector<Skipped> skipped;
    bool adopted = false;
    bool folded = false;
    bool behind = false;
    std::optional<std::string> refusedAdoption;
    std::optional<std::string> refusedJoin;
    std::int64_t unverified = 0;
    // Of those, the files only a placeholder stands for, not downloaded yet.
    std::int64_t notDownloaded = 0;
    std::vector<std::string> notOnChain;
    std::vector<ActionSync::Cut> cuts;
    // Why this Mac's new actions could not be sent though the pass went on; a pass that
    // sent nothing for that reason must not read as a success.
    std::optional<std::string> notSent;

    friend bool operator==(const Outcome&, const Outcome&) = default;
};

}  // namespace quib::PathSync
