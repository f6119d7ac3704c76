#pragma once
// The fixed timing of agent time, in seconds. They are rules, not settings: the same hook
// events must give the same time on every machine.
#include <chrono>

#include "support/Instant.hpp"

namespace quib {

struct AgentRules {
    // Work more than this long after the user's last prompt is unattended.
    static constexpr double unattendedAfter = 300;
    // A user idle this long ends a waiting entry at its kept end.
    static constexpr double idleWhileWaiting = 300;
    // A wait longer than this since the turn ended is not kept open.
    static constexpr double replyLimit = 1800;
    // The first part of a wait that still counts as agent time.
    static constexpr double waitKept = 300;
    // A working session silent this long has ended (when silence is judged).
    static constexpr double silentLimit = 3600;

    // `seconds` as a whole-millisecond span.
    static constexpr Milliseconds span(double seconds) {
        return Milliseconds(static_cast<long long>(seconds * 1000));
    }
};

}  // namespace quib
