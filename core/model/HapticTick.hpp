#pragma once
// When a watched value changed enough for the app to give a haptic tick.

namespace quib {

// Whether a watched value's change should give a haptic tick: a new value
// that differs from the old one (or appears for the first time).
struct HapticTick {
    template <class Optional>
    static bool ticks(const Optional& from, const Optional& to) {
        if (!to) return false;
        return !from || !(*from == *to);
    }
};

}  // namespace quib
