/*
 * Holds what is being carried, gives its length from the span, and decides whether a target would
 * take it. The constructor prepares the archived set that accepts later relies on.
 */
#include "reports/EntryMoveDrag.hpp"

#include <chrono>

#include "model/DurationFormat.hpp"

namespace quib {

EntryMoveDrag::EntryMoveDrag(const Uuid& carried, EntryPlace place, std::string label,
                             std::string color, InstantRange carriedSpan, bool running,
                             std::set<Uuid> archived)
    : entryId(carried),
      from(std::move(place)),
      name(std::move(label)),
      colorHex(std::move(color)),
      span(carriedSpan),
      isRunning(running),
      archivedProjects(std::move(archived)) {
    // Reads the member, since the parameter it came from has already been moved out.
    archivedProjects.erase(from.projectId);
}

double EntryMoveDrag::seconds() const {
    return std::chrono::duration<double>(span.upper - span.lower).count();
}

std::string EntryMoveDrag::amountText() const {
    return DurationFormat::shortText(seconds());
}

bool EntryMoveDrag::accepts(const AgentCopyTarget& target) const {
    const EntryPlace place(target);
    // Another to-do of the entry's own project is a new place, and is accepted even when that
    // project is archived.
    if (place == from) return false;
    return archivedProjects.count(place.projectId) == 0;
}

}  // namespace quib
