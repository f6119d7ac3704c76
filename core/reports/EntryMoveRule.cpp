/*
 * Decides what a press on a block becomes, whether an entry may move, and where it would land. The
 * press rules look at distances alone, the others at the entry and its target. An empty refusal
 * means that check does not object, while an empty destination means there is nothing to move.
 */
#include "reports/EntryMoveRule.hpp"

#include <cmath>

namespace quib {

bool EntryMoveRule::carries(double dx, double dy) {
    const double across = std::fabs(dx);
    const double down = std::fabs(dy);
    // 4 across and 9 down is a carry; 5 across and 9 down is not, since 9 is less than twice 5.
    return down > 2 * across && down >= carryDistance;
}

EntryMoveRule::PressIntent EntryMoveRule::intent(double dx, double dy, bool fromMiddle) {
    // Negated so that a distance that is not a number stays undecided.
    if (!(std::hypot(dx, dy) >= pressSlop)) return PressIntent::undecided;
    if (!fromMiddle) return PressIntent::timeDrag;
    const double across = std::fabs(dx);
    const double down = std::fabs(dy);
    // From the middle, (1, 6) is steep but short of 8 and waits, while (3, 6) is not steep and
    // becomes a time drag at once.
    if (down > 2 * across) {
        // Heading for a carry, not yet far enough to be one.
        return down >= carryDistance ? PressIntent::carry : PressIntent::undecided;
    }
    return PressIntent::timeDrag;
}

std::optional<EntryMoveRefusal> EntryMoveRule::refusal(
    const TimeEntry& entry, const std::optional<std::string>& deviceKey) {
    // Comes first, so an agent's record is refused even when it has ended.
    if (entry.agentSession) return EntryMoveRefusal::agentTime;
    if (entry.endedAt) return std::nullopt;
    if (!entry.deviceKey) return std::nullopt;
    // Without a key of its own this Mac cannot show that it records the timer, so the entry counts
    // as another's.
    if (!deviceKey) return EntryMoveRefusal::anotherMac;
    if (*entry.deviceKey == *deviceKey) return std::nullopt;
    return EntryMoveRefusal::anotherMac;
}

std::optional<std::string> EntryMoveRule::archivedRefusal(const EntryPlace& from, const Project& to,
                                                          const Company* company) {
    // An entry may always stay in, or move within, its own project, archived or not.
    if (to.id == from.projectId) return std::nullopt;
    return to.archivedRefusal(company);
}

std::optional<EntryPlace> EntryMoveRule::destination(const TimeEntry& entry,
                                                     const AgentCopyTarget& target) {
    EntryPlace place(target);
    if (place == EntryPlace(entry)) return std::nullopt;
    return place;
}

}  // namespace quib
