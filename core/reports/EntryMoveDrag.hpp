#pragma once
// A time entry being carried across the report timeline, from the press that began the
// carry to the drop or the cancel.
#include <set>
#include <string>
#include <utility>

#include "model/AgentCopyTarget.hpp"
#include "model/InstantRange.hpp"
#include "reports/EntryPlace.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct EntryMoveDrag {
    Uuid entryId{};
    EntryPlace from{};
    std::string name{};  // the carried block's label
    std::string colorHex{};
    InstantRange span{};  // to the report's now while it runs
    bool isRunning = false;
    // Projects that refuse the entry because they or their companies are archived; never
    // the entry's own, which always takes it back.
    std::set<Uuid> archivedProjects{};

    EntryMoveDrag() = default;
    EntryMoveDrag(const Uuid& carried, EntryPlace place, std::string label, std::string color,
                  InstantRange carriedSpan, bool running, std::set<Uuid> archived);

    double seconds() const;
    // "1h 05m", "1m".
    std::string amountText() const;
    // The drop lands somewhere new and open; a to-do's own state plays no part here.
    bool accepts(const AgentCopyTarget& target) const;

    friend bool operator==(const EntryMoveDrag&, const EntryMoveDrag&) = default;
};

}  // namespace quib
