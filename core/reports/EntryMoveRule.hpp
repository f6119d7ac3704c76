#pragma once
// How a press on a block of the report timeline turns into a carry to another place or a
// drag of its times, which entries may be carried and where to.
#include <optional>
#include <string>

#include "model/AgentCopyTarget.hpp"
#include "model/Company.hpp"
#include "model/Project.hpp"
#include "model/TimeEntry.hpp"
#include "reports/EntryMoveRefusal.hpp"
#include "reports/EntryPlace.hpp"

namespace quib {

struct EntryMoveRule {
    // Points a press may move and stay undecided.
    static constexpr double pressSlop = 4;
    // The vertical movement from which a steep press from a block's middle is a carry.
    static constexpr double carryDistance = 8;

    enum class PressIntent { undecided, carry, timeDrag };

    // Steep enough and far enough up or down, wherever the press began.
    static bool carries(double dx, double dy);
    // What a press has become after moving (dx, dy) from where it began; only a press on a
    // block's middle can become a carry.
    static PressIntent intent(double dx, double dy, bool fromMiddle);
    // An agent's record never moves; a running timer moves only on the Mac recording it
    // (`deviceKey` is this Mac's key).
    static std::optional<EntryMoveRefusal> refusal(const TimeEntry& entry,
                                                   const std::optional<std::string>& deviceKey);
    // The sentence refusing a move into an archived project or company; never for the
    // entry's own project.
    static std::optional<std::string> archivedRefusal(const EntryPlace& from, const Project& to,
                                                      const Company* company);
    // Where the entry would go on the target; none when it is there already.
    static std::optional<EntryPlace> destination(const TimeEntry& entry,
                                                 const AgentCopyTarget& target);
};

}  // namespace quib
