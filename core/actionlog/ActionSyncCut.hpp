#pragma once
// A timer of this Mac whose end a merge moved earlier, as a receive reports it.
#include <optional>
#include <string>

#include "actionlog/CutNotice.hpp"
#include "model/TimeEntry.hpp"
#include "support/Instant.hpp"

namespace quib::ActionSync {

struct Cut {
    TimeEntry entry;  // after the merge: its endedAt is the new end
    // The to-do's title, else the project's name, else "a timer".
    std::string title;
    // Canonical key of the machine whose action set the new end, and its own name
    // (none for a placeholder name).
    std::string machineKey;
    std::optional<std::string> machineName;
    Instant endedAt;
    // From the end this Mac had (or now, for a running timer) to endedAt; above 0.
    double secondsLost = 0;
    // The same machine started the same work in the ending group.
    bool moved = false;
    // Each Mac stopped the other's timer of the same work at once, and neither runs now.
    bool opposite = false;
    // The machine whose answer about the entry's end the cut follows, and its own name.
    std::optional<std::string> answeredBy;
    std::optional<std::string> answeredByName;

    // Seconds a cut must take away to be reported, unless both Macs stopped at once;
    // compared with the unrounded loss.
    static constexpr double floor = 120.0;

    // The cut as one line of a notice: its loss in whole seconds, halves away from zero,
    // and its kind: opposite, else answered, else moved, else stopped.
    CutNotice::Item item() const;
    // The machine the cut is shown under: the answering one when there is an answer.
    std::string groupKey() const;
    // That machine's own name, else "Another Mac".
    std::string groupName() const;
    // The item's sentence naming groupName.
    std::string notice() const;

    friend bool operator==(const Cut&, const Cut&) = default;
};

}  // namespace quib::ActionSync
