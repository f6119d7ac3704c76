#pragma once
// The block of running timers in the menu bar: how many run, how many this Mac can stop,
// and the line about timers the list leaves out, with the texts and switches drawn from them.
#include <optional>
#include <string>

namespace quib {

struct RunningNow {
    int count = 0;           // every Mac's
    int stoppableCount = 0;  // this Mac's: what a stop-all here stops
    std::optional<std::string> unlistedText;

    bool canStopAll() const { return stoppableCount > 0; }
    bool showsStopAll() const { return stoppableCount >= 2; }
    bool isVisible() const { return unlistedText.has_value() || stoppableCount >= 2; }
    // "1 timer running", "3 timers running".
    std::string headerText() const;
    // "Stop 1 timer on this Mac", "Stop all 2 timers on this Mac", "Stop all 2 timers".
    std::string stopAllLabel() const;

    friend bool operator==(const RunningNow&, const RunningNow&) = default;
};

}  // namespace quib
