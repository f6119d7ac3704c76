/*
 * Holds the items a report is narrowed to and answers from them which entries belong, how the
 * heading reads and what the next click gives. Both constructors here leave one item per target,
 * so the other methods can take targets as unique. A click never changes the focus it is asked of:
 * it returns a new one, built through the vector constructor, for the caller to keep.
 */
#include "reports/ReportFocus.hpp"

#include <algorithm>

#include "reports/ReportEntry.hpp"

namespace quib {

// Items come out in the set's order: companies, then projects, then to-dos, by id within each
// kind.
ReportFocus::ReportFocus(const std::set<Target>& targets) {
    for (const Target& target : targets) items_.emplace_back(target, std::string());
}

ReportFocus::ReportFocus(const std::vector<Item>& items) {
    std::set<Target> kept;
    for (const Item& item : items) {
        if (kept.insert(item.target).second) items_.push_back(item);
    }
}

std::set<ReportFocus::Target> ReportFocus::targets() const {
    std::set<Target> result;
    for (const Item& item : items_) result.insert(item.target);
    return result;
}

std::string ReportFocus::text() const {
    std::vector<std::string> shown;
    shown.reserve(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const Item& item = items_[i];
        bool collides = false;
        for (std::size_t j = 0; j < items_.size() && !collides; ++j) {
            collides = j != i && items_[j].label == item.label;
        }
        shown.push_back(collides && item.place ? item.label + " · " + *item.place : item.label);
    }
    std::string text;
    std::vector<std::string> taken;
    for (const std::string& name : shown) {
        if (std::find(taken.begin(), taken.end(), name) != taken.end()) continue;
        taken.push_back(name);
        if (!text.empty()) text += ", ";
        text += name;
        // Counted over the names as shown, place included: two items "Design" both placed North
        // read "Design · North (2)".
        const auto count = std::count(shown.begin(), shown.end(), name);
        if (count > 1) text += " (" + std::to_string(count) + ")";
    }
    return text;
}

bool ReportFocus::matches(const Uuid& companyId, const Uuid& projectId,
                          const std::optional<Uuid>& planItemId) const {
    if (items_.empty()) return true;
    return std::any_of(items_.begin(), items_.end(), [&](const Item& item) {
        switch (item.target.kind) {
            case Target::Kind::company:
                return item.target.id == companyId;
            case Target::Kind::project:
                return item.target.id == projectId;
            case Target::Kind::todo:
                // An entry without a to-do matches no to-do item, though its company or project
                // may still match another.
                return planItemId && *planItemId == item.target.id;
        }
        return false;
    });
}

bool ReportFocus::matches(const ReportEntry& entry) const {
    return matches(entry.companyId, entry.projectId, entry.planItemId);
}

ReportFocus ReportFocus::clicked(const Item& item, bool adding, int clickCount) const {
    if (clickCount >= 2) return *this;
    // Targets alone are compared, so an item whose label has changed still counts as focused.
    const bool focused = std::any_of(items_.begin(), items_.end(),
                                     [&](const Item& i) { return i.target == item.target; });
    if (!adding) {
        if (focused && items_.size() == 1) return ReportFocus();
        return ReportFocus(std::vector<Item>{item});
    }
    std::vector<Item> next;
    // Taking out the last item leaves an empty focus, which matches every entry again.
    if (focused) {
        for (const Item& i : items_) {
            if (i.target != item.target) next.push_back(i);
        }
    } else {
        next = items_;
        next.push_back(item);
    }
    return ReportFocus(next);
}

}  // namespace quib
