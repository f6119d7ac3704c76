/*
 * Shapes flat lists for the entry sheet in linear passes, without sorting.
 */
#include "app/EntryProjectChoice.hpp"

namespace quib {

// Only the last group is compared, so companies A, A, B, A give three groups. For one group per
// company, pass the choices with each company's together.
std::vector<EntryProjectGroup> EntryProjectChoice::grouped(
    const std::vector<EntryProjectChoice>& choices) {
    std::vector<EntryProjectGroup> groups;
    for (const EntryProjectChoice& choice : choices) {
        if (!groups.empty() && groups.back().company.id == choice.company.id) {
            groups.back().projects.push_back(choice.project);
        } else {
            groups.push_back({choice.company, {choice.project}});
        }
    }
    return groups;
}

// Two passes keep the given order within each half.
std::vector<EntryTodoChoice> EntryTodoChoice::ordered(const std::vector<PlanItem>& items) {
    std::vector<EntryTodoChoice> choices;
    choices.reserve(items.size());
    for (const PlanItem& item : items)
        if (!item.isCompleted()) choices.emplace_back(item);
    for (const PlanItem& item : items)
        if (item.isCompleted()) choices.emplace_back(item);
    return choices;
}

}  // namespace quib
