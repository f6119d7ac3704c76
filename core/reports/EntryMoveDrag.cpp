#include "reports/EntryMoveDrag.hpp"

#include <chrono>

#include "model/DurationFormat.hpp"

namespace quib {

EntryMoveDrag::EntryMoveDrag(const Uuid& entryId, EntryPlace from, std::string name,
                             std::string colorHex, InstantRange span, bool isRunning,
                             std::set<Uuid> archivedProjects)
    : entryId(entryId),
      from(std::move(from)),
      name(std::move(name)),
      colorHex(std::move(colorHex)),
      span(span),
      isRunning(isRunning),
      archivedProjects(std::move(archivedProjects)) {
    this->archivedProjects.erase(this->from.projectId);
}

double EntryMoveDrag::seconds() const {
    return std::chrono::duration<double>(span.upper - span.lower).count();
}

std::string EntryMoveDrag::amountText() const {
    return DurationFormat::shortText(seconds());
}

bool EntryMoveDrag::accepts(const AgentCopyTarget& target) const {
    const EntryPlace place(target);
    if (place == from) return false;
    return archivedProjects.count(place.projectId) == 0;
}

}  // namespace quib
