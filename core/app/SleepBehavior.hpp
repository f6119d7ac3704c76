#pragma once
// What happens to running timers while the Mac sleeps; stored by its id text.
#include <optional>
#include <span>
#include <string_view>

namespace quib {

enum class SleepBehavior {
    pause,        // "pause": stopped at sleep, started again on a short wake
    ask,          // "ask": kept running, and the slept time is asked about on wake
    keepRunning,  // "keepRunning"
};

struct SleepBehaviors {
    static std::string_view id(SleepBehavior behavior);
    static std::string_view title(SleepBehavior behavior);
    // Exact; none for any other text.
    static std::optional<SleepBehavior> fromId(std::string_view id);
    // In the order the choice list shows them.
    static std::span<const SleepBehavior> all();
};

}  // namespace quib
