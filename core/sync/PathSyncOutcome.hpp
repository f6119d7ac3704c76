#pragma once
// What one sync pass did, handed back to whoever asked for the pass, and why a first join
// waits. The steps of a pass add to one Outcome as they go.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actionlog/ActionSyncCut.hpp"
#include "actionlog/ActionSyncReceipt.hpp"
#include "actionlog/Rejoin.hpp"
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
    // Why what this Mac does stays here until it rejoins, as the status tells it: another
    // Mac forgot this one (the others refuse what it sends from there on), or the other
    // Macs' snapshot moved on without this Mac's latest work (overtaken, rivalLost).
    // `forgottenBy` names the Mac that forgot it, where the log still tells.
    std::optional<Rejoin::Reason> needsRejoin;
    std::optional<std::string> forgottenBy;
    // Per machine key, how far ahead of the pass's clock the held actions it waits on are
    // stamped, beyond the clock bound: they wait for their time.
    std::map<std::string, std::int64_t> clockAhead;
    // How far this Mac's log clock runs ahead of the pass's clock, beyond that bound: its
    // new work is stamped at least that far ahead, and the other Macs hold it till then.
    std::optional<std::int64_t> stampsAheadMs;

    friend bool operator==(const Outcome&, const Outcome&) = default;
};

}  // namespace quib::PathSync
