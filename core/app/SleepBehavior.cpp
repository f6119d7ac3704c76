/*
 * Translates sleep behaviors to their stored ids and shown titles, and finds a behavior by its id.
 * The lookup and the choice list share one array, so a new behavior must be added there as well as
 * to both switches.
 */
#include "app/SleepBehavior.hpp"

#include <array>

namespace quib {

namespace {

constexpr std::array<SleepBehavior, 3> everyBehavior{SleepBehavior::pause, SleepBehavior::ask,
                                                     SleepBehavior::keepRunning};

}  // namespace

std::string_view SleepBehaviors::id(SleepBehavior behavior) {
    switch (behavior) {
        case SleepBehavior::pause:
            return "pause";
        case SleepBehavior::ask:
            return "ask";
        case SleepBehavior::keepRunning:
            return "keepRunning";
    }
    // Only a value outside the enumeration gets here, and it is treated as pause.
    return "pause";
}

std::string_view SleepBehaviors::title(SleepBehavior behavior) {
    switch (behavior) {
        case SleepBehavior::pause:
            return "Pause timers";
        case SleepBehavior::ask:
            return "Keep running and ask on wake";
        case SleepBehavior::keepRunning:
            return "Keep running";
    }
    return "Pause timers";
}

std::optional<SleepBehavior> SleepBehaviors::fromId(std::string_view id) {
    for (const SleepBehavior behavior : everyBehavior) {
        // Comparing against id() itself keeps both directions in step.
        if (SleepBehaviors::id(behavior) == id) return behavior;
    }
    return std::nullopt;
}

std::span<const SleepBehavior> SleepBehaviors::all() {
    // The array has static storage, so the span never dangles.
    return everyBehavior;
}

}  // namespace quib
