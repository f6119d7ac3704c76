#pragma once
// The app's pending question after a start was refused because the to-do's timer runs on
// another Mac: the to-do, and the other Macs' runs the refusal listed, in its order. Two
// questions are equal when both hold the same to-do and the same runs in the same order.
#include <vector>

#include "support/Uuid.hpp"
#include "timers/TimerService.hpp"

namespace quib {

struct ElsewhereQuestion {
    Uuid itemId;
    std::vector<RemoteRun> runs;

    friend bool operator==(const ElsewhereQuestion&, const ElsewhereQuestion&) = default;
};

}  // namespace quib
