#pragma once
// The outcome of receiving other Macs' actions, with the actions it refused and why.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actionlog/ActionSyncCut.hpp"

namespace quib::ActionSync {

enum class Reason { clash, forgotten, overtaken };

// "clash", "forgotten", "overtaken".
std::string_view reasonText(Reason reason);
// Exact; none for any other text.
std::optional<Reason> reasonNamed(std::string_view text);

struct Refusal {
    std::string id;  // the wire's "machine:seq"
    Reason reason = Reason::clash;

    friend bool operator==(const Refusal&, const Refusal&) = default;
};

// Made only by the merge; every field starts empty, zero or false.
struct Receipt {
    // Ids that entered the log during the receive, in the order written.
    std::vector<std::string> applied;
    // Received actions already known and dropped unstored.
    std::int64_t duplicates = 0;
    std::vector<Refusal> refused;
    // Actions held in the inbox when the receive ends.
    std::int64_t waiting = 0;
    // Per machine key, the most milliseconds one of its held actions was ahead of this
    // Mac's clock (only actions held for being beyond the clock bound).
    std::map<std::string, std::int64_t> clockAhead;
    // Held actions this Mac cannot apply, each id once.
    std::vector<std::string> unreadable;
    bool forgottenHere = false;
    bool rebuilt = false;
    std::int64_t replayed = 0;
    bool overtakenHere = false;
    std::int64_t overtakenDropped = 0;
    std::vector<std::string> rivals;
    std::vector<std::string> notOnChain;
    std::vector<std::string> notAdopting;
    std::int64_t kept = 0;
    std::vector<Cut> cuts;
    std::int64_t keptOwn = 0;

    friend bool operator==(const Receipt&, const Receipt&) = default;
};

}  // namespace quib::ActionSync
