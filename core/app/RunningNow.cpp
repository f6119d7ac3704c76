#include "app/RunningNow.hpp"

namespace quib {

std::string RunningNow::headerText() const {
    if (count == 1) return "1 timer running";
    return std::to_string(count) + " timers running";
}

std::string RunningNow::stopAllLabel() const {
    if (stoppableCount < count) {
        // Some run on other Macs: say these are only this Mac's.
        if (stoppableCount == 1) return "Stop 1 timer on this Mac";
        return "Stop all " + std::to_string(stoppableCount) + " timers on this Mac";
    }
    return "Stop all " + std::to_string(count) + " timers";
}

}  // namespace quib
